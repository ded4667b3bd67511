/*
 * Fills the PHP extension and quick-setting submenus and supplies the desktop's input dialog and
 * browser. Each opening of a submenu asks for the PHP folder, reads fresh entries and rebuilds the
 * items; a click then passes its captured entry and that same folder to the click routine.
 */
#include "ui/php_menus.h"

#include <QAction>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMenu>
#include <QUrl>

void FillPhpMenu(QMenu* menu, const QList<TPhpMenuEntry>& entries,
                 const std::function<void(const TPhpMenuEntry&)>& onClick) {
    // Actions the menu owns are deleted here along with their connections, so repeated openings do
    // not pile up items.
    menu->clear();
    for (const TPhpMenuEntry& entry : entries) {
        QAction* action = menu->addAction(entry.Caption);
        action->setCheckable(true);
        action->setChecked(entry.Checked);
        action->setData(entry.Data);
        // The entry is captured by value, because the list it came from is gone by the time of a
        // click.
        QObject::connect(action, &QAction::triggered, action, [entry, onClick] { onClick(entry); });
    }
}

void AttachPhpExtensionsMenu(QMenu* menu, std::function<QString()> phpDir, TPhpChangeHooks hooks) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, phpDir, hooks] {
        const QString dir = phpDir();
        // The folder is fixed at opening, so a click acts on the version whose entries were shown.
        FillPhpMenu(menu, PhpExtensionEntries(dir),
                    [dir, hooks](const TPhpMenuEntry& entry) { PhpExtensionItemClick(dir, entry, hooks); });
    });
}

void AttachPhpQuickSettingsMenu(QMenu* menu, std::function<QString()> phpDir, TPhpChangeHooks hooks,
                                TPhpPrompt prompt, TPhpOpener open) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, phpDir, hooks, prompt, open] {
        const QString dir = phpDir();
        FillPhpMenu(menu, PhpQuickSettingEntries(dir, PhpQuickSettingKeys()),
                    [dir, hooks, prompt, open](const TPhpMenuEntry& entry) {
                        PhpQuickSettingClick(dir, entry, hooks, prompt, open);
                    });
        QAction* end = menu->addSeparator();
        end->setText(QStringLiteral("-"));
        end->setEnabled(false);
    });
}

std::optional<QString> AskPhpSettingValue(const QString& title, const QString& prompt, const QString& value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(nullptr, title, prompt, QLineEdit::Normal, value, &ok);
    // Cancel gives nullopt, while OK on an emptied field gives an empty string, so the caller can
    // tell them apart.
    if (!ok) return std::nullopt;
    return answer;
}

void OpenInBrowser(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}
