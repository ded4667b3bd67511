/*
 * Runs a server as a child process on its own thread and checks once, later, whether the start
 * succeeded. StartServiceThread makes the worker; run starts the program with its output going to
 * the console file, publishes the process id in the service and waits for the process to end.
 * Meanwhile the GUI thread counts down to WatchdogTimer, which leaves a live service alone, adopts
 * another process of this tree, or reports a failure from the console file. Terminated and Checked
 * are never reset, so a worker serves a single run.
 */
#include "services/service_thread.h"

#include "core/advice.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/processes.h"
#include "core/session.h"
#include "platform/child_process.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/service_ui.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString QuotedForDisplay(const QString& arg) {
    if (!arg.isEmpty() && !arg.contains(' ') && !arg.contains('"')) return arg;
    return '"' + arg + '"';
}

void UpdateRow(TService& service, int state) {
    if (service.UI) service.UI->Update(state);
}

// The first piece the server printed: at most 1023 bytes; a character cut
// off at the end is left out rather than shown garbled.
QString FirstOutput(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // The decoder holds back an incomplete sequence: of a two-byte character that starts at the
    // 1023rd byte only the first byte is read, and it is left out.
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(file.read(1023));
}

// What the failure box says about the output of a start that failed.
QString StartFailureReason(const TService& service, QString r) {
    const QString& name = service.Name;
    const bool webServer = name == QLatin1String("Apache") || name == QLatin1String("Nginx");
    // Apache writes the first form, Nginx the second. The test precedes the port 80 cases, so a
    // refusal for lack of rights gets its own advice.
    if (webServer && (r.contains(QLatin1String("(13)Permission denied")) ||
                      r.contains(QLatin1String("(13: Permission denied)")))) {
        r = PrivilegedPortAdvice();
    } else if (name == QLatin1String("Apache") &&
               r.contains(QLatin1String("could not bind to address 0.0.0.0:80"))) {
        r = Port80Advice();
    } else if (name == QLatin1String("Nginx") && r.contains(QLatin1String("(98: Address already in use)"))) {
        r = Port80Advice();
    } else if (name == QLatin1String("Redis") && r.contains(QLatin1String("insufficient disk space"))) {
        r = RedisDiskSpaceAdvice();
    } else if (name == QLatin1String("MySQL") || name == QLatin1String("MariaDB")) {
        // The hook runs before anything is appended; if it throws, r still holds the server's own
        // output and the box appears anyway.
        try {
            if (ServiceHooks.CleanReplicationFiles) ServiceHooks.CleanReplicationFiles();
            r += SeparatorLine(40) + QStringLiteral("[ERROR] found!") + SeparatorLine(40) + CrLf +
                 QStringLiteral("Please click \"Menu > ") + (MySQL ? MySQL->Name : name) +
                 QStringLiteral(" > mysqld.log\" for the root cause.");
        } catch (...) {
        }
    }
    if (r.isEmpty()) r = QStringLiteral("Unknown. Please check ") + name + QStringLiteral(" log file");
    return r;
}

} // namespace

QString TCommandLine::Display() const {
    QStringList parts{QuotedForDisplay(Program)};
    for (const QString& arg : Arguments)
        parts << QuotedForDisplay(arg);
    return parts.join(' ');
}

TServiceThreadIntervals& ServiceThreadIntervals() {
    static TServiceThreadIntervals intervals;
    return intervals;
}

QString GetServiceConsoleFile(const TService& service) {
    return GetTmpDir() + '/' + service.Key + QStringLiteral("-console.log");
}

QString PrivilegedPortAdvice() {
    return QStringLiteral("Ports below 1024 need privileges on Linux!") + SeparatorLine(40) +
           QStringLiteral("Choose a port of 1024 or more in Preferences (Services and Ports), or allow low "
                          "ports: sudo sysctl -w net.ipv4.ip_unprivileged_port_start=80");
}

// The thread object and its timer live on the thread that makes them, not on the one run uses, so
// the check fires on the GUI thread. Slice is copied, which spares run from reading the shared
// intervals.
TServiceThread::TServiceThread(TService* service)
    : Service(service), Timer(new QTimer), Slice(ServiceThreadIntervals().Slice) {
    setStackSize(4194304);
    Timer->setSingleShot(true);
    Timer->setInterval(ServiceThreadIntervals().StartCheck);
    connect(Timer, &QTimer::timeout, this, &TServiceThread::WatchdogTimer);
}

// Qt aborts the program when a QThread is destroyed while running, so the process is killed and
// run is waited for. Timer has no parent and is deleted by hand.
TServiceThread::~TServiceThread() {
    if (isRunning()) {
        Terminate();
        wait();
    }
    delete Timer;
}

void TServiceThread::Terminate() {
    // Set before Group is read: if run has not published the group yet, nothing is killed here and
    // a later slice of run does it.
    Terminated = true;
    if (QThread::currentThread() == Timer->thread()) Timer->stop();
    // A POSIX group kill with 0 would hit the caller's own group.
    if (const qint64 group = Group; group > 0) KillProcessGroup(group, SIGKILL);
}

void TServiceThread::run() {
    // The countdown starts now, before the process exists; its start does not restart it.
    QMetaObject::invokeMethod(
        this, [this] { ArmStartCheck(); }, Qt::QueuedConnection);

    const QString console = GetServiceConsoleFile(*Service);
    QDir().mkpath(QFileInfo(console).absolutePath());
    // Truncating keeps an earlier run's text out of the failure box; appending puts each write at
    // the current end, even after another start has emptied the file. Close-on-exec keeps the
    // descriptor out of other programs started meanwhile.
    const int fd = ::open(QFile::encodeName(console).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);

    QProcess process;
    process.setProgram(CommandLine.Program);
    process.setArguments(CommandLine.Arguments);
    if (!CommandLine.WorkDir.isEmpty()) process.setWorkingDirectory(CommandLine.WorkDir);
    if (!CommandLine.Environment.isEmpty()) process.setProcessEnvironment(CommandLine.Environment);
    PrepareChildProcess(process, fd);
    if (fd < 0) {
        // Unread pipes would stall the server once they are full.
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.start();
    // The child has had its own copy since the fork; keeping this one would leak a descriptor per
    // start.
    if (fd >= 0) ::close(fd);
    // Known from the fork on, so that Terminate reaches a child before it runs the program;
    // a Terminate that came before the child's setsid is repeated on every slice.
    Group = process.processId();
    const auto endIfTerminated = [&] {
        if (Terminated) KillProcessGroup(Group, SIGKILL);
    };
    bool started = false;
    // waitForStarted returns false on a timeout as well as on a failure; the state tells them
    // apart.
    while (!(started = process.waitForStarted(Slice)) && process.state() == QProcess::Starting)
        endIfTerminated();
    if (!started) {
        // Where the server's own words would be, so that the start check names the cause.
        QFile file(console);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(
                (CommandLine.Program + QStringLiteral(": ") + StartFailureMessage(process) + '\n').toUtf8());
        return;
    }
    AppStarted(process.processId());
    // Leaving early would end the server, as QProcess kills a process still running when it is
    // destroyed. With the default slice of 200 ms a pending Terminate is repeated about five times
    // a second.
    while (!process.waitForFinished(Slice) && process.state() != QProcess::NotRunning)
        endIfTerminated();
}

void TServiceThread::AppStarted(qint64 pid) {
    Service->Running = true;
    Service->PID = qint32(pid);
    QMetaObject::invokeMethod(
        this, [this] { UpdateRow(*Service, 0x808080); }, Qt::QueuedConnection);
}

void TServiceThread::ArmStartCheck() {
    if (!Checked && !Terminated) Timer->start();
}

// With the default 20000 ms, a server that dies 3 seconds after the run began is reported about 17
// seconds later.
void TServiceThread::WatchdogTimer() {
    Timer->stop();
    if (Checked) return;
    Checked = true;
    if (!Service || IsProcessRunning(Service->PID)) return;
    TService& service = *Service;

    // Only a process of this tree is taken for the server: a later stop
    // must never reach another installation.
    const QString tree = GetAppDir();
    // The process started may have ended while another one of the same program serves on; its id
    // replaces PID, so that later signals reach it.
    if (const qint64 pid = GetPidByExePath(service.ExeName, tree); pid != NoPid) {
        service.PID = qint32(pid);
        UpdateRow(service, 0);
        return;
    }
    if (service.Name == QLatin1String("Apache") && IsProcessNameRunning(service.ExeName))
        CheckServiceProcessOwner(service.Name, service.ExeName, FindProcessPathContaining);

    service.Running = false;
    UpdateRow(service, TServiceUI::StartFailed);
    // The row is already marked failed, but no box holds up the end of the session.
    if (EndingSession) return;
    const QString reason = StartFailureReason(service, FirstOutput(GetServiceConsoleFile(service)));
    ShowInfo(QStringLiteral("Service ") + service.Name + QStringLiteral(" can not start. Reason: ") +
             SeparatorLine(40) + reason);
}

void StartServiceThread(TService& service, const TCommandLine& commandLine) {
    auto* thread = new TServiceThread(&service);
    // run reads CommandLine on another thread without a lock, so it has to be complete before
    // start.
    thread->CommandLine = commandLine;
    service.Thread = thread;
    thread->start();
}
