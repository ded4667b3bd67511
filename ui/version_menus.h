#pragma once

#include <QString>

class QMenu;

// Makes versionMenu the "Version" submenu of the product with that service
// key ("apache", "php", "nodejs", ...): rebuilt from the version folders each
// time it opens.
void AttachVersionMenu(QMenu* versionMenu, const QString& serviceKey);
