// First cut; the helper proper replaces it.
#include "core/delay.h"

#include <QEventLoop>
#include <QTimer>

namespace {
int Depth = 0;
}

int DelayDepth() { return Depth; }

void Delay(int ms)
{
    if (ms <= 0) return;
    ++Depth;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    --Depth;
}
