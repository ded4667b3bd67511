#pragma once

#include "core/ui_host.h"

#include <QPointer>
#include <QSystemTrayIcon>

// Boxes as QMessageBox (caption "Tandril"), balloons at the tray icon.
// Without a tray, balloons go to stderr so that the notice is not lost.
class TQtUiHost : public TUiHost {
public:
    void ShowBox(TBoxKind kind, const QString& text) override;
    void ShowBalloon(const QString& text, int kind, int ms) override;
    void SetTrayIcon(QSystemTrayIcon* tray) { Tray = tray; }
    // A command run from a terminal: boxes and balloons are also printed
    // (information to stdout, the rest to stderr); with printOnly nothing is
    // shown, since a modal box on an offscreen platform would wait forever.
    void SetTerminal(bool print, bool printOnly) {
        Print = print;
        PrintOnly = print && printOnly;
    }

private:
    QPointer<QSystemTrayIcon> Tray;
    bool Print = false;
    bool PrintOnly = false;
};
