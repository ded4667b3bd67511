#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The PHP extensions and quick settings of the tray menu: php.ini of one PHP
// version folder (PhpDir, no trailing "/") edited one line at a time.

// Enabled: the short names of the extensions php.ini loads (zend ones too);
// Files: the full paths of <phpDir>/ext/*.so, sorted.
void ListPhpExtensions(const QString& phpDir, QStringList& enabled, QStringList& files);

// Switches one extension line of a php.ini that names extensions by short
// name (Name: short or file name). The target is the first line, commented or
// not, whose value is that extension; only it changes. With no target,
// switching on adds the line below every "extension=gd2", else below the last
// extension line, else at the end. Switching on also adds what the extension
// needs to load. A missing php.ini is left alone.
void SetPhpExtension(const QString& phpDir, const QString& name, bool enable);
// The same for a php.ini that names extensions by file ("extension=curl.so").
void SetPhpExtensionOld(const QString& phpDir, const QString& name, bool enable);

// The keys of the quick-settings submenu, from the PHP service's settings.
QStringList PhpQuickSettingKeys();

// One item of a submenu: Data is the extension's short name or the key.
struct TPhpMenuEntry {
    QString Caption;
    bool Checked = false;
    QString Data;
};

QList<TPhpMenuEntry> PhpExtensionEntries(const QString& phpDir);
QList<TPhpMenuEntry> PhpQuickSettingEntries(const QString& phpDir, const QStringList& keys);

// What follows a change; each does nothing until the window sets it.
struct TPhpChangeHooks {
    std::function<bool()> PhpUse = [] { return false; };
    std::function<bool()> ApacheRunning = [] { return false; };
    std::function<bool()> NginxRunning = [] { return false; };
    std::function<void()> RequestRestartAll = [] {};
    std::function<void()> ReloadApache = [] {};
    std::function<void()> ReloadNginx = [] {};
    std::function<void()> UpdateCaption = [] {};
};

// The hooks' server state read from the service table, and the reloads with their balloons.
TPhpChangeHooks DefaultPhpChangeHooks();

// An extension item was clicked: it is switched to the opposite of Checked.
void PhpExtensionItemClick(const QString& phpDir, const TPhpMenuEntry& item, const TPhpChangeHooks& hooks);

// Title, prompt, current value -> the new value, or nothing on Cancel.
using TPhpPrompt = std::function<std::optional<QString>(const QString&, const QString&, const QString&)>;
// Opens an address in the browser.
using TPhpOpener = std::function<void(const QString&)>;

// The page shown when Xdebug is not installed.
extern const QString XdebugHelpAddress;

// A quick-settings item was clicked.
void PhpQuickSettingClick(const QString& phpDir, const TPhpMenuEntry& item, const TPhpChangeHooks& hooks,
                          const TPhpPrompt& prompt, const TPhpOpener& open);
