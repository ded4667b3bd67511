// The main window's start-up, close and session-end sequences, offscreen,
// with every routine of other modules replaced by a recorder.
#include "core/delay.h"
#include "core/errors.h"
#include "core/layout.h"
#include "core/service_facts.h"
#include "core/session.h"
#include "core/ui_host.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"
#include "ui/exception_handler.h"
#include "ui/main_form.h"
#include "ui/qt_ui_host.h"
#include "ui/startup_hooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// In a child run of this binary: the tree it works in.
QString ChildRoot() {
    // Only RunChild sets this variable, so it is empty in an ordinary run, and InChild takes an
    // empty root to mean the parent.
    return qEnvironmentVariable("TST_CHILD_ROOT");
}
bool InChild() {
    return !ChildRoot().isEmpty();
}

// Writes one output line per message to the parent. Line breaks in the text become a backslash and
// an n, so a box text of several lines can still be matched as one line. The flush puts the line
// in the pipe even if the process ends right afterwards.
void Say(const QString& line) {
    QString text = line;
    text.replace('\n', QStringLiteral("\\n"));
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Fills every hook with a recorder of its name; the hook named Throwing raises.
class TRecorder {
public:
    // Hook names in call order. Tests clear it between phases so that a comparison covers only the
    // calls made since then.
    QStringList Calls;
    QString Throwing;

    // Replaces the whole global hook table, so a test must create the recorder before it sets
    // hooks of its own. A hook replaced afterwards no longer adds to Calls unless the replacement
    // does so itself.
    TRecorder() {
        StartupHooks() = TStartupHooks();
        TStartupHooks& h = StartupHooks();
#define RECORD(name) Record(h.name, #name)
        RECORD(CreateServices);
        RECORD(MySQLPid);
        RECORD(btnStartAllClick);
        RECORD(SetStopButtonCaption);
        RECORD(TimerForceCloseTimer);
        RECORD(StopMySQL);
        RECORD(StopMongoDB);
        RECORD(StopPostgreSQL);
        RECORD(KillLeftoverServerProcesses);
        RECORD(ServiceStop);
        RECORD(TimerMonitorNginxPHPUpstreamTimer);
        RECORD(TimerAutoBackupTimer);
        RECORD(TimerAutoUpdateTimer);
        RECORD(TimerAutoUpdateCurlCacertTimer);
        RECORD(CreateCmder);
        RECORD(WriteEnvCmd);
        RECORD(GetUserCmdPath);
        RECORD(CmderUserStartupTemplate);
        RECORD(BtnShellClick);
        RECORD(FreeTerminalConsoleApp);
        RECORD(PrepareJava);
        RECORD(FixPythonPip);
        RECORD(CheckRubyDevkitPath);
        RECORD(FixRubyBatFiles);
        RECORD(CheckPHPApacheCompatibility);
        RECORD(CreatePhpIniFromTemplate);
        RECORD(EnsureOpenSSLUtils);
        RECORD(CheckRelocation);
        RECORD(HideMySQLOutputMemo);
        RECORD(ShowNotificationBar);
        RECORD(LayoutMainForm);
        RECORD(UpdateButtonHints);
        RECORD(UpdateCaption);
        RECORD(HideQuote);
        RECORD(UpdateTrayMenu);
        RECORD(TranslateUI);
        RECORD(HandleCommandLine);
        RECORD(CreateShortcut);
        RECORD(MnuTailBlazerClick);
        RECORD(UpdateHostsLabel);
        RECORD(DownloadPackagesConf);
        RECORD(QuickAddPackages);
        RECORD(ParseProcfile);
        RECORD(ProcfileEntries);
        RECORD(ProcfileItemClick);
        RECORD(GetUserCmdFirstCommand);
#undef RECORD
    }
    // The hooks hold a pointer to this recorder, so the table is emptied before the recorder goes
    // away. For the same reason it cannot be copied.
    ~TRecorder() {
        StartupHooks() = TStartupHooks();
    }
    TRecorder(const TRecorder&) = delete;

    // The name is stored before the exception is raised, so a failing step still appears in Calls
    // and in the expected lists of the failure tests.
    void Note(const QString& name) {
        Calls << name;
        if (InChild()) Say("CALL " + name);
        if (name == Throwing) throw TError("boom in " + name);
    }

private:
    // Deduces result and argument types from the hook itself, so one recorder fits every
    // signature. Arguments are ignored and the result is a default value: false for a bool hook, 0
    // for MySQLPid, an empty list for ProcfileEntries. The name must outlive the hook, which holds
    // for the literals the macro makes.
    template <class R, class... A> void Record(std::function<R(A...)>& hook, const char* name) {
        hook = [this, name](A...) -> R {
            Note(QString::fromLatin1(name));
            return R();
        };
    }
};

// An installed service whose version folder exists in the tree (the
// service table's answers set by hand).
void Install(TServiceFactsDouble& facts, const TTestTree& tree, const QString& key, bool usable = false,
             bool running = false) {
    // Adds the entry if the key is new and overwrites it otherwise. With the default arguments the
    // service counts as installed but neither usable nor running.
    TServiceFact& f = facts.Facts[key];
    f.Dir = tree.Path("bin/" + key + "/1.0/");
    QDir().mkpath(f.Dir);
    f.Usable = usable;
    f.Running = running;
}

// Answers every real message box that opens: records its text, presses the button.
class TBoxAnswerer : public QObject {
public:
    QStringList Texts;
    // Polls every 20 ms. The nested event loop of an open modal box keeps this timer running, so a
    // box that blocks its caller still gets answered.
    explicit TBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) {
        connect(&Timer, &QTimer::timeout, this, [this, answer] {
            // The cast gives null when there is no modal widget or when it is not a message box,
            // and the poll then waits for the next tick.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            Texts << box->text();
            if (InChild()) Say("BOX " + box->text());
            // The box must offer the chosen button. The click comes last because it closes the
            // box, and the program may end as a result; the text has been recorded and printed by
            // then.
            box->button(answer)->click();
        });
        Timer.start(20);
    }

private:
    QTimer Timer;
};

// Nothing fires unless a test shortens it; the start timer runs at once.
TMainFormIntervals QuietIntervals() {
    TMainFormIntervals ms;
    const int hour = 3600000;
    // One millisecond still needs the event loop to run, so a test can look at the state after
    // FormCreate before the start timer's work begins.
    ms.LazyStart = 1;
    ms.LazyLong = ms.StartupStep = ms.AutoUpdate = ms.AutoUpdateCurlCacert = ms.ForceClose =
        ms.MonitorNginxPHPUpstream = ms.EndSessionCancelled = hour;
    ms.Minimized = 10;
    // The length of one backup hour in milliseconds. With the default interval of 8 the backup
    // timer is set to 8 * 1000 = 8000 ms.
    ms.BackupHour = 1000;
    return ms;
}

// The hook calls FormCreate makes itself under default preferences. Tests build their expectations
// by adding to this list or taking from it, so a change in start-up order is made here once.
const QStringList CreateSteps = {"ShowNotificationBar",      "CreateCmder",     "CreateServices",
                                 "CreatePhpIniFromTemplate", "CheckRelocation", "LayoutMainForm",
                                 "HideMySQLOutputMemo",      "HideQuote",       "UpdateButtonHints",
                                 "UpdateTrayMenu",           "TranslateUI"};
// The calls made when the start timer fires. UpdateButtonHints is in both lists because it runs
// again at this stage.
const QStringList LazySteps = {"UpdateCaption",  "UpdateButtonHints", "UpdateHostsLabel", "WriteEnvCmd",
                               "GetUserCmdPath", "ParseProcfile",     "ProcfileEntries"};
// Follows LazySteps when the servers and runtimes are installed; with an empty service table none
// of these calls is made.
const QStringList RuntimeSteps = {"CheckPHPApacheCompatibility", "PrepareJava", "FixPythonPip",
                                  "CheckRubyDevkitPath", "FixRubyBatFiles"};

// Works on its own copy, so the shared constants stay unchanged. With(CreateSteps, 1,
// "CreateShortcut") puts the shortcut right after ShowNotificationBar.
QStringList With(QStringList list, int at, const QString& item) {
    list.insert(at, item);
    return list;
}
QStringList Without(QStringList list, const QString& item) {
    list.removeAll(item);
    return list;
}

// Recognises that the start timer has fired by its having stopped and the long timer having been
// armed. LazyLong must be long enough for a poll to see it active; a test that shortens it to 10
// ms waits for a late hook call instead.
void WaitForStartTimer(TMainForm& form) {
    QTRY_VERIFY(!form.TimerLazyStart.isActive() && form.TimerLazyLong.isActive());
}

// Runs the current test function's row in a child run of this binary.
QProcess* RunChild(const QString& root, const QProcessEnvironment& extra = {}) {
    // The caller owns the returned process and reads its exit code and output from it.
    auto* child = new QProcess;
    // Starts from the parent's environment, and the extra values are inserted last so that they
    // win over inherited ones, as with QT_QPA_PLATFORM in the monitor test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TST_CHILD_ROOT", root);
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    child->setProcessEnvironment(env);
    // Qt Test takes "function:row" as a selection, so the child runs one row, for example
    // ExceptionIsLoggedShownAndEndsWithOne:CreateCmder. This must be called from within a running
    // test function.
    child->start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(QTest::currentTestFunction()) + ":" + QTest::currentDataTag()});
    child->waitForFinished(30000);
    return child;
}

} // namespace

// Tests declare the tree, the service facts, the UI host and the recorder before the form. Locals
// are destroyed in reverse order, so the form goes first and can still use the hooks and write its
// preferences into the tree. Tests that end the process, or need a certain number of screens, run
// their own row again in a child and judge it from outside.
class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Qt Test calls init before each row, so shortened intervals and the session flag do not
        // leak into the next one. In a child the application directory is set to the parent's
        // tree, whose files the parent checks afterwards.
        MainFormIntervals() = QuietIntervals();
        EndingSession = false;
        if (InChild()) SetAppDirForTests(ChildRoot());
    }

    // The ini column is appended below the [preferences] header, with -1 for true and 0 for false.
    // An empty lazy list tells the test to stop after checking the create steps.
    void StartUpRunsEveryStepInOrder_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("create");
        QTest::addColumn<QStringList>("lazy");

        QTest::newRow("defaults") << QByteArray() << QStringList() << false << CreateSteps << LazySteps;
        // A missing FirstRun reads as true, so this row is a first run and the shortcut is
        // created.
        QTest::newRow("first run with RunAtStartup")
            << QByteArray("RunAtStartup=-1\n") << QStringList() << false
            << With(CreateSteps, 1, "CreateShortcut") << LazySteps;
        // FirstRun=0 removes two calls: CreateShortcut, although RunAtStartup is on, and
        // WriteEnvCmd from the lazy steps.
        QTest::newRow("later run with RunAtStartup")
            << QByteArray("FirstRun=0\nRunAtStartup=-1\n") << QStringList() << false << CreateSteps
            << Without(LazySteps, "WriteEnvCmd");
        QTest::newRow("AutoStart") << QByteArray("AutoStart=-1\n") << QStringList() << false
                                   << (CreateSteps + QStringList{"btnStartAllClick"}) << LazySteps;
        // Command-line parameters suppress the automatic start, so btnStartAllClick is missing
        // although AutoStart is on.
        QTest::newRow("AutoStart with parameters")
            << QByteArray("AutoStart=-1\n") << QStringList{"reload"} << false << CreateSteps << QStringList();
        // Minimising lays the form out a second time, hence the extra LayoutMainForm at the end.
        QTest::newRow("MinimizeWhenRun without a tray")
            << QByteArray("MinimizeWhenRun=-1\n") << QStringList() << false
            << (CreateSteps + QStringList{"LayoutMainForm"}) << LazySteps;
        // Index 4 puts the call between WriteEnvCmd and GetUserCmdPath.
        QTest::newRow("logs viewer") << QByteArray("AutoRunLogsViewer=-1\n") << QStringList() << false
                                     << CreateSteps << With(LazySteps, 4, "MnuTailBlazerClick");
        QTest::newRow("servers and runtimes installed")
            << QByteArray() << QStringList() << true << CreateSteps << (LazySteps + RuntimeSteps);
    }
    void StartUpRunsEveryStepInOrder() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, params);
        QFETCH(bool, installed);
        QFETCH(QStringList, create);
        QFETCH(QStringList, lazy);
        TTestTree tree;
        // The preferences and the service facts have to be in place before the form is built,
        // since start-up takes its decisions from them.
        tree.Write("usr/tandril.ini", "[preferences]\n" + ini);
        TServiceFactsDouble facts;
        if (installed) {
            Install(facts, tree, "apache", true);
            for (const char* key : {"php", "java", "python", "ruby"})
                Install(facts, tree, key);
        }
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form(params);
        form.FormCreate();
        QCOMPARE(rec.Calls, create);
        QVERIFY(ui.Boxes.isEmpty());
        // The start timer is still pending here, which shows that the calls compared above came
        // from FormCreate alone and none from the lazy stage.
        QVERIFY(form.TimerLazyStart.isActive());
        QCOMPARE(form.TimerMonitorNginxPHPUpstream.isActive(), installed);
        QCOMPARE(form.isMinimized(), ini.contains("MinimizeWhenRun"));
        if (lazy.isEmpty()) return;
        rec.Calls.clear();
        WaitForStartTimer(form);
        QCOMPARE(rec.Calls, lazy);
    }

    // These steps may raise without stopping start-up. The skipped column names calls that are
    // lost along with the failing one.
    void FailuresOfSwallowedStepsAreSurvived_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("skipped");
        for (const char* step : {"CreateServices", "CheckRelocation", "UpdateTrayMenu", "TranslateUI",
                                 "DownloadPackagesConf", "PrepareJava", "FixPythonPip", "FixRubyBatFiles"})
            QTest::newRow(step) << step << QStringList();
        // A failure here also loses the relocation check, but start-up goes on with
        // LayoutMainForm.
        QTest::newRow("CreatePhpIniFromTemplate skips CheckRelocation")
            << "CreatePhpIniFromTemplate" << QStringList{"CheckRelocation"};
    }
    void FailuresOfSwallowedStepsAreSurvived() {
        QFETCH(QString, step);
        QFETCH(QStringList, skipped);
        TTestTree tree;
        // AutoCheck makes the long timer call DownloadPackagesConf and QuickAddPackages; without
        // it the DownloadPackagesConf row would have nothing to fail.
        tree.Write("usr/tandril.ini", "[preferences]\nAutoCheck=-1\n");
        TServiceFactsDouble facts;
        Install(facts, tree, "apache", true);
        for (const char* key : {"php", "java", "python", "ruby"})
            Install(facts, tree, key);
        // Lets the last stage of start-up run within the test, so that one run covers the create,
        // lazy, runtime and long-timer steps.
        MainFormIntervals().LazyLong = 10;
        TRecordingUiHost ui;
        TRecorder rec;
        rec.Throwing = step;
        TMainForm form;
        form.FormCreate();
        // EnsureOpenSSLUtils is the last call in the expected order, so once it has been seen the
        // list is complete.
        QTRY_VERIFY(rec.Calls.contains("EnsureOpenSSLUtils"));
        QStringList expected = CreateSteps + LazySteps + RuntimeSteps +
                               QStringList{"DownloadPackagesConf", "QuickAddPackages", "EnsureOpenSSLUtils"};
        for (const QString& s : skipped)
            expected.removeAll(s);
        QCOMPARE(rec.Calls, expected);
        // Swallowed means silent as well: the user gets no message box for these failures.
        QVERIFY(ui.Boxes.isEmpty());
    }

    // Unlike the swallowed steps this failure is shown to the user, in one error box, yet all
    // later create steps still run.
    void FailedShortcutShowsItsBoxAndStartUpGoesOn() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nRunAtStartup=-1\n");
        TRecordingUiHost ui;
        TRecorder rec;
        rec.Throwing = "CreateShortcut";
        TMainForm form;
        form.FormCreate();
        QCOMPARE(rec.Calls, With(CreateSteps, 1, "CreateShortcut"));
        QCOMPARE(ui.Boxes.size(), 1);
        QCOMPARE(ui.Boxes[0].Kind, TBoxKind::Error);
        QCOMPARE(ui.Boxes[0].Text, QString("Could not create shortcut in Startup folder!"));
    }

    // Steps whose exceptions leave FormCreate and end the program.
    void ExceptionIsLoggedShownAndEndsWithOne_data() {
        QTest::addColumn<QString>("step");
        for (const char* step : {"ShowNotificationBar", "CreateCmder", "LayoutMainForm", "UpdateButtonHints",
                                 "btnStartAllClick"})
            QTest::newRow(step) << step;
    }
    // The handler ends the process, so the failing start-up runs in a child and the parent checks
    // the exit code, the printed box text and the log.
    void ExceptionIsLoggedShownAndEndsWithOne() {
        QFETCH(QString, step);
        if (InChild()) {
            TRecorder rec;
            rec.Throwing = step;
            // The real host opens a real message box, which the answerer closes with OK; a
            // recording host would not exercise that path.
            TQtUiHost host;
            SetUiHost(&host);
            TBoxAnswerer answerer;
            TMainForm form;
            try {
                form.FormCreate();
            } catch (const std::exception& e) {
                // Hands the exception to the application's handler, which must not return: the
                // failure below is reached only if it does.
                HandleApplicationException(QString::fromUtf8(e.what()));
            }
            QFAIL("the program did not end");
        }
        TTestTree tree;
        // AutoStart is on for all rows because the btnStartAllClick row needs that step to be
        // reached.
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=-1\n");
        std::unique_ptr<QProcess> child(RunChild(tree.Root()));
        const QString out = QString::fromUtf8(child->readAllStandardOutput());
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 1);
        // The doubled backslashes match the escaped line breaks that Say prints, and the final
        // real line break makes sure that nothing follows the step name.
        QVERIFY2(
            out.contains(
                "BOX Oops! Something went sideways...\\nTandril detected an exception error\\n\\nboom in " +
                step + "\n"),
            qPrintable(out));
        QVERIFY(QString::fromUtf8(tree.Read("bin/tandril/tandril.log"))
                    .contains(": An unhandled exception occurred: boom in " + step + "\n"));
    }

    // The exception is reported at 10 ms, inside a Delay of 100 ms. The installed handler must not
    // be called; the report goes to the log only and the wait carries on.
    void ExceptionDuringAWaitIsLoggedAndSwallowed() {
        TTestTree tree;
        int handled = 0;
        SetApplicationExceptionHandler([&](const QString&) { ++handled; });
        QTimer::singleShot(10, [] { HandleApplicationException("inside the wait"); });
        Delay(100);
        // Removed before the checks, because a failed check returns at once and the handler refers
        // to a local variable.
        SetApplicationExceptionHandler(nullptr);
        QCOMPARE(handled, 0);
        QVERIFY(
            tree.Read("bin/tandril/tandril.log").contains(": Exception during a wait: inside the wait\n"));
    }

    // Goes through start-up, the short timers, showing and closing in one run, so a key read at
    // more than one of these points would show up as a repeated report.
    void BadBooleansAreReportedOncePerKeyAndReadAsTheirDefault() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=yes\nMinimizeWhenRun=\nFirstRun=maybe\n");
        TRecordingUiHost ui;
        TRecorder rec;
        MainFormIntervals().StartupStep = 10;
        TMainForm form;
        form.FormCreate();
        WaitForStartTimer(form);
        QTRY_VERIFY(!form.TimerMinimized.isActive() && !form.TimerStartupStep.isActive());
        form.show();
        form.close();
        // The defaults: no Start All, not minimised, a first run.
        QVERIFY(!rec.Calls.contains("btnStartAllClick"));
        QVERIFY(rec.Calls.contains("WriteEnvCmd"));
        // The order is that of the reports, not of the ini file, where FirstRun comes last. A key
        // present with an empty value counts as invalid, not as missing.
        const QStringList expected = {"[preferences] FirstRun: \"maybe\" is not a valid boolean.",
                                      "[preferences] AutoStart: \"yes\" is not a valid boolean.",
                                      "[preferences] MinimizeWhenRun: \"\" is not a valid boolean."};
        QStringList balloons;
        for (const auto& b : ui.Balloons) {
            QCOMPARE(b.Kind, 2);
            balloons << b.Text;
        }
        QCOMPARE(balloons, expected);
        // The first 21 characters of each log line stand before the message and are cut, so the
        // log can be compared with the same list as the balloons.
        QStringList logged;
        for (const QString& line :
             QString::fromUtf8(tree.Read("bin/tandril/tandril.log")).split('\n', Qt::SkipEmptyParts))
            logged << line.mid(21);
        QCOMPARE(logged, expected);
    }

    // Timer intervals are 32-bit milliseconds. 596 hours give 2145600000, which fits below
    // 2147483647, while 597 would give 2149200000, so larger values are held at 596. Text that is
    // not a plain number gives the default of 8, but a number too long for an integer is held at
    // the limit instead.
    void BackupTimerFollowsTheInterval_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("hours"); // 0: no timer
        QTest::newRow("missing") << QByteArray() << 8;
        QTest::newRow("2") << QByteArray("BackupInterval=2\n") << 2;
        QTest::newRow("not a number") << QByteArray("BackupInterval=often\n") << 8;
        QTest::newRow("blank before") << QByteArray("BackupInterval=\" 3\"\n") << 8;
        QTest::newRow("0 arms nothing") << QByteArray("BackupInterval=0\n") << 0;
        QTest::newRow("596") << QByteArray("BackupInterval=596\n") << 596;
        QTest::newRow("597 held at 596") << QByteArray("BackupInterval=597\n") << 596;
        QTest::newRow("30 digits held at 596")
            << QByteArray("BackupInterval=123456789012345678901234567890\n") << 596;
    }
    void BackupTimerFollowsTheInterval() {
        QFETCH(QByteArray, value);
        QFETCH(int, hours);
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\n" + value);
        // Uses the real length of an hour, so the multiplication is tested right up to the integer
        // limit.
        MainFormIntervals().BackupHour = 3600000;
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form;
        form.FormCreate();
        QCOMPARE(form.TimerAutoBackup.isActive(), hours > 0);
        if (hours > 0) QCOMPARE(form.TimerAutoBackup.interval(), hours * 3600000);
    }

    void BackupTimerRunsItsHandlerRepeatedly() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nBackupInterval=1\n");
        // One hour lasts 20 ms here, and the second call proves that the timer repeats.
        MainFormIntervals().BackupHour = 20;
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form;
        form.FormCreate();
        QTRY_VERIFY(rec.Calls.count("TimerAutoBackupTimer") >= 2);
    }

    // With nothing set, updates are on and the package check is off; the second row reverses both.
    void TimersAfterTheStartTimer_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<bool>("quickAdd");
        QTest::newRow("defaults") << QByteArray() << true << false;
        QTest::newRow("AutoUpdate off, AutoCheck on")
            << QByteArray("AutoUpdate=0\nAutoCheck=-1\n") << false << true;
    }
    void TimersAfterTheStartTimer() {
        QFETCH(QByteArray, ini);
        QFETCH(bool, autoUpdate);
        QFETCH(bool, quickAdd);
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\n" + ini);
        // The three delays are kept well apart: the start-up step at 50 ms, the start timer at
        // 1000 ms and the long timer 200 ms after that. Were the long timer counted from creation,
        // it would be over before the start timer fired.
        MainFormIntervals().LazyStart = 1000;
        MainFormIntervals().LazyLong = 200;
        MainFormIntervals().StartupStep = 50;
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form;
        // This timer is armed by the constructor, before FormCreate is called.
        QVERIFY(form.TimerStartupStep.isActive());
        form.FormCreate();
        // The 5 s timer counts from the start timer, not from the window's creation.
        QTRY_VERIFY(!form.TimerStartupStep.isActive());
        QCOMPARE(form.TimerAutoUpdate.isActive(), autoUpdate);
        QCOMPARE(form.TimerAutoUpdateCurlCacert.isActive(), autoUpdate);
        QVERIFY(!form.TimerLazyLong.isActive());
        WaitForStartTimer(form);
        // The start timer only arms the long timer, so its work must not have been done yet.
        QVERIFY(!rec.Calls.contains("EnsureOpenSSLUtils"));
        QTRY_VERIFY(rec.Calls.contains("EnsureOpenSSLUtils"));
        QCOMPARE(rec.Calls.contains("QuickAddPackages"), quickAdd);
    }

    void UserCommandFileAtStart_data() {
        QTest::addColumn<QByteArray>("file"); // "-": missing
        QTest::addColumn<QString>("firstCommand");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("missing: written from the template")
            << QByteArray("-") << "" << false << QByteArray("# start-up\n");
        QTest::newRow("with a command: the terminal opens")
            << QByteArray("ls\n") << "ls" << true << QByteArray("ls\n");
        QTest::newRow("without a command: left alone")
            << QByteArray("# none\n") << "" << false << QByteArray("# none\n");
    }
    void UserCommandFileAtStart() {
        QFETCH(QByteArray, file);
        QFETCH(QString, firstCommand);
        QFETCH(bool, terminal);
        QFETCH(QByteArray, after);
        TTestTree tree;
        if (file != "-") tree.Write("usr/user.sh", file);
        TRecordingUiHost ui;
        TRecorder rec;
        const QString path = tree.Path("usr/user.sh");
        // From here on these three hooks answer for the row and no longer appear in Calls;
        // BtnShellClick keeps its recorder, which the check below relies on.
        StartupHooks().GetUserCmdPath = [&] { return path; };
        // The template ends its line with a carriage return and line feed, while the written file
        // is expected to hold a line feed alone.
        StartupHooks().CmderUserStartupTemplate = [] { return QString("# start-up\r\n"); };
        // A call with any other path is answered with "?" in place of the row's command, so a
        // wrong argument looks like a command where the row has none.
        StartupHooks().GetUserCmdFirstCommand = [&](const QString& p) {
            return p == path ? firstCommand : "?";
        };
        TMainForm form;
        // Called directly, without FormCreate, so no other start-up step can touch the file or
        // open the terminal.
        form.CheckUserCmd();
        QCOMPARE(rec.Calls.contains("BtnShellClick"), terminal);
        QCOMPARE(tree.Read("usr/user.sh"), after);
    }

    void ProcfileAutoRunEntriesStartInFileOrder() {
        TTestTree tree;
        TRecordingUiHost ui;
        TRecorder rec;
        StartupHooks().ProcfileEntries = [] {
            return QList<TProcfileEntryInfo>{{"web", true}, {"worker", false}, {"queue", true}};
        };
        QList<int> started;
        // The hook gets the position in the whole list, not among the auto-run entries: web is 0,
        // worker at 1 is passed over and queue is 2.
        StartupHooks().ProcfileItemClick = [&](int i) { started << i; };
        TMainForm form;
        form.LoadProcfileAtStart();
        QCOMPARE(rec.Calls, (QStringList{"ParseProcfile"}));
        QCOMPARE(started, (QList<int>{0, 2}));
    }

    // With no tray icon to come back from, closing must not hide the window. The close is turned
    // into minimising and the servers are left alone.
    void CloseWithoutATrayMinimises() {
        TTestTree tree;
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        rec.Calls.clear();
        form.close();
        QVERIFY(form.isVisible());
        QTRY_VERIFY(form.isMinimized());
        QVERIFY(ui.Balloons.isEmpty());
        QVERIFY(!rec.Calls.contains("KillLeftoverServerProcesses"));
    }

    // Running servers are stopped between freeing the terminal and killing leftover processes;
    // those two calls are made even when nothing runs.
    void CloseByTheExitItemRunsTheCloseSequence_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("servers running, window shown")
            << true << true << QStringList{"FreeTerminalConsoleApp", "ServiceStop mysql",
                                           "StopMySQL 4242",         "StopMongoDB",
                                           "StopPostgreSQL",         "KillLeftoverServerProcesses"};
        QTest::newRow("nothing running, window in the tray")
            << false << false << QStringList{"FreeTerminalConsoleApp", "KillLeftoverServerProcesses"};
    }
    void CloseByTheExitItemRunsTheCloseSequence() {
        QFETCH(bool, running);
        QFETCH(bool, shown);
        QFETCH(QStringList, calls);
        TTestTree tree;
        // Closing deletes the files ending in .code and matches case, so UPPER.CODE stays, as does
        // the text file.
        for (const char* name : {"mail.code", "run.code", "keep.txt", "UPPER.CODE"})
            tree.Write(QString("bin/tandril/") + name, "x");
        TServiceFactsDouble facts;
        // PHP makes the monitor timer start, so the later check that it has stopped means
        // something.
        Install(facts, tree, "php");
        for (const char* key : {"mysql", "mongodb", "postgresql"})
            Install(facts, tree, key, true, running);
        TRecordingUiHost ui;
        TRecorder rec;
        StartupHooks().MySQLPid = [] { return qint64(4242); };
        // These replacements add their argument to the entry, so the test also sees that the
        // process id from MySQLPid is handed on and which service is stopped.
        StartupHooks().StopMySQL = [&](qint64 pid) { rec.Calls << QString("StopMySQL %1").arg(pid); };
        StartupHooks().ServiceStop = [&](const QString& key) { rec.Calls << "ServiceStop " + key; };
        // Held by pointer so that the test can destroy the form at a chosen moment and look at the
        // preferences before and after.
        auto form = std::make_unique<TMainForm>();
        form->FormCreate();
        QVERIFY(form->TimerMonitorNginxPHPUpstream.isActive());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (!shown) form->hide();
        QSignalSpy closed(form.get(), &TMainForm::Closed);
        rec.Calls.clear();
        // This flag makes the close a real exit; without it close() only minimises, as the test
        // above shows.
        form->ExitRequested = true;
        QVERIFY(form->close());
        QCOMPARE(rec.Calls, calls);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!form->isVisible());
        // The timer is only armed here: its interval is an hour in these tests, so its handler
        // does not run.
        QVERIFY(form->TimerForceClose.isActive());
        QVERIFY(!form->TimerMonitorNginxPHPUpstream.isActive());
        // QDir's default order ignores case, which is why keep.txt comes before UPPER.CODE.
        QCOMPARE(QDir(tree.Path("bin/tandril")).entryList(QDir::Files),
                 (QStringList{"keep.txt", "UPPER.CODE"}));
        // Closing does not yet record that the first run is over; FirstRun=0 is written when the
        // form is destroyed.
        QVERIFY(!tree.Read("usr/tandril.ini").contains("FirstRun"));
        form.reset();
        QVERIFY(tree.Read("usr/tandril.ini").contains("FirstRun=0"));
    }

    // When freeing the terminal reports true, the program ends inside close() and none of the
    // further close steps run. That takes a child process to observe.
    void LiveTerminalRunnerEndsTheProgramAtOnce() {
        if (InChild()) {
            TRecordingUiHost ui;
            TRecorder rec;
            TServiceFactsDouble facts;
            TServiceFact mysql;
            // A running MySQL would normally be stopped on close, so the lack of any stop call
            // shows that the program really ended first.
            mysql.Running = true;
            facts.Facts["mysql"] = mysql;
            StartupHooks().FreeTerminalConsoleApp = [&] {
                // The replacement calls Note itself, since that is what prints the CALL line the
                // parent looks for.
                rec.Note("FreeTerminalConsoleApp");
                return true;
            };
            TMainForm form;
            form.FormCreate();
            form.show();
            form.ExitRequested = true;
            form.close();
            QFAIL("the program did not end");
        }
        TTestTree tree;
        std::unique_ptr<QProcess> child(RunChild(tree.Root()));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        const QStringList calls =
            QString::fromUtf8(child->readAllStandardOutput()).split('\n').filter("CALL ");
        // Drops the start-up calls and demands that nothing follows the terminal call.
        QCOMPARE(calls.mid(calls.indexOf("CALL FreeTerminalConsoleApp")),
                 QStringList{"CALL FreeTerminalConsoleApp"});
        // The preference is saved on this path too, although the process ends before the form on
        // the stack can be destroyed.
        QVERIFY(tree.Read("usr/tandril.ini").contains("FirstRun=0"));
    }

    // Expects the stop button's caption to be set before MySQL is stopped, and EndingSession to be
    // still false at that moment.
    void SessionEndStopsMySQLCleanly_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("MySQL running")
            << true << QStringList{"SetStopButtonCaption mysql", "StopMySQL 77 while ending: no"};
        QTest::newRow("MySQL not running") << false << QStringList();
    }
    void SessionEndStopsMySQLCleanly() {
        QFETCH(bool, running);
        QFETCH(QStringList, calls);
        TTestTree tree;
        TServiceFactsDouble facts;
        Install(facts, tree, "mysql", true, running);
        TRecordingUiHost ui;
        TRecorder rec;
        StartupHooks().MySQLPid = [] { return qint64(77); };
        StartupHooks().SetStopButtonCaption = [&](const QString& key) {
            rec.Calls << "SetStopButtonCaption " + key;
        };
        StartupHooks().StopMySQL = [&](qint64 pid) {
            rec.Calls << QString("StopMySQL %1 while ending: %2").arg(pid).arg(EndingSession ? "yes" : "no");
        };
        TMainForm form;
        // The session handlers are called directly, in the order query then end. EndingSession is
        // true once the query returns, stays so if the session really ends, and is cleared by
        // EndSession(false), a cancelled end.
        form.QueryEndSession();
        QCOMPARE(rec.Calls, calls);
        QVERIFY(EndingSession);
        form.EndSession(true);
        QVERIFY(EndingSession);
        form.EndSession(false);
        QVERIFY(!EndingSession);
    }

    // Four window states on one and two monitors. Only a window maximised on two monitors is
    // expected to save the monitor's rectangle; the other seven rows keep the normal bounds.
    void SaveWindowState_data() {
        QTest::addColumn<int>("monitors");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("saved"); // "normal": the normal bounds, "monitor": the monitor's
        const struct {
            const char* Name;
            Qt::WindowState State;
        } states[] = {{"normal", Qt::WindowNoState},
                      {"minimised", Qt::WindowMinimized},
                      {"maximised", Qt::WindowMaximized},
                      {"full screen", Qt::WindowFullScreen}};
        for (int monitors : {1, 2})
            for (const auto& s : states)
                QTest::newRow(qPrintable(QString("%1, %2 monitor(s)").arg(s.Name).arg(monitors)))
                    << monitors << int(s.State)
                    << QString(monitors == 2 && s.State == Qt::WindowMaximized ? "monitor" : "normal");
    }
    void SaveWindowState() {
        QFETCH(int, monitors);
        QFETCH(int, state);
        QFETCH(QString, saved);
        // An unset variable reads as 0, which matches no row, so an ordinary run always starts a
        // child. In the child the number matches and the checks below run.
        if (qEnvironmentVariableIntValue("TST_MONITORS") != monitors) {
            // The monitors are fixed per process: run this row where there are that many.
            QTemporaryDir dir;
            QFile config(dir.filePath("screens.json"));
            QVERIFY(config.open(QIODevice::WriteOnly));
            QStringList screens;
            // The screens stand side by side, each 1280 by 800: M0 starts at x = 0 and M1 at x =
            // 1280.
            for (int i = 0; i < monitors; ++i)
                screens << QString("{\"name\":\"M%1\",\"x\":%2,\"y\":0,\"width\":1280,\"height\":800,"
                                   "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}")
                               .arg(i)
                               .arg(i * 1280);
            config.write(("{\"screens\":[" + screens.join(',') + "]}").toUtf8());
            // Closed before the child starts, so that the whole configuration is on disk when the
            // child reads it.
            config.close();
            TTestTree tree;
            QProcessEnvironment env;
            env.insert("TST_MONITORS", QString::number(monitors));
            env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
            std::unique_ptr<QProcess> child(RunChild(tree.Root(), env));
            // The child's exit code carries the verdict, and its output becomes the failure
            // message.
            QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
                     child->readAllStandardOutput().constData());
            return;
        }
        QCOMPARE(QGuiApplication::screens().size(), monitors);
        TRecordingUiHost ui;
        TRecorder rec;
        TMainForm form;
        // Uses the last screen, so with two monitors the window sits away from the origin: x =
        // 1280 + 100 = 1380, y = 50. At 1024 by 620 it fits on the screen with room to spare.
        const QScreen* last = QGuiApplication::screens().last();
        const QRect normal(last->geometry().topLeft() + QPoint(100, 50), QSize(1024, 620));
        form.setGeometry(normal);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_COMPARE(form.geometry(), normal);
        form.SaveWindowState();
        QCOMPARE(form.SavedBounds, normal);

        form.setWindowState(Qt::WindowState(state));
        // Nothing calls SaveWindowState here: the form itself has to notice the change of state.
        QTRY_COMPARE(form.SavedWindowState, Qt::WindowState(state));
        // Leaves time for late move and resize events, which could otherwise overwrite the saved
        // bounds after the check.
        QTest::qWait(50);
        QCOMPARE(form.SavedBounds, saved == "monitor" ? last->geometry() : normal);

        // Shown again from the tray: a minimised window comes back normal, the rest as saved.
        form.ShowMainWindow();
        const Qt::WindowState back =
            state == Qt::WindowMinimized ? Qt::WindowNoState : Qt::WindowState(state);
        QTRY_COMPARE(form.windowState(), Qt::WindowStates(back));
        QCOMPARE(form.screen(), last);
        // The geometry is compared only for a window that comes back normal; maximised and
        // full-screen windows have a size of their own.
        if (back == Qt::WindowNoState) QTRY_COMPARE(form.geometry(), normal);
        // Showing the window again must not change what was saved.
        QCOMPARE(form.SavedBounds, saved == "monitor" ? last->geometry() : normal);
    }
};

// Supplies main with a QApplication and reads the "function:row" argument that RunChild passes.
// The moc include is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestMainForm)
#include "tst_main_form.moc"
