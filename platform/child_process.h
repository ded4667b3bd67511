#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// How every child of Tandril is started, signalled and reaped.

// The child starts in its own session and process group (so a signal to the
// group never reaches Tandril), with default signal dispositions and an empty
// signal mask (a program started from a background job would otherwise inherit
// an ignored SIGINT) and /dev/null as standard input (no child ever waits on
// a terminal or on a pipe nobody writes to). When outputFd is not -1 it becomes
// the child's standard output and standard error; the process's own channels
// are then left alone.
void PrepareChildProcess(QProcess& process, int outputFd = -1);

// The text after "function: " in QProcess's start failure ("execve: No such
// file or directory" gives "No such file or directory").
QString StartFailureMessage(const QProcess& process);

// The system's message for an errno value.
QString SystemMessage(int error);

// Sends sig to every process of the group. Never to Tandril's own group and
// never to group ids 0 and 1.
bool KillProcessGroup(qint64 group, int sig);

// Sends sig to a process. A process that leads its own group (other than
// Tandril's) gets it on the whole group, since servers are started with
// setsid and their workers must hear it too. A pid <= 0 or Tandril's own pid
// is never signalled: kill(0, ...) would hit Tandril's group.
bool DeliverSignal(qint64 pid, int sig);

// Children that run on after their runner returned. The registry keeps their
// QProcess, reads and drops what they print (so a later write never dies of
// SIGPIPE) and reaps them when they end, so none stays a zombie. It works
// from the application's event loop; ReapAdoptedChildren does the same work
// for callers that run none. outputFd (or -1) is the read end of the child's
// output pipe and belongs to the registry from now on. Answers the pid.
qint64 AdoptChild(std::unique_ptr<QProcess> process, int outputFd);
void ReapAdoptedChildren();
// How many adopted children are still kept (running, or their pipe still open).
int AdoptedChildCount();
