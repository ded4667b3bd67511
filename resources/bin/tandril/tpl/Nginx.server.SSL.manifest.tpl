# Site of one project, written by Tandril from usr/tpl/Nginx.server.tpl.
# It is written again when its folder goes missing; make a <host>.conf
# beside it to keep a site of your own instead.
server {
    listen <<PORT>>;
    listen <<SSL_PORT>> ssl;
    server_name <<HOSTNAME>> *.<<HOSTNAME>>;
    root "<<PROJECT_DIR>>";
    index index.html index.htm index.php;

    ssl_certificate "<<SSL_DIR>>/<<HOSTNAME>>.crt";
    ssl_certificate_key "<<SSL_DIR>>/<<HOSTNAME>>.key";

    location / {
        try_files $uri $uri/ /index.php$is_args$args;
    }

    # Hidden files (.env, .git) stay private; ACME challenges pass.
    location ~ /\.(?!well-known/) {
        deny all;
    }

    location ~ \.php$ {
        include snippets/fastcgi-php.conf;
        fastcgi_pass php_upstream;
    }
}
