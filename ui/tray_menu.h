#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QIcon;
class QMenu;
class QObject;

// The tray menu (PopupMenuTray): one QMenu that serves the tray icon and the
// window's own popups. Items are the named actions of TrayMenuItem and the
// window's own items; each keeps its name as objectName. Submenus whose
// content depends on files are rebuilt when they open, and all of them at
// once by RebuildOnOpenMenus: a menu read over D-Bus may never say it opens.

// Text up to its first blank; the whole text without one.
QString FirstWord(const QString& text);
// What a caption stands for: with firstWordOnly its first word only; the
// first "(...)" removed wherever it occurs (not when ")" comes first), every
// "&" removed, trimmed.
QString CaptionOfItem(const QString& caption, bool firstWordOnly);
// A name shown as an item's caption: "&" doubled so it shows as written.
QString MenuCaptionOf(const QString& name);

// Leaves the one placeholder "..." in the submenu, so it stays a submenu
// while it is rebuilt.
void ClearSubMenu(QMenu* menu);
// Deletes the first item (the placeholder after a rebuild).
void DeleteFirstMenuItem(QMenu* menu);
// Rebuilds the menu on every opening: ClearSubMenu, build, DeleteFirstMenuItem.
void AttachOnOpenMenu(QMenu* menu, std::function<void(QMenu*)> build);
// Runs the opening work of every submenu below root, as if each opened.
void RebuildOnOpenMenus(QMenu* root);

// Appends an item that stands for value (kept in data()), captioned with it.
QAction* AddValueItem(QMenu* menu, const QString& value);

// The www submenu: Share, Explore, a separator, one item per sub-folder of
// the document root not in the ignore list (or a disabled "<<Empty>>"), a
// separator and Switch Document Root.
void FillWwwMenu(QMenu* menu);
// Every existing sub-folder of the document root, ignored ones too, with
// the parent's icon, or a disabled "<<Empty>>"; onClick gets the folder's name.
void FillProjectFolderMenu(QMenu* menu, const QIcon& icon,
                           const std::function<void(const QString& name)>& onClick);
// The sub-folder names of the document root, sorted without case.
QStringList ProjectFolderNames();

// Deletes every bin/tandril/*.done; true when there was one.
bool ConsumeNewProjectMarkerFiles();

// Fills the start-up hooks the tray menu owns (UpdateTrayMenu,
// FormMouseDown, ConsumeNewProjectMarkers).
void InstallTrayMenuHooks();
// Makes the TranslateUI hook rebuild the on-open submenus after it runs;
// called once the hook is filled.
void RebuildTrayMenuAfterTranslateUI();
