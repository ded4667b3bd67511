/*
 * Finds processes, reads their state and sends them console-style signals. The process data comes
 * from the platform scan at each call and is not cached. The one shared state is the list of known
 * services, which supplies an executable path when the system gives none, so it must be set before
 * such lookups can succeed. The stop and restart functions both pass through SendConsoleCtrl,
 * which alone maps a kind to a signal and delivers it.
 */
#include "core/processes.h"

#include "platform/child_process.h"
#include "platform/proc_scan.h"

#include <algorithm>
#include <csignal>
#include <optional>

namespace {
QList<TKnownService> KnownServices;
}

int SignalForCtrlKind(qint64 pid, int kind) {
    // The break kinds are settled without looking at the process; the name matters only for the
    // others. If the process cannot be read, the answer falls through to SIGINT.
    if (kind == 1 || kind == 21) return SIGUSR1;
    const std::optional<TProcInfo> process = ReadProcess(pid);
    if (process && (ProcessMatchesName(*process, QStringLiteral("mysqld")) ||
                    ProcessMatchesName(*process, QStringLiteral("mariadbd"))))
        return SIGTERM;
    return SIGINT;
}

bool SendConsoleCtrl(qint64 processId, int kind) {
    // For kill(), zero and negative numbers address process groups, so NoPid must not get past
    // this point.
    if (processId <= 0) return false;
    return DeliverSignal(processId, SignalForCtrlKind(processId, kind));
}

QString StopConsoleProcess(qint64 pid) {
    SendConsoleCtrl(pid, 0);
    return QString();
}

QString SendSignalTo(qint64 pid) {
    // Kind 1 becomes SIGUSR1, which by default ends a process that has no handler for it, so pid
    // should be a server that handles it.
    if (!GetProcessExePath(pid).trimmed().isEmpty()) SendConsoleCtrl(pid, 1);
    return QString();
}

void SetKnownServices(const QList<TKnownService>& services) {
    // Replaces the whole list. The callbacks are stored and called at each lookup, so a restarted
    // service is found under its new PID, and whatever they capture must live as long as the list.
    KnownServices = services;
}

QString GetKnownServiceExe(qint64 pid) {
    if (pid <= 0) return QString();
    for (const TKnownService& service : KnownServices)
        if (service.Pid && service.Dir && service.Pid() == pid)
            return service.Dir() + "/bin/" + service.ExeName;
    return QString();
}

bool IsProcessRunning(qint64 pid) {
    if (pid <= 0) return false;
    const std::optional<TProcInfo> process = ReadProcess(pid, false);
    return process && process->Running();
}

bool IsProcessNameRunning(const QString& name, const QString& folder) {
    return !FindProcessesByName({name}, folder).isEmpty();
}

Strings GetChildPids(qint64 pid) {
    Strings children;
    if (pid <= 0) return children;
    for (const TProcInfo& process : ScanProcesses(false))
        if (process.ParentPid == pid && process.Running()) children << QString::number(process.Pid);
    return children;
}

bool InStrings(const QString& s, const Strings& list) {
    for (const QString& entry : list)
        if (SameNameNoCase(entry, s)) return true;
    return false;
}

namespace {
QList<TProcInfo> ProcessesByExePaths(const QString& paths, const QString& folder) {
    QStringList names;
    // For "php-cgi,,/usr/bin/php" only "php-cgi" remains.
    for (const QString& entry : SplitString(paths, QStringLiteral(",")))
        if (!entry.isEmpty() && !entry.contains('/')) names << entry;
    // With no names left, the search is not called at all.
    return names.isEmpty() ? QList<TProcInfo>() : FindProcessesByName(names, folder);
}
} // namespace

Strings GetPidsByExePaths(const QString& paths, const QString& folder) {
    Strings ids;
    for (const TProcInfo& process : ProcessesByExePaths(paths, folder))
        ids << QString::number(process.Pid);
    return ids;
}

qint64 GetPidByExePath(const QString& path, const QString& folder) {
    const QList<TProcInfo> matches = ProcessesByExePaths(path, folder);
    // Given matches 100 (parent 1), 101 and 102 (both with parent 100), the workers are passed
    // over because their parent is in the list, and 100 is the answer.
    for (const TProcInfo& process : matches)
        if (std::none_of(matches.begin(), matches.end(),
                         [&](const TProcInfo& other) { return other.Pid == process.ParentPid; }))
            return process.Pid;
    return NoPid;
}

QString GetProcessExePath(qint64 pid) {
    if (pid > 0)
        if (const std::optional<TProcInfo> process = ReadProcess(pid); process && !process->Exe.isEmpty())
            return process->Exe;
    return GetKnownServiceExe(pid);
}

void ListProcessPathsContaining(QStringList& list, const QString& s) {
    for (const TProcInfo& process : ScanProcesses()) {
        if (process.Pid <= 9) continue;
        // An executable path that is known but lacks s still falls through to argv[0], so a
        // program started through a symlink can be found by the link's path.
        if (!process.Exe.isEmpty() && process.Exe.contains(s))
            list << process.Exe;
        else if (process.Argv0.startsWith('/') && process.Argv0.contains(s))
            list << process.Argv0;
    }
}

QString FindProcessPathContaining(const QString& s) {
    QStringList list;
    ListProcessPathsContaining(list, s);
    return list.value(0);
}
