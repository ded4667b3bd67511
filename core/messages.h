#pragma once

#include <QString>

// Modal message boxes through the UI host.
void ShowError(const QString& text);   // error icon, OK
void ShowWarning(const QString& text); // warning icon, OK
void ShowInfo(const QString& text);    // information icon, OK and Cancel, answer ignored

// Short prepared texts. A translation whose placeholders do not fit raises
// TError to the caller.
QString MsgCreated(const QString& name);
QString MsgCouldNotCreate(const QString& what, const QString& reason);
QString MsgCouldNotCreateDatabase(const QString& name, const QString& reason);

// CR LF, count underscores, CR LF.
QString SeparatorLine(int count);
