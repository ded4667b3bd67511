/*
 * Finds the data folder of a PostgreSQL or MongoDB version and, for PostgreSQL, prepares a new
 * cluster for use. Both read the major version from the shortened folder name, so releases of one
 * major share their data, a newer major gets a folder of its own, and the oldest majors share one.
 * For PostgreSQL the order is InitDataDir, the start of the server, WaitStarted, then
 * CreateDefaultRoles, which needs a server that answers. GetSocketDir and Port tie the steps
 * together: InitDataDir writes them to postgresql.conf and CreateDefaultRoles connects through
 * them.
 */
#include "services/pg_mongo_data.h"

#include "core/delay.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/processes.h"
#include "core/runners.h"
#include "platform/child_process.h"
#include "services/config_directives.h"
#include "services/mysql_data.h"
#include "services/service_ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

int PostgreSQLInitWaitMs = 60000;

namespace {

// The short name a download of this version unpacks into: the last
// extension and the platform words of the archive's name dropped
// (postgresql-16.1-1-windows-x64-binaries gives postgresql-16,
// mongodb-windows-x86_64-7.0.5 gives mongodb-windows-7.0).
QString ShortVersionName(const QString& version) {
    QString name = version;
    // The cut is at the last dot, wherever that falls: postgresql-9.6.24 keeps 9.6, but
    // postgresql-9.6 keeps only 9. Callers can therefore rely on no more than the major number in
    // the result.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) name.truncate(dot);
    if (name.contains(QLatin1String("postgresql-")))
        for (const char* word : {"-windows", "-x64", "-binaries"})
            name.remove(QLatin1String(word));
    if (name.contains(QLatin1String("mongodb-")))
        for (const char* word : {"-win32", "-x86_64", "-2008", "-2012", "plus", "-ssl"})
            name.remove(QLatin1String(word));
    name.remove(' ');
    return name;
}

// A postgresql.conf setting: its active line, else its commented-out one,
// becomes "name = value"; without either the line is appended.
void SetConfSetting(TConfigLines& lines, const QString& name, const QString& value) {
    // The "=" has to follow the name directly or after blanks, so a longer setting that merely
    // begins with the same name does not match.
    const auto isSetting = [&](const QString& t, const QString& head) {
        if (!t.startsWith(head)) return false;
        const QString rest = t.mid(head.size()).trimmed();
        return rest.startsWith('=');
    };
    int index = lines.FindIf([&](const QString& t) { return isSetting(t, name); });
    if (index < 0) index = lines.FindIf([&](const QString& t) { return isSetting(t, '#' + name); });
    const QString line = name + QStringLiteral(" = ") + value;
    if (index >= 0)
        lines.SetTrimmed(index, line);
    else
        lines.Append(line);
}

// A postgresql.conf string: single quotes, a quote inside doubled.
QString ConfString(const QString& text) {
    // The replacement works on a copy, as text is const. A folder /srv/it's/tmp becomes
    // '/srv/it''s/tmp'.
    return '\'' + QString(text).replace('\'', QLatin1String("''")) + '\'';
}

// initdb's own errors and those of the bootstrap server it runs.
bool HoldsInitError(const QString& output) {
    return output.contains(QLatin1String("error:")) || output.contains(QLatin1String("FATAL"));
}

// The name of the user this process acts as: initdb names the cluster's
// superuser after it.
QString EffectiveUserName() {
    // The effective user id decides, since the environment may still name another user after a
    // switch of user. The environment serves only when the id has no passwd entry.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return GetEnvUserName();
}

// The first line of <data>/postmaster.pid when that process lives, else NoPid.
qint64 PostmasterPid(const QString& dataDir) {
    // The file can outlive a server that crashed, so its number counts only while such a process
    // runs. A missing file or a first line that is no number gives NoPid too.
    QFile file(dataDir + QStringLiteral("/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly)) return NoPid;
    bool ok = false;
    const qint64 pid = file.readLine().trimmed().toLongLong(&ok);
    return ok && IsProcessRunning(pid) ? pid : NoPid;
}

} // namespace

QString TPostgreSQL::GetMajorVersion() const {
    const QString name = ShortVersionName(Version);
    // postgresql-16.1-1-windows-x64-binaries is shortened to postgresql-16 and gives "16".
    // postgresql-9.6 is shortened to postgresql-9, whose single character is too short and leads
    // to the fallback "9".
    const QString major = name.mid(Key.size() + 1, 2);
    if (major.size() < 2 || !IsNumber(major)) return QStringLiteral("9");
    return major;
}

QString TPostgreSQL::GetDataDir() const {
    const QString major = GetMajorVersion();
    const QString d = CommonDataDir();
    return major == QLatin1String("9") ? d + QStringLiteral("/postgresql")
                                       : d + QStringLiteral("/postgresql-") + major;
}

QString TPostgreSQL::GetConfFile() const {
    return GetDataDir() + QStringLiteral("/postgresql.conf");
}

QString TPostgreSQL::GetLogFile() const {
    return GetDir() + QStringLiteral("/postgesql.log");
}

QString TPostgreSQL::GetInitDbExe() const {
    const QString path = GetDir() + QStringLiteral("/bin/initdb");
    return QFileInfo::exists(path) ? path : QStringLiteral("NOT FOUND");
}

QString TPostgreSQL::GetSocketDir() const {
    return GetTmpDir();
}

bool TPostgreSQL::InitDataDir() {
    const QString conf = GetConfFile();
    // The presence of postgresql.conf marks a cluster as initialised, and such a folder is left
    // untouched. A result of true says only that the file was absent on entry; it is also returned
    // when initdb is not there or fails.
    if (QFileInfo::exists(conf)) return false;

    const QString data = GetDataDir();
    const QString progress = Translate(140, QStringLiteral("Initializing data..."));
    if (UI) UI->ShowNameText(progress, progress + ' ' + data);
    // Handling the pending events lets the progress text appear before the long wait.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();

    const QString initdb = GetInitDbExe();
    if (!QFileInfo::exists(initdb)) return true;

    qint64 pid = 0;
    const TInitEnd end = RunDataInitialiser(
        *this, initdb, {QStringLiteral("-D"), data, QStringLiteral("-E"), QStringLiteral("UTF-8")},
        PostgreSQLInitWaitMs,
        [this](int poll, bool running) {
            // While initdb runs, its output is not judged before poll 6, roughly 600 ms in; once
            // it has ended, an error text counts at once.
            if ((poll < 6 && running) || !HoldsInitError(LastOutput)) return false;
            ShowError(LastOutput);
            return true;
        },
        &pid);
    if (end != TInitEnd::Exited && IsProcessRunning(pid)) {
        // On SIGINT initdb removes what it made.
        DeliverSignal(pid, SIGINT);
        // initdb gets up to 50 x 100 ms, or 5 seconds, to clean up. SIGKILL comes last because it
        // cannot be caught and leaves no chance for that; a postgresql.conf left behind would make
        // the next call take the folder as initialised.
        for (int i = 0; i < 50 && IsProcessRunning(pid); ++i)
            Delay(100);
        if (IsProcessRunning(pid)) KillProcessGroup(pid, SIGKILL);
    }
    QThread::msleep(10);
    if (end != TInitEnd::Exited || !QFileInfo::exists(conf)) return true;

    // The server is reached on 127.0.0.1 and on a socket in the tree, never
    // in the system's run folder.
    const QString socketDir = GetSocketDir();
    // PostgreSQL does not create its socket folder, so it has to exist before the server starts.
    QDir().mkpath(socketDir);
    TConfigLines lines(conf);
    SetConfSetting(lines, QStringLiteral("unix_socket_directories"), ConfString(socketDir));
    SetConfSetting(lines, QStringLiteral("listen_addresses"), ConfString(QStringLiteral("127.0.0.1")));
    lines.Save();
    // This follows Save because lines holds the file as read earlier; saving it afterwards would
    // put the old port back.
    SetPostgreSQLPort(conf, Port);
    return true;
}

void TPostgreSQL::CreateDefaultRoles() {
    const QString bin = GetDir() + QStringLiteral("/bin");
    const QString user = EffectiveUserName();
    // PostgreSQL's client tools take a host that begins with "/" as the folder of a Unix socket;
    // the port then selects the socket file in it.
    const QStringList server = {QStringLiteral("-h"), GetSocketDir(), QStringLiteral("-p"),
                                QString::number(Port)};
    const QStringList roleSwitches = {QStringLiteral("-d"), QStringLiteral("-e"), QStringLiteral("-l"),
                                      QStringLiteral("-r"), QStringLiteral("-s")};
    const QString createuser = bin + QStringLiteral("/createuser");
    const QString createdb = bin + QStringLiteral("/createdb");
    const QString postgres = QStringLiteral("postgres");
    // Both roles come before the databases, because -O names an owner that must already exist.
    // What initdb has already made, such as its superuser, merely makes the matching command fail.
    RunCommand(createuser, server + roleSwitches + QStringList{user}, bin);
    RunCommand(createuser, server + roleSwitches + QStringList{postgres}, bin);
    RunCommand(createdb, server + QStringList{QStringLiteral("-O"), user, user}, bin);
    RunCommand(createdb, server + QStringList{QStringLiteral("-O"), postgres, postgres}, bin);
}

bool TPostgreSQL::WaitStarted(quint16 polls) {
    const QString data = GetDataDir();
    qint64 pid = PostmasterPid(data);
    PID = qint32(pid);
    // count is wider than polls, so the loop ends even for polls = 65535. With polls = 3 it waits
    // four times, about 40 ms, before it gives up.
    for (quint32 count = 0;;) {
        if (IsProcessRunning(pid)) return true;
        Delay(10);
        ++count;
        pid = PostmasterPid(data);
        PID = qint32(pid);
        // The server's output is checked for a fatal text only from the 11th poll on, about 110 ms
        // after the start; a match ends the wait early.
        if (count > 10 && (LastOutput.contains(QLatin1String("does not exist")) ||
                           LastOutput.contains(QLatin1String("Access is denied")))) {
            WriteLog(LastOutput);
            return false;
        }
        if (count > polls) return false;
    }
}

QString TMongoDB::GetBinDir() const {
    const QString bin = GetDir() + QStringLiteral("/bin");
    return QFileInfo::exists(bin + QStringLiteral("/mongod")) ? bin : GetDir();
}

QString TMongoDB::GetMajorVersion() const {
    const QString name = ShortVersionName(Version);
    const QString last = name.mid(name.lastIndexOf('-') + 1);
    qsizetype digits = 0;
    // isDigit also accepts the digits of other scripts; the bound of 128 keeps to ASCII ones.
    while (digits < last.size() && last[digits].isDigit() && last[digits].unicode() < 128)
        ++digits;
    if (digits == 0 || name.indexOf('-') < 0) return QStringLiteral("4");
    // The trip through a number drops leading zeros. mongodb-windows-x86_64-7.0.5 has "7.0" after
    // its last "-" and gives "7".
    return QString::number(last.left(digits).toULongLong());
}

QString TMongoDB::GetDataDir() const {
    const QString major = GetMajorVersion();
    const QString d = CommonDataDir();
    const QString folder =
        major.toULongLong() <= 4 ? d + QStringLiteral("/mongodb") : d + QStringLiteral("/mongodb-") + major;
    // mongod does not create a missing data folder itself, so it is made here.
    QDir().mkpath(folder);
    return folder;
}
