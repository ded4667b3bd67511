# Default site: the document root, for every request that no project's site
# claims. Written by Tandril when it is missing.
server {
    listen <<PORT>> default_server;
    listen <<SSL_PORT>> ssl default_server;
    server_name localhost;
    root "<<DOC_ROOT>>";
    index index.html index.htm index.php;

    ssl_certificate "<<SSL_DIR>>/tandril.crt";
    ssl_certificate_key "<<SSL_DIR>>/tandril.key";

    location / {
        try_files $uri $uri/ =404;
    }

    # Hidden files (.env, .git) stay private; ACME challenges pass.
    location ~ /\.(?!well-known/) {
        deny all;
    }

    location ~ \.php$ {
        include snippets/fastcgi-php.conf;
        fastcgi_pass php_upstream;
    }

    include "<<TANDRIL_ROOT>>/etc/nginx/alias/*.conf";
}
