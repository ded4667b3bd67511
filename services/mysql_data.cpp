/*
 * Decides which data folder a MySQL or MariaDB version uses, keeps the datadir line of my.ini in
 * step with it, and fills an empty folder. TMySQL::GetDataDir is more than a getter: outside MySQL
 * 5.1 it also writes its answer to my.ini through SetMyIniDataDir, so InitDataDir and
 * CleanReplicationFiles do so too. InitDataDir then copies shipped data or runs an initialiser
 * through RunDataInitialiser, which gathers the program's output in LastOutput. The file ibdata1
 * is the sign of a filled folder, both before and after that run.
 */
#include "services/mysql_data.h"

#include "core/delay.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/ini.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/processes.h"
#include "core/runners.h"
#include "core/strings.h"
#include "platform/child_process.h"
#include "platform/privileges.h"
#include "services/config_directives.h"
#include "services/service_ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

// In milliseconds, so two minutes; InitDataDir kills an initialiser that takes longer.
int MySQLInitWaitMs = 120000;

namespace {

const QString DataDirKey = QStringLiteral("datadir");

bool IsDir(const QString& path) {
    return QFileInfo(path).isDir();
}

// The datadir line of my.ini's [mysqld] section and the first [mysqld] line;
// -1 where there is none.
struct TDataDirLine {
    int Section = -1;
    int Line = -1;
    QString Value; // quotes removed, as written otherwise
};

// Returns at the first datadir line inside [mysqld]. When there is none, Section can still be set,
// which tells SetMyIniDataDir where to insert one.
TDataDirLine FindDataDirLine(const TConfigLines& lines) {
    TDataDirLine found;
    bool inMysqld = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const QString t = lines.Trimmed(i);
        if (t.startsWith('[')) {
            // Set anew at every section header, so a datadir under another section is passed over,
            // while a second [mysqld] section is searched as well.
            inMysqld = t.compare(QLatin1String("[mysqld]"), Qt::CaseInsensitive) == 0;
            if (inMysqld && found.Section < 0) found.Section = i;
            continue;
        }
        if (!inMysqld || t.startsWith('#') || t.startsWith(';')) continue;
        const qsizetype eq = t.indexOf('=');
        // The whole text before "=" is compared, so a longer key that only begins with "datadir"
        // does not match.
        if (eq < 0 || t.left(eq).trimmed().compare(DataDirKey, Qt::CaseInsensitive) != 0) continue;
        found.Line = i;
        found.Value = UnquoteIniValue(t.mid(eq + 1).trimmed());
        return found;
    }
    return found;
}

// The initialiser's switches that only apply as root.
QStringList RunAsSwitches() {
    // mysqld refuses to run as root unless it is told to by this switch.
    return IsRootUser() ? QStringList{QStringLiteral("--user=root")} : QStringList{};
}

// The base folder of the server's installation: the parent of the folder of
// the program the version folder's mysqld stands for (/usr for Debian's).
QString BaseDirOf(const QString& mysqld, const QString& versionDir) {
    // Resolves links, and is empty when the file does not exist. A bin/mysqld linked to
    // /usr/sbin/mysqld gives the folder /usr/sbin and, one step up, /usr.
    const QString target = QFileInfo(mysqld).canonicalFilePath();
    if (target.isEmpty()) return versionDir;
    QDir dir = QFileInfo(target).absoluteDir();
    return dir.cdUp() ? dir.absolutePath() : versionDir;
}

} // namespace

bool TMySQL::IsMariaDB() const {
    return Version.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive);
}

bool TMySQL::Is51() const {
    return Version.contains(QLatin1String("mysql-5.1"));
}

bool TMySQL::Is8() const {
    return Version.contains(QLatin1String("mysql-8"));
}

// Takes what lies between the first "-" and the next ".": "mysql-8.0.36" gives "8" and
// "mariadb-10.11.6" gives "10". Without either sign the answer is "5", which sends a MySQL server
// to the plain "mysql" folder.
QString TMySQL::GetMajorVersion() const {
    const qsizetype dash = Version.indexOf('-');
    if (dash < 0) return QStringLiteral("5");
    const qsizetype dot = Version.indexOf('.', dash + 1);
    if (dot < 0) return QStringLiteral("5");
    return Version.mid(dash + 1, dot - dash - 1);
}

// "mysql-8.4.2" gives "4". A version without a second dot gives an empty string, not a default.
QString TMySQL::GetMinorVersion() const {
    const QString rest = Version.mid(Version.indexOf('-') + 1);
    const qsizetype first = rest.indexOf('.');
    const qsizetype second = first < 0 ? -1 : rest.indexOf('.', first + 1);
    if (second < 0) return QString();
    return rest.mid(first + 1, second - first - 1);
}

QString TMySQL::GetVersionedName() const {
    return QStringLiteral("mysql-") + GetMajorVersion() + '.' + GetMinorVersion();
}

void TMySQL::UpdateDisplayName() {
    Name = IsMariaDB() ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
}

QString TMySQL::GetDataDir() {
    // The 5.1 data stays inside the version folder, and my.ini is not touched for it.
    if (Is51()) return GetDir() + QStringLiteral("/data");
    const QString d = CommonDataDir();
    // System tables directly in the common folder mean that this folder is itself a data
    // directory, so it wins over the folders named by version.
    if (QFileInfo::exists(d + QStringLiteral("/mysql/user.MYI"))) {
        SetMyIniDataDir(d);
        return d;
    }
    const QString major = GetMajorVersion();
    const QString minor = GetMinorVersion();
    QString folder;
    if (IsMariaDB()) {
        folder = d + QStringLiteral("/mariadb-") + major + '.' + minor;
        const QString former = d + QStringLiteral("/mariadb");
        // Only warns: the former folder is neither moved nor used, and the message returns at each
        // call while it exists.
        if (major == QLatin1String("10") && IsDir(former)) {
            ShowWarning(
                QStringLiteral("Starting from v8.1.0, Tandril stores your MariaDB %1 data in the following "
                               "directory:\r\n\r\n%2\r\n\r\nPlease move your data from \"%3\" to the above "
                               "location to prevent this warning from appearing.")
                    .arg(Version, folder, former));
        }
    } else if (major == QLatin1String("5")) {
        folder = d + QStringLiteral("/mysql");
    } else if (minor == QLatin1String("0")) {
        // For 8.0 an existing folder already named in my.ini comes first, then "mysql-8", then
        // "mysql-8.0"; if none exists, "mysql-8" is the answer. Changing this order could point a
        // server away from its data. Another minor version, such as 8.4, goes straight to
        // "mysql-8.4".
        const QString current = FindDataDirLine(TConfigLines(GetConfPath())).Value;
        const QString byMajor = d + QStringLiteral("/mysql-") + major;
        const QString byName = d + '/' + GetVersionedName();
        if (!current.trimmed().isEmpty() && IsDir(current))
            folder = current;
        else if (IsDir(byMajor))
            folder = byMajor;
        else if (IsDir(byName))
            folder = byName;
        else
            folder = byMajor;
    } else {
        folder = d + '/' + GetVersionedName();
    }
    SetMyIniDataDir(folder);
    return folder;
}

void TMySQL::SetMyIniDataDir(const QString& folder) {
    // The backslash is an escape sign in MySQL option files, so the path is written, and compared,
    // with forward slashes.
    const QString wanted = ToForwardSlashes(folder);
    TConfigLines lines(GetConfPath());
    if (!lines.Exists()) return;
    const TDataDirLine found = FindDataDirLine(lines);
    const QString line = DataDirKey + QStringLiteral("=\"") + wanted + '"';
    if (found.Line >= 0) {
        // Only the line itself: the old path may stand in other lines too.
        if (ToForwardSlashes(found.Value.trimmed()) == wanted) return;
        lines.SetTrimmed(found.Line, line);
    } else if (found.Section >= 0) {
        // The line break inside the text puts datadir on its own line directly below the section
        // header, so it cannot land in a later section.
        lines.SetText(found.Section, lines.Text(found.Section) + '\n' + line);
    } else {
        return;
    }
    lines.Save();
}

QString TMySQL::GetMyIniTemplate() const {
    const QString flavour = IsMariaDB() ? QStringLiteral("MariaDB") : QStringLiteral("MySQL");
    const QString shipped = GetAppDir() + QStringLiteral("bin/tandril/tpl/");
    QString source = shipped + flavour + QStringLiteral(".my.ini.manifest.tpl");
    // The common template then serves both flavours, but is still copied under the flavour's own
    // name.
    if (!QFileInfo::exists(source)) source = shipped + QStringLiteral("my.ini.manifest.tpl");
    const QString userDir = GetUsrDir() + QStringLiteral("tpl");
    const QString target = userDir + '/' + flavour + QStringLiteral(".my.ini.tpl");
    if (!QFileInfo::exists(target)) {
        QDir().mkpath(userDir);
        QFile::copy(source, target); // never over a user copy; a failure stays silent
    }
    return target;
}

bool TMySQL::FixMyIni() {
    return NormalizeIniFile(GetConfPath());
}

void TMySQL::CleanReplicationFiles() {
    static const QStringList prefixes = {QStringLiteral("pidfile-relay"), QStringLiteral("master-"),
                                         QStringLiteral("relay-log"), QStringLiteral("multi-master"),
                                         QStringLiteral("mysql-bin")};
    QStringList files;
    ListFiles(files, GetDataDir(), QStringLiteral("*.*"));
    for (const QString& path : files) {
        const QString name = LastPathSegment(path);
        // The search for "relay-bin" starts at index 1, so it needs something in front, as in
        // "host-relay-bin.000001". The prefixes must stand at the very start of the name.
        const bool replication = std::any_of(prefixes.begin(), prefixes.end(),
                                             [&](const QString& p) { return name.startsWith(p); }) ||
                                 name.indexOf(QLatin1String("relay-bin"), 1) >= 1;
        if (replication) QFile::remove(path);
    }
}

QString TMySQL::GetInstallDbExe() const {
    for (const char* relative : {"/bin/mysql_install_db", "/scripts/mariadb-install-db"}) {
        const QString path = GetDir() + QLatin1String(relative);
        if (QFileInfo::exists(path)) return path;
    }
    // Not an empty string, so a caller has to test whether the file exists, as InitDataDir does.
    return QStringLiteral("NOT FOUND");
}

void TMySQL::InitDataDir() {
    const QString d = GetDataDir();
    // InnoDB's system tablespace is there, so the folder holds data and must not be initialised
    // again.
    if (QFileInfo::exists(d + QStringLiteral("/ibdata1"))) return;

    const QString progress = Translate(140, QStringLiteral("Initializing data..."));
    if (UI) UI->ShowNameText(progress, progress + ' ' + d);
    // Lets the window paint the progress text before the long work begins.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();

    if (!EnsureDataDir(d)) QDir().mkpath(d);

    const QString shipped = GetDir() + QStringLiteral("/data");
    // Data shipped with the server is copied as it is, and no initialiser runs.
    if (QFileInfo::exists(shipped + QStringLiteral("/ibdata1"))) {
        CopyDirContents(shipped, d);
        return;
    }

    // MySQL's programs accept this switch only as the first argument, so it has to stay at the
    // head of both lists.
    const QString defaults = QStringLiteral("--defaults-file=") + GetConfPath();
    const QString datadir = QStringLiteral("--datadir=") + d;
    const QString installer = GetInstallDbExe();
    const QString mysqld = GetDir() + QStringLiteral("/bin/mysqld");
    QString program;
    QStringList args;
    // MySQL's own mysql_install_db (5.7 tarballs) knows none of these
    // switches; MySQL initialises through mysqld.
    if (IsMariaDB() && QFileInfo::exists(installer)) {
        program = installer;
        args = QStringList{defaults, QStringLiteral("--basedir=") + BaseDirOf(mysqld, GetDir()), datadir,
                           QStringLiteral("--auth-root-authentication-method=normal"),
                           QStringLiteral("--skip-test-db")};
    } else if (QFileInfo::exists(mysqld)) {
        WriteLog(QStringLiteral("Init DataDir at: ") + d);
        program = mysqld;
        // Creates the root account with an empty password.
        args = QStringList{defaults, QStringLiteral("--initialize-insecure"), datadir};
    } else {
        const QString message = QStringLiteral("Oops! Not a right MySQL path! Please double check!\r\n") +
                                GetDir() + QStringLiteral("\r\nMissing file: ") + mysqld;
        WriteLog(message);
        ShowError(message);
        return;
    }
    args += RunAsSwitches();

    qint64 pid = 0;
    const TInitEnd end = RunDataInitialiser(*this, program, args, MySQLInitWaitMs, {}, &pid);
    // Never left running untracked beside the server that starts next.
    if (end == TInitEnd::TimedOut) KillProcessGroup(pid, SIGKILL);
    // ibdata1 comes early in the bootstrap: only an initialiser that is done counts.
    if (end != TInitEnd::Exited || !QFileInfo::exists(d + QStringLiteral("/ibdata1"))) {
        ShowError(Translate(141, QStringLiteral("Cannot initialize data, please try again!")) +
                  QStringLiteral("\r\n") + LastOutput);
    }
    // Applies to the MariaDB installer only, and is reached after a failed run too. The my.ini at
    // GetConfPath is another file and stays.
    if (program == installer) QFile::remove(d + QStringLiteral("/my.ini"));
}

// Here GetDataDir is the free function; inside TMySQL the same name means the member. The trailing
// "/" goes because callers add their own, and the length test keeps a bare "/" whole.
QString CommonDataDir() {
    QString dir = GetDataDir();
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

// Starts the program and polls it about every 100 ms until it ends, stopEarly asks to stop, or
// waitMs has passed. Stopped and TimedOut do not end the process, so the caller has to deal with
// the one in pid. Exited says nothing about success, which is why InitDataDir looks for ibdata1
// afterwards.
TInitEnd RunDataInitialiser(TService& service, const QString& program, const QStringList& args, int waitMs,
                            const std::function<bool(int poll, bool running)>& stopEarly, qint64* pid) {
    QElapsedTimer clock;
    clock.start();
    service.LastOutput.clear();
    *pid = 0;
    try {
        // Short passes: the window keeps handling events while it runs.
        *pid = RunCapture(
            program, args, 100, [&service](const QString& piece) { service.CaptureOutput(piece); }, false);
    } catch (const TError& e) {
        service.LastOutput = e.Message();
        return TInitEnd::NotStarted;
    }
    for (int poll = 0;; ++poll) {
        // Read once per round, so stopEarly and the test below judge the same state. stopEarly is
        // asked even after the program has ended, and a program that has ended counts as Exited
        // even past the time limit.
        const bool running = IsProcessRunning(*pid);
        if (stopEarly && stopEarly(poll, running)) return TInitEnd::Stopped;
        if (!running) return TInitEnd::Exited;
        if (clock.elapsed() >= waitMs) return TInitEnd::TimedOut;
        Delay(100);
    }
}

bool NormalizeIniFile(const QString& file) {
    const TConfigLines ini(file);
    if (!ini.Exists()) return false;
    QStringList lines;
    bool changed = false;
    for (int i = 0; i < ini.Count(); ++i) {
        QString line = ini.Text(i);
        const QString t = line.trimmed();
        // Drops a stray leading "=": "  =skip-networking" becomes "  skip-networking". A line
        // holding only "=" and one with a second "=", such as "=a=b", stay as they are.
        if (t.size() > 1 && t.startsWith('=') && !t.mid(1).contains('=')) {
            qsizetype lead = 0;
            while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t'))
                ++lead;
            line = line.left(lead) + t.mid(1).trimmed();
            changed = true;
        }
        lines << line;
    }
    // False covers an unchanged file as well as a missing one and a failed write; true means the
    // file was rewritten.
    if (!changed) return false;
    QString error;
    if (!WriteFileAtomic(file, lines.join('\n').toUtf8(), &error)) {
        WriteLog(QStringLiteral("Error writing file: ") + file + QStringLiteral(" - ") + error);
        return false;
    }
    return true;
}

void CopyDirContents(const QString& source, const QString& target) {
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // A link to a folder goes the way of a file, so the copy does not descend through it.
        if (entry.isDir() && !entry.isSymLink())
            CopyDir(entry.filePath(), target);
        else
            ShellCopyFile(entry.filePath(), target);
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
}
