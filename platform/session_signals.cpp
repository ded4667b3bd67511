/*
 * Carries two signals from their handler into Qt code. The handler writes the signal number as one
 * byte to a pipe; a socket notifier then has ReadPipe emit SessionEnding for each byte. The pipe
 * must exist before the handlers are installed and outlive them.
 */
#include "platform/session_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int Pipe[2] = {-1, -1};
struct sigaction OldTerm {};
struct sigaction OldHup {};

void OnSignal(int signo) {
    // The interrupted code may be about to test errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    (void)!::write(Pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TSessionSignals::TSessionSignals(QObject* parent) : QObject(parent) {
    if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    Notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, &TSessionSignals::ReadPipe);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &OldTerm);
    ::sigaction(SIGHUP, &sa, &OldHup);
}

TSessionSignals::~TSessionSignals() {
    // Null when the pipe could not be made; no handler was installed then.
    if (!Notifier) return;
    ::sigaction(SIGTERM, &OldTerm, nullptr);
    ::sigaction(SIGHUP, &OldHup, nullptr);
    delete Notifier;
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    Pipe[0] = Pipe[1] = -1;
}

void TSessionSignals::ReadPipe() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(Pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit SessionEnding(bytes[i]);
}
