#pragma once

#include <QString>

class QAction;
class QMenu;

// The item of that object name anywhere in the menu's tree, submenus
// included; null when it is not there.
QAction* FindMenuItem(const QMenu* menu, const QString& name);
