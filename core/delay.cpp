/*
 * Waits by running a nested event loop until a one-shot timer quits it, while a scope guard counts
 * the waits under way.
 */
#include "core/delay.h"

#include <QEventLoop>
#include <QTimer>

namespace {

int Depth = 0;

struct TDepthGuard {
    TDepthGuard() { ++Depth; }
    ~TDepthGuard() { --Depth; }
};

} // namespace

int DelayDepth() {
    return Depth;
}

void Delay(int ms) {
    if (ms <= 0) return;
    const TDepthGuard guard;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
