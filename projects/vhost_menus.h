#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TWebServer;

// The tray-menu items through which the user looks at and resets the site
// files by hand: each server's sites-enabled submenu, the wildcard-DNS
// submenu, the openssl template and the hosts file. The items are plain
// data; the tray menu turns them into actions and keeps Data in
// QAction::data, so a click never reads a caption back (desktop accelerator
// managers insert "&" into captions).

// What a click on an item does, with the item's Data.
enum class TVhostMenuAction {
    None,
    EditSite,      // Data: the site file, opened in the editor
    OpenFolder,    // Data: the sites-enabled folder, opened in the file manager
    DeleteAllAuto, // Data: the server's Key; ResetAutoSites of that server
    WildcardDns,   // Data: the choice for ChooseWildcardDns
};

struct TVhostMenuEntry {
    QString Caption;
    bool Enabled = true;
    bool Separator = false;
    TVhostMenuAction Action = TVhostMenuAction::None;
    QString Data;
    bool Checked = false; // check mark, and the submenu's default item
    QString Image;        // the designed item whose image it borrows, or ""
};

// The public wildcard-DNS domains accepted as the preference "WildcardDNS";
// the submenu offers the first.
extern const QStringList WildcardDnsDomains;
// Opened for a wildcard-DNS choice that is no host name.
extern const QString WildcardDnsHelpPage;

// What the menus need from the window. Every member may stay empty; that
// step then does nothing.
struct TVhostMenuHooks {
    std::function<void(const QString& path)> OpenFileInEditor;
    std::function<void(const QString& url)> ShellOpen;
    // Reloads a running server; its refresh writes the site files again.
    std::function<void(TWebServer&)> Reload;
    std::function<void()> UpdateCaption;
    // Runs the command in a terminal window.
    std::function<void(const QStringList& command, const QString& workDir)> OpenTerminal;
};
extern TVhostMenuHooks VhostMenuHooks;

// The sites-enabled submenu, built at every opening: every "*.conf" file of
// the server's folder sorted by name (or a disabled "<<Empty>>"), a
// separator, the folder, a separator and "Delete all [auto]".
QList<TVhostMenuEntry> SitesEnabledEntries(const TWebServer& server);

// "Delete all [auto]": the generated site files and 00-default.conf go, and
// the working template, so the next load copies it again from its manifest.
// Nothing is written again or reloaded here: the server's next start or
// reload does that.
void ResetAutoSites(TWebServer& server);

// The wildcard-DNS submenu: the first domain, "Disabled", a separator and
// the LAN address with the domain in use.
QList<TVhostMenuEntry> WildcardDnsEntries();

// A click in the wildcard-DNS submenu: a domain becomes the preference,
// "Disabled" empties it, anything else is an address opened in the browser.
// Then both servers' generated files are deleted, the caption is updated and
// each running server reloads.
void ChooseWildcardDns(const QString& choice);

// Opens the openssl template in the editor, copied from the shipped one
// first when missing.
void EditOpenSSLTemplate();

// "Edit <hosts file>".
QString HostsFileMenuCaption();
// Opens the hosts file in the editor when this user can write it; otherwise
// a terminal runs sudoedit on it, so the user's own editor edits a copy and
// sudo writes it back. Without sudoedit, a warning shows that command.
void EditHostsFile();
