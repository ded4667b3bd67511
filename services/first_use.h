#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TWebServer;

// The servers arrive as stock distributions; before their first start their
// configuration files are turned into ones that read the tree's shared
// folders (etc/apache2/, etc/nginx/) and serve its document root. Each
// preparation tests a marker ("sites-enabled") and leaves a file it prepared
// before alone, so it runs at every start. None of these raises: failures
// are shown or logged.

// The httpd.conf lines that first use switches on, in order. Modules that
// Apache has built in ("httpd -l") stay commented: loading one is fatal.
extern const QStringList ApacheModuleLines;

// Apache's conf/httpd.conf: a stock file gets the modules, the document
// root, the version folder in place of "c:/Apache24", the Listen port of the
// settings, and the includes of the tree's site folders, SSL file and PHP
// handler file; then SwitchApachePHPModule. A missing etc/apache2/httpd-ssl.conf
// is written from its template (its Listen line follows the SSL switch).
void PrepareApacheHttpdConf();
// Nginx's conf/nginx.conf from its template while it lacks "sites-enabled",
// with the PHP snippet, the site folders, the php-cgi upstream file and the
// default site made where missing; a prepared setup only gets its default
// site's root synced.
void PrepareNginxConf();
// etc/nginx/php_upstream.conf := NginxPhpUpstreamConf unless it already
// holds "PHP_FCGI_CHILDREN".
void EnsureNginxPhpUpstreamConf();
// Nginx's sites-enabled/00-default.conf from the plain or SSL template when
// it is missing; an existing one is never replaced.
void CreateNginxDefaultSite();
// bin/yarn/bin/yarnpkg as a copy of yarn there (mode kept), never over a file.
void EnsureYarnPkgCmd();
// A few folders of the tree, each made only where its parent folder exists.
void EnsureSupportFolders();
// With SSL on for Apache or Nginx and no etc/ssl/tandril.crt: a new certificate.
void EnsureRootCertificate();
// bin/tandril/utils/openssl/openssl as a copy of Apache's bin/openssl, once.
void EnsureOpenSSLUtils();

QString GetNginxPhpUpstreamConfPath(); // <root>etc/nginx/php_upstream.conf
QString GetOpenSSLUtilsDir();          // <root>bin/tandril/utils/openssl

// What the project layer supplies; an empty member skips its step (a
// template then stays unexpanded).
struct TFirstUseHooks {
    // "<<PORT>>", "<<SSL_PORT>>", "<<SSL_DIR>>", "<<TANDRIL_ROOT>>", "<<DOC_ROOT>>" of the server.
    std::function<void(TWebServer&, QString&)> ExpandPlaceholders;
    // A new certificate for every project, made even when the old one is fine.
    std::function<void()> GenerateSSLCertificate;
};
extern TFirstUseHooks FirstUseHooks;
