/*
 * Passes message texts to the UI host as boxes and prepares a few short sentences by running
 * FormatStr on what Translate returns.
 */
#include "core/messages.h"

#include "core/format.h"
#include "core/language.h"
#include "core/ui_host.h"

void ShowError(const QString& text) {
    UiHost().ShowBox(TBoxKind::Error, text);
}
void ShowWarning(const QString& text) {
    UiHost().ShowBox(TBoxKind::Warning, text);
}
void ShowInfo(const QString& text) {
    UiHost().ShowBox(TBoxKind::Info, text);
}

QString MsgCreated(const QString& name) {
    // FormatStr is called directly, not through TranslateFmt, so a translation that does not fit
    // raises instead of showing a box.
    return FormatStr(Translate(610, QStringLiteral("Created %s!")), {name});
}

QString MsgCouldNotCreate(const QString& what, const QString& reason) {
    return FormatStr(Translate(611, QStringLiteral("Could not create %s. Reason: %s")), {what, reason});
}

QString MsgCouldNotCreateDatabase(const QString& name, const QString& reason) {
    return FormatStr(Translate(717, QStringLiteral("Could not create database %s. Reason: %s")),
                     {name, reason});
}

QString SeparatorLine(int count) {
    // A negative count is treated as 0, which leaves just the two line breaks.
    return QStringLiteral("\r\n") + QString(qMax(count, 0), '_') + QStringLiteral("\r\n");
}
