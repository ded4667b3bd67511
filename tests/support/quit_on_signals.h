#pragma once

// For the stand-in programs: SIGINT and SIGTERM end the event loop. The
// handler only writes the signal's number into a socket pair; the loop reads it.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <functional>

#include <sys/socket.h>
#include <unistd.h>

namespace QuitOnSignalsDetail {
inline int Pair[2] = {-1, -1};
inline void OnSignal(int sig) {
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(Pair[1], &byte, 1);
}
} // namespace QuitOnSignalsDetail

// On SIGINT or SIGTERM: noted(signal number), then app quits. False when
// the socket pair cannot be made.
inline bool QuitOnSignals(QCoreApplication& app, const std::function<void(int)>& noted) {
    using namespace QuitOnSignalsDetail;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, Pair) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    auto* notifier = new QSocketNotifier(Pair[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, noted] {
        char sig = 0;
        [[maybe_unused]] const ssize_t n = ::read(Pair[0], &sig, 1);
        noted(int(sig));
        app.quit();
    });
    return true;
}
