/*
 * Generates one site file per project folder from a template, plus the default site, and decides
 * when they have to be rewritten or deleted. Init chooses the template names, LoadVHostTemplate
 * reads the text into TemplateText, and ExpandedTemplate fills in what is the same for all
 * projects; BuildProjectVHost then adds folder, host and LAN name, and WriteProjectVHost stores
 * the result. A file made by hand lacks the "auto." prefix and takes precedence. The checks for
 * missing folders and changed addresses read generated files back, so what they look for must
 * match what the builders write.
 */
#include "projects/virtual_hosts.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/network.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/text_files.h"
#include "projects/auto_virtual_hosts.h"
#include "projects/certificate.h"
#include "projects/project_naming.h"
#include "services/first_use.h"
#include "services/service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <utility>

QString CurrentPublicDir;

namespace {

const QString AutoPrefix = QStringLiteral("auto.");
const QString ConfSuffix = QStringLiteral(".conf");
const QString CrLf = QStringLiteral("\r\n");

TTandril& Tandril() {
    // Creates the object on first use; the returned reference holds until the next
    // RenewTandrilInfo.
    if (!TandrilInfo) RenewTandrilInfo();
    return *TandrilInfo;
}

QString WithSlash(const QString& dir) {
    return dir.endsWith('/') ? dir : dir + '/';
}

QString WithoutSlash(QString dir) {
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

bool Exists(const QString& path) {
    return QFileInfo::exists(path);
}

// A line break inside a path would end the directive and start another one
// of the path's choosing.
bool RefusedPath(const QString& path) {
    if (!path.contains('\n') && !path.contains('\r')) return false;
    QString shown = path;
    shown.replace('\n', QStringLiteral("\\n")).replace('\r', QStringLiteral("\\r"));
    WriteLog(QStringLiteral("Refused a path with a line break for a site file: ") + shown);
    return true;
}

// The text as it goes into the file: UTF-8 without byte-order mark, LF.
QByteArray FileBytes(QString text) {
    text.replace(CrLf, QStringLiteral("\n"));
    return text.toUtf8();
}

// The site files of the batch under way (WriteProjectVHosts), written
// together when it ends; none outside one.
QList<TFileWrite>* SiteBatch = nullptr;

void LogWriteErrors(const QList<TFileWriteError>& errors) {
    for (const TFileWriteError& e : errors)
        WriteLog(QStringLiteral("Error writing file: ") + e.Path + QStringLiteral(" - ") + e.Error);
}

// Replaces the file atomically, and only when its bytes change, so an
// unchanged site keeps its file (and its time stamp).
void WriteSiteFile(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        LogWriteErrors({{path, QString()}});
        return;
    }
    TFileWrite file{path, FileBytes(text)};
    // Inside a batch the file is not on disk yet, so Exists still answers for the state before the
    // batch.
    if (SiteBatch)
        *SiteBatch << file;
    else
        LogWriteErrors(WriteFilesAtomic({file}));
}

// Site files written while it lives go out together at its end.
class TSiteBatchScope {
public:
    TSiteBatchScope() {
        // A nested scope leaves the outer list in place, so its files join the outer batch.
        if (!SiteBatch) SiteBatch = &Files;
    }
    ~TSiteBatchScope() {
        if (SiteBatch != &Files) return; // an outer scope writes them
        // Cleared before writing, so the pointer never outlives Files, and later writes go
        // straight to disk.
        SiteBatch = nullptr;
        LogWriteErrors(WriteFilesAtomic(Files));
    }
    TSiteBatchScope(const TSiteBatchScope&) = delete;
    TSiteBatchScope& operator=(const TSiteBatchScope&) = delete;

private:
    QList<TFileWrite> Files;
};

// A site file's text (CR LF after every line); an unreadable file reads as empty.
QString SiteText(const QString& path) {
    try {
        return LoadTextFile(path);
    } catch (const TError&) {
        return QString();
    }
}

// The lines of a site file, trimmed.
QStringList TrimmedLines(const QString& path) {
    QStringList lines = SiteText(path).split(CrLf);
    for (QString& line : lines)
        line = line.trimmed();
    return lines;
}

// The value of a directive line: the directive and ";" removed, quotes
// removed with their escapes undone (the writer escapes '"' and '\'), trimmed.
QString DirectiveValue(QString line, const QString& directive) {
    // For the directive "root " the line root "/srv/my \"app\"/"; first loses the directive and
    // then yields /srv/my "app"/: the outer quotes toggle quoted, each escaped quote is taken as a
    // character, and the final ";" is dropped. A ";" between quotes is kept as part of the path.
    line.remove(directive, Qt::CaseSensitive);
    QString value;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // The length check comes before the look at the next character, so a backslash at the end
        // of the line does not read past it. A backslash before another character is kept.
        if (quoted && c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            value += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c != ';' || quoted) {
            value += c;
        }
    }
    return value.trimmed();
}

QString FileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// The project a generated file belongs to: its name without every "auto.",
// up to the first "."; "" when no "." follows.
QString ProjectOfAutoConf(const QString& path) {
    QString name = FileName(path);
    // "auto.blog.test.conf" becomes "blog.test.conf" and then "blog".
    name.remove(AutoPrefix);
    const qsizetype dot = name.indexOf('.');
    return dot < 0 ? QString() : name.left(dot);
}

// The test of a site file's directive over its trimmed lines: for a folder
// (or else a file) that the directive names but that is missing. A
// directive that is not there answers folder.
bool DirectiveMissing(const QStringList& lines, const QString& directive, bool folder) {
    // An absent directive is judged by its kind: without a document root the file cannot serve its
    // folder and counts as broken, while without a certificate line it is a plain site and nothing
    // is missing.
    bool answer = folder;
    for (const QString& line : lines) {
        if (!line.contains(directive, Qt::CaseInsensitive) || line.startsWith('#')) continue;
        const QString value = DirectiveValue(line, directive);
        // A variable of the server's configuration cannot be checked here.
        if (value.contains(QStringLiteral("${"))) {
            // This answer is provisional: a later line of the same directive with a plain path
            // still decides.
            answer = false;
            continue;
        }
        if (value.isEmpty()) return false;
        return folder ? !QFileInfo(value).isDir() : !QFileInfo(value).isFile();
    }
    return answer;
}

const QString CertDirective = QStringLiteral("SSLCertificateFile");

} // namespace

// "my_shop" is tested as "myashop": the underscore is swapped for a letter in the second check
// alone, while the first sees the real name.
bool IsProjectFolderName(const QString& name) {
    // The shared name check, with "_" let through as the projects' folder
    // filter lets it through: it is harmless in host and file names.
    return IsHostNameChars(name) && IsSafeName(QString(name).replace('_', 'a'));
}

TWebFolder FindWebFolder(const QString& projectDir, const QString& publicDir) {
    const QString project = WithoutSlash(projectDir);
    const auto isWebFolder = [&](const QString& sub) {
        const QString dir = project + '/' + sub;
        return Exists(dir + QStringLiteral("/.htaccess")) || Exists(dir + QStringLiteral("/index.php"));
    };
    // The project folder itself is the answer when no subfolder qualifies. The order of the tests
    // is the precedence: the configured folder first, then public, web, build, public_html and
    // webroot.
    TWebFolder folder{project, false};
    if (!publicDir.isEmpty() && isWebFolder(publicDir)) {
        folder.Dir += '/' + publicDir;
    } else if (isWebFolder(QStringLiteral("public"))) {
        folder.Dir += QStringLiteral("/public");
    } else if (isWebFolder(QStringLiteral("web"))) {
        folder.Dir += QStringLiteral("/web");
        folder.Symfony = Exists(folder.Dir + QStringLiteral("/app_dev.php"));
    } else if (isWebFolder(QStringLiteral("build"))) {
        // A build folder without wp-cli.yml keeps the project folder, and the two candidates below
        // are not tried.
        if (Exists(project + QStringLiteral("/wp-cli.yml"))) folder.Dir += QStringLiteral("/build");
    } else if (isWebFolder(QStringLiteral("public_html"))) {
        folder.Dir += QStringLiteral("/public_html");
    } else if (isWebFolder(QStringLiteral("webroot"))) {
        folder.Dir += QStringLiteral("/webroot");
    }
    return folder;
}

QString QuotedConfText(const QString& path) {
    QString text = path;
    // Backslashes go first; otherwise the ones added for the quotes would be doubled too: a"b must
    // become a\"b, not a\\"b.
    text.replace('\\', QStringLiteral("\\\\"));
    text.replace('"', QStringLiteral("\\\""));
    return text;
}

TVirtualHosts::TVirtualHosts(TWebServer& server) : Server(server) {}

bool TVirtualHosts::IsNginx() const {
    return Server.Key == QLatin1String("nginx");
}

void TVirtualHosts::Init() {
    Server.DocumentRoot =
        Server.ReadSetting(QStringLiteral("DocumentRoot"), GetAppDir() + QStringLiteral("www"));
    if (IsNginx()) {
        TemplateName = QStringLiteral("Nginx.server");
        SSLTemplateName = QStringLiteral("Nginx.server.SSL");
        DocRootDirective = QStringLiteral("root ");
    } else {
        TemplateName = QStringLiteral("VirtualHost");
        SSLTemplateName = QStringLiteral("VirtualHost.SSL");
        DocRootDirective = QStringLiteral("DocumentRoot");
    }
    SSLConfPath =
        GetAppDir() + QStringLiteral("etc/") + Server.ConfDirName + QStringLiteral("/httpd-ssl.conf");
    // A switch that cannot be read is reported and read as off; it must not
    // stop the start of the program.
    try {
        Server.SSLEnabled = Server.GetSSLEnabled();
    } catch (const TError& e) {
        ShowError(e.Message());
        Server.SSLEnabled = false;
    }
}

void TVirtualHosts::SetDocumentRoot(const QString& dir) {
    // DocumentRoot itself is not assigned here: Init of this class reads it from the stored
    // setting, so the write comes first.
    Server.WriteSetting(QStringLiteral("DocumentRoot"), dir);
    Server.Init();
}

void TVirtualHosts::ExpandPlaceholders(QString& text) const {
    // Fills in what does not depend on a project; <<PROJECT_DIR>> and <<HOSTNAME>> are left for
    // BuildProjectVHost. Paths are escaped for use between quotes.
    text.replace(QStringLiteral("<<SSL_DIR>>"), QuotedConfText(GetSslDir()));
    text.replace(QStringLiteral("<<PORT>>"), QString::number(Server.Port));
    text.replace(QStringLiteral("<<SSL_PORT>>"), QString::number(Server.GetSSLPort()));
    // The program folder loses its trailing slash, while the document root below ends in exactly
    // one: "/srv/www//" and "/srv/www" both give "/srv/www/".
    text.replace(QStringLiteral("<<TANDRIL_ROOT>>"), QuotedConfText(WithoutSlash(GetAppDir())));
    text.replace(QStringLiteral("<<DOC_ROOT>>"),
                 QuotedConfText(WithSlash(WithoutSlash(Server.DocumentRoot))));
}

QString TVirtualHosts::WorkingTemplatePath() const {
    return GetUserTemplatePath(TemplateName + QStringLiteral(".tpl"));
}

void TVirtualHosts::EnsureVHostTemplate() {
    // Both variants are copied to the same working file, so a change of SSLEnabled reaches the
    // sites only after this has run and LoadVHostTemplate has read the file again.
    const QString sourceName = Server.SSLEnabled ? SSLTemplateName : TemplateName;
    const QString source = EnsureUserTemplate(sourceName + QStringLiteral(".manifest.tpl"));
    // QFile::copy does not overwrite, which is why the target is removed first.
    const QString target = WorkingTemplatePath();
    // A working template that cannot be deleted stays as it is.
    if (!Exists(target) || QFile::remove(target)) QFile::copy(source, target);
}

void TVirtualHosts::LoadVHostTemplate() {
    const QString path = WorkingTemplatePath();
    // An existing working template is kept with whatever the user changed in it; the second check
    // catches a copy that failed.
    if (!Exists(path)) EnsureVHostTemplate();
    if (!Exists(path)) {
        ShowError(Translate(710, QStringLiteral("No file!")) + CrLf + path);
        return;
    }
    // A template that cannot be read is reported like a missing one; the
    // text loaded before stays.
    try {
        TemplateText = LoadTextFile(path);
    } catch (const TError& e) {
        ShowError(e.Message());
    }
}

QString TVirtualHosts::ExpandedTemplate() const {
    // Works on a copy: TemplateText must keep its placeholders, because BuildProjectVHost and
    // TemplateUsesSSLPort look for them.
    QString text = TemplateText;
    ExpandPlaceholders(text);
    return text;
}

QString TVirtualHosts::BuildProjectVHost(const QString& name, bool* refused) const {
    return BuildProjectVHost(name, Tandril().FormatHostname(name), ExpandedTemplate(), refused);
}

QString TVirtualHosts::BuildProjectVHost(const QString& name, const QString& host, const QString& expanded,
                                         bool* refused) const {
    if (refused) *refused = false;
    const TWebFolder web = FindWebFolder(WithSlash(Server.DocumentRoot) + name, CurrentPublicDir);
    const std::pair<const char*, QString> paths[] = {{"<<PROJECT_DIR>>", web.Dir},
                                                     {"<<DOC_ROOT>>", Server.DocumentRoot},
                                                     {"<<TANDRIL_ROOT>>", GetAppDir()},
                                                     {"<<SSL_DIR>>", GetSslDir()}};
    for (const auto& [placeholder, path] : paths) {
        // Tested against TemplateText, since the expanded text no longer holds the shared
        // placeholders. A path that the template does not use cannot block the site.
        if (!TemplateText.contains(QLatin1String(placeholder)) || !RefusedPath(path)) continue;
        if (refused) *refused = true;
        return QString();
    }
    QString text = expanded;
    text.replace(QStringLiteral("<<PROJECT_DIR>>"), QuotedConfText(web.Dir));
    // WildcardDNSChanged fills LanSuffix; until it has run with a domain set, no LAN name is
    // added.
    if (!LanSuffix.isEmpty()) {
        const QString lanHost = name + '.' + LanSuffix;
        // Apache splits ServerAlias at blanks only: the "," must stand alone,
        // or it would spoil the wildcard before it.
        if (IsNginx())
            text.replace(QStringLiteral("server_name "), QStringLiteral("server_name ") + lanHost + ' ');
        else
            text.replace(QStringLiteral("*.${SITE}"), QStringLiteral("*.${SITE} , ") + lanHost);
    }
    // Must precede the next replacement: a path ending in /<<HOSTNAME>>.crt becomes /tandril.crt,
    // the name BuildDefaultVHosts uses as well, and would otherwise be named after the host.
    text.replace(QStringLiteral("/<<HOSTNAME>>"), QStringLiteral("/tandril"));
    text.replace(QStringLiteral("<<HOSTNAME>>"), host);
    text.replace(QStringLiteral("<<DOC_ROOT>>"),
                 QuotedConfText(WithSlash(WithoutSlash(Server.DocumentRoot))));
    if (web.Symfony) {
        // The first replacement adds app_dev.php to an index list, the second redirects a
        // fallback: index.php$is_args becomes app_dev.php$is_args.
        text.replace(QStringLiteral("index.php;"), QStringLiteral("index.php app_dev.php;"));
        text.replace(QStringLiteral("index.php$"), QStringLiteral("app_dev.php$"));
    }
    return text;
}

void TVirtualHosts::WriteProjectVHost(const QString& name) {
    WriteProjectVHost(name, Tandril().FormatHostname(name), ExpandedTemplate());
}

void TVirtualHosts::WriteProjectVHost(const QString& name, const QString& host, const QString& expanded) {
    // The name becomes part of a path and of configuration text, so it is checked before either is
    // built.
    if (!IsProjectFolderName(name)) {
        WriteLog(QStringLiteral("Refused a site file for the project name \"") + name + '"');
        return;
    }
    const QString sitesDir = Server.GetSitesEnabledDir();
    if (Exists(sitesDir + host + ConfSuffix)) return; // made by hand

    bool refused = false;
    const QString text = BuildProjectVHost(name, host, expanded, &refused);
    if (refused) return;
    const QString path = sitesDir + AutoPrefix + host + ConfSuffix;
    // Template changes never reach a file that still serves its folder.
    if (Exists(path)) {
        // Two things lead to a rewrite: the document root is gone or not named in the file, or the
        // certificate file it names is gone. DeleteAutoVHosts(true) is the way to force new files.
        const QStringList lines = TrimmedLines(path);
        if (!DirectiveMissing(lines, DocRootDirective, true) &&
            !DirectiveMissing(lines, CertDirective, false))
            return;
    }
    WriteSiteFile(path, text);
}

void TVirtualHosts::WriteProjectVHosts(const QList<TProjectHost>& projects) {
    // Declared first so that its destructor, which writes the files, runs after the loop has
    // queued them.
    TSiteBatchScope batch;
    const QString expanded = ExpandedTemplate();
    for (const TProjectHost& project : projects)
        WriteProjectVHost(project.Folder, project.Host, expanded);
}

void TVirtualHosts::WriteAllProjectVHosts() {
    QStringList dirs;
    ListSubDirs(Server.DocumentRoot, dirs);
    QStringList names;
    for (const QString& dir : dirs) {
        const QString name = FileName(dir);
        if (IsProjectFolderName(name)) names << name;
    }
    const QStringList hosts = Tandril().FormatHostnames(names);
    QList<TProjectHost> projects;
    for (qsizetype i = 0; i < names.size(); ++i)
        projects << TProjectHost{names[i], hosts[i]};
    WriteProjectVHosts(projects);
}

QString TVirtualHosts::BuildDefaultVHosts() const {
    const QString root = WithoutSlash(Server.DocumentRoot);
    const QString sslDir = GetSslDir();
    // A refused path gives an empty text, which EnsureDefaultVHosts does not write; a file once
    // written would be kept from then on.
    if (RefusedPath(root) || RefusedPath(sslDir)) return QString();

    QStringList lines = {
        QStringLiteral("#"),
        QStringLiteral("# Virtual Hosts"),
        QStringLiteral("#"),
        QStringLiteral("# If you want to maintain multiple domains/hostnames on your"),
        QStringLiteral("# machine you can setup VirtualHost containers for them. Most configurations"),
        QStringLiteral("# use only name-based virtual hosts so the server doesn't need to worry about"),
        QStringLiteral("# IP addresses. This is indicated by the asterisks in the directives below."),
        QStringLiteral("#"),
        QStringLiteral("# Please see the documentation at"),
        QStringLiteral("# <URL:https://httpd.apache.org/docs/2.4/vhosts/>"),
        QStringLiteral("# for further details before you try to setup virtual hosts."),
        QStringLiteral("#"),
        QStringLiteral("# You may use the command line option '-S' to verify your virtual host"),
        QStringLiteral("# configuration."),
        QString(),
        QStringLiteral("#"),
        QStringLiteral("# The default site answers every request that no project's site"),
        QStringLiteral("# file claims: the document root itself, on each port."),
        QStringLiteral("# Each project folder gets its own auto.<host>.conf beside this"),
        QStringLiteral("# file; a <host>.conf made by hand takes its place."),
        QStringLiteral("#"),
        QStringLiteral("# Tandril writes this file when it is missing: delete it to have"),
        QStringLiteral("# it written again."),
        QStringLiteral("#"),
        QStringLiteral("# Almost any Apache directive may go into a VirtualHost container."),
        QStringLiteral("#"),
        QStringLiteral("# First Virtual Host must be a shallow duplicate of the main host"),
        QStringLiteral("# in httpd.conf"),
    };
    // Leaves the container open, so that the SSL host can add its certificate lines before closing
    // it. The RedirectMatch pattern answers 404 for /.env or /blog/.git/config and lets
    // /.well-known/ through.
    const auto block = [&](quint16 port) {
        lines << QStringLiteral("<VirtualHost _default_:") + QString::number(port) + '>'
              << QStringLiteral("    <Directory \"") + QuotedConfText(root) + QStringLiteral("\">")
              << QStringLiteral("        AllowOverride All") << QStringLiteral("        Require all granted")
              << QStringLiteral("    </Directory>")
              // A project's .env holds its database password; hidden files stay private.
              << QStringLiteral("    RedirectMatch 404 \"/\\.(?!well-known/)\"");
    };
    block(Server.Port);
    lines << QStringLiteral("</VirtualHost>");
    if (Server.GetSSLEnabled()) {
        block(Server.SSLPort);
        lines << QString() << QStringLiteral("    SSLEngine on")
              << QStringLiteral("    SSLCertificateFile      \"") + QuotedConfText(sslDir) +
                     QStringLiteral("/tandril.crt\"")
              << QStringLiteral("    SSLCertificateKeyFile   \"") + QuotedConfText(sslDir) +
                     QStringLiteral("/tandril.key\"")
              << QStringLiteral("</VirtualHost>");
    }
    return lines.join(CrLf);
}

void TVirtualHosts::EnsureDefaultVHosts() {
    const QString path = GetDefaultConfPath();
    // An existing file is not updated here, even after a change of port; DeleteAutoVHosts(true)
    // removes it so that it can be built anew.
    if (Exists(path)) return;
    const QString text = BuildDefaultVHosts();
    if (!text.isEmpty()) WriteSiteFile(path, text);
}

QString TVirtualHosts::GetDefaultConfPath() const {
    // Apache reads a wildcard include in alphabetical order and takes the first host on an address
    // as its default, so "00-" has to sort before "auto.".
    return Server.GetSitesEnabledDir() + QStringLiteral("00-default.conf");
}

QString TVirtualHosts::GetAutoConfPath(const QString& name) const {
    return Server.GetSitesEnabledDir() + AutoPrefix + Tandril().FormatHostname(name) + ConfSuffix;
}

QString TVirtualHosts::GetSiteConfPath(const QString& name) const {
    const QString autoConf = GetAutoConfPath(name);
    if (Exists(autoConf)) return autoConf;
    // Returned without a check, so the caller may get the path of a file that does not exist.
    return Server.GetSitesEnabledDir() + Tandril().FormatHostname(name) + ConfSuffix;
}

bool TVirtualHosts::DirectiveTest(const QString& name, const QString& directive, bool folder) const {
    const QString path = GetAutoConfPath(name);
    // No file answers like a file without the directive: document root missing, certificate not
    // missing.
    if (!Exists(path)) return folder;
    return DirectiveMissing(TrimmedLines(path), directive, folder);
}

bool TVirtualHosts::SiteDocRootMissing(const QString& name) const {
    return DirectiveTest(name, DocRootDirective, true);
}

bool TVirtualHosts::SiteCertMissing(const QString& name) const {
    return DirectiveTest(name, CertDirective, false);
}

QStringList TVirtualHosts::AutoConfFiles() const {
    QStringList files;
    ListFiles(files, Server.GetSitesEnabledDir(), AutoPrefix + QStringLiteral("*") + ConfSuffix);
    return files;
}

void TVirtualHosts::DeleteAutoVHosts(bool all) {
    if (all) QFile::remove(GetDefaultConfPath());
    for (const QString& file : AutoConfFiles()) {
        if (all) {
            QFile::remove(file);
            continue;
        }
        const QString project = ProjectOfAutoConf(file);
        // A file without a project name is left alone; the folder test would otherwise look at the
        // document root itself.
        if (!project.isEmpty() && !QFileInfo(WithSlash(Server.DocumentRoot) + project).isDir())
            QFile::remove(file);
    }
}

void TVirtualHosts::DeleteStaleAutoVHosts() {
    DeleteAutoVHosts(false);
}

// Tells whether the first generated file still carries an old LAN address, and sets LanSuffix on
// the way, even when it answers false. A file that does not mention the current domain answers
// false too; ChooseWildcardDns covers a change of domain by deleting the files.
bool TVirtualHosts::WildcardDNSChanged() {
    const QString domain = ReadPref(QStringLiteral("WildcardDNS"), QString());
    if (domain.isEmpty()) {
        LanSuffix.clear();
        return false;
    }
    LanSuffix = LanIp + '.' + domain;
    const QStringList files = AutoConfFiles();
    if (files.isEmpty()) return false;

    const QString directive = IsNginx() ? QStringLiteral("server_name ") : QStringLiteral("ServerAlias");
    for (const QString& line : TrimmedLines(files.first())) {
        if (!line.contains(directive, Qt::CaseInsensitive) || !line.contains(domain, Qt::CaseInsensitive) ||
            line.startsWith('#'))
            continue;
        QString alias;
        if (IsNginx()) {
            // From "blog.192.168.1.5.nip.io blog.test" the cut at the first blank leaves the LAN
            // name that BuildProjectVHost put in front.
            alias = QString(line).remove(directive).trimmed();
            const qsizetype blank = alias.indexOf(' ');
            if (blank >= 0) alias.truncate(blank);
        } else {
            // The + 2 skips the "," and the blank that BuildProjectVHost writes after it.
            alias = line.mid(line.lastIndexOf(',') + 2);
        }
        alias.remove('.' + domain);
        alias.remove(ProjectOfAutoConf(files.first()) + '.');
        return alias != LanIp;
    }
    return false;
}

bool TVirtualHosts::TemplateUsesSSLPort() const {
    return TemplateText.contains(QStringLiteral("SSL_PORT"));
}

bool TVirtualHosts::AutoVHostsSSLStale() const {
    const QString first = FindFirstAutoConf();
    // Without a generated file the text is empty and counts as having no SSL port, so the answer
    // is true when the template wants one.
    const QString text = first.isEmpty() ? QString() : SiteText(first);
    const bool hasPort = text.contains(QString::number(Server.GetSSLPort()));
    return hasPort != TemplateUsesSSLPort();
}

QString TVirtualHosts::FindFirstAutoConf() const {
    const QStringList files = AutoConfFiles();
    return files.isEmpty() ? QString() : files.first();
}

TVirtualHosts::TPortLabel TVirtualHosts::GetPortLabel() const {
    const QString port = QString::number(Server.Port);
    if (!Server.SSLEnabled) return {port, QStringLiteral("Port: ") + port};
    const QString ssl = QString::number(Server.GetSSLPort());
    return {port + '/' + ssl, QStringLiteral("Port: ") + port + QStringLiteral("/SSL Port: ") + ssl};
}

TVirtualHosts& VirtualHosts(TWebServer& server) {
    // The service objects live for the whole run, so their companions do too.
    static std::map<const TWebServer*, std::unique_ptr<TVirtualHosts>> companions;
    // operator[] inserts an empty pointer for a server seen for the first time. The new companion
    // has no template names until its Init runs.
    auto& slot = companions[&server];
    if (!slot) slot = std::make_unique<TVirtualHosts>(server);
    return *slot;
}

void InstallProjectHooks() {
    // The services and the certificate code reach this layer through these members. InitWebServer
    // is what leads to the Init that sets the template names, so the hooks have to be in place
    // before a web server is initialised.
    ServiceHooks.InitWebServer = [](TWebServer& server) { VirtualHosts(server).Init(); };
    ServiceHooks.RenewTandrilInfo = RenewTandrilInfo;
    CertificateHooks.Projects = DocumentRootProjects;
    AutoVirtualHostsHooks.CreateNginxDefaultSite = CreateNginxDefaultSite;
    FirstUseHooks.ExpandPlaceholders = [](TWebServer& server, QString& text) {
        VirtualHosts(server).ExpandPlaceholders(text);
    };
    FirstUseHooks.GenerateSSLCertificate = [] { GenerateSSLCertificate(true, DocumentRootProjects()); };
}
