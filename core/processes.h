#pragma once

#include "core/strings.h"

#include <QList>
#include <QString>

#include <functional>

// Signals to servers and queries of the process list (/proc).

// The value for "no process" of GetPidByExePath.
constexpr qint64 NoPid = -888888;

// The one mapping of a console control kind to a signal: kind 1 or 21 is
// the break (SIGUSR1, Apache's graceful restart); anything else is Ctrl+C,
// SIGINT, except for mysqld and mariadbd, which ignore SIGINT and get SIGTERM.
int SignalForCtrlKind(qint64 pid, int kind);
// Sends that signal to pid (to its whole group when it leads one of its
// own). Never to a pid <= 0 or to Tandril itself. Answers whether it was sent.
bool SendConsoleCtrl(qint64 processId, int kind);
// Ctrl+C to the process; answers "" at once without waiting for it.
QString StopConsoleProcess(qint64 pid);
// The break to the process; gives up silently when its executable path is
// unknown. Answers "".
QString SendSignalTo(qint64 pid);

// A service whose executable path is known even when the system hides the
// process's: the services layer registers Apache ("httpd") and MySQL
// ("mysqld") with their current PID and version folder.
struct TKnownService {
    QString ExeName;
    std::function<qint64()> Pid;
    std::function<QString()> Dir; // without a trailing "/"
};
void SetKnownServices(const QList<TKnownService>& services);
// Dir + "/bin/" + ExeName of the registered service whose PID is pid, else "".
QString GetKnownServiceExe(qint64 pid);

// The process exists and has not ended (a zombie has). 0 and NoPid are never running.
bool IsProcessRunning(qint64 pid);
// Some running process has that executable name (ASCII case ignored; exe
// target, argv[0] or comm). With a folder, only processes of that folder.
bool IsProcessNameRunning(const QString& name, const QString& folder = QString());
// The direct children of pid that run, as decimal ids, ascending.
Strings GetChildPids(qint64 pid);
// Some entry of list equals s, ASCII case ignored.
bool InStrings(const QString& s, const Strings& list);
// Ids (decimal, ascending) of the running processes whose executable name is
// one of paths' entries, separated by ","; an entry that holds a folder
// matches nothing. With a folder, only processes of that folder count
// (callers that signal or kill pass the program folder).
Strings GetPidsByExePaths(const QString& paths, const QString& folder = QString());
// The master among those: the lowest id whose parent is not also a match; else NoPid.
qint64 GetPidByExePath(const QString& path, const QString& folder = QString());
// The executable the process runs, or GetKnownServiceExe when the system
// does not disclose it.
QString GetProcessExePath(qint64 pid);
// Adds, for every process above pid 9 whose exe target (or, failing that,
// absolute argv[0]) contains s (exact case), that path. Processes that
// cannot be read are skipped.
void ListProcessPathsContaining(QStringList& list, const QString& s);
// The first of those, or "".
QString FindProcessPathContaining(const QString& s);
