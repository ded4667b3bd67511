#pragma once

#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class THotKeyX11;

// Intervals (ms) of the window's timers, in one place so that tests can
// shorten them before the window is made.
struct TMainFormIntervals {
    int LazyStart = 1;
    int LazyLong = 5000;
    int StartupStep = 2000;
    int Minimized = 10;
    int AutoUpdate = 120000;
    int AutoUpdateCurlCacert = 1000;
    int ForceClose = 1;
    int MustRestart = 1;
    int MonitorNginxPHPUpstream = 600000;
    int BackupHour = 3600000;
    // Qt passes on no cancelled log-out: after this long the session is taken to go on.
    int EndSessionCancelled = 30000;
};
TMainFormIntervals& MainFormIntervals();

// The product's name, " - " and its tagline.
QString ApplicationTitle();

// The one window of the program; it lives from start to exit and mostly
// sits hidden behind its tray icon.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // Params: the command-line parameters (without the program).
    explicit TMainForm(const QStringList& params = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    void FormCreate();
    // Handles the command line; the main block calls it right after
    // FormCreate when there are parameters (the window then never shows).
    void FormShow();
    void FormActivate();
    void FormClose();
    // Runs once, at the latest when the window is destroyed.
    void FormDestroy();
    // Shows the window as start-up left it (not when it went to the tray).
    void ShowAtStart();

    void ShowBalloon(const QString& text, int flags, int ms);
    void SaveWindowState();
    void RestoreMainWindow();
    void ShowMainWindow();
    void CheckUserCmd();
    void LoadProcfileAtStart();
    void StartProcfileAutoRun();
    void ExitCleanup();
    void OnApplicationException(const QString& message);
    [[noreturn]] void ShowExceptionAndHalt(const QString& message);

    // The session is about to end (SIGTERM, SIGHUP, the session manager).
    void QueryEndSession();
    // Ending false: the log-out was cancelled and programs may start again.
    void EndSession(bool ending);

    void TimerLazyStartTimer();
    void TimerLazyLongTimer();
    void TimerStartupStepTimer();
    void TimerMinimizedTimer();
    void HotKeyPressed();

    // Captions
    // Every caption and hint from the language table, and the Start/Stop
    // texts from the services' state.
    void TranslateUI();
    // After another language was picked.
    void ReloadLanguage();
    void FitButtonCaptions();

    bool RestartPending = false;
    QString IgnoreList;
    // Set by the Exit item: only then does a close request really close.
    bool ExitRequested = false;

    QRect SavedBounds;
    Qt::WindowState SavedWindowState = Qt::WindowNoState;
    bool RestoringWindow = false;

    QTimer TimerLazyStart;
    QTimer TimerLazyLong;
    QTimer TimerStartupStep;
    QTimer TimerMinimized;
    QTimer TimerAutoBackup;
    QTimer TimerAutoUpdate;
    QTimer TimerAutoUpdateCurlCacert;
    QTimer TimerForceClose;
    QTimer TimerMustRestart;
    QTimer TimerMonitorNginxPHPUpstream;
    QTimer TimerEndSessionCancelled;

    QSystemTrayIcon* TrayIcon = nullptr;

    // Controls that start-up touches; laid out by the window's layout code.
    QLabel* LabelStatus;
    QPushButton* BtnStartAll;
    QPushButton* BtnStopAll;
    QPushButton* BtnDatabase;
    QPushButton* btnWeb;
    QLabel* LabelQuote;
    QLabel* ImageTandrilSymbol;
    QFrame* PanelSlogan;
    QLabel* LabelSlogan;
    QLabel* LabelCreator;
    QFrame* PanelBtns;
    QFrame* PanelRuntimeInfo;
    QLabel* LabelRuntimeInfo;
    QLabel* LabelMenu;
    QLabel* ImageInfo;
    QLabel* ImageInfo_Hover;
    QLabel* ImagePref;
    QLabel* ImagePref_Hover;
    QPlainTextEdit* MemoResetMySQLOutput;

    // Tray items that start-up touches; placed by the tray menu code.
    QAction* MnuRoot2;
    QAction* MnuPHPExtensionsDir;
    QAction* MnuOpenmaildir;
    QAction* MnuApacheConfDir;
    QAction* MnuApacheAlias;
    QAction* MnuMySQLDataDir;
    QAction* MnuPostgreSQLDataDir;
    QAction* MnuMongoDBDataDir;
    QAction* MnuNginxConfDir;
    QAction* MnuNginxAlias;
    QAction* MnuGoGOROOT;
    QAction* MnuGoGOPATH;
    QAction* MnuWWWEmpty;
    QAction* MnuNoProject;
    // Start All / Stop All mirror and Exit (tray registry items).
    QAction* MnuStartAll;
    QAction* MnuExit;

    // The tray icon shows picture index of ImageListMenuTray (0 running, 20 idle).
    void SetTrayIconImage(int index);
    int TrayIconImage = 20;

    // Layout
    QFrame* PanelTopLeft;
    QFrame* PanelTopBtns;
    QLabel* LabelProfile;
    QLabel* LabelHostsFile;
    QLabel* LabelHelp;
    QFrame* PanelNotification;
    QLabel* LabelNotification;
    QPushButton* BtnNotificationOK;
    QPushButton* BtnShell;
    QPushButton* BtnDir;
    // OK hides the strip until the next ShowNotificationBar, whatever the layout does meanwhile.
    bool NotificationDismissed = false;
    // Runs in the constructor: the header, strip and button-panel controls.
    void CreateLayoutControls();
    void LayoutMainForm();
    void LayoutHeader();
    void LayoutButtonPanel();
    void LayoutButtons(QFrame* panel, int count);
    void LayoutServiceRows();
    void LayoutNotificationBar();
    void ShowNotificationBar(const QString& text);
    void BtnNotificationOKClick();
    void UpdateCaption();
    void UpdateButtonHints();
    void BtnConfigClick();
    void BtnDirMouseDown(Qt::MouseButton button);
    void ImagePrefMouseEnter();
    void ImagePref_HoverMouseLeave();
    void LabelHelpMouseEnter(QLabel* label);
    void LabelHelpMouseLeave(QLabel* label);
    void ImageTandrilSymbolMouseEnter();
    void ImageTandrilSymbolMouseLeave();
    void LabelHelpClick();
    void LabelProfileClick();
    void LabelQuoteClick();
    void HideQuote();

    // Tray menu (ui/tray_menu.cpp)
    QMenu* PopupMenuTray = nullptr;
    // Builds the menu once and hands it to the tray icon.
    void CreateTrayMenu();
    void UpdateTrayMenu();
    // The menu's opening: new projects found since the last look refresh it.
    void PopupMenuTrayPopup();
    // New-project markers were consumed: restart when it helps, then refresh.
    void NewProjectsFound();
    // What a clicked item stands for: its data() when it has one, else its caption.
    QString GetClickedItemCaption(QObject* sender) const;
    // Right button: the menu at globalPos.
    void FormMouseDown(Qt::MouseButton button, const QPoint& globalPos);

    // Start All / Stop All
    void btnStartAllClick();
    void BtnStopAllClick();
    // Start All while MnuStartAll shows the start picture (1), else Stop All.
    void MnuStartAllClick();
    void TimerForceCloseTimer();
    void TimerMustRestartTimer();
    void MnuExitClick();
    // The program is being ended with its session (SIGTERM, SIGHUP): every
    // server of the tree is stopped first.
    void StopServersAtSessionEnd();
    void SetStopButtonCaption(const QString& text);
    void MnuStartApacheClick();
    void MnuStartNginxClick();
    void MnuStartMySQLClick();
    void MnuStartMemcachedClick();
    void MnuStartRedisClick();
    void MnuStartMongoDBClick();
    void mnuStartPostgreSQLClick();
    void MnuStartPHPServerClick();
    void MnuStartMailpitClick();
    // Picture index of ImageListMenuTray on MnuStartAll: 1 start, 0 stop.
    int MnuStartAllImage = 1;

signals:
    // The window really closed (the Exit item); the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Boolean preferences read here never end the program: a bad value is
    // logged and shown once per key, and the default is used.
    bool PrefSwitch(const QString& key, bool (*read)(), bool def);
    bool HasTray() const;
    // Hidden to the tray when there is one, else minimised so it stays reachable.
    void HideToTrayOrMinimise();
    void ArmBackupTimer();
    void RegisterHotKey();
    void AfterCreateHook() {}
    // Start All / Stop All: the buttons, tray items and timers to their handlers.
    void ConnectStartAll();
    void SetMnuStartAllImage(int index);

    QStringList Params;
    QSet<QString> BadSwitchesReported;
    std::unique_ptr<THotKeyX11> HotKey;
    bool StartInTray = false;
    bool Shown = false;
    bool Destroyed = false;
};

extern TMainForm* MainForm;
