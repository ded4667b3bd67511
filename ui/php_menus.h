#pragma once

#include "services/php_extensions.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;

// The PHP submenus of the tray menu. They are rebuilt each time they open,
// so hand edits of php.ini show at once; each item keeps its name in
// QAction::data().

// Replaces the menu's items by entries; a click hands the entry as it was
// shown (the check mark before Qt toggled it) to onClick.
void FillPhpMenu(QMenu* menu, const QList<TPhpMenuEntry>& entries,
                 const std::function<void(const TPhpMenuEntry&)>& onClick);

// PhpDir gives the current PHP version folder when the menu opens.
void AttachPhpExtensionsMenu(QMenu* menu, std::function<QString()> phpDir, TPhpChangeHooks hooks);
// Ends with a disabled "-" item.
void AttachPhpQuickSettingsMenu(QMenu* menu, std::function<QString()> phpDir, TPhpChangeHooks hooks,
                                TPhpPrompt prompt, TPhpOpener open);

// The input dialog and the browser of the desktop.
std::optional<QString> AskPhpSettingValue(const QString& title, const QString& prompt, const QString& value);
void OpenInBrowser(const QString& address);
