#pragma once

#include <QString>

class QWidget;

// Puts text on the clipboard as plain text.
void CopyToClipboard(const QString& text);
// Takes the window off the taskbar (it stays reachable through the tray).
void HideOwnerWindow(QWidget* form);
