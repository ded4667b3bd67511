/*
 * Turns stock Apache and Nginx installations into ones that use the tree's shared folders, and
 * makes a few helper files and folders. PrepareApacheHttpdConf edits httpd.conf as one text in
 * memory and saves it once at the end, while PrepareNginxConf writes nginx.conf whole from a
 * template. Both look for the "sites-enabled" marker first, because their changes are not meant to
 * be applied twice. Templates pass through LoadTemplate, where FirstUseHooks fills in the server's
 * values. The other routines test for their result first, so a repeated call does nothing once it
 * is there.
 */
#include "services/first_use.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/nginx_php.h"
#include "core/runners.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/text_files.h"
#include "core/web_address.h"
#include "services/apache_php.h"
#include "services/config_directives.h"
#include "services/service_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

TFirstUseHooks FirstUseHooks;

// The part after "# " or "#" has to match the line in httpd.conf letter for letter, since the
// lines are found by plain text replacement. Each entry must also end in ".so", because
// LoadableModuleLines cuts three characters to get the module's name.
const QStringList ApacheModuleLines = {
    QStringLiteral("LoadModule access_compat_module modules/mod_access_compat.so"),
    QStringLiteral("LoadModule headers_module modules/mod_headers.so"),
    QStringLiteral("LoadModule rewrite_module modules/mod_rewrite.so"),
    QStringLiteral("LoadModule socache_shmcb_module modules/mod_socache_shmcb.so"),
    QStringLiteral("LoadModule ssl_module modules/mod_ssl.so"),
    QStringLiteral("LoadModule version_module modules/mod_version.so"),
};

namespace {

// SetFirstDirective splits on this pair, so the text it gets must carry these line ends for its
// lines to be told apart.
const QString CrLf = QStringLiteral("\r\n");
// Looked for anywhere in the text, so a mention in a comment line marks the file as prepared too.
const QString PreparedMarker = QStringLiteral("sites-enabled");

bool Exists(const QString& path) {
    return QFileInfo::exists(path);
}

QString NoFileText(const QString& path) {
    return Translate(710, QStringLiteral("No file!")) + CrLf + path;
}

// The file's text, "" when it is missing; false (shown) when it cannot be
// read, so that nothing is written over it.
bool ReadText(const QString& path, QString& text) {
    try {
        text = LoadTextFile(path);
        return true;
    } catch (const TError& e) {
        ShowError(e.Message());
        return false;
    }
}

// The modules compiled into the Apache of that folder, as "mod_version";
// none when it cannot be asked.
QSet<QString> BuiltInApacheModules(const TService& apache) {
    QSet<QString> names;
    const QString httpd = apache.GetDir() + QStringLiteral("/bin/") + apache.ExeName;
    // An empty set here makes LoadableModuleLines return the whole list, as if nothing were built
    // in.
    if (!QFileInfo(httpd).isExecutable()) return names;
    const QString listing = RunCommand(httpd, {QStringLiteral("-l")}, apache.GetDir());
    for (const QString& line : listing.split('\n')) {
        // A listed module such as "  mod_version.c" becomes "mod_version"; the heading of the
        // listing does not end in ".c" and drops out.
        const QString name = line.trimmed();
        if (name.endsWith(QLatin1String(".c"))) names.insert(name.chopped(2));
    }
    return names;
}

// The module lines that may be switched on in that Apache.
QStringList LoadableModuleLines(const TService& apache) {
    const QSet<QString> builtIn = BuiltInApacheModules(apache);
    QStringList lines;
    for (const QString& line : ApacheModuleLines) {
        // "LoadModule ssl_module modules/mod_ssl.so" gives "mod_ssl.so" and then "mod_ssl", the
        // form BuiltInApacheModules returns.
        QString file = LastPathSegment(line);
        file.chop(3); // ".so"
        if (!builtIn.contains(file)) lines << line;
    }
    return lines;
}

// The first active line of Text beginning with Key becomes Key, a blank and
// Value, its indentation kept.
void SetFirstDirective(QString& text, const QString& key, const QString& value) {
    QStringList lines = text.split(CrLf);
    for (QString& line : lines) {
        const QString trimmed = line.trimmed();
        // The blank or tab after the key keeps "Listen" from matching "ListenBacklog", and a line
        // starting with "#" never matches.
        if (!trimmed.startsWith(key + ' ') && !trimmed.startsWith(key + '\t')) continue;
        // Everything behind the key is replaced: "  Listen 80" with the value 8080 becomes "
        // Listen 8080". Without a matching line the text stays as it was.
        line = line.left(line.indexOf(key)) + key + ' ' + value;
        text = lines.join(CrLf);
        return;
    }
}

void SaveExisting(const QString& path, const QString& text) {
    try {
        SaveTextToExistingFile(path, text);
    } catch (const TError& e) {
        ShowError(e.Message());
    }
}

// The user's copy of a template, expanded for the server; false (shown)
// when there is none in either template folder or it cannot be read.
bool LoadTemplate(const QString& fileName, TWebServer& server, QString& text) {
    const QString path = EnsureUserTemplate(fileName);
    // ReadText answers true with an empty text for a missing file, so without this test an empty
    // configuration would be written in the template's place.
    if (!Exists(path)) {
        ShowError(NoFileText(path));
        return false;
    }
    if (!ReadText(path, text)) return false;
    if (FirstUseHooks.ExpandPlaceholders) FirstUseHooks.ExpandPlaceholders(server, text);
    return true;
}

// Apache's SSL file ships as a template; httpd.conf cannot start without it.
void EnsureApacheSSLConf() {
    const QString path = CurrentConfigPaths().ApacheSSLConf;
    if (Exists(path)) return;
    QString text;
    if (!LoadTemplate(QStringLiteral("httpd-ssl.conf.manifest.tpl"), *Apache, text)) return;
    if (!WriteTextFile(path, text)) return;
    // This edits the file on disk, so it has to follow the write above.
    SetApacheListen(Apache->SSLEnabled);
}

QString NginxDefaultSitePath() {
    return CurrentConfigPaths().NginxDefaultSite();
}

} // namespace

QString GetNginxPhpUpstreamConfPath() {
    return GetAppDir() + QStringLiteral("etc/nginx/php_upstream.conf");
}

QString GetOpenSSLUtilsDir() {
    return GetAppDir() + QStringLiteral("bin/tandril/utils/openssl");
}

void PrepareApacheHttpdConf() {
    if (!Apache) return;
    const QString dir = Apache->GetDir();
    const QString conf = Apache->GetConfPath();
    if (!Exists(conf)) {
        // The archive was unpacked one level too deep, with its Apache24 folder inside the version
        // folder; the user is told which folder to move instead of only that a file is missing.
        if (QFileInfo(dir + QStringLiteral("/Apache24")).isDir())
            ShowWarning(QStringLiteral("Wrong directory structure:") + CrLf + dir +
                        QStringLiteral("/Apache24/conf") + CrLf + CrLf + QStringLiteral("Should be:") + CrLf +
                        dir + QStringLiteral("/conf"));
        else
            ShowError(NoFileText(conf));
        return;
    }
    QString text;
    if (!ReadText(conf, text)) return;
    // Comes before the marker test so that a prepared httpd.conf whose SSL file has gone gets it
    // back; its plain Include of that file would otherwise stop Apache.
    EnsureApacheSSLConf();

    if (text.contains(PreparedMarker)) {
        // One Windows build shipped its prepared file with these modules off.
        if (Apache->Version == QLatin1String("httpd-2.4.66-260107-Win64-VS18") &&
            text.contains(QStringLiteral("# LoadModule ssl_module modules/mod_ssl.so"))) {
            for (const QString& line : LoadableModuleLines(*Apache))
                text.replace(QStringLiteral("# ") + line, line);
            SaveExisting(conf, text);
        }
        return;
    }

    const QString root = GetAppDir();
    const QString documentRoot = GetDocumentRoot();
    // All three paths end up in the text below. Refusing one here, before the first edit, leaves
    // httpd.conf stock and without the marker, so the next start tries again.
    for (const QString& path : {dir, documentRoot, root})
        if (RefusedPath(path, conf)) return;

    // Chooses between mod_php.conf and fcgid.conf for the last Include; without a PHP object it is
    // fcgid.
    const QString kind =
        PHP && PhpHasApacheModule(PHP->GetDir()) ? QStringLiteral("mod_php") : QStringLiteral("fcgid");
    // Both "#LoadModule" and "# LoadModule" spellings are switched on. A module missing from this
    // list keeps its comment sign.
    for (const QString& line : LoadableModuleLines(*Apache)) {
        text.replace('#' + line, line);
        text.replace(QStringLiteral("# ") + line, line);
    }
    // The new text contains the old one, so a second pass would add "Includes ExecCGI" again; the
    // marker test above is what prevents that.
    text.replace(QStringLiteral("Options Indexes FollowSymLinks"),
                 QStringLiteral("Options Indexes FollowSymLinks Includes ExecCGI"));
    text.replace(QStringLiteral("DirectoryIndex index.html"),
                 QStringLiteral("DirectoryIndex index.html index.php"));
    text.replace(QStringLiteral("#ServerName www.example.com:80"),
                 QStringLiteral("#ServerName www.example.com:80") + CrLf +
                     QStringLiteral("ServerName Tandril"));
    text.replace(QStringLiteral("LogLevel warn"), QStringLiteral("LogLevel error"));
    text.replace(QStringLiteral("c:/Apache24"), dir);
    text.replace(QStringLiteral("c:/Apache22"), dir);
    // Replaces every occurrence, so the <Directory> block of the document root moves together with
    // the DocumentRoot line.
    text.replace(QStringLiteral("${SRVROOT}/htdocs"), documentRoot);
    // The stock port would win over the setting at the first start; a port
    // below 1024 is the system's on Linux.
    if (Apache->Port != 0) SetFirstDirective(text, QStringLiteral("Listen"), QString::number(Apache->Port));
    // The empty first entry makes the joined block start with a line break, which keeps
    // AcceptFilter off the file's last line. IncludeOptional accepts a pattern that matches no
    // file, whereas the two Include lines need theirs to exist. The IfModule test hides
    // ThreadStackSize from an Apache with another MPM.
    const QStringList block = {
        QString(),
        QStringLiteral("AcceptFilter http none"),
        QStringLiteral("AcceptFilter https none"),
        QStringLiteral("EnableSendfile Off"),
        QStringLiteral("EnableMMAP Off"),
        QString(),
        QStringLiteral("<IfModule mpm_winnt_module>"),
        QStringLiteral("    ThreadStackSize 8388608"),
        QStringLiteral("</IfModule>"),
        QStringLiteral("IncludeOptional \"") + Apache->GetAliasDir() + QStringLiteral("*.conf\""),
        QStringLiteral("IncludeOptional \"") + Apache->GetSitesEnabledDir() + QStringLiteral("*.conf\""),
        QStringLiteral("Include \"") + root + QStringLiteral("etc/apache2/httpd-ssl.conf\""),
        QStringLiteral("Include \"") + root + QStringLiteral("etc/apache2/") + kind +
            QStringLiteral(".conf\""),
    };
    text += block.join(CrLf);
    // A failed save is shown but does not hold back the PHP module switch after it.
    SaveExisting(conf, text);
    SwitchApachePHPModule();
}

void PrepareNginxConf() {
    if (!Nginx) return;
    const QString dir = Nginx->GetDir();
    // The pid, log and temp paths of nginx.conf lie below these.
    QDir().mkpath(dir + QStringLiteral("/logs"));
    QDir().mkpath(dir + QStringLiteral("/temp"));

    const QString conf = Nginx->GetConfPath();
    const QString site = NginxDefaultSitePath();
    QString text;
    // A missing nginx.conf reads as empty text, counts as not prepared and is written from the
    // template below; an unreadable one ends the preparation.
    if (!ReadText(conf, text)) return;
    const bool prepared = text.contains(PreparedMarker);
    // Both conditions are needed: a prepared nginx.conf without its default site goes on, so that
    // the site and other missing pieces are made again.
    if (prepared && Exists(site)) {
        SyncNginxDefaultRoot();
        return;
    }

    const QString snippet = dir + QStringLiteral("/conf/snippets/fastcgi-php.conf");
    if (!Exists(snippet)) WriteTextFile(snippet, NginxFastcgiPhpSnippet());
    if (!QFileInfo(Nginx->GetSitesEnabledDir()).isDir()) {
        QDir().mkpath(Nginx->GetSitesEnabledDir());
        QDir().mkpath(Nginx->GetAliasDir());
    }
    EnsureNginxPhpUpstreamConf();
    // A prepared nginx.conf is the user's now; it is never written over.
    if (!prepared) {
        QString expanded;
        if (LoadTemplate(QStringLiteral("nginx.conf.manifest.tpl"), *Nginx, expanded))
            WriteTextFile(conf, expanded);
    }
    if (!Exists(site)) CreateNginxDefaultSite();
}

void EnsureNginxPhpUpstreamConf() {
    const QString path = GetNginxPhpUpstreamConfPath();
    QString text;
    // A missing file gives an empty text, which lacks the word tested for, and so is written as
    // well.
    if (!ReadText(path, text)) return;
    if (!text.contains(QStringLiteral("PHP_FCGI_CHILDREN"))) WriteTextFile(path, NginxPhpUpstreamConf());
}

void CreateNginxDefaultSite() {
    if (!Nginx) return;
    // Stays false when GetSSLEnabled raises, so the plain template is used after the message.
    bool ssl = false;
    try {
        ssl = Nginx->GetSSLEnabled();
    } catch (const TError& e) {
        ShowError(e.Message());
    }
    // With SSL the name is "nginx.sites-enabled.00-default.SSL.manifest.tpl"; without it the
    // "SSL." part is left out.
    const QString name = QStringLiteral("nginx.sites-enabled.00-default.") +
                         (ssl ? QStringLiteral("SSL.") : QString()) + QStringLiteral("manifest.tpl");
    QString text;
    if (!LoadTemplate(name, *Nginx, text)) return;
    const QString site = NginxDefaultSitePath();
    if (!Exists(site)) WriteTextFile(site, text);
}

void EnsureYarnPkgCmd() {
    const QString bin = GetAppDir() + QStringLiteral("bin/yarn/bin/");
    const QString yarn = bin + QStringLiteral("yarn");
    const QString yarnPkg = bin + QStringLiteral("yarnpkg");
    // exists() follows links and says no for a dangling one, so the isSymLink test is what makes
    // such a link count as present.
    if (Exists(yarn) && !QFileInfo(yarnPkg).exists() && !QFileInfo(yarnPkg).isSymLink())
        QFile::copy(yarn, yarnPkg);
}

void EnsureSupportFolders() {
    // Parents are relative to the program folder and have no trailing "/", which is added when the
    // folders are joined. A nested entry such as "plugins/doc" also creates "plugins".
    const struct {
        const char* Parent;
        QStringList Folders;
    } rows[] = {
        {"bin/notepad++", {"updater", "plugins/doc", "plugins/Config"}},
        {"bin/cmder/config", {"profile.d"}},
        {"tmp", {"xdebug"}},
        {"usr", {"tpl"}},
    };
    for (const auto& row : rows) {
        const QString parent = GetAppDir() + QLatin1String(row.Parent);
        if (!QFileInfo(parent).isDir()) continue;
        for (const QString& folder : row.Folders)
            QDir().mkpath(parent + '/' + folder);
    }
}

void EnsureRootCertificate() {
    // The file test has to stand before the hook, because the hook renews the certificates without
    // asking whether they are still good.
    const bool ssl = (Apache && Apache->SSLEnabled) || (Nginx && Nginx->SSLEnabled);
    if (!ssl || Exists(GetSslDir() + QStringLiteral("/tandril.crt"))) return;
    if (FirstUseHooks.GenerateSSLCertificate) FirstUseHooks.GenerateSSLCertificate();
}

void EnsureOpenSSLUtils() {
    const QString target = GetOpenSSLUtilsDir();
    // Tests the program and not its folder, so a copy that failed after the folder was made is
    // tried again at the next call.
    if (Exists(target + QStringLiteral("/openssl")) || !Apache) return;
    const QString source = Apache->GetDir() + QStringLiteral("/bin");
    if (!QDir().mkpath(target)) {
        ShowInfo(QStringLiteral("Failed to create destination directory: ") + target);
        return;
    }
    // Debian's Apache brings none; the system's openssl serves then.
    for (const QString& name : {QStringLiteral("openssl")}) {
        const QString from = source + '/' + name;
        const QString to = target + '/' + name;
        if (Exists(from) && !QFile::copy(from, to))
            WriteLog(QStringLiteral("Failed to copy file: ") + from + QStringLiteral(" -> ") + to);
    }
}
