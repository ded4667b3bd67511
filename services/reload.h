#pragma once

#include "services/service_thread.h"

#include <QString>

#include <functional>

// The web servers reread their configuration without a full restart, and a
// watch keeps the php-cgi pool behind Nginx complete.

// What the reloads need from the window. Every member may stay empty; that
// step then does nothing.
struct TReloadHooks {
    // The check for a moved installation, which every reload runs first.
    std::function<void()> CheckRelocation;
    // Switches the pool monitor's timer off.
    std::function<void()> StopPoolMonitor;
};
extern TReloadHooks ReloadHooks;

// nginx's own signal command ("reload", "stop") for the master of the
// version folder nginxDir (no trailing "/"), run in that folder.
TCommandLine NginxSignalCommandLine(const QString& nginxDir, const QString& confPath, const QString& signal);

// Apache's graceful restart: SIGUSR1 to its parent. When the service did not
// start it or its process has gone, every parent httpd of the tree gets it.
// ShowMessage: the outcome as a balloon.
void ReloadApache(bool showMessage);
// nginx's "-s reload" to the tree's master, then a fresh php-cgi pool. Its
// complaint is shown whatever ShowMessage says, and then the pool is left
// alone. False only when nginx rejected its configuration.
bool ReloadNginx(bool showMessage);

// The pool monitor's tick: the timer goes off while Nginx is down; fewer
// php-cgi of the tree than the setting PHP_FCGI_CHILDREN restart the pool.
void CheckNginxPhpUpstream();
