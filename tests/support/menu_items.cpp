/*
 * Searches depth first, each item before its submenu, so the first of several equal names wins.
 */
#include "menu_items.h"

#include <QAction>
#include <QMenu>

QAction* FindMenuItem(const QMenu* menu, const QString& name) {
    for (QAction* item : menu->actions()) {
        if (item->objectName() == name) return item;
        if (item->menu())
            if (QAction* found = FindMenuItem(item->menu(), name)) return found;
    }
    return nullptr;
}
