/*
 * Connects the function slots that start-up, timers, service code and the command line call to the
 * routines in other modules that do the work. The slot table is one shared object made on first
 * use. Installation is a single ordered pass: the project layer's hooks go in first, the
 * installers for rows, layout, tray menu, reload and captions follow, and the wrapper around the
 * translation slot comes last. The closures read the global service and window pointers when they
 * run, so they can be installed before those objects exist.
 */
#include "ui/startup_hooks.h"

#include "projects/auto_virtual_hosts.h"
#include "projects/virtual_hosts.h"
#include "services/apache_php.h"
#include "services/config_directives.h"
#include "services/mysql_data.h"
#include "services/php_ini.h"
#include "services/stop_routines.h"
#include "services/first_use.h"
#include "services/service_table.h"
#include "services/start_all_order.h"
#include "services/start_routines.h"
#include "ui/captions.h"
#include "ui/command_line.h"
#include "ui/main_form.h"
#include "ui/main_form_layout.h"
#include "ui/reload_items.h"
#include "ui/service_row.h"
#include "ui/tray_menu.h"
#include "ui/version_switching.h"

#include <QPlainTextEdit>

TStartupHooks& StartupHooks() {
    static TStartupHooks hooks;
    return hooks;
}

void InstallStartupHooks() {
    // The web servers' Init runs the site part and CreateServices renews the
    // project object only once the project layer has filled its hooks.
    InstallProjectHooks();
    DirectiveHooks.SwitchApachePHPModule = [] { SwitchApachePHPModule(); };
    ServiceHooks.CleanReplicationFiles = [] {
        if (MySQL) MySQL->CleanReplicationFiles();
    };
    // Goes through the slot instead of to the routine itself, so it can be set here although the
    // slot is filled further down.
    ServiceHooks.HideMySQLOutputMemo = [] { StartupHooks().HideMySQLOutputMemo(); };
    WebServerPreparation.UpdateAutoVirtualHosts = [](bool force) { UpdateAutoVirtualHosts(force); };
    WebServerPreparation.DisableAutoVirtualHosts = [] { DisableAutoVirtualHosts(); };
    TStartupHooks& h = StartupHooks();
    // The memo that shows the root-password reset's output; normally hidden.
    h.HideMySQLOutputMemo = [] {
        if (!MainForm) return;
        MainForm->MemoResetMySQLOutput->hide();
        MainForm->MemoResetMySQLOutput->clear();
    };
    InstallServiceRowHooks();
    InstallLayoutHooks();
    InstallTrayMenuHooks();
    h.CreateServices = [] { ::CreateServices(); };
    h.HandleCommandLine = [](const QStringList& params) { ::HandleCommandLine(params); };
    TCommandLineHooks& c = CommandLineHooks();
    c.NginxUsable = [] { return Nginx && Nginx->IsUsable(); };
    c.ApacheUsable = [] { return Apache && Apache->IsUsable(); };
    h.StopMySQL = [](qint64 pid) { ::StopMySQL(pid); };
    h.StopMongoDB = [] { ::StopMongoDB(); };
    h.StopPostgreSQL = [] { ::StopPostgreSQL(); };
    h.KillLeftoverServerProcesses = [] { ::KillLeftoverServerProcesses(); };
    // The slot takes any service key, but only "mysql" has an effect here; another key is ignored
    // without a message.
    h.ServiceStop = [](const QString& key) {
        // Exit clean-up stops MySQL this way when it runs.
        if (key == QLatin1String("mysql") && MySQL) MySQL->Stop();
    };
    // Zero stands for "no MySQL object", so a caller can ask at any time.
    h.MySQLPid = [] { return MySQL ? qint64(MySQL->PID.load()) : qint64(0); };
    h.EnsureOpenSSLUtils = [] { ::EnsureOpenSSLUtils(); };
    h.UpdateHostsLabel = [] { ::UpdateHostsLabel(); };
    h.CreatePhpIniFromTemplate = [] { ::CreatePhpIniFromTemplate(); };
    h.CheckPHPApacheCompatibility = [](const QString& phpDir, const QString& apacheDir) {
        return ::CheckPHPApacheCompatibility(phpDir, apacheDir);
    };
    // Versions: the least of the console launcher the PHP switch hook needs.
    h.LaunchInConsole = [](const QString& file, const QString& workDir) { RunInTerminal(file, workDir); };
    InstallReloadHooks();
    // Start All / Stop All
    h.btnStartAllClick = [] {
        if (MainForm) MainForm->btnStartAllClick();
    };
    // The slot receives a service key while the window wants the display name, so the steps of
    // Stop All are searched for the service with that key. A step without a service is passed
    // over, and a key found in no step changes nothing.
    h.SetStopButtonCaption = [](const QString& key) {
        for (const TStopAllStep& step : StopAllOrder())
            if (const TService* service = step.Service(); MainForm && service && service->Key == key)
                MainForm->SetStopButtonCaption(service->Name);
    };
    h.TimerForceCloseTimer = [] {
        if (MainForm) MainForm->TimerForceCloseTimer();
    };
    ServiceHooks.StopAll = [] {
        if (MainForm) MainForm->BtnStopAllClick();
    };
    InstallCaptionHooks();
    // Last: it wraps the TranslateUI filled above.
    RebuildTrayMenuAfterTranslateUI();
}
