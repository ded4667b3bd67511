/*
 * Runs the main window's life from creation through start-up and hiding in the tray to exit. The
 * constructor builds controls and timers, FormCreate then performs the ordered start-up, and a
 * chain of single-shot timers does the slower work once the event loop runs. Work owned by other
 * modules is reached through StartupHooks, looked up at each call. Window events keep SavedBounds
 * and SavedWindowState current for the way back from the tray. A close only hides the window
 * unless ExitRequested is set; then FormClose stops the servers.
 */
#include "ui/main_form.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/service_facts.h"
#include "core/session.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "core/ui_host.h"
#include "platform/hotkey_x11.h"
#include "ui/exception_handler.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"
#include "ui/window_helpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

// Set at the very start of the constructor, so code called from there sees a window still being
// built. Null before and after the window's life, which is why Halt and the caption hook test it.
TMainForm* MainForm = nullptr;

// The constructor copies nearly all of these into the timers, so a change must come before the
// window is created. BackupHour is read later, by ArmBackupTimer.
TMainFormIntervals& MainFormIntervals() {
    static TMainFormIntervals intervals;
    return intervals;
}

QString ApplicationTitle() {
    return QStringLiteral("Tandril - Local web development in one folder");
}

namespace {

TStartupHooks& Hooks() {
    return StartupHooks();
}

// Returns a copy, a snapshot of that moment. Ask again after starting or stopping a server instead
// of keeping the old answer.
const TServiceFact Fact(const char* key) {
    return ServiceFacts().Fact(QString::fromLatin1(key));
}

// Start-up steps whose failure is ignored; answers whether the step went through.
template <class F> bool Swallow(F&& step) {
    // Catches exceptions of every type. What follows the throwing call inside the step is skipped,
    // so calls that must not depend on each other need a Swallow each.
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

// Qt's states are flags that can be set together. Minimised wins: a maximised window that is then
// minimised counts as minimised.
Qt::WindowState SingleState(Qt::WindowStates states) {
    if (states & Qt::WindowMinimized) return Qt::WindowMinimized;
    if (states & Qt::WindowFullScreen) return Qt::WindowFullScreen;
    if (states & Qt::WindowMaximized) return Qt::WindowMaximized;
    return Qt::WindowNoState;
}

} // namespace

TMainForm::TMainForm(const QStringList& params, QWidget* parent) : QWidget(parent), Params(params) {
    MainForm = this;
    setWindowTitle(QStringLiteral("Tandril"));
    setFont(QFont(QStringLiteral("Arial")));
    resize(1024, 620);
    // Centres within the area that desktop panels leave free. With 1920 x 1040 available from (0,
    // 0), the centres are (959, 519) and (511, 309), so the window goes to (448, 210).
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    LabelStatus = new QLabel(this);
    BtnStartAll = new QPushButton(this);
    BtnStopAll = new QPushButton(this);
    BtnDatabase = new QPushButton(this);
    btnWeb = new QPushButton(this);
    LabelQuote = new QLabel(this);
    ImageTandrilSymbol = new QLabel(this);
    PanelSlogan = new QFrame(this);
    LabelSlogan = new QLabel(PanelSlogan);
    LabelCreator = new QLabel(this);
    PanelBtns = new QFrame(this);
    PanelRuntimeInfo = new QFrame(this);
    LabelRuntimeInfo = new QLabel(PanelRuntimeInfo);
    LabelMenu = new QLabel(this);
    ImageInfo = new QLabel(this);
    ImageInfo_Hover = new QLabel(this);
    ImagePref = new QLabel(this);
    ImagePref_Hover = new QLabel(this);
    MemoResetMySQLOutput = new QPlainTextEdit(this);
    // Stays disabled until FormCreate has nearly finished, at step 26.
    BtnDatabase->setEnabled(false);
    PanelSlogan->hide();
    CreateLayoutControls();

    // The list holds the addresses of the members, so the loop fills the members themselves. The
    // actions must exist before FormCreate gives them icons and texts.
    for (QAction** item :
         {&MnuRoot2, &MnuPHPExtensionsDir, &MnuOpenmaildir, &MnuApacheConfDir, &MnuApacheAlias,
          &MnuMySQLDataDir, &MnuPostgreSQLDataDir, &MnuMongoDBDataDir, &MnuNginxConfDir, &MnuNginxAlias,
          &MnuGoGOROOT, &MnuGoGOPATH, &MnuWWWEmpty, &MnuNoProject})
        *item = new QAction(this);
    MnuStartAll = TrayMenuItem(QStringLiteral("MnuStartAll"));
    MnuExit = TrayMenuItem(QStringLiteral("MnuExit"));

    TrayIcon = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    TrayIcon->setToolTip(QStringLiteral("Tandril"));
    // Trigger is the plain click on the icon; a right click arrives as another reason and does not
    // open the window.
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) ShowMainWindow();
    });
    TrayIcon->show();

    const TMainFormIntervals& ms = MainFormIntervals();
    // Intervals are in milliseconds. The 60000 of TimerAutoBackup does not last: ArmBackupTimer
    // starts that timer with an interval of its own.
    const struct {
        QTimer* Timer;
        int Interval;
        bool SingleShot;
    } timers[] = {
        {&TimerLazyStart, ms.LazyStart, true},
        {&TimerLazyLong, ms.LazyLong, true},
        {&TimerStartupStep, ms.StartupStep, true},
        {&TimerMinimized, ms.Minimized, true},
        {&TimerAutoBackup, 60000, false},
        {&TimerAutoUpdate, ms.AutoUpdate, true},
        {&TimerAutoUpdateCurlCacert, ms.AutoUpdateCurlCacert, true},
        {&TimerForceClose, ms.ForceClose, true},
        {&TimerMustRestart, ms.MustRestart, true},
        {&TimerMonitorNginxPHPUpstream, ms.MonitorNginxPHPUpstream, false},
        {&TimerEndSessionCancelled, ms.EndSessionCancelled, true},
    };
    // Setting an interval starts nothing; each timer waits for its own start().
    for (const auto& t : timers) {
        t.Timer->setInterval(t.Interval);
        t.Timer->setSingleShot(t.SingleShot);
    }
    connect(&TimerLazyStart, &QTimer::timeout, this, &TMainForm::TimerLazyStartTimer);
    connect(&TimerLazyLong, &QTimer::timeout, this, &TMainForm::TimerLazyLongTimer);
    connect(&TimerStartupStep, &QTimer::timeout, this, &TMainForm::TimerStartupStepTimer);
    connect(&TimerMinimized, &QTimer::timeout, this, &TMainForm::TimerMinimizedTimer);
    // The lambdas fetch the hook when the timer fires, so a hook filled or replaced after
    // construction is the one that runs.
    connect(&TimerAutoBackup, &QTimer::timeout, this, [] { Hooks().TimerAutoBackupTimer(); });
    connect(&TimerAutoUpdate, &QTimer::timeout, this, [] { Hooks().TimerAutoUpdateTimer(); });
    connect(&TimerAutoUpdateCurlCacert, &QTimer::timeout, this,
            [] { Hooks().TimerAutoUpdateCurlCacertTimer(); });
    connect(&TimerForceClose, &QTimer::timeout, this, [] { Hooks().TimerForceCloseTimer(); });
    connect(&TimerMonitorNginxPHPUpstream, &QTimer::timeout, this,
            [] { Hooks().TimerMonitorNginxPHPUpstreamTimer(); });
    connect(&TimerEndSessionCancelled, &QTimer::timeout, this, [this] { EndSession(false); });

    // The session manager asks before the session ends; Qt passes on no
    // cancel, so the end is taken back after a while if we still live.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        QueryEndSession();
        TimerEndSessionCancelled.start();
    });

    ConnectStartAll();

    // Enabled at design: counts from the window's creation.
    TimerStartupStep.start();
}

TMainForm::~TMainForm() {
    FormDestroy();
    // The installed handler holds this window's pointer, so it has to go before the window does.
    SetApplicationExceptionHandler(nullptr);
    // Cleared only if it still points here; a window created later may have taken it over.
    if (MainForm == this) MainForm = nullptr;
}

// An unreadable switch yields def instead of stopping the caller, so def must be the answer that
// is acceptable for a broken setting.
bool TMainForm::PrefSwitch(const QString& key, bool (*read)(), bool def) {
    try {
        return read();
    } catch (const TError& e) {
        // Switches such as FirstRun and MinimizeWhenRun are read several times, so each bad key is
        // reported once per window.
        if (!BadSwitchesReported.contains(key)) {
            BadSwitchesReported.insert(key);
            const QString text = QStringLiteral("[preferences] ") + key + QStringLiteral(": ") + e.Message();
            WriteLog(text);
            ShowBalloon(text, 2, 3000);
        }
        return def;
    }
}

// Asked anew at each use, since a desktop's tray can appear or vanish while the program runs.
bool TMainForm::HasTray() const {
    return TrayIcon && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::HideToTrayOrMinimise() {
    if (HasTray()) {
        HideOwnerWindow(this);
        return;
    }
    // Without a tray a hidden window would leave no icon to bring it back, so it is minimised
    // instead.
    setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
}

void TMainForm::ArmBackupTimer() {
    // With hours of 3,600,000 ms, 596 hours make 2,145,600,000 ms, below the int limit of
    // 2,147,483,647; 597 would make 2,149,200,000 and overflow.
    constexpr qint64 MaxHours = 596; // the most whole hours an int of milliseconds holds
    const QString text = ReadBackupInterval();
    // Text that is not a number means 8 hours. A number above the limit, or too long even for 64
    // bits, becomes 596: "700" gives 596.
    qint64 hours = 8;
    if (IsNumber(text)) {
        bool ok = false;
        hours = text.toLongLong(&ok);
        if (!ok || hours > MaxHours) hours = MaxHours;
    }
    // A 0 ms timer would fire without end.
    if (hours == 0) {
        // An interval of 0 switches the backup off, also when the timer was already running.
        TimerAutoBackup.stop();
        return;
    }
    TimerAutoBackup.start(int(hours * MainFormIntervals().BackupHour));
}

// Called once the constructor is done. The order matters: the exception handler comes first, the
// language is loaded before the captions are set, and the layout runs before the hover pictures
// are placed.
void TMainForm::FormCreate() {
    // 1
    SetApplicationExceptionHandler([this](const QString& message) { OnApplicationException(message); });
    // 2
    Hooks().ShowNotificationBar(QString());
    // 3
    EnsureDefaultProfile();
    // 4
    ArmBackupTimer();
    // 5
    LabelStatus->move(BtnStartAll->x(), LabelStatus->y());
    // 6
    SavedBounds = geometry();
    // Recorded before the window is first shown, so that RestoreMainWindow has bounds and a state
    // to return to even after a start in the tray.
    SavedWindowState = SingleState(windowState());
    RestoringWindow = false;
    // 7
    if (PrefSwitch(QStringLiteral("FirstRun"), IsFirstRun, true) &&
        PrefSwitch(QStringLiteral("RunAtStartup"), IsRunAtStartup, false)) {
        // The one step here whose failure is shown to the user; start-up goes on all the same.
        if (!Swallow(
                [] { Hooks().CreateShortcut(GetAppDir() + GetExeName(), GetAppDir(), ApplicationTitle()); }))
            ShowError(Translate(720, QStringLiteral("Could not create shortcut in Startup folder!")));
    }
    // 8
    PanelSlogan->show();
    // 9
    Hooks().CreateCmder();
    // A failed load is ignored, so the start does not hang on a language file.
    Swallow([] { LoadLanguage(); });
    // 10
    setMinimumSize(1000, 450);
    // 11
    for (QAction* item :
         {MnuPHPExtensionsDir, MnuOpenmaildir, MnuApacheConfDir, MnuApacheAlias, MnuMySQLDataDir,
          MnuPostgreSQLDataDir, MnuMongoDBDataDir, MnuNginxConfDir, MnuNginxAlias, MnuGoGOROOT, MnuGoGOPATH})
        item->setIcon(MnuRoot2->icon());
    // 12
    MemoResetMySQLOutput->move(16, 160);
    // 13
    Swallow([] { Hooks().CreateServices(); });
    // 14
    AfterCreateHook();
    // 15: a failed php.ini skips the relocation check
    Swallow([] {
        Hooks().CreatePhpIniFromTemplate();
        Hooks().CheckRelocation();
    });
    // 16
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    for (QWidget* w : {static_cast<QWidget*>(LabelCreator), static_cast<QWidget*>(PanelBtns),
                       static_cast<QWidget*>(PanelRuntimeInfo)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, pal.color(QPalette::Window));
        w->setPalette(p);
    }
    {
        QPalette p = LabelSlogan->palette();
        p.setColor(QPalette::WindowText, LabelCreator->palette().color(QPalette::WindowText));
        LabelSlogan->setPalette(p);
        LabelSlogan->setText(ApplicationTitle());
        LabelSlogan->setToolTip(ApplicationTitle());
    }
    // 17
    Hooks().LayoutMainForm();
    // 18
    {
        const int bgr = HexToColor(QStringLiteral("250222"));
        QPalette p = LabelMenu->palette();
        p.setColor(QPalette::WindowText, ColorFromBgr(bgr));
        LabelMenu->setPalette(p);
        ImageInfo_Hover->setToolTip(QStringLiteral("Information..."));
    }
    // 19
    MnuWWWEmpty->setText(QStringLiteral("<<Empty>>"));
    MnuNoProject->setText(QStringLiteral("<<No Project>>"));
    // 20
    ImageInfo_Hover->move(ImageInfo->pos());
    // The hover pictures lie exactly over the plain ones, so their positions are copied only after
    // the layout of step 17.
    ImagePref_Hover->move(ImagePref->pos());
    ImageInfo_Hover->hide();
    ImagePref_Hover->hide();
    // 21
    BtnStopAll->hide();
    LabelRuntimeInfo->clear();
    // 22
    Hooks().HideMySQLOutputMemo();
    Hooks().HideQuote();
    Hooks().UpdateButtonHints();
    // 23
    Swallow([] { Hooks().UpdateTrayMenu(); });
    // Has its own Swallow, so a failed tray menu update does not cost the window its captions.
    Swallow([] { Hooks().TranslateUI(); });
    // 24: a run with parameters ends after its command; servers it started would be left unwatched
    if (Params.isEmpty() && PrefSwitch(QStringLiteral("AutoStart"), IsAutoStart, false))
        Hooks().btnStartAllClick();
    // 25
    if (PrefSwitch(QStringLiteral("MinimizeWhenRun"), IsMinimizeWhenRun, false)) {
        // Tells ShowAtStart not to show the window. Without a tray it stays false, and the window
        // is shown minimised.
        StartInTray = HasTray();
        HideToTrayOrMinimise();
    }
    // 26
    BtnDatabase->setEnabled(true);
    // 27
    TimerLazyStart.start();
    // 28
    if (PhpFolderExists()) TimerMonitorNginxPHPUpstream.start();
}

void TMainForm::FormShow() {
    if (!Params.isEmpty()) Hooks().HandleCommandLine(Params);
}

void TMainForm::ShowAtStart() {
    if (StartInTray) return;
    show();
}

void TMainForm::FormActivate() {
    // Activation arrives on every focus change here: only a minimised
    // window is brought back to normal, a maximised one stays so.
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
}

void TMainForm::ShowBalloon(const QString& text, int flags, int ms) {
    UiHost().ShowBalloon(text, flags, ms);
}

void TMainForm::TimerLazyStartTimer() {
    TimerLazyStart.stop();
    // Started before the other work, so an exception from a later step cannot keep the long timer
    // from running.
    TimerLazyLong.start();
    Hooks().UpdateCaption();
    // The single-instance lock was taken in the main block, before anything was written or started.
    Hooks().UpdateButtonHints();
    Hooks().UpdateHostsLabel();
    if (PrefSwitch(QStringLiteral("FirstRun"), IsFirstRun, true)) Hooks().WriteEnvCmd();
    if (PrefSwitch(QStringLiteral("AutoRunLogsViewer"), IsAutoRunLogsViewer, false))
        Hooks().MnuTailBlazerClick();
    CheckUserCmd();
    LoadProcfileAtStart();
    // Both the test and the folder come from this one snapshot.
    const TServiceFact apache = Fact("apache");
    if (apache.Usable) Hooks().CheckPHPApacheCompatibility(Fact("php").Dir, apache.Dir);
    if (PrefSwitch(QStringLiteral("UseHotKey"), IsUseHotKey, false)) RegisterHotKey();
    if (JavaFolderExists()) Swallow([] { Hooks().PrepareJava(Fact("java").Dir); });
    if (PythonFolderExists()) Swallow([] { Hooks().FixPythonPip(); });
    if (RubyFolderExists())
        Swallow([] {
            // The batch files are touched only when the devkit path check fails; if the check
            // itself throws, they are left alone.
            if (!Hooks().CheckRubyDevkitPath()) Hooks().FixRubyBatFiles();
        });
    // For the start-up benchmark: end once the queue is drained.
    if (qEnvironmentVariable("TANDRIL_EXIT_WHEN_IDLE") == QLatin1String("1"))
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void TMainForm::TimerLazyLongTimer() {
    TimerLazyLong.stop();
    // Swallowed so that a failed download does not hold back the two steps after it.
    Swallow([] { Hooks().DownloadPackagesConf(); });
    if (PrefSwitch(QStringLiteral("AutoCheck"), IsAutoCheck, false)) Hooks().QuickAddPackages(true);
    Hooks().EnsureOpenSSLUtils();
}

// Second link of the start-up timing: its end starts the minimise timer and, if updates are on,
// both update timers. An unreadable AutoUpdate switch counts as on.
void TMainForm::TimerStartupStepTimer() {
    TimerStartupStep.stop();
    TimerMinimized.start();
    if (PrefSwitch(QStringLiteral("AutoUpdate"), IsAutoUpdate, true)) {
        TimerAutoUpdate.start();
        TimerAutoUpdateCurlCacert.start();
    }
}

void TMainForm::TimerMinimizedTimer() {
    TimerMinimized.stop();
    // Repeats step 25 of FormCreate, because the window may have been shown since.
    if (PrefSwitch(QStringLiteral("MinimizeWhenRun"), IsMinimizeWhenRun, false)) HideToTrayOrMinimise();
}

void TMainForm::RegisterHotKey() {
    bool registered = false;
    // Only X11 has a global key grab; offscreen and Wayland get the log line.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            HotKey = std::make_unique<THotKeyX11>(connection, root);
            // Connected before the key is registered, so no press can go unheard.
            connect(HotKey.get(), &THotKeyX11::Pressed, this, &TMainForm::HotKeyPressed);
            registered = HotKey->Register();
        }
    }
    if (!registered) {
        // Reached on another platform, without a connection or after a refused grab; in each case
        // no half-set hot key object stays behind.
        HotKey.reset();
        WriteLog(QStringLiteral("Tandril: Unable to assign CTRL+ALT+T as hotkey to open Terminal."));
    }
}

void TMainForm::HotKeyPressed() {
    Hooks().BtnShellClick();
}

// An empty path means nothing to do. An existing file opens the terminal only if it holds a first
// command; a missing one is written from the template, and no terminal opens on that run.
void TMainForm::CheckUserCmd() {
    const QString path = Hooks().GetUserCmdPath();
    if (path.isEmpty()) return;
    if (QFileInfo::exists(path)) {
        if (!Hooks().GetUserCmdFirstCommand(path).isEmpty()) Hooks().BtnShellClick();
    } else {
        WriteTextFile(path, Hooks().CmderUserStartupTemplate());
    }
}

// Parsing has to come first, because the auto-run step reads the entries it leaves.
void TMainForm::LoadProcfileAtStart() {
    Hooks().ParseProcfile();
    StartProcfileAutoRun();
}

void TMainForm::StartProcfileAutoRun() {
    // Works on its own copy of the list, so a click that alters the entries does not disturb the
    // loop. The index passed on is the position in the list.
    const QList<TProcfileEntryInfo> entries = Hooks().ProcfileEntries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].AutoRun) Hooks().ProcfileItemClick(i);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Whoever wants a real exit must set ExitRequested before closing the window. Any other close
    // is refused with ignore() and only hides it.
    if (ExitRequested) {
        event->accept();
        FormClose();
        emit Closed();
        return;
    }
    event->ignore();
    if (HasTray()) {
        if (PrefSwitch(QStringLiteral("FirstRun"), IsFirstRun, true))
            ShowBalloon(Translate(400, QStringLiteral("Tandril is minimized here.")) +
                            QStringLiteral("\r\n") + TrayIcon->toolTip(),
                        1, 3000);
    }
    HideToTrayOrMinimise();
}

void TMainForm::FormClose() {
    SaveWindowState();
    HotKey.reset();
    ExitCleanup();
    // Each server's state is asked for afresh, since ExitCleanup may have stopped MySQL just
    // before.
    if (Fact("mysql").Running) Hooks().StopMySQL(Hooks().MySQLPid());
    if (Fact("mongodb").Running) Hooks().StopMongoDB();
    if (Fact("postgresql").Running) Hooks().StopPostgreSQL();
    TimerMonitorNginxPHPUpstream.stop();
    // Its hook can run only once control is back in the event loop, so not while the next call is
    // still busy.
    TimerForceClose.start();
    Hooks().KillLeftoverServerProcesses();
}

void TMainForm::ExitCleanup() {
    // Generated scripts (the mail test script among them) go with the program.
    // The mask "*.code", with case.
    const QDir dir = QFileInfo(GetMailCodeFile()).dir();
    // Compared by hand because QDir's name filters ignore case by default: "mail.code" is removed,
    // "mail.CODE" stays.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.endsWith(QLatin1String(".code"))) QFile::remove(dir.filePath(name));
    // If this answers true, Halt ends the process here, and neither the MySQL stop below nor the
    // rest of FormClose runs.
    if (Hooks().FreeTerminalConsoleApp()) Halt(0);
    if (Fact("mysql").Running) Hooks().ServiceStop(QStringLiteral("mysql"));
}

void TMainForm::FormDestroy() {
    if (Destroyed) return;
    // Both the destructor and Halt call this method; the flag makes the second call do nothing.
    Destroyed = true;
    // The first run lasts until the first exit of the program itself, not of a command.
    if (!Params.isEmpty()) return;
    // An exception leaving the destructor would end the program, so a failed write is only logged.
    try {
        ClearFirstRun();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("Could not clear FirstRun: ") + QString::fromUtf8(e.what()));
    }
}

void TMainForm::QueryEndSession() {
    // Set even when MySQL is not running, so the flag holds for the whole end of the session.
    // EndSession(false) takes it back.
    EndingSession = true;
    if (!Fact("mysql").Running) return;
    Hooks().SetStopButtonCaption(QStringLiteral("mysql"));
    // The clean stop of MySQL is the one command that must still run while
    // the session ends; the runners refuse every other.
    const TStopsWhileEnding stops;
    Hooks().StopMySQL(Hooks().MySQLPid());
}

void TMainForm::EndSession(bool ending) {
    EndingSession = ending;
}

void TMainForm::SaveWindowState() {
    // Restoring passes through the normal state and raises state changes; saving those would
    // overwrite the values being restored.
    if (RestoringWindow) return;
    const Qt::WindowState state = SingleState(windowState());
    // A minimised window keeps its earlier bounds. A maximised one among several screens stores
    // its screen's rectangle, for example (1920, 0) with 1920 x 1080, so that it is maximised on
    // that same screen again.
    if (state == Qt::WindowNoState)
        SavedBounds = geometry();
    else if (state == Qt::WindowMaximized && QGuiApplication::screens().size() > 1 && screen())
        SavedBounds = screen()->geometry();
    SavedWindowState = state;
}

void TMainForm::RestoreMainWindow() {
    RestoringWindow = true;
    // The destructor clears the flag on every way out, an exception included; a flag left set
    // would stop all later saving.
    struct TRestore {
        bool& Flag;
        ~TRestore() { Flag = false; }
    } restore{RestoringWindow};
    // Back to normal first, so that the bounds apply to the normal window before it is maximised
    // again.
    if (windowState() != Qt::WindowNoState) setWindowState(Qt::WindowNoState);
    setGeometry(SavedBounds);
    show();
    if (SavedWindowState != Qt::WindowMinimized) setWindowState(SavedWindowState);
}

void TMainForm::ShowMainWindow() {
    // Changed in the field itself, because state changes during the restore are not saved. The
    // window comes up normal at SavedBounds.
    if (SavedWindowState == Qt::WindowMinimized) SavedWindowState = Qt::WindowNoState;
    RestoreMainWindow();
    show();
    raise();
    activateWindow();
}

// Does not return, since it ends in Halt. The log is written before the box opens, so the message
// is kept even if the box is never answered.
void TMainForm::OnApplicationException(const QString& message) {
    WriteLog(QStringLiteral("An unhandled exception occurred: ") + message);
    ShowExceptionAndHalt(message);
}

void TMainForm::ShowExceptionAndHalt(const QString& message) {
    QString text =
        Translate(716, QStringLiteral("Oops! Something went sideways...Tandril detected an exception error"));
    // Done after translation, so the break lands before the name wherever a language puts it:
    // "...sideways..." ends one line and "Tandril detected" begins the next.
    text.replace(QStringLiteral("Tandril"), QStringLiteral("\r\nTandril"));
    ShowError(text + QStringLiteral("\r\n\r\n") + message);
    Halt(1);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a return from the minimised state.
    // Together with Shown this lets FormShow, and so the command line, run once.
    if (Shown || event->spontaneous()) return;
    Shown = true;
    FormShow();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Saved before the layout runs, so the layout hook already finds the new state recorded.
    SaveWindowState();
    Hooks().LayoutMainForm();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Hooks().LayoutMainForm();
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // The hook gets Qt's button number (1 left, 2 right, 4 middle) and the position in screen
    // coordinates, not window ones.
    Hooks().FormMouseDown(int(event->button()), event->globalPosition().toPoint());
}

bool TMainForm::event(QEvent* event) {
    // The event still goes on to QWidget, which needs it for its own handling.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(event);
}

void TMainForm::SetTrayIconImage(int index) {
    // The index is kept even when the list has no picture for it; the tray then shows the standard
    // computer icon, since an empty one would leave nothing to click.
    TrayIconImage = index;
    const QIcon icon = ImageListMenuTray().Icon(index);
    TrayIcon->setIcon(icon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : icon);
}
