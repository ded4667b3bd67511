#pragma once

#include "projects/certificate.h"

#include <QList>
#include <QString>

#include <functional>

class TWebServer;

// Automatic virtual hosts: every folder of the document root gets its site
// files, a name in the local certificate and its line in the hosts file,
// all kept in step by one refresh.

// The preference "IgnoreList" as the last refresh (or the www menu) loaded it.
extern QString IgnoreList;

// name, trimmed, is one of the trimmed "|"-separated parts of ignoreList
// (with case); never for an empty list.
bool IsIgnoredProject(const QString& name, const QString& ignoreList);
// The same against IgnoreList.
bool IsIgnoredProject(const QString& name);

// Every folder of the document root with its host name, in listing order.
QList<TProjectHost> DocumentRootProjects();

// The refresh: site files of the usable web servers, the certificate, the
// hosts file's lines. Force treats the hosts text as changed. Nothing at all
// happens without PHP. A refresh asked for during another's waits (they let
// other handlers in) runs once that one is done. While the elevated command
// runs on, a refresh writes its site files but leaves the hosts file and the
// trust stores to one more refresh after the command has ended. Force is
// or-ed into the remembered refresh; two elevations never race.
void UpdateAutoVirtualHosts(bool force);
void RefreshAutoVirtualHostsForced();
// A refresh or its elevated command is still under way.
bool AutoVirtualHostsBusy();

// Switches automatic virtual hosts off and shows the hosts-file advice.
void DisableAutoVirtualHosts();

// A new document root for the web servers, every site file written again
// for it; the running servers reload (whose refresh does the hosts file).
void ChangeDocumentRoot(const QString& dir);

// The hosts label of the main window: its font colour ("#rrggbb") and hint.
struct THostsLabel {
    QString Colour;
    QString Hint;
};
THostsLabel HostsLabelFor(bool autoVirtualHosts, bool hostsWritable);
// Shows the label's state; while the feature is on, the first call of a run
// on a first run with PHP in place also shows the "ON" balloon.
void UpdateHostsLabel();

// What the refresh needs from the window and from other modules. Every
// member may stay empty; that step then does nothing.
struct TAutoVirtualHostsHooks {
    std::function<void()> UpdateTrayMenu;
    std::function<void(const THostsLabel&)> ShowHostsLabel;
    // Disables the host-name pattern field of the Preferences dialog when it is shown.
    std::function<void()> DisableHostnameFormatEdit;
    // Nginx's default site, made when missing.
    std::function<void()> CreateNginxDefaultSite;
    // Reloads a running web server without a message.
    std::function<void(TWebServer&)> ReloadServer;
};
extern TAutoVirtualHostsHooks AutoVirtualHostsHooks;

// The pumped wait between the notice balloon and the elevated command.
extern int HostsNoticeWaitMs; // 2000
// Forgets the once-per-run balloon and any remembered refresh.
void ResetAutoVirtualHostsForTests();
