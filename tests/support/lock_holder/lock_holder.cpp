// tandril_lock_holder FOLDER [PROGRAM ARGS...]
// Takes the single-instance lock of FOLDER, prints "locked", optionally starts
// PROGRAM as a plain fork and exec (so it inherits every descriptor that is not
// close-on-exec) and prints "child PID", then waits until it is killed.
#include "platform/single_instance.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tandril_lock_holder FOLDER [PROGRAM ARGS...]\n");
        return 64;
    }
    TSingleInstanceLock lock;
    switch (lock.Acquire(QString::fromLocal8Bit(argv[1]))) {
    case TSingleInstanceLock::TResult::Held:
        std::printf("held\n");
        return 2;
    case TSingleInstanceLock::TResult::Failed:
        std::printf("failed %s\n", qPrintable(lock.ErrorString()));
        return 3;
    case TSingleInstanceLock::TResult::Acquired:
        break;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    if (argc > 2) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execvp(argv[2], argv + 2);
            ::_exit(127);
        }
        std::printf("child %d\n", int(pid));
        std::fflush(stdout);
    }
    for (;;)
        ::pause();
}
