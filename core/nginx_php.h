#pragma once

#include <QString>

// The two texts through which Nginx hands PHP to the tree's php-cgi pool.

// conf/snippets/fastcgi-php.conf of the Nginx version folder: the script
// must exist, PATH_INFO is kept, and fastcgi.conf supplies the parameters.
// CR LF between lines, an empty first line, none after the last.
QString NginxFastcgiPhpSnippet();

// etc/nginx/php_upstream.conf: a comment block naming the pool settings
// (its "PHP_FCGI_CHILDREN" marks a file that was written), then the
// upstream "php_upstream" on 127.0.0.1:10987, or on 20987 while 10987 is
// taken. CR LF between lines, none after the last.
QString NginxPhpUpstreamConf();
