#include "services/stop_routines.h"

#include "core/delay.h"
#include "core/errors.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/processes.h"
#include "core/runners.h"
#include "core/scramble.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "platform/child_process.h"
#include "services/reload.h"
#include "services/server_ports.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/service_ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <optional>

#include <unistd.h>

const QStringList LeftoverServerNames = {QStringLiteral("nginx"), QStringLiteral("httpd"),
                                         QStringLiteral("memcached"), QStringLiteral("redis-server"),
                                         QStringLiteral("php-cgi")};

TStopTimes& StopTimes() {
    static TStopTimes times;
    return times;
}

namespace {

constexpr int IdleRow = 0x808080;

// Debian's mysqld is mariadbd; a tree's may be either.
const QStringList MySQLNames = {QStringLiteral("mysqld"), QStringLiteral("mariadbd")};
const QStringList MongoNames = {QStringLiteral("mongod")};

void HandleEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// The number a pid file holds on its first line, or 0.
qint64 PidInFile(const QString& path) {
    if (path.isEmpty()) return 0;
    try {
        const QString first = LoadTextFile(path).section('\n', 0, 0).trimmed();
        return IsNumber(first) ? first.toLongLong() : 0;
    } catch (const TError&) {
        return 0;
    }
}

// Groups this program started: each server leads the group of its PID;
// the web servers' pid files name their masters (nginx's workers carry no path).
QList<qint64> StartedGroups() {
    QList<qint64> groups;
    for (const TService* service :
         {static_cast<TService*>(Apache), static_cast<TService*>(Nginx), static_cast<TService*>(MySQL),
          static_cast<TService*>(PostgreSQL), static_cast<TService*>(MongoDB), Redis, Memcached, Mailpit,
          static_cast<TService*>(PHP)})
        if (service && service->PID > 1) groups << service->PID;
    for (const TWebServer* web : {Apache, Nginx})
        if (web)
            if (const qint64 pid = PidInFile(web->GetPidFile()); pid > 1) groups << pid;
    return groups;
}

// The running processes of the tree (see FindTreeProcesses).
QList<TProcInfo> ScanTree() {
    const QString folder = GetAppDir();
    const QList<TProcInfo> all = ScanProcesses();
    const qint64 self = ::getpid();
    QSet<qint64> live, inFolder, groups;
    for (const TProcInfo& process : all) {
        if (!process.Running()) continue;
        live.insert(process.Pid);
        if (process.Pid != self && ProcessInFolder(process, folder)) {
            inFolder.insert(process.Pid);
            groups.insert(process.Group);
        }
    }
    // A group whose leader lives on as another program is not ours any more.
    for (const qint64 group : StartedGroups())
        if (!live.contains(group) || inFolder.contains(group)) groups.insert(group);
    // Our own group holds Tandril itself and whoever started it.
    groups.remove(::getpgrp());
    groups.remove(0);
    groups.remove(1);
    QList<TProcInfo> tree;
    for (const TProcInfo& process : all)
        if (process.Running() && process.Pid != self &&
            (inFolder.contains(process.Pid) || groups.contains(process.Group)))
            tree << process;
    return tree;
}

bool MatchesOneOf(const TProcInfo& process, const QStringList& names) {
    for (const QString& name : names)
        if (ProcessMatchesName(process, name)) return true;
    return false;
}

// A process to end: its id with its start time (a reused id is another
// process) and the group that goes with it (0: the process alone).
struct TTarget {
    qint64 Pid = 0;
    quint64 StartTime = 0;
    qint64 Group = 0;
    QString Name;
};

TTarget TargetOf(const TProcInfo& process, const QString& name) {
    const bool ownGroup = process.Group > 1 && process.Group != ::getpgrp();
    return {process.Pid, process.StartTime, ownGroup ? process.Group : 0, name};
}

// The tree's process of pid, when it runs.
std::optional<TTarget> TreeTarget(qint64 pid, const QString& name) {
    if (pid <= 0) return std::nullopt;
    for (const TProcInfo& process : ScanTree())
        if (process.Pid == pid) return TargetOf(process, name);
    return std::nullopt;
}

bool Alive(const TTarget& target, const QList<TProcInfo>& all) {
    for (const TProcInfo& process : all)
        if (process.Running() && ((process.Pid == target.Pid && process.StartTime == target.StartTime) ||
                                  (target.Group > 0 && process.Group == target.Group)))
            return true;
    return false;
}

bool AnyAlive(const QList<TTarget>& targets) {
    const QList<TProcInfo> all = ScanProcesses(false);
    for (const TTarget& target : targets)
        if (Alive(target, all)) return true;
    return false;
}

// Waits, handling events, until none of targets nor anything of their
// groups runs, at most ms. Answers whether all had gone.
bool WaitGone(const QList<TTarget>& targets, int ms) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (!AnyAlive(targets)) return true;
        const qint64 left = ms - clock.elapsed();
        if (left <= 0) return false;
        Delay(int(qMin<qint64>(50, left)));
    }
}

void Kill(const QList<TTarget>& targets) {
    const QList<TProcInfo> all = ScanProcesses(false);
    for (const TTarget& target : targets) {
        if (target.Group > 0) KillProcessGroup(target.Group, SIGKILL);
        for (const TProcInfo& process : all)
            if (process.Pid == target.Pid && process.StartTime == target.StartTime)
                ::kill(pid_t(target.Pid), SIGKILL);
    }
}

// After their stop request: the grace, then the kill of what is left, and a
// bounded wait for that.
void EndAfterGrace(const QList<TTarget>& targets) {
    if (targets.isEmpty() || WaitGone(targets, StopTimes().Grace)) return;
    Kill(targets);
    if (WaitGone(targets, StopTimes().LastWait)) return;
    const QList<TProcInfo> all = ScanProcesses(false);
    for (const TTarget& target : targets)
        if (Alive(target, all)) WriteLog(target.Name + QStringLiteral(" did not stop"));
}

// Ctrl+C to every process of the tree of those names, then EndAfterGrace.
void EndTreeProcesses(const QStringList& names) {
    QList<TTarget> targets;
    for (const TProcInfo& process : FindTreeProcesses(names)) {
        targets << TargetOf(process, process.Comm);
        StopConsoleProcess(process.Pid);
        HandleEvents();
    }
    EndAfterGrace(targets);
}

// The forced kill of every process of the tree of those names, at once.
void KillTreeProcesses(const QStringList& names) {
    QList<TTarget> targets;
    for (const TProcInfo& process : FindTreeProcesses(names))
        targets << TargetOf(process, process.Comm);
    Kill(targets);
}

// Ctrl+C, only ever to a process of the tree.
void CtrlC(qint64 pid) {
    if (IsTreeProcess(pid)) StopConsoleProcess(pid);
}

// The master among the tree's processes of those names (the lowest id whose
// parent is not one of them), else NoPid.
qint64 TreeMaster(const QStringList& names) {
    const QList<TProcInfo> found = FindTreeProcesses(names);
    for (const TProcInfo& process : found)
        if (std::none_of(found.begin(), found.end(),
                         [&](const TProcInfo& other) { return other.Pid == process.ParentPid; }))
            return process.Pid;
    return NoPid;
}

// The last wait of a forced stop: Ctrl+C every 100 ms (when asked), the
// forced kill of every process of those names in pass killPass, and no more
// than LastWait after that.
void WaitForcedStop(qint64 pid, const QStringList& names, int killPass, bool repeatCtrlC,
                    const QString& name) {
    QElapsedTimer sinceKill;
    for (int pass = 1; IsTreeProcess(pid); ++pass) {
        Delay(100);
        if (repeatCtrlC) CtrlC(pid);
        if (pass == killPass) {
            KillTreeProcesses(names);
            sinceKill.start();
        }
        if (sinceKill.isValid() && sinceKill.elapsed() > StopTimes().LastWait) {
            WriteLog(name + QStringLiteral(" did not stop"));
            return;
        }
    }
}

// A value of a MySQL option file: in double quotes, with the escapes the
// option-file reader undoes.
QString OptionFileValue(const QString& value) {
    QString text;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            text += QLatin1String("\\\\");
            break;
        case '"':
            text += QLatin1String("\\\"");
            break;
        case '\n':
            text += QLatin1String("\\n");
            break;
        case '\r':
            text += QLatin1String("\\r");
            break;
        case '\t':
            text += QLatin1String("\\t");
            break;
        default:
            text += c;
        }
    }
    return '"' + text + '"';
}

// mysqladmin shutdown. The client gets its login from a private option file
// (mode 0600, removed when done): a command line is readable by every local user.
QString RunMysqladminShutdown() {
    const QString tmp = GetTmpDir();
    QDir().mkpath(tmp);
    QTemporaryFile options(tmp + QStringLiteral("/mysqladmin-XXXXXX.cnf"));
    if (!options.open())
        return QStringLiteral("Cannot write the client option file: ") + options.errorString();
    options.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString text = QStringLiteral("[client]\nuser=root\n");
    const QString password = GetMySQLRootPassword();
    if (!password.isEmpty()) text += QStringLiteral("password=") + OptionFileValue(password) + '\n';
    text += QStringLiteral("host=127.0.0.1\nport=") + QString::number(GetMySQLIniPort()) + '\n';
    const QByteArray bytes = text.toUtf8();
    if (options.write(bytes) != bytes.size() || !options.flush())
        return QStringLiteral("Cannot write the client option file: ") + options.errorString();
    options.close();
    const QString out =
        RunCommand(MySQL->GetDir() + QStringLiteral("/bin/mysqladmin"),
                   {QStringLiteral("--defaults-file=") + options.fileName(), QStringLiteral("shutdown")},
                   QStringLiteral("/"));
    options.remove();
    return out;
}

// A postmaster runs in its data folder: a postgres whose working folder is
// data is that cluster's, whatever program path it shows.
bool IsPostmasterOf(qint64 pid, const QString& data) {
    const std::optional<TProcInfo> process = ReadProcess(pid);
    if (!process || !process->Running() || !ProcessMatchesName(*process, QStringLiteral("postgres")))
        return false;
    const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
    return !cwd.isEmpty() && cwd == QFileInfo(data).canonicalFilePath();
}

} // namespace

bool IsServerProcessName(const QString& path) {
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    for (const QString& server : LeftoverServerNames)
        if (SameNameNoCase(name, server)) return true;
    return false;
}

QList<TProcInfo> FindTreeProcesses(const QStringList& names) {
    QList<TProcInfo> found;
    for (const TProcInfo& process : ScanTree())
        if (names.isEmpty() || MatchesOneOf(process, names)) found << process;
    return found;
}

bool IsTreeProcess(qint64 pid) {
    return TreeTarget(pid, QString()).has_value();
}

void TService::Stop() {
    TServiceThread* worker = Thread;
    // The waits below handle events: the start check, also one armed by a
    // late queued call, must not report the stopping server as failed.
    if (worker && worker->Timer) {
        worker->Timer->stop();
        QObject::disconnect(worker->Timer, &QTimer::timeout, nullptr, nullptr);
    }
    const std::optional<TTarget> target = TreeTarget(PID, Name);
    if (target) StopConsoleProcess(target->Pid);
    WaitPidFileGone();
    if (target) EndAfterGrace({*target});
    Running = false;
    if (worker) {
        try {
            worker->Terminate();
            worker->wait();
            delete worker; // frees the start check too
        } catch (...) {
        }
        Thread = nullptr;
        // A worker stopped before its process showed up has still marked it started.
        Running = false;
    }
    if (UI) UI->Update(IdleRow);
}

void TService::WaitPidFileGone() {
    const QString file = GetPidFile();
    if (file.isEmpty()) return;
    for (int pass = 0; pass < 100 && QFileInfo::exists(file); ++pass) {
        if (pass % 10 == 0)
            if (const qint64 pid = PidInFile(file); pid > 0) CtrlC(pid);
        Delay(StopTimes().PidFilePass);
    }
}

void StopMySQL(qint64 pid) {
    if (!MySQL) return;
    const QString out = RunMysqladminShutdown();
    bool forced = false;
    for (int pass = 0; pass < 20 && IsTreeProcess(pid); ++pass) {
        Delay(100);
        if (!forced && out.contains(QLatin1String("Unknown error"))) {
            forced = true;
            CtrlC(pid);
            EndTreeProcesses(MySQLNames);
        }
    }
    if (!IsTreeProcess(pid)) {
        if (MySQL->PID == pid) MySQL->Stop();
        return;
    }
    WriteLog(
        QStringLiteral("Graceful shutdown failed!!! Did you change the root's password? - trying to force "
                       "it shutdown...\r\nERROR: ") +
        out);
    if (!IsTreeProcess(pid)) pid = TreeMaster(MySQLNames);
    CtrlC(pid);
    if (MySQL->PID == pid) MySQL->Stop();
    WaitForcedStop(pid, MySQLNames, 30, true, MySQL->Name);
}

void StopMongoDB() {
    if (!MongoDB) return;
    qint64 pid = MongoDB->PID;
    const QString script = GetStopMongodBat();
    if (QFileInfo::exists(script)) {
        qint64 shell = 0;
        try {
            // The script runs in mongod's folder; it gets the configuration as $1.
            shell = RunCapture(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec /bin/sh \"$2\" \"$3\""),
                 QStringLiteral("sh"), MongoDB->GetBinDir(), script, MongoDB->GetConfPath()},
                100, [](const QString& piece) { MongoDB->CaptureOutput(piece); }, false);
        } catch (const TError& e) {
            WriteLog(QStringLiteral("Cannot run ") + script + QStringLiteral(": ") + e.Message());
        }
        for (int pass = 0; pass < 10 && IsTreeProcess(pid); ++pass)
            Delay(100);
        // Nothing of the script outlives the stop.
        if (shell > 0 && IsProcessRunning(shell)) KillProcessGroup(shell, SIGKILL);
        MongoDB->Stop();
        return;
    }
    if (!IsTreeProcess(pid)) pid = TreeMaster(MongoNames);
    CtrlC(pid);
    MongoDB->Stop();
    WaitForcedStop(pid, MongoNames, 10, false, MongoDB->Name);
}

void StopPostgreSQL() {
    if (!PostgreSQL) return;
    const QString data = PostgreSQL->GetDataDir();
    QString output;
    bool ran = true;
    try {
        RunCapture(
            PostgreSQL->GetDir() + QStringLiteral("/bin/pg_ctl"),
            {QStringLiteral("-D"), data, QStringLiteral("-l"), PostgreSQL->GetLogFile(), QStringLiteral("-w"),
             QStringLiteral("stop")},
            100,
            [&output](const QString& piece) {
                output += piece;
                PostgreSQL->CaptureOutput(piece);
            },
            true);
    } catch (const TError& e) {
        ran = false;
        output = e.Message();
    }
    for (int poll = 0; poll < 11 && IsProcessRunning(PostgreSQL->PID); ++poll)
        Delay(10);
    // pg_ctl's own data folder file names the postmaster that did not stop.
    const qint64 postmaster = PidInFile(data + QStringLiteral("/postmaster.pid"));
    const bool stillRuns = postmaster > 0 && IsPostmasterOf(postmaster, data);
    if (!ran || stillRuns || !output.contains(QLatin1String("server stopped"))) {
        WriteLog(QStringLiteral("PostgreSQL stop failed: ") + output.trimmed());
        if (stillRuns) StopConsoleProcess(postmaster);
    }
    PostgreSQL->Running = false;
    if (PostgreSQL->UI) PostgreSQL->UI->Update(0);
}

void StopNginx() {
    if (!Nginx) return;
    const TCommandLine stop =
        NginxSignalCommandLine(Nginx->GetDir(), Nginx->GetConfPath(), QStringLiteral("stop"));
    RunCommand(stop.Program, stop.Arguments, stop.WorkDir);
    try {
        Nginx->Stop();
        KillAllPhpCgi();
        Delay(10);
    } catch (...) {
    }
}

void WaitProcessExit(qint64 pid) {
    for (int pass = 0; pass < 500 && IsProcessRunning(pid); ++pass)
        Delay(10);
}

void KillAllPhpCgi() {
    EndTreeProcesses({QStringLiteral("php-cgi")});
}

void KillLeftoverServerProcesses() {
    EndTreeProcesses(LeftoverServerNames);
}

void CleanUpServerProcesses() {
    KillLeftoverServerProcesses();
}
