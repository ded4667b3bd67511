/*
 * Connects the reload requests of the tray, the command line and the project modules to the Apache
 * and Nginx reload routines. The project modules' hooks go through one dispatcher that picks the
 * routine by server, and they differ in whether a message is shown.
 */
#include "ui/reload_items.h"

#include "projects/auto_virtual_hosts.h"
#include "projects/certificate.h"
#include "projects/vhost_menus.h"
#include "services/reload.h"
#include "services/service.h"
#include "services/service_table.h"
#include "ui/command_line.h"
#include "ui/main_form.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>

namespace {

// Start-up may run more than once (tests do): each item gets its handler once.
void ConnectOnce(const QString& itemName, void (*handler)()) {
    QAction* item = TrayMenuItem(itemName);
    static const char* const Wired = "tandrilReloadWired";
    // The mark lives on the item itself, so a second run finds it; without it one click would
    // reload twice.
    if (item->property(Wired).toBool()) return;
    item->setProperty(Wired, true);
    QObject::connect(item, &QAction::triggered, item, [handler] { handler(); });
}

} // namespace

void MnuReloadApacheClick() {
    ReloadApache(true);
}

void MnuReloadNginxClick() {
    ReloadNginx(true);
}

void ReloadWebServer(TWebServer& server, bool showMessage) {
    // Servers are told apart by address, so any object other than these two is left alone.
    if (&server == Apache) ReloadApache(showMessage);
    if (&server == Nginx) ReloadNginx(showMessage);
}

void InstallReloadHooks() {
    ConnectOnce(QStringLiteral("MnuReloadApache"), MnuReloadApacheClick);
    ConnectOnce(QStringLiteral("MnuReloadNginx"), MnuReloadNginxClick);

    // StartupHooks is read when the reload runs, not now, so a handler installed later is the one
    // called.
    ReloadHooks.CheckRelocation = [] { StartupHooks().CheckRelocation(); };
    ReloadHooks.StopPoolMonitor = [] {
        // The window is looked up at call time; without one there is no timer to stop.
        if (MainForm) MainForm->TimerMonitorNginxPHPUpstream.stop();
    };
    StartupHooks().TimerMonitorNginxPHPUpstreamTimer = [] { CheckNginxPhpUpstream(); };

    TCommandLineHooks& c = CommandLineHooks();
    c.ReloadNginx = [](bool showMessage) { return ReloadNginx(showMessage); };
    // This hook returns true however the reload went, while the Nginx hook passes on its routine's
    // result.
    c.ReloadApache = [](bool showMessage) {
        ReloadApache(showMessage);
        return true;
    };

    // The certificate and the LAN-address items reload as the tray item does;
    // a new document root reloads without a message.
    CertificateHooks.Reload = [](TWebServer& server) { ReloadWebServer(server, true); };
    VhostMenuHooks.Reload = [](TWebServer& server) { ReloadWebServer(server, true); };
    AutoVirtualHostsHooks.ReloadServer = [](TWebServer& server) { ReloadWebServer(server, false); };
}
