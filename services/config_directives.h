#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TWebServer;

// Readers and patchers of single directives in the servers' configuration
// files. Nothing here parses a configuration language: a directive is found
// by a line scan and rewritten on its own line, never by replacing its old
// text wherever it occurs in the file.

// How a scan tests a trimmed line against its key.
enum class TKeyTest {
    Contains, // the key anywhere, ignoring case
    Begins,   // the line begins with the key, case-sensitive
};

// Characters up to 0x20 cut off both ends.
QString TrimControls(const QString& text);

// One configuration file as lines, for the scan and for line-only rewrites.
// Lines keep their bytes and line ends; only a rewritten line changes, and
// the file is written (atomically, keeping its mode) only when one did.
class TConfigLines {
public:
    // A missing file, and one that cannot be read (logged), count as absent:
    // nothing is ever written over a file that could not be read.
    explicit TConfigLines(const QString& path);

    bool Exists() const { return Present; }
    int Count() const { return int(Lines.size()); }
    // The line without its line end.
    QString Text(int index) const;
    QString Trimmed(int index) const;
    // The first line passing the key test whose trimmed text does not begin
    // with "#"; -1 when none.
    int Find(const QString& key, TKeyTest test) const;
    // The first line whose trimmed text passes Test (comment lines too); -1 when none.
    int FindIf(const std::function<bool(const QString& trimmed)>& test) const;
    // Replaces the trimmed text of a line; its indentation and line end stay.
    void SetTrimmed(int index, const QString& text);
    // Replaces the whole line but its line end.
    void SetText(int index, const QString& text);
    // Adds a line at the end (the last line gets its line end first).
    void Append(const QString& line);
    bool Changed() const { return Dirty; }
    // Writes the file when a line changed; a failed write is logged and gives false.
    bool Save();

private:
    QString Path;
    bool Present = false;
    bool Dirty = false;
    QByteArray Bom;
    QList<QByteArray> Lines; // each with its line end, the last one may lack it
};

// The trimmed first line that passes the scan (see TConfigLines::Find); ""
// when the file is missing or has none.
QString ScanDirective(const QString& path, const QString& key, TKeyTest test);

// A directive value as a port: digits only, 1..65535; else Def.
quint16 PortFromValue(const QString& value, quint16 def);

// Rewrites the DocumentRoot, root and <Directory lines whose value is OldRoot
// or lies below it (OldRoot followed by "/", case-sensitive); the part below
// stays. Other lines, and values that merely begin with the same letters, are
// left alone. Written only when a line changed; false when nothing changed.
bool RewriteRootLines(const QString& path, const QString& oldRoot, const QString& newRoot);

// Readers. A missing file gives the default.

// httpd.conf's Listen port; 0 when none or not a plain number ("0.0.0.0:80").
quint16 GetApacheListenPort(const QString& httpdConf);
// The SSL conf's Listen port; 0 when none.
quint16 GetApacheSSLListenPort(const QString& sslConf);
// httpd.conf's DocumentRoot, quotes removed; "" when none.
QString GetApacheDocumentRoot(const QString& httpdConf);
// The old program folder in front of "bin/apache" of httpd.conf's ServerRoot
// (trailing "/" kept), the value itself when it is the stock "c:/Apache24",
// else ""; the ServerRoot line is pointed at ApacheDir whenever it differs.
QString GetApacheServerRoot(const QString& httpdConf, const QString& apacheDir);
// The old program folder in front of "etc/nginx/sites-enabled" in nginx.conf; "" when none.
QString GetNginxIncludeRoot(const QString& nginxConf);
// The first listen port of Nginx's default site; 8080 when none.
quint16 GetNginxListenPort(const QString& defaultSite);
// postgresql.conf's port; 5432 when none (a trailing remark makes none).
quint16 GetPostgreSQLPort(const QString& conf);
// mongod.conf's port; 27017 when none.
quint16 GetMongoDBPort(const QString& conf);

// The root of Nginx's default site. A root of "/" (or "\") gives the program
// folder + "www" and deletes the site, to be written again from its
// template; a root other than DocumentRoot is replaced by it.
QString SyncNginxDefaultRoot(const QString& defaultSite, const QString& documentRoot);
// mongod.conf's dbPath; a value that names no existing folder is replaced by
// DataDir, which is then the answer. An existing folder stays, wherever it is.
QString SyncMongoDBDataPath(const QString& conf, const QString& dataDir);
// mongod.conf's log path, pointed at MongoDir + "/mongod.log" (the answer)
// unless it names an existing folder.
QString SyncMongoDBLogPath(const QString& conf, const QString& mongoDir);

// Patchers. A missing file is left missing.

// The SSL conf's "Listen <port>" line (commented or not) made active or
// commented out; without one the log says so.
void SetApacheListen(const QString& sslConf, quint16 sslPort, bool enable);
// httpd.conf's DocumentRoot := the Apache object's value.
void SyncApacheDocumentRoot(const QString& httpdConf, const QString& apacheRoot);
// The default site's root in nginx.conf := the Nginx object's value, after SyncNginxDefaultRoot.
void SyncNginxRoot(const QString& nginxConf, const QString& defaultSite, const QString& nginxRoot,
                   const QString& documentRoot);
// The first "listen " line (with IsSSL: one that also holds "ssl") gets Port
// in place of its number; a non-numeric listen value leaves the file alone.
void SyncNginxListenPort(const QString& file, bool isSSL, quint16 port);
// SyncNginxListenPort on every *.conf of the folder.
void UpdateNginxVhostPorts(const QString& sitesDir, bool isSSL, quint16 port);
// Every "<VirtualHost ...:OldPort>" of every *.conf of the folder ends in NewPort.
void UpdateApacheVhostPorts(const QString& sitesDir, quint16 oldPort, quint16 newPort);
// The first "port =" line, else the first "#port =" line, becomes "port = N";
// without either, an empty line and "port = N" are appended.
void SetPostgreSQLPort(const QString& conf, quint16 port);
void SetMongoDBPort(const QString& conf, quint16 port);
void SetMongoDBDataPath(const QString& conf, const QString& newPath);

// The same, on the service objects' files and values.

// Where the web servers' directives live.
struct TConfigPaths {
    QString HttpdConf;
    QString ApacheSSLConf;
    QString ApacheSitesDir; // with a trailing "/"
    QString NginxConf;
    QString NginxSitesDir; // with a trailing "/"
    QString ApacheDefaultSite() const { return ApacheSitesDir + QStringLiteral("00-default.conf"); }
    QString NginxDefaultSite() const { return NginxSitesDir + QStringLiteral("00-default.conf"); }
};
// From the Apache and Nginx objects.
TConfigPaths CurrentConfigPaths();

quint16 GetApacheListenPort();
quint16 GetApacheSSLListenPort();
QString GetApacheDocumentRoot();
QString GetApacheServerRoot();
QString GetNginxIncludeRoot();
quint16 GetNginxListenPort();
quint16 GetMongoDBPort();
QString SyncNginxDefaultRoot();
QString SyncMongoDBLogPath();

void SetApacheListen(bool enable);
// Dir goes as given into httpd.conf and Apache's default site where the old
// DocumentRoot was, and into Nginx's default site where its root was.
void SetApacheDocumentRoot(const TConfigPaths& paths, const QString& dir);
void SetApacheDocumentRoot(const QString& dir);
void SyncApacheDocumentRoot();
void SyncNginxRoot();
// Wants Nginx's port, or its SSL port with IsSSL.
void SyncNginxListenPort(const QString& file, bool isSSL);
// Runs before the port changes: it looks for Apache's current (SSL) port.
void UpdateApacheVhostPorts(quint16 newPort, bool isSSL);
// Runs after the port changed: it writes Nginx's current (SSL) port.
void UpdateNginxVhostPorts(bool isSSL);
// At every start the files win over the settings: Listen, then SSL Listen.
void ApplyApachePorts();
void ApplyNginxPort();
void SetMongoDBPort(quint16 port);
void SetMongoDBDataPath(const QString& newPath);
// phpMyAdmin's and my.ini's ports := MySQL's.
void SyncPhpMyAdminPort();
void SyncPhpMyAdmin6Port();
// phpRedisAdmin's and redis.conf's ports := Redis's; after a redis.conf
// change Redis is stopped and started, also when it was not running.
void SyncRedisPort();
// The Apache start fix-ups; Linux has no drive letter to put into fcgid.conf.
void FixFcgidSystemDrive();
// Nothing to do: the dynamic loader finds PHP's libraries.
void CopyPHPDllsToApache();

// Routines of other parts that these call; an empty member skips its step.
struct TDirectiveHooks {
    std::function<void()> SwitchApachePHPModule;
    // The ports the web tools' configuration files hold (they also make a
    // missing configuration from its sample).
    std::function<quint16()> EnsurePhpMyAdminConfig;
    std::function<quint16()> EnsurePhpMyAdmin6Config;
    std::function<quint16()> GetPhpRedisAdminPort;
    std::function<void()> StopRedis;
    std::function<void()> StartRedis;
};
extern TDirectiveHooks DirectiveHooks;
