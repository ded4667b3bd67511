/*
 * Starts Xvfb, reads the display number it reports, puts that into the environment and only then
 * starts trayer, which inherits DISPLAY from it. Ready is set last, so an early return leaves it
 * false.
 */
#include "tests/support/virtual_display.h"

#include <QStandardPaths>

TVirtualDisplay::TVirtualDisplay(const QByteArray& screen, bool withTray) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        (withTray && QStandardPaths::findExecutable("trayer").isEmpty()))
        return;
    // Fixed shell text, the screen as a positional argument: fd 3 carries the display number Xvfb picked.
    Xvfb.start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -screen 0 \"$1\" -nolisten tcp 3>&1 >/dev/null 2>&1",
                           "sh", QString::fromLatin1(screen)});
    QByteArray number;
    // The number can arrive in pieces; the newline marks it complete.
    while (!number.contains('\n') && Xvfb.waitForReadyRead(10000))
        number += Xvfb.readAllStandardOutput();
    if (number.trimmed().isEmpty()) return;
    qputenv("DISPLAY", ":" + number.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!withTray) {
        Ready = true;
        return;
    }
    Trayer.start("trayer", {});
    Ready = Trayer.waitForStarted(5000);
}

TVirtualDisplay::~TVirtualDisplay() {
    // Trayer goes first, as it is a client of Xvfb.
    for (QProcess* p : {&Trayer, &Xvfb}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(5000);
    }
}
