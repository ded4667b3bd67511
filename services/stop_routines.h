#pragma once

#include "platform/proc_scan.h"

#include <QList>
#include <QString>
#include <QStringList>

// How the servers are stopped: each by its own means first, its process
// group killed only when it has not gone after a grace period. Every signal
// and every kill reaches only processes of the tree.

// The waits of the stops (ms), in one place so that tests can shorten them.
struct TStopTimes {
    // From a stop request to the kill of what is left (Redis saves its data meanwhile).
    int Grace = 5000;
    // One of the at most 100 passes that wait for a web server's pid file to go.
    int PidFilePass = 100;
    // After a forced kill, before a stop gives up on a process that stays.
    int LastWait = 10000;
};
TStopTimes& StopTimes();

// The servers the leftover clean-up ends, in its order. MySQL, MongoDB,
// PostgreSQL and Mailpit are never among them.
extern const QStringList LeftoverServerNames;
// The file name of path is one of LeftoverServerNames (ASCII case ignored).
bool IsServerProcessName(const QString& path);

// The running processes of the tree: those whose exe link or argv[0] lies
// under the program folder, their descendants, and the members of their
// process groups, of the group of a pid in a web server's pid file and of
// the groups this program started (the services' PIDs) while such a group
// has no other live leader. Only those named (exe link, argv[0] or comm) by
// one of names, ascending by pid; every one with empty names.
QList<TProcInfo> FindTreeProcesses(const QStringList& names = {});
// The process runs and belongs to the tree.
bool IsTreeProcess(qint64 pid);

// MySQL through mysqladmin (with a private option file, never the password
// on a command line); forced down when that fails. Pid is normally MySQL's PID.
void StopMySQL(qint64 pid);
// MongoDB through its stop script usr/bin/stop-mongod.sh, else by Ctrl+C.
void StopMongoDB();
// PostgreSQL through pg_ctl stop; the service counts as stopped afterwards
// even when pg_ctl failed.
void StopPostgreSQL();
// Nginx's own stop command, the common stop, then the php-cgi pool.
void StopNginx();
// Waits (handling events) up to 5 s for the process to end.
void WaitProcessExit(qint64 pid);
// Ends every php-cgi of the tree.
void KillAllPhpCgi();
// Ends every process of the tree named in LeftoverServerNames.
void KillLeftoverServerProcesses();
// The clean-up after Stop All.
void CleanUpServerProcesses();
