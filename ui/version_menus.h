#pragma once

#include <QIcon>
#include <QString>

class QMenu;
class TService;

// Makes versionMenu the "Version" submenu of the product with that service
// key ("apache", "php", "nodejs", ...): rebuilt from the version folders each
// time it opens.
void AttachVersionMenu(QMenu* versionMenu, const QString& serviceKey);

// Fills the submenu now: the version folders (the current one checked and
// bold; each item's data is its folder name), "-", "dir: <current>" with
// dirIcon, "-". A click switches to that folder or opens the current one.
void FillVersionMenu(QMenu* versionMenu, TService& service, const QIcon& dirIcon);

// The product's service object for a service key of the thirteen that have
// a "Version" submenu; null for another key or when it is not made yet.
TService* VersionProduct(const QString& serviceKey);

// Opens the current version folder of the product.
void OpenVersionDir(const QString& serviceKey);
// Opens dir in the file manager; a missing folder gets the warning
// "No folder!" with the path on the next line.
void OpenFolder(const QString& dir);
