# Nginx of the Tandril tree, written by Tandril from usr/tpl/nginx.conf.manifest.tpl
# when it was missing. Relative paths lie in the version folder (nginx runs
# with it as its prefix); the sites are the files of etc/nginx/sites-enabled.

worker_processes  1;
pid        logs/nginx.pid;
error_log  logs/error.log;

events {
    worker_connections  1024;
}

http {
    include       mime.types;
    default_type  application/octet-stream;
    types_hash_max_size 2048;
    server_names_hash_bucket_size 128;

    access_log  logs/access.log;
    sendfile    off;
    keepalive_timeout  65;
    client_max_body_size 2000M;

    client_body_temp_path temp/client_body_temp;
    proxy_temp_path       temp/proxy_temp;
    fastcgi_temp_path     temp/fastcgi_temp;
    uwsgi_temp_path       temp/uwsgi_temp;
    scgi_temp_path        temp/scgi_temp;

    include "<<TANDRIL_ROOT>>/etc/nginx/php_upstream.conf";
    include "<<TANDRIL_ROOT>>/etc/nginx/sites-enabled/*.conf";
}
