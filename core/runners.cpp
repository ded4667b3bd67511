/*
 * Starts outside programs, collects their output and reads executable headers. RunCommand and the
 * two capture functions share Start, which gives the child a pipe created here, and TRun, which
 * owns the process object and the read end. RunCommand gathers the output until the pipe closes or
 * goes quiet after the exit; Capture passes it on in pieces and may leave the child running with
 * the registry. RunTool and RunElevated use QProcess directly, because their callers need the exit
 * status.
 */
#include "core/runners.h"

#include "core/delay.h"
#include "core/errors.h"
#include "core/session.h"
#include "platform/child_process.h"
#include "platform/elevation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

const quint32 RunCommandTimeoutMs = 4000;
QString LastCaptureOutput;

namespace {

// A started child with its merged output on a pipe of our own (so a read
// sees EOF only when every process that holds the write end has ended).
struct TRun {
    std::unique_ptr<QProcess> Process;
    int ReadFd = -1;
    qint64 Pid = 0;
    QString PipeFailure;    // set when the pipe could not be made
    QString ProcessFailure; // set when the program could not be started
    // ReadFd is -1 when there is nothing to close, either because no pipe was made or because the
    // registry took it over.
    ~TRun() {
        if (ReadFd >= 0) ::close(ReadFd);
    }
};

// withPipe false sends the child's output to /dev/null.
void Start(TRun& run, const QString& program, const QStringList& args, const QString& workDir,
           bool withPipe) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of other children. One that inherited the write end
    // would hold back EOF long after this run is over.
    if (withPipe && ::pipe2(fds, O_CLOEXEC) != 0) {
        run.PipeFailure = SystemMessage(errno);
        return;
    }
    run.Process = std::make_unique<QProcess>();
    QProcess& process = *run.Process;
    PrepareChildProcess(process, fds[1]);
    if (!withPipe) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
    process.start(program, args);
    const bool started = process.waitForStarted(-1);
    // Our copy of the write end goes at once, started or not.
    if (fds[1] >= 0) ::close(fds[1]);
    // Stored even after a failed start, so that the destructor closes the read end on that path
    // too.
    run.ReadFd = fds[0];
    if (!started) {
        // The message has to be taken before reset() destroys the process object it is read from.
        run.ProcessFailure = StartFailureMessage(process);
        run.Process.reset();
        return;
    }
    // QProcess reports 0 once the child has ended, yet the group must still be killed then, so the
    // id is kept here.
    run.Pid = process.processId();
}

bool HasEnded(QProcess& process, int waitMs) {
    // The wait also lets QProcess notice an exit when no event loop runs; with waitMs 0 it is a
    // plain poll. The state is read again afterwards and decides the answer.
    if (process.state() != QProcess::NotRunning) process.waitForFinished(waitMs);
    return process.state() == QProcess::NotRunning;
}

// Ends what is left of a run that is over: its group is killed and the
// program reaped.
void EndGroup(TRun& run) {
    // The group can outlive its leader, so the signal goes out even when the program itself has
    // already ended.
    KillProcessGroup(run.Pid, SIGKILL);
    if (run.Process) HasEnded(*run.Process, 5000);
}

QByteArray UpToNul(const char* bytes, qsizetype size) {
    // For the 5 bytes "ab", NUL, "cd" the result is "ab"; the rest of that read is dropped, but
    // later reads are still used.
    const void* nul = ::memchr(bytes, 0, size_t(size));
    return QByteArray(bytes, nul ? static_cast<const char*>(nul) - bytes : size);
}

// The capture loop shared by RunCapture and RunCapturePeek.
qint64 Capture(bool peek, const QString& exe, const QStringList& params, quint32 timeoutMs,
               const TCaptureOutputEvent& onOutput, bool wait) {
    if (EndingSession) return 0;
    ReapAdoptedChildren();
    TRun run;
    // RunCapture uses a pipe even without a callback; the loop below then reads the output and
    // discards it. RunCapturePeek needs a pipe only when someone listens.
    Start(run, exe, params, QString(), !peek || bool(onOutput));
    if (!run.PipeFailure.isEmpty()) throw TError(run.PipeFailure);
    if (!run.Process) throw TError(run.ProcessFailure);
    bool ended = false;
    // Hands the child over when the routine is left: a waited one has its
    // group ended, one not waited for runs on in the registry.
    auto release = [&] {
        if (wait) {
            EndGroup(run);
        } else {
            AdoptChild(std::move(run.Process), run.ReadFd);
            // The descriptor now belongs to the registry; without this reset the TRun destructor
            // would close it under the running child.
            run.ReadFd = -1;
        }
    };
    try {
        // Lives outside the loop because it remembers an unfinished character: if a two-byte
        // letter is split between reads, its first byte yields nothing and the whole letter
        // arrives with the next piece.
        QStringDecoder decoder(QStringDecoder::Utf8);
        unsigned passes = 0;
        for (;;) {
            // Event handlers run inside this call, so the program's state may have changed when it
            // returns.
            if (QCoreApplication::instance()) QCoreApplication::processEvents();
            // The exit is checked before the pipe is drained, so output written just before the
            // end is still read in this pass. Without the clamp, 4294967295 would turn into -1,
            // which means waiting without limit.
            ended = HasEnded(*run.Process, int(qMin<quint32>(timeoutMs, INT_MAX)));
            bool delivered = false;
            while (run.ReadFd >= 0 && !delivered) {
                int waiting = 0;
                // Asking for the number of waiting bytes first keeps read() from blocking on a
                // child that is silent but alive. A child stuck on a full pipe goes on only after
                // the next drain, so timeoutMs also sets the pace for large outputs.
                if (::ioctl(run.ReadFd, FIONREAD, &waiting) != 0) throw TError(SystemMessage(errno));
                if (waiting <= 0) break;
                char buffer[1023];
                const ssize_t n = ::read(run.ReadFd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw TError(SystemMessage(errno));
                if (n == 0) break;
                const QString piece = decoder.decode(UpToNul(buffer, n));
                if (onOutput && !piece.isEmpty()) {
                    onOutput(piece);
                    // Only a caller that does not wait stops at the first piece; with wait, the
                    // loop goes on until the pipe is empty.
                    delivered = !wait;
                }
            }
            if (delivered || ended) break;
            if (peek) {
                // Stops at the 100th unfinished pass, whereas the branch below stops at the 101st.
                // With wait, the counter is never advanced.
                if (!wait && ++passes >= 100) break;
            } else if (!wait && ++passes > 100) {
                break;
            }
        }
    } catch (...) {
        // Errors thrown by onOutput also come through here, so the child is ended or adopted
        // before they reach the caller.
        release();
        throw;
    }
    const qint64 pid = run.Pid;
    release();
    return pid;
}

} // namespace

QString RunCommand(const QString& program, const QStringList& args, const QString& workDir) {
    if (EndingSession) return QString();
    ReapAdoptedChildren();
    TRun run;
    Start(run, program, args, workDir, true);
    if (!run.PipeFailure.isEmpty()) return QStringLiteral("Pipe creation failed: ") + run.PipeFailure;
    if (!run.Process) return QStringLiteral("Process creation failed: ") + run.ProcessFailure;

    // Raw bytes are collected and decoded once at the end, so a character split between two reads
    // stays whole.
    QByteArray result;
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    char buffer[4095];
    for (;;) {
        pollfd ready{run.ReadFd, POLLIN, 0};
        // Once the program has ended and its group is gone, whatever still
        // holds the pipe (a process that left the group) gets 100 ms.
        const int polled = ::poll(&ready, 1, ended ? 100 : 10);
        if (polled < 0 && errno == EINTR) continue;
        if (polled > 0) {
            const ssize_t n = ::read(run.ReadFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // EOF leaves before the time check: a child that is silent for 10 seconds and then
            // exits returns normally, while one that writes at 4.2 seconds gets the timeout text.
            if (n <= 0) break; // every write end is closed
            result += UpToNul(buffer, n);
            // The budget is looked at only when a read brought something.
            if (clock.elapsed() > RunCommandTimeoutMs) {
                result += "\r\nError: Timeout exceeded";
                KillProcessGroup(run.Pid, SIGKILL);
                break;
            }
            continue;
        }
        if (ended) break;
        // Asked only when the pipe was quiet for 10 ms, so pending output is taken first.
        if (HasEnded(*run.Process, 0)) {
            ended = true;
            // Background children left in the group may still hold the write end; killing them
            // lets the next read reach EOF.
            KillProcessGroup(run.Pid, SIGKILL);
        }
    }
    // At EOF the program may still be alive, having closed its output. It gets 100 ms to end
    // before its group is killed.
    if (!HasEnded(*run.Process, 100)) EndGroup(run);
    return QString::fromUtf8(result);
}

QString RunShellFixed(const QString& text, const QStringList& args, const QString& workDir) {
    // The extra "sh" becomes $0, so the first entry of args is "$1". The arguments reach the
    // script as values and are not parsed as shell text.
    return RunCommand(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), text, QStringLiteral("sh")} + args, workDir);
}

qint64 RunCapture(const QString& exe, const QStringList& params, quint32 timeoutMs,
                  const TCaptureOutputEvent& onOutput, bool wait) {
    return Capture(false, exe, params, timeoutMs, onOutput, wait);
}

qint64 RunCapturePeek(const QString& exe, const QStringList& params, quint32 timeoutMs,
                      const TCaptureOutputEvent& onOutput, bool wait) {
    return Capture(true, exe, params, timeoutMs, onOutput, wait);
}

void RunCaptureToTandril(const QString& exe, const QStringList& params) {
    LastCaptureOutput.clear();
    try {
        // Because it does not wait, the run stops at the first piece or after 101 passes of 100
        // ms, about 10 seconds. A silent program leaves LastCaptureOutput empty.
        RunCapture(
            exe, params, 100, [](const QString& piece) { LastCaptureOutput = piece; }, false);
    } catch (...) {
    }
}

int RunElevated(const QString& program, const QStringList& args) {
    if (EndingSession) return -1;
    std::unique_ptr<QProcess> process = StartElevated(program, args);
    if (!process) return -1;
    while (process->state() != QProcess::NotRunning) {
        // Delay keeps the window responding while the consent dialog is open; without an
        // application object there are no events to serve, so a blocking wait will do.
        if (QCoreApplication::instance())
            Delay(20);
        else
            process->waitForFinished(-1);
    }
    // A process ended by a signal has no usable exit code and gives -1, the same answer as a
    // failed start.
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool PeIsNot32Bit(QIODevice& stream) {
    const auto invalid = [] { return TError(QStringLiteral("Invalid executable")); };
    // IsExe64Bit has already read five bytes from the same file, so the position must go back to
    // the start.
    if (!stream.seek(0)) throw invalid();
    const QByteArray dos = stream.read(64);
    if (dos.size() < 64 || !dos.startsWith("MZ")) throw invalid();
    // Bytes 60 to 63 of the DOS header hold the position of the PE header, in little-endian order.
    const quint32 offset = qFromLittleEndian<quint32>(dos.constData() + 60);
    if (offset == 0 || !stream.seek(offset)) throw invalid();
    const QByteArray pe = stream.read(264);
    // The explicit length 4 is needed because the signature contains NUL bytes, at which a plain C
    // string would end.
    if (pe.size() < 264 || !pe.startsWith(QByteArray("PE\0\0", 4))) throw invalid();
    // The bytes 4C 01 read as 0x014C and give false; 64 86 read as 0x8664 and give true.
    return qFromLittleEndian<quint16>(pe.constData() + 4) != 0x014C;
}

bool IsExe64Bit(const QString& path) {
    QFile file(path);
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString());
    const QByteArray head = file.read(5);
    // The literal is split because E is a hex digit: written together, "\x7FE" would be read as
    // one escape.
    if (head.size() == 5 && head.startsWith("\x7F"
                                            "ELF")) {
        if (head[4] == 2) return true;
        // Any other class value falls through to the error at the end.
        if (head[4] == 1) return false;
    } else if (head.startsWith("MZ")) {
        return PeIsNot32Bit(file);
    }
    throw TError(QStringLiteral("Invalid executable"));
}

TToolRun RunTool(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs) {
    TToolRun run;
    if (EndingSession) return run;
    QProcess process;
    PrepareChildProcess(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty()) process.setWorkingDirectory(workDir);
    process.start(program, args);
    if (!process.waitForStarted(-1)) {
        run.Output = QStringLiteral("Process creation failed: ") + StartFailureMessage(process);
        return run;
    }
    run.Started = true;
    // Saved before the wait, since processId() no longer gives the id after the program has ended.
    const qint64 group = process.processId();
    run.TimedOut = !process.waitForFinished(timeoutMs);
    // Comes before the output is read and applies to finished runs too, whose leftover children
    // would otherwise stay behind.
    KillProcessGroup(group, SIGKILL);
    if (run.TimedOut) process.waitForFinished(1000);
    run.Output = QString::fromUtf8(process.readAll());
    if (run.TimedOut)
        run.Output += QStringLiteral("\r\nError: Timeout exceeded");
    else if (process.exitStatus() == QProcess::NormalExit)
        run.ExitCode = process.exitCode();
    return run;
}
