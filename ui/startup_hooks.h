#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

// One Procfile line as start-up sees it.
struct TProcfileEntryInfo {
    QString Name;
    bool AutoRun = false;
};

// The routines that start-up, the timers and shut-down call but that other
// modules own. Each is named as the routine it stands for; until its module
// fills it, it does nothing and answers false or empty. Tests fill them with
// recorders.
struct TStartupHooks {
    // Service table and service facts the table does not carry.
    std::function<void()> CreateServices = [] {};
    std::function<qint64()> MySQLPid = [] { return qint64(0); };

    // Start All, Stop All, the forced-close timer.
    std::function<void()> btnStartAllClick = [] {};
    std::function<void(const QString& serviceKey)> SetStopButtonCaption = [](const QString&) {};
    std::function<void()> TimerForceCloseTimer = [] {};
    // Deletes the new-project markers; when there were any and a restart
    // makes sense, asks for one. The tray menu owns it.
    std::function<void()> ConsumeNewProjectMarkers = [] {};

    // Server stops and leftover processes.
    std::function<void(qint64 pid)> StopMySQL = [](qint64) {};
    std::function<void()> StopMongoDB = [] {};
    std::function<void()> StopPostgreSQL = [] {};
    std::function<void()> KillLeftoverServerProcesses = [] {};
    std::function<void(const QString& serviceKey)> ServiceStop = [](const QString&) {};

    // Handlers of the pool-check, backup and auto-update timers.
    std::function<void()> TimerMonitorNginxPHPUpstreamTimer = [] {};
    std::function<void()> TimerAutoBackupTimer = [] {};
    std::function<void()> TimerAutoUpdateTimer = [] {};
    std::function<void()> TimerAutoUpdateCurlCacertTimer = [] {};

    // Terminal.
    std::function<void()> CreateCmder = [] {};
    std::function<void()> WriteEnvCmd = [] {};
    std::function<QString()> GetUserCmdPath = [] { return QString(); };
    std::function<QString()> CmderUserStartupTemplate = [] { return QString(); };
    std::function<void()> BtnShellClick = [] {};
    // Terminates and frees the terminal runner when one exists; answers whether one did.
    std::function<bool()> FreeTerminalConsoleApp = [] { return false; };

    // First-use set-up of runtimes.
    std::function<void(const QString& javaDir)> PrepareJava = [](const QString&) {};
    std::function<void()> FixPythonPip = [] {};
    std::function<bool()> CheckRubyDevkitPath = [] { return false; };
    std::function<void()> FixRubyBatFiles = [] {};

    // PHP and server configuration.
    std::function<bool(const QString& phpDir, const QString& apacheDir)> CheckPHPApacheCompatibility =
        [](const QString&, const QString&) { return false; };
    std::function<void()> CreatePhpIniFromTemplate = [] {};
    std::function<void()> EnsureOpenSSLUtils = [] {};
    std::function<void()> CheckRelocation = [] {};
    std::function<void()> HideMySQLOutputMemo = [] {};

    // Window layout, caption, notification bar, tray menu, captions.
    std::function<void(const QString& text)> ShowNotificationBar = [](const QString&) {};
    std::function<void()> LayoutMainForm = [] {};
    std::function<void()> UpdateButtonHints = [] {};
    std::function<void()> UpdateCaption = [] {};
    std::function<void()> HideQuote = [] {};
    std::function<void()> UpdateTrayMenu = [] {};
    std::function<void(int button, const QPoint& globalPos)> FormMouseDown = [](int, const QPoint&) {};
    std::function<void()> TranslateUI = [] {};

    // Command line, run-at-startup shortcut, openers. CreateShortcut raises on failure.
    std::function<void(const QStringList& params)> HandleCommandLine = [](const QStringList&) {};
    std::function<void(const QString& exePath, const QString& workDir, const QString& description)>
        CreateShortcut = [](const QString&, const QString&, const QString&) {};
    std::function<void()> MnuTailBlazerClick = [] {};

    // Versions. The user PATH refresh and the console launcher of the Procfile
    // runner; LaunchInConsole runs File in a visible terminal from WorkDir and
    // does not wait.
    std::function<void()> RefreshUserPath = [] {};
    std::function<void(const QString& file, const QString& workDir)> LaunchInConsole = [](const QString&,
                                                                                          const QString&) {};

    // Hosts label, package catalogue, Procfile.
    std::function<void()> UpdateHostsLabel = [] {};
    std::function<void()> DownloadPackagesConf = [] {};
    std::function<void(bool quiet)> QuickAddPackages = [](bool) {};
    std::function<void()> ParseProcfile = [] {};
    std::function<QList<TProcfileEntryInfo>()> ProcfileEntries = [] { return QList<TProcfileEntryInfo>(); };
    std::function<void(int index)> ProcfileItemClick = [](int) {};
    std::function<QString(const QString& userCmdPath)> GetUserCmdFirstCommand = [](const QString&) {
        return QString();
    };
};

// The hooks in force; start-up code fills them before the window is made.
TStartupHooks& StartupHooks();

// Fills the hooks whose routines exist by now; the main block calls it.
void InstallStartupHooks();
