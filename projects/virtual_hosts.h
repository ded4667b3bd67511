#pragma once

#include "projects/certificate.h"

#include <QList>
#include <QString>
#include <QStringList>

class TWebServer;

// The extra web sub-folder that the site writer tries first: the preference
// "PublicDir" as the last refresh of the projects loaded it.
extern QString CurrentPublicDir;

// Project folder names reach host names, file names and server
// configuration: letters, digits, "-", "." and "_" only, not empty, no
// leading "-" or ".", no "..".
bool IsProjectFolderName(const QString& name);

// Where a project is served from: the first of its sub-folders publicDir,
// "public", "web", "build", "public_html" and "webroot" that holds an
// .htaccess or an index.php, else the project folder itself. "build" counts
// only beside a wp-cli.yml; without one the search stops at the project
// folder. Symfony: "web" that holds app_dev.php.
struct TWebFolder {
    QString Dir; // no trailing "/"
    bool Symfony = false;
};
TWebFolder FindWebFolder(const QString& projectDir, const QString& publicDir);

// Text for a path inside a double-quoted directive: '"' and '\' escaped.
QString QuotedConfText(const QString& path);

// The site files of one web server (Apache or Nginx): the working template,
// one generated auto.<host>.conf per project in the server's sites-enabled
// folder, Apache's default site, and the tests that tell when generated
// files are stale. Generated files are disposable: whatever makes them wrong
// deletes them, and the next refresh writes them again.
class TVirtualHosts {
public:
    explicit TVirtualHosts(TWebServer& server);

    TWebServer& Server;
    QString SSLConfPath;      // <root>etc/<ConfDirName>/httpd-ssl.conf
    QString SSLTemplateName;  // "VirtualHost.SSL" or "Nginx.server.SSL"
    QString TemplateName;     // "VirtualHost" or "Nginx.server"
    QString TemplateText;     // usr/tpl/<TemplateName>.tpl as last loaded
    QString DocRootDirective; // "DocumentRoot", or "root " with its blank
    QString LanSuffix;        // LanIp + "." + wildcard domain, or ""

    bool IsNginx() const;

    // The web-project part of TWebServer::Init: document root, template
    // names, SSL switch, from the settings.
    void Init();
    // Stores dir as the document root unchanged, then TWebServer::Init.
    void SetDocumentRoot(const QString& dir);
    // "<<SSL_DIR>>", "<<PORT>>", "<<SSL_PORT>>", "<<TANDRIL_ROOT>>", "<<DOC_ROOT>>".
    void ExpandPlaceholders(QString& text) const;
    // The working template, copied afresh from the user's plain or SSL copy.
    void EnsureVHostTemplate();
    void LoadVHostTemplate();

    // The site text of one project, "" with *refused set when a path in it
    // holds a line break (logged).
    QString BuildProjectVHost(const QString& name, bool* refused = nullptr) const;
    // Writes auto.<host>.conf when it is missing, or its document root or
    // certificate is; never while a hand-made <host>.conf exists. A file
    // whose text would not change is left as it is.
    void WriteProjectVHost(const QString& name);
    // WriteProjectVHost for each project, its host name already formed; the
    // template is expanded once and the files are written together.
    void WriteProjectVHosts(const QList<TProjectHost>& projects);
    // WriteProjectVHosts for every project folder of the document root.
    void WriteAllProjectVHosts();

    // Apache's default site (CR LF between lines, none after the last).
    QString BuildDefaultVHosts() const;
    // Writes Apache's default site when it is missing.
    void EnsureDefaultVHosts();

    QString GetDefaultConfPath() const;
    QString GetAutoConfPath(const QString& name) const;
    QString GetSiteConfPath(const QString& name) const;
    bool SiteDocRootMissing(const QString& name) const;
    bool SiteCertMissing(const QString& name) const;

    // All: 00-default.conf and every generated file; else the generated
    // files whose project folder is gone.
    void DeleteAutoVHosts(bool all);
    void DeleteStaleAutoVHosts();
    // Sets LanSuffix; true when the generated files carry another LAN address.
    bool WildcardDNSChanged();
    bool TemplateUsesSSLPort() const;
    bool AutoVHostsSSLStale() const;
    QString FindFirstAutoConf() const;

    // The port label of the server's row: "80/443" and "Port: 80/SSL Port: 443".
    struct TPortLabel {
        QString Caption;
        QString Hint;
    };
    TPortLabel GetPortLabel() const;

private:
    QString WorkingTemplatePath() const;
    // TemplateText with ExpandPlaceholders done.
    QString ExpandedTemplate() const;
    QString BuildProjectVHost(const QString& name, const QString& host, const QString& expanded,
                              bool* refused) const;
    void WriteProjectVHost(const QString& name, const QString& host, const QString& expanded);
    QStringList AutoConfFiles() const;
    bool DirectiveTest(const QString& name, const QString& directive, bool folder) const;
};

// The site files of Apache or Nginx (one object per server, kept for the run).
TVirtualHosts& VirtualHosts(TWebServer& server);

// Plugs the project layer into the service objects: the web-project part
// of TWebServer::Init and the renewal of TandrilInfo in CreateServices.
void InstallProjectHooks();
