#include "core/messages.h"

#include "core/ui_host.h"

void ShowError(const QString& text) { UiHost().ShowBox(TBoxKind::Error, text); }
void ShowWarning(const QString& text) { UiHost().ShowBox(TBoxKind::Warning, text); }
void ShowInfo(const QString& text) { UiHost().ShowBox(TBoxKind::Info, text); }
