#pragma once

#include <QString>

// Modal message boxes through the UI host.
void ShowError(const QString& text);   // error icon, OK
void ShowWarning(const QString& text); // warning icon, OK
void ShowInfo(const QString& text);    // information icon, OK and Cancel, answer ignored
