#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

// Hidden runs of outside programs. Every child gets a program and an
// argument list (never a shell line built from outside text), its own
// session and process group, default signals and /dev/null as standard input
// (platform/child_process.h). While EndingSession is set, no runner starts anything.

// The time budget of RunCommand, in milliseconds.
extern const quint32 RunCommandTimeoutMs;
// The first piece of output of the last RunCaptureToTandril run, or "".
extern QString LastCaptureOutput;

// Receives one piece of a child's output: at most 1023 bytes, decoded as
// UTF-8 (a character split between pieces arrives whole with the later one).
using TCaptureOutputEvent = std::function<void(const QString& piece)>;

// Runs program with args in workDir, blocking, without handling events, and
// returns standard output and standard error as written (merged, each read
// cut at its first NUL byte). When output arrives after RunCommandTimeoutMs,
// the run ends with "\r\nError: Timeout exceeded" and its process group is
// killed; a child that stays silent runs to its end. When the program ends,
// whatever it left in its group is killed too. Never raises: failures come
// back as "Pipe creation failed: " or "Process creation failed: " + the
// system's message.
QString RunCommand(const QString& program, const QStringList& args, const QString& workDir);
// One hidden run of a tool whose exit status matters.
struct TToolRun {
    bool Started = false;
    bool TimedOut = false;
    int ExitCode = -1;
    QString Output; // standard output and standard error, merged
    bool Ok() const { return Started && !TimedOut && ExitCode == 0; }
};
// Runs program with args in workDir (none when ""), blocking for at most
// timeoutMs; a run that overstays is killed with its group, and whatever a
// finished run left in its group goes too. A program that cannot be started
// gives Output "Process creation failed: " + the system's message.
TToolRun RunTool(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs);

// RunCommand of /bin/sh -c <text> sh <args...>: text is fixed by the caller,
// every variable part goes in as "$1", "$2", ...
QString RunShellFixed(const QString& text, const QStringList& args, const QString& workDir);

// Starts exe with params, waits for it in passes of timeoutMs, handling
// pending events before each pass, and hands each piece of output to onOutput
// (may be empty). With wait, it returns when the child has ended and every
// piece was delivered; without, it returns at the first piece delivered to
// onOutput or after at most 101 passes, and the child runs on (kept, drained
// and reaped by the child registry). A waited child's leftover group is
// killed. Raises TError with the system's message when the pipe or the
// process cannot be created. Answers the child's pid (0 when nothing started).
qint64 RunCapture(const QString& exe, const QStringList& params, quint32 timeoutMs,
                  const TCaptureOutputEvent& onOutput, bool wait);
// As RunCapture, except: without onOutput the child's output goes to
// /dev/null, and only passes in which the child lives and wait is false are
// counted, up to 100.
qint64 RunCapturePeek(const QString& exe, const QStringList& params, quint32 timeoutMs,
                      const TCaptureOutputEvent& onOutput, bool wait);
// LastCaptureOutput := "", then a RunCapture with 100 ms passes, not waiting,
// whose first piece lands in LastCaptureOutput. Every error is dropped.
void RunCaptureToTandril(const QString& exe, const QStringList& params);

// Runs program (absolute) with args through pkexec, waiting with the event
// loop running (consent can take minutes), and answers pkexec's exit status:
// 0 done, 126 dismissed, 127 refused or no agent; -1 when nothing could be
// started (also while EndingSession is set).
int RunElevated(const QString& program, const QStringList& args);

// Whether the executable is 64-bit, read from its header: ELF class 2 is
// 64-bit and class 1 is not; "MZ" goes to PeIsNot32Bit; anything else, or a
// file too short, raises TError "Invalid executable". A missing file is false.
bool IsExe64Bit(const QString& path);
// The PE file in stream (read from its start) has another machine than i386.
// Raises TError "Invalid executable" when it is no PE file.
bool PeIsNot32Bit(QIODevice& stream);
