/*
 * Prepares child processes, signals them, and looks after those that outlive the code that started
 * them. PrepareChildProcess must run before the QProcess is started. AdoptChild puts a running
 * child into Registry, which RegistryLock guards. From then on Qt signals or ReapAdoptedChildren
 * drain its pipe, and Settle drops the entry once the child has ended and the pipe is closed.
 */
#include "platform/child_process.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

void PrepareChildProcess(QProcess& process, int outputFd) {
    process.setStandardInputFile(QProcess::nullDevice());
    // Keeps QProcess from making output pipes of its own. The modifier runs after QProcess has set
    // up the standard channels, so its dup2 calls have the last word.
    if (outputFd >= 0) process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([outputFd] {
        ::setsid();
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        // Ignored signals stay ignored across exec, hence the reset. SIGKILL and SIGSTOP cannot be
        // changed.
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &byDefault, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (outputFd >= 0) {
            ::dup2(outputFd, STDOUT_FILENO);
            ::dup2(outputFd, STDERR_FILENO);
        }
    });
}

QString StartFailureMessage(const QProcess& process) {
    const QString text = process.errorString();
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(::strerror(error));
}

bool KillProcessGroup(qint64 group, int sig) {
    // kill(-1) would reach every process this user may signal, and 0 means the caller's own group.
    // A number above INT_MAX would be cut by pid_t: 4294967298 would turn into 2.
    if (group <= 1 || group > INT_MAX || group == ::getpgrp()) return false;
    return ::kill(-pid_t(group), sig) == 0;
}

bool DeliverSignal(qint64 pid, int sig) {
    if (pid <= 0 || pid > INT_MAX || pid == ::getpid()) return false;
    // A pid equal to its group id is a group leader: 500 in group 500 is signalled as a group, 501
    // in group 500 alone.
    if (::getpgid(pid_t(pid)) == pid && pid != ::getpgrp()) return KillProcessGroup(pid, sig);
    return ::kill(pid_t(pid), sig) == 0;
}

namespace {

class TAdoptedChild : public QObject {
public:
    TAdoptedChild(std::unique_ptr<QProcess> process, int fd) : Process(std::move(process)), Fd(fd) {
        // The unique_ptr must be the only owner, and moveToThread refuses an object that has a
        // parent.
        Process->setParent(nullptr);
        // Drain reads until EAGAIN; on a blocking pipe it would hang its thread as soon as the
        // pipe is empty.
        if (Fd >= 0) ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
    }
    ~TAdoptedChild() override {
        delete Notifier;
        if (Fd >= 0) ::close(Fd);
    }
    // Reads and drops what is waiting; closes the pipe at its end.
    void Drain() {
        char buffer[4096];
        while (Fd >= 0) {
            const ssize_t n = ::read(Fd, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            // Reached at the end of the output or on any other read error. Fd becomes -1, which
            // ends the loop and is half of what Done asks for.
            delete Notifier;
            Notifier = nullptr;
            ::close(Fd);
            Fd = -1;
        }
    }
    // Both parts are needed: a grandchild may hold the pipe open after the child itself has ended.
    bool Done() const { return Fd < 0 && Process->state() == QProcess::NotRunning; }

    std::unique_ptr<QProcess> Process;
    int Fd;
    QSocketNotifier* Notifier = nullptr;
};

QMutex RegistryLock;
QList<TAdoptedChild*> Registry;

// Removes the entry once its child has ended and its pipe is closed.
void Settle(TAdoptedChild* child, bool fromSignal) {
    {
        QMutexLocker lock(&RegistryLock);
        // removeOne succeeds for one caller only, so a second Settle on the same child deletes
        // nothing.
        if (!child->Done() || !Registry.removeOne(child)) return;
    }
    // Inside a signal the sender belongs to this child, so deletion has to wait for the event
    // loop.
    if (fromSignal)
        child->deleteLater();
    else
        delete child;
}

} // namespace

qint64 AdoptChild(std::unique_ptr<QProcess> process, int outputFd) {
    // Read before std::move empties the pointer and before Settle may delete the child.
    const qint64 pid = process->processId();
    auto* child = new TAdoptedChild(std::move(process), outputFd);
    QCoreApplication* app = QCoreApplication::instance();
    if (child->Fd >= 0) {
        child->Notifier = new QSocketNotifier(child->Fd, QSocketNotifier::Read, child);
        QObject::connect(child->Notifier, &QSocketNotifier::activated, child, [child] {
            child->Drain();
            Settle(child, true);
        });
    }
    QObject::connect(child->Process.get(), &QProcess::finished, child, [child] { Settle(child, true); });
    // The registry lives on the application's thread, whose event loop keeps
    // draining after a worker thread that started the child is gone.
    if (app && child->thread() != app->thread()) {
        // Process has no parent, so it is moved separately; Notifier is a child of the object and
        // moves along with it.
        child->Process->moveToThread(app->thread());
        child->moveToThread(app->thread());
    }
    {
        QMutexLocker lock(&RegistryLock);
        Registry.append(child);
    }
    // The child may have ended before finished was connected, and that signal does not come twice;
    // this pass settles such a child at once.
    child->Drain();
    Settle(child, false);
    return pid;
}

void ReapAdoptedChildren() {
    // Collected first and handled after unlocking, because Settle takes the same non-recursive
    // lock. Children of other threads are left out, as a QProcess belongs to its own thread.
    QList<TAdoptedChild*> mine;
    {
        QMutexLocker lock(&RegistryLock);
        for (TAdoptedChild* child : Registry)
            if (child->thread() == QThread::currentThread()) mine.append(child);
    }
    for (TAdoptedChild* child : mine) {
        child->Drain();
        // Lets QProcess notice the exit without an event loop and without waiting. This may emit
        // finished and settle the child already; deleteLater keeps it alive for the Settle below,
        // which then finds no entry.
        if (child->Process->state() != QProcess::NotRunning) child->Process->waitForFinished(0);
        Settle(child, false);
    }
}

int AdoptedChildCount() {
    QMutexLocker lock(&RegistryLock);
    return int(Registry.size());
}
