/*
 * Builds two pieces of Nginx configuration as lists of lines joined with CR LF; the text is
 * returned and no file is written here. The FastCGI snippet is constant, while the upstream block
 * depends on a port probe made during the call.
 */
#include "core/nginx_php.h"

#include "core/network.h"

#include <QStringList>

QString NginxFastcgiPhpSnippet() {
    // The split pattern is greedy: /index.php/a/b gives the script /index.php and the path info
    // /a/b. The doubled backslash is C++ escaping and leaves one in the text.
    const QStringList lines = {
        QString(),
        QStringLiteral("# regex to split $uri to $fastcgi_script_name and $fastcgi_path"),
        QStringLiteral("fastcgi_split_path_info ^(.+\\.php)(/.+)$;"),
        QString(),
        QStringLiteral("# Check that the PHP script exists before passing it"),
        QStringLiteral("try_files $fastcgi_script_name =404;"),
        QString(),
        QStringLiteral("# Bypass the fact that try_files resets $fastcgi_path_info"),
        QStringLiteral("# see: https://trac.nginx.org/nginx/ticket/321"),
        QStringLiteral("set $path_info $fastcgi_path_info;"),
        QStringLiteral("fastcgi_param PATH_INFO $path_info;"),
        QStringLiteral("fastcgi_read_timeout 3600;"),
        QString(),
        QStringLiteral("fastcgi_index index.php;"),
        QStringLiteral("include fastcgi.conf;"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

QString NginxPhpUpstreamConf() {
    // Whatever program holds 10987 counts, so the result reflects the moment of the call and may
    // differ the next time.
    const quint16 port = IsPortInUse(10987) ? 20987 : 10987;
    const QStringList lines = {
        QStringLiteral("# To increase PHP processes, add PHP_FCGI_CHILDREN to your tandril.ini"),
        QStringLiteral("# (Menu > Tandril > tandril.ini) under [nginx]:"),
        QStringLiteral("#"),
        QStringLiteral("# [nginx]"),
        QStringLiteral("# PHP_FCGI_CHILDREN=10"),
        QStringLiteral("# PHP_FCGI_MAX_REQUESTS=0"),
        QStringLiteral("upstream php_upstream {"),
        QStringLiteral("\tserver 127.0.0.1:") + QString::number(port) + ';',
        QStringLiteral("}"),
    };
    return lines.join(QStringLiteral("\r\n"));
}
