/*
 * Stateless Qt helpers for the clipboard and windows.
 */
#include "ui/window_helpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

void CopyToClipboard(const QString& text) {
    // Needs an existing QGuiApplication.
    QGuiApplication::clipboard()->setText(text);
}

void HideOwnerWindow(QWidget* form) {
    // A null form is ignored.
    if (form) form->hide();
}
