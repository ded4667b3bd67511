/*
 * Carries out a version switch chosen in a menu. SwitchVersionOf routes the service key to the
 * routine for Apache, Nginx, MySQL or PHP, or to the general SwitchVersion. Each routine leaves
 * early when nothing can change, stores the new version, and only then calls the start-up hooks,
 * so whatever they read from the service is already new. Servers affected by the change are
 * restarted where needed. The last functions run the user's PHP switch script in a terminal
 * window.
 */
#include "ui/version_switching.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/ui_host.h"
#include "platform/child_process.h"
#include "services/apache_php.h"
#include "services/php_ini.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"
#include "services/version_switch.h"
#include "ui/start_all.h"
#include "ui/startup_hooks.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace {

// "<name> Version: <version>", information, 3 s.
void VersionBalloon(const QString& name, const QString& version) {
    UiHost().ShowBalloon(
        name + ' ' + Translate(109, QStringLiteral("Version")) + QStringLiteral(": ") + version, 1, 3000);
}

bool IsFolder(const QString& dir) {
    return QFileInfo(dir).isDir();
}

// Apache and Nginx name the folder that is gone.
bool WarnMissingFolder(const QString& dir) {
    // True means the warning was shown and the caller has to stop.
    if (IsFolder(dir)) return false;
    ShowWarning(QStringLiteral("Oh! The folder doesn't exist: \r\n") + dir);
    return true;
}

} // namespace

// For products without a routine of their own. A missing folder or the version already in use ends
// it silently, before anything is changed.
void SwitchVersion(TService& service, const QString& newVersion) {
    const QString dir = GetVersionDir(service.Key, newVersion);
    if (newVersion == service.GetVersion() || !IsFolder(dir)) return;
    if (&service == MongoDB) {
        const QString conf = dir + QStringLiteral("/mongod.conf");
        // Has to come before SetVersion, while GetConfPath still answers for the version in use. A
        // mongod.conf already in the new folder is kept.
        if (!QFileInfo::exists(conf)) QFile::copy(service.GetConfPath(), conf);
    }
    service.SetVersion(newVersion);
    TStartupHooks& h = StartupHooks();
    h.UpdateButtonHints();
    VersionBalloon(service.Name, service.GetVersion());
    h.UpdateTrayMenu();
    h.RefreshUserPath();
    // These follow-up steps concern one product each and run after the new version is set.
    if (&service == Java) h.PrepareJava(dir);
    if (&service == Python) h.FixPythonPip();
    if (&service == Ruby) h.FixRubyBatFiles();
}

// Sets up the new PHP first (version, php.ini, sendmail path, Apache module), then deals with the
// running servers, so they come back with the finished configuration.
void SwitchPHPVersion(const QString& newVersion) {
    if (!PHP) return;
    const QString dir = GetVersionDir(PHP->Key, newVersion);
    if (newVersion == PHP->GetVersion() || !IsFolder(dir)) return;
    // The hook and the check only matter when Apache can load this PHP itself.
    if (PhpHasApacheModule(dir) && Apache && Apache->IsUsable()) {
        WriteTriggerPhpBat(newVersion);
        // Pairs the new PHP folder with the present Apache. No result is read, so the switch goes
        // on whatever the check reports.
        CheckPHPApacheCompatibility(dir, Apache->GetDir());
    }
    PHP->SetVersion(newVersion);
    CreatePhpIniFromTemplate();
    // This callback may be unset, hence the test.
    if (WebServerPreparation.UpdateSendmailPath) WebServerPreparation.UpdateSendmailPath();
    SwitchApachePHPModule();
    TStartupHooks& h = StartupHooks();
    h.UpdateButtonHints();
    h.CheckRelocation();
    h.RefreshUserPath();
    if (Apache && Apache->Running) RequestRestartAll();
    if (Nginx && Nginx->Running) {
        // The running php-cgi processes belong to the previous PHP; they have to go before the
        // upstream is started from the new one.
        KillAllPhpCgi();
        StartNginxPHPUpstream();
    }
    h.UpdateCaption();
    h.UpdateTrayMenu();
    VersionBalloon(PHP->Name, PHP->GetVersion());
}

// Refuses while the server runs. That test comes first, so the warning appears even when the
// clicked version is the current one.
void MySQLVersionItemClick(const QString& newVersion) {
    if (!MySQL) return;
    if (MySQL->Running) {
        ShowWarning(QStringLiteral("Please [backup] && stop ") + MySQL->Name + QStringLiteral(" first!"));
        return;
    }
    const QString dir = GetVersionDir(MySQL->Key, newVersion);
    if (newVersion == MySQL->GetVersion() || !IsFolder(dir)) return;
    MySQL->SetVersion(newVersion);
    // Comes after SetVersion so that the name can follow the new version.
    MySQL->UpdateDisplayName();
    TStartupHooks& h = StartupHooks();
    h.UpdateButtonHints();
    VersionBalloon(MySQL->Name, newVersion);
    h.UpdateTrayMenu();
}

void ApacheVersionItemClick(const QString& newVersion) {
    if (!Apache) return;
    const QString dir = GetVersionDir(Apache->Key, newVersion);
    // The folder is tested first: a current version whose folder is gone still gets the warning
    // instead of a silent return.
    if (WarnMissingFolder(dir) || newVersion == Apache->GetVersion()) return;
    // The reverse of the check in SwitchPHPVersion: the present PHP against the new Apache folder,
    // made before the version changes.
    if (PHP && PhpHasApacheModule(PHP->GetDir())) CheckPHPApacheCompatibility(PHP->GetDir(), dir);
    Apache->SetVersion(newVersion);
    // Init must follow SetVersion to work on the new version, and precede the module switch and
    // the restart below.
    Apache->Init();
    TStartupHooks& h = StartupHooks();
    h.UpdateButtonHints();
    VersionBalloon(QStringLiteral("Apache"), newVersion);
    h.RefreshUserPath();
    SwitchApachePHPModule();
    h.CheckRelocation();
    // Acts only while some server runs.
    RequestRestartAll();
    h.UpdateCaption();
    h.UpdateTrayMenu();
}

void MnuNginxSubdirClick(const QString& newVersion) {
    if (!Nginx) return;
    const QString dir = GetVersionDir(Nginx->Key, newVersion);
    if (WarnMissingFolder(dir) || newVersion == Nginx->GetVersion()) return;
    Nginx->SetVersion(newVersion);
    Nginx->Init();
    TStartupHooks& h = StartupHooks();
    h.UpdateButtonHints();
    VersionBalloon(QStringLiteral("Nginx"), newVersion);
    h.RefreshUserPath();
    h.CheckRelocation();
    // Tests Nginx itself, so switching it while only other servers run restarts nothing.
    if (Nginx->Running) RequestRestartAll();
    h.UpdateCaption();
    h.UpdateTrayMenu();
}

// A key that matches no created product does nothing. The loop holds the nine products without a
// special routine; a product added to VersionProduct needs a place here too, or its menu clicks
// have no effect.
void SwitchVersionOf(const QString& serviceKey, const QString& newVersion) {
    if (Apache && serviceKey == Apache->Key) return ApacheVersionItemClick(newVersion);
    if (Nginx && serviceKey == Nginx->Key) return MnuNginxSubdirClick(newVersion);
    if (MySQL && serviceKey == MySQL->Key) return MySQLVersionItemClick(newVersion);
    if (PHP && serviceKey == PHP->Key) return SwitchPHPVersion(newVersion);
    for (TService* service : {static_cast<TService*>(PostgreSQL), static_cast<TService*>(MongoDB), Redis,
                              Memcached, NodeJS, static_cast<TService*>(Python), static_cast<TService*>(Ruby),
                              static_cast<TService*>(Go), static_cast<TService*>(Java)})
        if (service && service->Key == serviceKey) return SwitchVersion(*service, newVersion);
}

// SwitchPHPVersion calls this before SetVersion, so the new version has to be passed in. Without
// Apache, its version is passed as an empty string.
void WriteTriggerPhpBat(const QString& newVersion) {
    QString script;
    try {
        script = WriteTriggerPhpScript(newVersion, Apache ? Apache->GetVersion() : QString());
    } catch (const TError& e) {
        // The user's hook failed, not the switch: it goes on.
        ShowError(e.Message());
        return;
    }
    // No script means there is nothing to run, and no console opens.
    if (script.isEmpty()) return;
    StartupHooks().LaunchInConsole(script, GetUsrDir() + QStringLiteral("bin"));
}

// The user's TERMINAL variable wins, then the two fixed names. With TERMINAL unset the first name
// is empty and skipped, so x-terminal-emulator is tried next, then xterm. Empty when none is
// found.
QString FindTerminalEmulator() {
    for (const QString& name :
         {qEnvironmentVariable("TERMINAL"), QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
        if (name.isEmpty()) continue;
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty()) return path;
    }
    return QString();
}

void RunInTerminal(const QString& file, const QString& workDir) {
    const QString terminal = FindTerminalEmulator();
    if (terminal.isEmpty()) {
        ShowWarning(Translate(710, QStringLiteral("No file!")) + QStringLiteral("\r\nx-terminal-emulator"));
        return;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(terminal);
    // The shell reads the script as its argument, so the file needs no execute permission.
    process->setArguments({QStringLiteral("-e"), QStringLiteral("/bin/sh"), file});
    process->setWorkingDirectory(workDir);
    // Otherwise QProcess would pipe the terminal's own output and buffer it in memory, with no one
    // here reading it.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    PrepareChildProcess(*process);
    process->start();
    // Blocks until the terminal has started or failed. On failure the unique_ptr deletes the
    // process object at return.
    if (!process->waitForStarted()) {
        WriteLog(QStringLiteral("Proc failed. Reason: ") + StartFailureMessage(*process) +
                 QStringLiteral(" - ") + terminal);
        return;
    }
    // Ownership moves on here: destroying a QProcess kills its program, so a process left to this
    // function would close the terminal at return.
    AdoptChild(std::move(process), -1);
}
