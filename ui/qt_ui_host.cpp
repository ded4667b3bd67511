/*
 * Shows the program's boxes and balloons on the desktop and can echo them as lines on a terminal.
 * Both calls keep one order: print if wanted, return if only printing is allowed, then show.
 */
#include "ui/qt_ui_host.h"

#include "core/strings.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>

namespace {

void PrintLine(const QString& text, bool information) {
    std::FILE* stream = information ? stdout : stderr;
    std::fprintf(stream, "%s\n", qPrintable(ToDisplayText(text)));
    // Flushed at once, since a redirected stream may be buffered and the modal box that follows
    // can block for long.
    std::fflush(stream);
}

} // namespace

void TQtUiHost::ShowBox(TBoxKind kind, const QString& text) {
    if (Print) PrintLine(text, kind == TBoxKind::Info);
    if (PrintOnly) return;
    const QMessageBox::Icon icon = kind == TBoxKind::Error     ? QMessageBox::Critical
                                   : kind == TBoxKind::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information;
    // The choice is not reported to the caller, so Cancel on an information box just closes it.
    const QMessageBox::StandardButtons buttons =
        kind == TBoxKind::Info ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox box(icon, QStringLiteral("Tandril"), ToDisplayText(text), buttons);
    box.exec();
}

void TQtUiHost::ShowBalloon(const QString& text, int kind, int ms) {
    // Kinds 0 and 1 go to stdout, 2 and 3 to stderr.
    if (Print) PrintLine(text, kind < 2);
    if (PrintOnly) return;
    if (!Tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        // With Print set the line is already out, and a second one would double it.
        if (!Print) PrintLine(text, false);
        return;
    }
    const QSystemTrayIcon::MessageIcon icon = kind == 1   ? QSystemTrayIcon::Information
                                              : kind == 2 ? QSystemTrayIcon::Warning
                                              : kind == 3 ? QSystemTrayIcon::Critical
                                                          : QSystemTrayIcon::NoIcon;
    Tray->showMessage(QString(), ToDisplayText(text), icon, ms);
}
