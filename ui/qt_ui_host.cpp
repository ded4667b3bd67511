#include "ui/qt_ui_host.h"

#include "core/strings.h"

#include <QMessageBox>
#include <QSystemTrayIcon>

#include <cstdio>

void TQtUiHost::ShowBox(TBoxKind kind, const QString& text) {
    const QMessageBox::Icon icon = kind == TBoxKind::Error     ? QMessageBox::Critical
                                   : kind == TBoxKind::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information;
    const QMessageBox::StandardButtons buttons =
        kind == TBoxKind::Info ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox box(icon, QStringLiteral("Tandril"), ToDisplayText(text), buttons);
    box.exec();
}

void TQtUiHost::ShowBalloon(const QString& text, int kind, int ms) {
    if (!Tray || !QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "%s\n", qPrintable(ToDisplayText(text)));
        return;
    }
    const QSystemTrayIcon::MessageIcon icon = kind == 1   ? QSystemTrayIcon::Information
                                              : kind == 2 ? QSystemTrayIcon::Warning
                                              : kind == 3 ? QSystemTrayIcon::Critical
                                                          : QSystemTrayIcon::NoIcon;
    Tray->showMessage(QString(), ToDisplayText(text), icon, ms);
}
