/*
 * Builds the paths of the program tree from one root and answers questions about what lies there.
 * GetAppDir yields the root, InRoot appends a fixed piece to it, and many getters are one such
 * call; those that must have their folder pass the result through Created. The root is asked for
 * on each call, so SetAppDirForTests takes effect with the next one. Some functions do more than
 * join names: they copy templates, read or reset the DataDir preference, or scan an Apache
 * configuration. Paths outside the tree come from the environment, the user database or a fixed
 * default.
 */
#include "core/layout.h"

#include "core/errors.h"
#include "core/folders.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/service_facts.h"
#include "core/settings.h"
#include "core/strings.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

QString TestRoot;

// relative must not begin with "/", since GetAppDir already ends in one.
QString InRoot(const char* relative) {
    return GetAppDir() + QLatin1String(relative);
}

QString Created(const QString& dir) {
    QDir().mkpath(dir); // a failure shows later, where the folder is used
    return dir;
}

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// $HOME when it is an absolute path, else "".
QString Home() {
    const QString home = qEnvironmentVariable("HOME");
    return home.startsWith('/') ? home : QString();
}

} // namespace

QString GetAppDir() {
    // ProgramFolder is asked once and its answer kept for the life of the process. The override is
    // checked on each call, so tests may switch back and forth.
    static const QString own = ProgramFolder();
    QString dir = TestRoot.isEmpty() ? own : TestRoot;
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

void SetAppDirForTests(const QString& dir) {
    TestRoot = dir;
}

QString GetExeName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString GetUsrDir() {
    return InRoot("usr/");
}
QString GetUsrGoDir() {
    return GetUsrDir() + QStringLiteral("go");
}
QString GetProcDir() {
    return Created(InRoot("usr/proc"));
}
QString GetTmpDir() {
    return InRoot("tmp");
}
QString GetCachedDir() {
    return Created(GetTmpDir() + QStringLiteral("/cached"));
}
QString GetDownloadsDir() {
    return Created(GetTmpDir() + QStringLiteral("/downloads"));
}
QString GetSslDir() {
    return Created(InRoot("etc/ssl"));
}
QString GetCaCertPemPath() {
    return InRoot("etc/ssl/cacert.pem");
}
QString GetSendmailDir() {
    return InRoot("bin/sendmail/");
}
QString GetMailCodeFile() {
    return InRoot("bin/tandril/mail.code");
}
QString GetComposerDir() {
    return InRoot("bin/composer");
}
QString GetNgrokExe() {
    return InRoot("bin/ngrok/ngrok");
}

QString GetDBeaverExe() {
    return InRoot("bin/dbeaver/dbeaver");
}
QString GetHeidiSqlExe() {
    return InRoot("bin/heidisql/heidisql");
}

QString GetRobomongoExe() {
    for (const char* candidate : {"bin/robomongo/robomongo", "bin/robomongo/robo3t"})
        if (IsFile(InRoot(candidate))) return InRoot(candidate);
    return InRoot("bin/robo3t/robo3t");
}

QString GetSublimeExe() {
    return InRoot("bin/sublime/sublime_text");
}
QString GetVsCodeExe() {
    return InRoot("bin/code/code");
}
QString GetNotepadPPExe() {
    return InRoot("bin/notepad++/notepad++");
}
QString GetTailBlazerExe() {
    return InRoot("bin/tailblazer/tailblazer");
}
QString GetWinScpExe() {
    return InRoot("bin/winscp/winscp");
}
QString GetLiteIdeExe() {
    return InRoot("bin/liteide/bin/liteide");
}
QString GetEclipseExe() {
    return InRoot("bin/eclipse/eclipse");
}

QString GetStsExe() {
    QStringList dirs;
    // The launcher itself is not looked for, so a path can come back for a folder that lacks it.
    ListSubDirs(InRoot("bin/sts-bundle"), dirs);
    for (const QString& dir : dirs)
        if (QFileInfo(dir).fileName().contains(QStringLiteral("sts-"), Qt::CaseInsensitive))
            return dir + QStringLiteral("/SpringToolSuite4");
    return QString();
}

bool HasPhpMyAdmin() {
    return IsFile(InRoot("etc/apps/phpmyadmin/index.php"));
}
bool HasPhpMyAdmin6() {
    return IsFile(InRoot("etc/apps/phpmyadmin6/index.php"));
}
QString GetPhpMyAdminDir() {
    return InRoot("etc/apps/phpmyadmin");
}
QString GetPhpMyAdmin6Dir() {
    return InRoot("etc/apps/phpmyadmin6");
}
QString GetPhpRedisAdminDir() {
    return InRoot("etc/apps/phpRedisAdmin");
}
QString GetPhpMyAdminConfig() {
    return GetPhpMyAdminDir() + QStringLiteral("/config.inc.php");
}
QString GetPhpMyAdmin6Config() {
    return GetPhpMyAdmin6Dir() + QStringLiteral("/config.inc.php");
}
QString GetPhpMyAdminSampleConfig() {
    return GetPhpMyAdminDir() + QStringLiteral("/config.sample.inc.php");
}
QString GetPhpMyAdmin6SampleConfig() {
    return GetPhpMyAdmin6Dir() + QStringLiteral("/config.sample.inc.php");
}
QString GetPhpRedisAdminConfig() {
    return GetPhpRedisAdminDir() + QStringLiteral("/includes/config.inc.php");
}
QString GetPhpRedisAdminSampleConfig() {
    return GetPhpRedisAdminDir() + QStringLiteral("/includes/config.sample.inc.php");
}

QString GetStopMongodBat() {
    const QString path = InRoot("usr/bin/stop-mongod.sh");
    // Tested first because ShellCopyFile does not replace a taken name but copies under a new one,
    // so each call would leave another file such as "stop-mongod (2).sh".
    if (!QFileInfo::exists(path)) ShellCopyFile(InRoot("bin/tandril/tpl/stop-mongod.sh"), path);
    return path;
}

// The path comes back whether or not a copy was made, so the file may still be missing.
QString GetProcfilePath(const QString& name) {
    const QString path = GetUsrDir() + name;
    // The marker is the Procfile's whatever the name: the user deleted it,
    // so the template must not come back.
    if (!QFileInfo::exists(path) && !QFileInfo::exists(GetDeletedMarker(QStringLiteral("Procfile"))))
        QFile::copy(InRoot("bin/tandril/tpl/Procfile.manifest"), path); // never overwrites
    return path;
}

QString GetDeletedMarker(const QString& name) {
    return GetUsrDir() + name + QStringLiteral(".del");
}

QString GetProcCmdPath(const QString& name) {
    // Both candidates use the same cleaned name and differ just by the "auto." prefix. The user's
    // script is looked for on each call, so creating or deleting it switches the answer at once.
    const QString safe = SafeProcName(name);
    const QString own = GetUsrDir() + QStringLiteral("proc/") + safe + QStringLiteral(".sh");
    if (IsFile(own)) return own;
    return GetUsrDir() + QStringLiteral("proc/auto.") + safe + QStringLiteral(".sh");
}

QString GetDataDir() {
    const QString dir = ReadPref(QStringLiteral("DataDir"), QString());
    return dir.isEmpty() ? InRoot("data") : dir;
}

bool EnsureDataDir(const QString& dir) {
    QDir().mkpath(dir);
    // The folder is tested rather than mkpath's answer, so a plain file at dir also counts as a
    // failure. After false, the path to use comes from a new call of GetDataDir.
    if (QFileInfo(dir).isDir()) return true;
    WritePref(QStringLiteral("DataDir"), InRoot("data"));
    return false;
}

namespace {

// The text between the first two double quotes; false when there are not two.
bool Quoted(const QString& text, QString& inside) {
    // inside is written only on success, so after false it still holds its earlier value and the
    // caller picks the fallback. In ErrorLog "logs/e.log" open is 9 and close is 20, so the 10
    // characters from 10 on are taken.
    const qsizetype open = text.indexOf('"');
    const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
    if (close < 0) return false;
    inside = text.mid(open + 1, close - open - 1);
    return true;
}

// A colon marks values such as "syslog:local7", which must not be joined to a folder. An empty
// path stays empty instead of turning into the bare logs folder.
bool IsRelativeLogPath(const QString& path) {
    return !path.isEmpty() && !path.startsWith('/') && !path.contains(':');
}

} // namespace

// Both results are cleared first, so the early returns leave them empty and a directive that is
// not set reads as "". A file that cannot be read is logged, not raised.
void GetApacheLogPaths(const QString& confFile, QString& errorLog, QString& accessLog) {
    errorLog.clear();
    accessLog.clear();
    if (!QFileInfo::exists(confFile)) {
        WriteLog(QStringLiteral("Config file not found: ") + confFile);
        return;
    }
    QString text;
    try {
        text = QString::fromUtf8(ReadFileStrict(confFile));
    } catch (const TError& e) {
        WriteLog(QStringLiteral("Config file not readable: ") + confFile + QStringLiteral(" - ") +
                 e.Message());
        return;
    }
    QString logsRoot;
    for (const QString& line : text.split('\n')) {
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#')) continue;
        // Directive names are compared in this upper-case copy while values are cut from t, so the
        // case of a path survives. A later directive overwrites an earlier one of its group.
        const QString u = t.toUpper();
        if (u.startsWith(QLatin1String("ERRORLOG "))) {
            if (!Quoted(t, errorLog)) errorLog = t.mid(9).trimmed();
        } else if (u.startsWith(QLatin1String("CUSTOMLOG ")) || u.startsWith(QLatin1String("TRANSFERLOG ")) ||
                   u.startsWith(QLatin1String("ACCESSLOG "))) {
            if (!Quoted(t, accessLog)) accessLog = t.mid(t.indexOf(' ') + 1).trimmed();
        } else if (u.startsWith(QLatin1String("LOGSROOT ")) || u.startsWith(QLatin1String("LOGDIR "))) {
            if (!Quoted(t, logsRoot)) logsRoot.clear();
        }
    }
    // Joining waits until the whole file is read, since the root may stand below the log lines.
    // With the root "/srv/logs", "error.log" becomes "/srv/logs/error.log"; without a root the
    // paths stay as written.
    if (logsRoot.isEmpty()) return;
    if (!logsRoot.endsWith('/')) logsRoot += '/';
    if (IsRelativeLogPath(errorLog)) errorLog = logsRoot + errorLog;
    if (IsRelativeLogPath(accessLog)) accessLog = logsRoot + accessLog;
}

namespace {
bool ServiceFolderExists(const char* key) {
    const QString dir = ServiceFacts().Fact(QString::fromLatin1(key)).Dir;
    // An empty Dir must be ruled out first: QDir takes an empty path for the current folder, which
    // would then pass as the service's.
    return !dir.isEmpty() && QDir(dir).exists();
}
} // namespace

bool PhpFolderExists() {
    return ServiceFolderExists("php");
}
bool RubyFolderExists() {
    return ServiceFolderExists("ruby");
}
bool NodeJsFolderExists() {
    return ServiceFolderExists("nodejs");
}
bool PythonFolderExists() {
    return ServiceFolderExists("python");
}
bool JavaFolderExists() {
    return ServiceFolderExists("java");
}
bool GoFolderExists() {
    return ServiceFolderExists("go");
}

QString GetHostsFilePath() {
    const QString env = qEnvironmentVariable("TANDRIL_HOSTS_FILE");
    return env.isEmpty() ? QStringLiteral("/etc/hosts") : env;
}

QString GetEnvUserName() {
    // getpwuid points into storage that a later call may overwrite, so the name is copied into a
    // QString at once. A user without an entry or with an empty name falls through to the
    // environment.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString GetRobomongoConfigPath() {
    const QString home = Home();
    if (home.isEmpty()) return QString();
    // Reached only with an absolute HOME; an empty one would put the folder at the top of the file
    // system.
    const QString dir = Created(home + QStringLiteral("/.config/robomongo/1.0"));
    return dir + QStringLiteral("/robomongo.json");
}

QString GetCloudDeployConfigPath() {
    const QString home = Home();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.clouddeploy/config.json");
}

QString GetPhpIniTemplatePath() {
    return GetUsrDir() + QStringLiteral("tpl/php.ini.tpl");
}
QString GetPhpPearDir() {
    return InRoot("etc/php/pear");
}
