#pragma once

#include <QByteArray>
#include <QProcess>

// Xvfb on a display number of its own choosing, optionally with trayer on it;
// DISPLAY and QT_QPA_PLATFORM=xcb point this process at it. Make it before
// the QApplication. Ready stays false when Xvfb (or trayer, when asked for)
// is not installed or did not start.
class TVirtualDisplay {
public:
    explicit TVirtualDisplay(const QByteArray& screen = "1280x800x24", bool withTray = true);
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    bool Ready = false;

private:
    QProcess Xvfb;
    QProcess Trayer;
};
