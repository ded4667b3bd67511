/*
 * Builds the version submenus of the products and opens their folders. A submenu is tied to its
 * product by service key alone: each opening looks the product up through VersionProduct and
 * refills the menu from disk, so folders added or removed since the last opening show up. A click
 * hands the key and the folder name to SwitchVersionOf, which does the switching.
 */
#include "ui/version_menus.h"

#include "core/language.h"
#include "core/messages.h"
#include "services/service_table.h"
#include "services/version_switch.h"
#include "ui/main_form.h"
#include "ui/version_switching.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

namespace {

void AddSeparator(QMenu* menu) {
    QAction* separator = menu->addSeparator();
    separator->setText(QStringLiteral("-"));
    separator->setEnabled(false);
}

} // namespace

// The globals are read anew on each call, so a product created after its menu was attached is
// still found; null ones are skipped.
TService* VersionProduct(const QString& serviceKey) {
    for (TService* service :
         {static_cast<TService*>(Apache), static_cast<TService*>(Nginx), static_cast<TService*>(MySQL),
          static_cast<TService*>(PostgreSQL), static_cast<TService*>(MongoDB), Redis, Memcached,
          static_cast<TService*>(PHP), NodeJS, static_cast<TService*>(Python), static_cast<TService*>(Ruby),
          static_cast<TService*>(Go), static_cast<TService*>(Java)})
        if (service && service->Key == serviceKey) return service;
    return nullptr;
}

void FillVersionMenu(QMenu* versionMenu, TService& service, const QIcon& dirIcon) {
    // Without this, each opening would append a second list. The deleted items take their click
    // handlers along, each being its handler's context object.
    versionMenu->clear();
    const QString key = service.Key;
    const QString current = service.GetVersion();
    const QStringList skip = &service == Go ? GoSkipFolders() : QStringList();
    for (const QString& name : ListVersionFolders(GetProductDir(key), skip)) {
        // "&" would be taken for a mnemonic and vanish from the caption.
        QAction* item = versionMenu->addAction(QString(name).replace('&', QStringLiteral("&&")));
        item->setData(name);
        item->setCheckable(true);
        // When the current version has no folder, no item is checked, but the "dir:" line still
        // names it.
        const bool inUse = name == current;
        item->setChecked(inUse);
        QFont font = item->font();
        font.setBold(inUse);
        item->setFont(font);
        // The folder comes from the item's data, never from its caption.
        QObject::connect(item, &QAction::triggered, item,
                         [key, item] { SwitchVersionOf(key, item->data().toString()); });
    }
    AddSeparator(versionMenu);
    QAction* dir =
        versionMenu->addAction(dirIcon, QStringLiteral("dir: ") + QString(current).replace('&', "&&"));
    dir->setEnabled(true);
    QObject::connect(dir, &QAction::triggered, dir, [key] { OpenVersionDir(key); });
    AddSeparator(versionMenu);
}

// Call once per menu, as every call adds another handler. If the product is null at opening, the
// menu keeps its items.
void AttachVersionMenu(QMenu* versionMenu, const QString& serviceKey) {
    QObject::connect(versionMenu, &QMenu::aboutToShow, versionMenu, [versionMenu, serviceKey] {
        TService* service = VersionProduct(serviceKey);
        if (!service) return;
        FillVersionMenu(versionMenu, *service, MainForm ? MainForm->MnuRoot2->icon() : QIcon());
    });
}

void OpenVersionDir(const QString& serviceKey) {
    TService* service = VersionProduct(serviceKey);
    if (service) OpenFolder(GetVersionDir(serviceKey, service->GetVersion()));
}

void OpenFolder(const QString& dir) {
    if (!QFileInfo(dir).isDir()) {
        ShowWarning(Translate(709, QStringLiteral("No folder!")) + QStringLiteral("\r\n") + dir);
        return;
    }
    // fromLocalFile escapes characters such as "#" or "%", which plain URL parsing would misread
    // in a path.
    QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}
