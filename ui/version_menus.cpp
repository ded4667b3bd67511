#include "ui/version_menus.h"

#include <QMenu>

void AttachVersionMenu(QMenu* versionMenu, const QString& serviceKey) {
    Q_UNUSED(versionMenu);
    Q_UNUSED(serviceKey);
}
