#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The process list, read from /proc.
struct TProcInfo {
    qint64 Pid = 0;
    qint64 ParentPid = 0;
    qint64 Group = 0;
    char State = '?';
    // Clock ticks after boot (stat field 22): with the pid it names one
    // process, so a reused id is never taken for the old one.
    quint64 StartTime = 0;
    // Target of /proc/PID/exe, " (deleted)" stripped; empty when the system
    // does not disclose it (another user's process).
    QString Exe;
    // First element of /proc/PID/cmdline; a program that rewrites its title
    // (redis, nginx) shows the whole title here.
    QString Argv0;
    // Kernel's name of the program, at most 15 characters.
    QString Comm;

    // A zombie (Z) or dead (X) process has ended, although kill() still reaches it.
    bool Running() const { return State != 'Z' && State != 'X'; }
};

// The numeric entries of /proc, ascending.
QList<qint64> ListProcessIds();
// One process; nullopt when it has gone or its stat cannot be read. Without
// details, Exe, Argv0 stay empty (a cheaper read for existence tests).
std::optional<TProcInfo> ReadProcess(qint64 pid, bool details = true);
// Every process that could be read, ascending by pid; entries that cannot be
// read or vanish meanwhile are skipped.
QList<TProcInfo> ScanProcesses(bool details = true);
// The process with that pid runs and started at startTime.
bool IsSameProcess(qint64 pid, quint64 startTime);

// Equal when ASCII letters are compared without case; other characters exactly.
bool SameNameNoCase(const QString& a, const QString& b);
// Name is a file name ("mysqld", "httpd"); it matches the basename of the exe
// target, of argv[0] or the comm name (comm only for names of 15 characters
// or fewer, as longer ones are cut there). Debian's servers are symlinks, so
// the exe target often has another name than the one started.
bool ProcessMatchesName(const TProcInfo& process, const QString& name);
// The exe target or argv[0] lies under folder (case-sensitive); for nginx's
// title "nginx: master process <path> ..." the path is tested.
bool ProcessInFolder(const TProcInfo& process, const QString& folder);
// Running processes matching one of names, ascending by pid. With a folder,
// only those in it, plus matching children of those (nginx's workers carry
// no path in their title).
QList<TProcInfo> FindProcessesByName(const QStringList& names, const QString& folder = QString());
