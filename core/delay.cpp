// First cut; the helper proper replaces it.
#include "core/delay.h"

#include <QEventLoop>
#include <QTimer>

void Delay(int ms)
{
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
