// Commands given to the program: on the real window with recorded reloads
// and project creation, and as real processes on a tree another copy runs.
#include "core/settings.h"
#include "core/ui_host.h"
#include "core/web_address.h"
#include "tests/support/test_tree.h"
#include "ui/command_line.h"
#include "ui/main_form.h"
#include "ui/startup_hooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Reloads and creations with the time they happened.
struct TCommandRecorder {
    // Calls and At grow together in Record, so the same index in both belongs to one call.
    QStringList Calls;
    QList<qint64> At;
    QElapsedTimer Clock;

    TCommandRecorder(bool nginxUsable, bool apacheUsable) {
        Clock.start();
        TCommandLineHooks& h = CommandLineHooks();
        // Clears whatever an earlier test set before the recording hooks go in. They hold a
        // pointer to this recorder, so it must stay where it was made, and its destructor takes
        // them out again.
        h = TCommandLineHooks();
        h.NginxUsable = [nginxUsable] { return nginxUsable; };
        h.ApacheUsable = [apacheUsable] { return apacheUsable; };
        h.ReloadNginx = [this](bool balloon) {
            // The flag is formatted as a number, so true is recorded as "ReloadNginx(1)".
            return Record(QStringLiteral("ReloadNginx(%1)").arg(balloon));
        };
        h.ReloadApache = [this](bool balloon) {
            return Record(QStringLiteral("ReloadApache(%1)").arg(balloon));
        };
        h.CreateBlankProject = [this](const QString& name) {
            return Record(QStringLiteral("CreateBlankProject(%1)").arg(name));
        };
    }
    ~TCommandRecorder() { CommandLineHooks() = TCommandLineHooks(); }
    bool Record(const QString& call) {
        Calls.append(call);
        At.append(Clock.elapsed());
        // Each recorded call counts as a success. A test that needs a failure replaces the hook
        // after making the recorder.
        return true;
    }
};

QString BoxKindName(TBoxKind kind) {
    return kind == TBoxKind::Error ? "error" : kind == TBoxKind::Warning ? "warning" : "info";
}

const QString Usage = "Usage: tandril reload \r\n\r\nYou can reload a specific service:\r\ntandril reload "
                      "nginx\r\ntandril reload apache";

// A process environment without any display, as from a console or cron.
QProcessEnvironment Headless() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    return env;
}

struct TRun {
    // Stays -1 when the program did not start, ran out of time or crashed, so it cannot be
    // mistaken for one of the exit codes 0, 1 and 2.
    int Code = -1;
    QString Out;
    QString Err;
};

TRun Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(Headless());
    // A program that tries to read input gets end of file at once and cannot hang on it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(15000)) {
        // Kill and wait, so that no child is left behind when its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The window's own wiring of the command, every other start-up routine idle.
        InstallStartupHooks();
        // The handler is copied out first because the next line clears all the hooks.
        const auto handle = StartupHooks().HandleCommandLine;
        StartupHooks() = TStartupHooks();
        StartupHooks().HandleCommandLine = handle;
    }

    void CommandsOnTheWindow_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("nginxUsable");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("calls");
        // 0 means done, 1 refused or failed, and 2 a command that was not understood.
        QTest::addColumn<int>("code");
        const QString notCommand = "Tandril: '%1' is not a Tandril command.\r\nSee 'tandril help'.";
        const QString notValid = "The name is not valid!\r\n%1";
        for (const char* word : {"help", "-h", "--help"})
            QTest::newRow(word) << QStringList{word} << false << QStringList{"info:" + Usage} << QStringList()
                                << 0;
        // Command words are matched in their exact case, so only the lower-case word is help.
        QTest::newRow("HELP") << QStringList{"HELP"} << false
                              << QStringList{"warning:" + notCommand.arg("HELP")} << QStringList() << 2;
        QTest::newRow("unknown word")
            << QStringList{"start", "nginx"} << false << QStringList{"warning:" + notCommand.arg("start")}
            << QStringList() << 2;
        // Without a service name only the usable ones are reloaded. Apache is never usable in this
        // test, so a single call is expected.
        QTest::newRow("reload, only Nginx usable")
            << QStringList{"reload"} << true << QStringList() << QStringList{"ReloadNginx(1)"} << 0;
        // A service named outright is reloaded even when it does not count as usable.
        QTest::newRow("reload nginx while unusable")
            << QStringList{"reload", "nginx"} << false << QStringList() << QStringList{"ReloadNginx(1)"} << 0;
        QTest::newRow("reload apache") << QStringList{"reload", "apache"} << true << QStringList()
                                       << QStringList{"ReloadApache(1)"} << 0;
        // The service name must match in case as well. Unlike an unknown command, a wrong one ends
        // with code 2 and shows no box.
        QTest::newRow("reload Nginx")
            << QStringList{"reload", "Nginx"} << true << QStringList() << QStringList() << 2;
        QTest::newRow("reload x") << QStringList{"reload", "x"} << true << QStringList() << QStringList()
                                  << 2;
        QTest::newRow("create blank ok") << QStringList{"create", "blank", "ok"} << false << QStringList()
                                         << QStringList{"CreateBlankProject(ok)"} << 0;
        // The kind of project, in contrast, is accepted in any case.
        QTest::newRow("create BLANK shop") << QStringList{"create", "BLANK", "shop"} << false << QStringList()
                                           << QStringList{"CreateBlankProject(shop)"} << 0;
        QTest::newRow("create alone")
            << QStringList{"create"} << false << QStringList() << QStringList() << 2;
        QTest::newRow("create blank")
            << QStringList{"create", "blank"} << false << QStringList() << QStringList() << 2;
        QTest::newRow("create other shop")
            << QStringList{"create", "laravel", "shop"} << false << QStringList() << QStringList() << 2;
        // Names that would leave the document root, look like an option, carry shell characters or
        // be hidden are refused before the creation hook is called.
        for (const char* name : {"../x", "-rf", "a;rm -rf ~", ".hidden"})
            QTest::newRow(qPrintable(QStringLiteral("create blank ") + name))
                << QStringList{"create", "blank", name} << false << QStringList{"error:" + notValid.arg(name)}
                << QStringList() << 1;
        // The underscore has a message of its own.
        QTest::newRow("create blank my_app")
            << QStringList{"create", "blank", "my_app"} << false
            << QStringList{"error:The name is not valid. It must not contain \"_\"!\r\nmy_app"}
            << QStringList() << 1;
    }
    void CommandsOnTheWindow() {
        QFETCH(QStringList, params);
        QFETCH(bool, nginxUsable);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, calls);
        QFETCH(int, code);
        TTestTree tree;
        // Where "../x" would end up if it were joined to the document root without a check. It is
        // worked out after the tree is made, as the document root depends on the tree.
        const QString outside = QFileInfo(GetDocumentRoot()).dir().filePath("x");
        TRecordingUiHost ui;
        // The UI host and the recorder are made before the window and destroyed after it, so they
        // are in place for everything the window does.
        TCommandRecorder rec(nginxUsable, false);
        TMainForm form(params);
        // The parameters went in with the constructor; the command has been carried out by the
        // time both calls are done.
        form.FormCreate();
        form.FormShow();
        QStringList shown;
        for (const auto& box : ui.Boxes)
            shown.append(BoxKindName(box.Kind) + ":" + box.Text);
        QCOMPARE(shown, boxes);
        QCOMPARE(rec.Calls, calls);
        QCOMPARE(CommandLineExitCode(), code);
        // A refused name makes nothing beside the document root.
        QVERIFY(!QFileInfo::exists(outside));
    }

    void ReloadGoesNginxFirstWithPauses() {
        TTestTree tree;
        TRecordingUiHost ui;
        TCommandRecorder rec(true, true);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(HandleCommandLine({"reload"}), 0);
        const qint64 total = clock.elapsed();
        QCOMPARE(rec.Calls, (QStringList{"ReloadNginx(1)", "ReloadApache(1)"}));
        // The calls are recorded at their start, so this is the time from one reload to the next,
        // pause included.
        QVERIFY2(rec.At.at(1) - rec.At.at(0) >= 1000,
                 qPrintable(QString::number(rec.At.at(1) - rec.At.at(0))));
        // Takes the gap between the reloads off the total, which leaves the time before the first
        // and after the second. With calls at 5 and 1010 ms and a total of 2010, that is 2010 -
        // 1010 + 5 = 1005, so a second pause is there.
        QVERIFY2(total - rec.At.at(1) + rec.At.at(0) >= 1000, qPrintable(QString::number(total)));
    }

    void PauseHandlesNoEvents() {
        TTestTree tree;
        TRecordingUiHost ui;
        TCommandRecorder rec(false, false);
        bool fired = false;
        // A zero timer fires on the first pass of an event loop, so it would go off if the pause
        // handled events.
        QTimer::singleShot(0, [&fired] { fired = true; });
        HandleCommandLine({"reload", "nginx"});
        QVERIFY(!fired);
        // Shows that the timer was really waiting; without this the check above could pass for the
        // wrong reason.
        QCoreApplication::processEvents();
        QVERIFY(fired);
    }

    void ExistingProjectIsRefused() {
        TTestTree tree;
        // The document root is asked for after the tree is made, so the project folder lies inside
        // the tree.
        QVERIFY(QDir().mkpath(QDir(GetDocumentRoot()).filePath("shop")));
        TRecordingUiHost ui;
        TCommandRecorder rec(false, false);
        QCOMPARE(HandleCommandLine({"create", "blank", "shop"}), 1);
        QVERIFY(rec.Calls.isEmpty());
        QCOMPARE(ui.Boxes.size(), 1);
        QCOMPARE(ui.Boxes.at(0).Kind, TBoxKind::Warning);
        QVERIFY2(
            ui.Boxes.at(0).Text.startsWith("Project exists!\r\n" + QDir(GetDocumentRoot()).filePath("shop")),
            qPrintable(ui.Boxes.at(0).Text));
    }

    void FailedReloadOrCreationExitsOne_data() {
        QTest::addColumn<QStringList>("params");
        QTest::newRow("reload nginx") << QStringList{"reload", "nginx"};
        // ReloadApache still succeeds here, so one failed service is enough to make the whole
        // command fail.
        QTest::newRow("reload") << QStringList{"reload"};
        QTest::newRow("create blank shop") << QStringList{"create", "blank", "shop"};
    }
    void FailedReloadOrCreationExitsOne() {
        QFETCH(QStringList, params);
        TTestTree tree;
        TRecordingUiHost ui;
        TCommandRecorder rec(true, true);
        // These replace the recorder's hooks and so must come after it; its destructor clears them
        // too.
        CommandLineHooks().ReloadNginx = [](bool) { return false; };
        CommandLineHooks().CreateBlankProject = [](const QString&) { return false; };
        QCOMPARE(HandleCommandLine(params), 1);
    }

    void CommandsAsProcessesBesideARunningCopy() {
        TTestTree tree;
        tree.CopyResources();
        const QString program = tree.InstallProgram();
        const QString docParent = QFileInfo(GetDocumentRoot()).dir().path();
        QProcess running;
        // Taken after the tree has set HOME and the XDG folders, so the copy works in the test
        // tree and not in the user's own files.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        running.setProcessEnvironment(env);
        running.start(program, {});
        // A failed check returns from the test early, so stopping the copy is left to a guard. It
        // is declared after the process and therefore runs before that is destroyed. It asks the
        // copy to end first and kills it after five seconds.
        const auto stop = qScopeGuard([&running] {
            running.terminate();
            if (!running.waitForFinished(5000)) {
                running.kill();
                running.waitForFinished();
            }
        });
        QVERIFY(running.waitForStarted());
        // Gives the copy time to come up; one that ended during its start would be caught by the
        // next check.
        QTest::qWait(1500);
        QCOMPARE(running.state(), QProcess::Running);

        QElapsedTimer clock;
        clock.start();
        const TRun help = Run(program, {"help"});
        // The command has to answer and end by itself, without waiting for the running copy.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(help.Code, 0);
        // On the console the text has plain line feeds, whereas the boxes use carriage return and
        // line feed.
        QCOMPARE(help.Out, "Usage: tandril reload \n\nYou can reload a specific service:\ntandril reload "
                           "nginx\ntandril reload apache\n");

        const TRun upper = Run(program, {"HELP"});
        QCOMPARE(upper.Code, 2);
        // The complaint goes to standard error, so output piped elsewhere stays empty.
        QVERIFY(upper.Out.isEmpty());
        // Qt may put its own notices before it.
        QVERIFY2(upper.Err.endsWith("Tandril: 'HELP' is not a Tandril command.\nSee 'tandril help'.\n"),
                 qPrintable(upper.Err));

        const TRun refused = Run(program, {"create", "blank", "../x"});
        QCOMPARE(refused.Code, 1);
        QVERIFY(refused.Err.contains("The name is not valid!"));
        // The refusal has to hold in the real program too, where no recorder stands in for the
        // creation.
        QVERIFY(!QFileInfo::exists(QDir(docParent).filePath("x")));

        // The commands neither ended the running copy nor ended its first run.
        QCOMPARE(running.state(), QProcess::Running);
        QVERIFY(IsFirstRun());
    }
};

QTEST_MAIN(TCommandLineTest)
#include "tst_command_line.moc"
