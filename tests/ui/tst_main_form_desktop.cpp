// The main window on a real X display (Xvfb) with a real tray (trayer):
// hiding to the tray, the first-run balloon, the global hot key.
#include "platform/single_instance.h"
#include "tests/support/test_tree.h"
#include "tests/support/virtual_display.h"
#include "ui/main_form.h"
#include "ui/qt_ui_host.h"
#include "ui/startup_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QtTest>

#include <csignal>

namespace {

// Points at the display that main() keeps on its stack; null or not Ready makes initTestCase skip
// the whole class.
TVirtualDisplay* VirtualDisplay = nullptr;

// The texts of the tray balloon that Qt shows on a tray without a notification service.
QStringList VisibleBalloonTexts() {
    QStringList texts;
    // The balloon's class is private to Qt, so it is recognised by its meta-object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && QByteArray(w->metaObject()->className()) == "QBalloonTip")
            for (QLabel* label : w->findChildren<QLabel*>())
                if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// True only when xdotool could be started and exited with 0; the call blocks until it has ended.
bool Xdotool(const QStringList& args) {
    return QProcess::execute("xdotool", args) == 0;
}

const char* HotKeyRefused = "Tandril: Unable to assign CTRL+ALT+T as hotkey to open Terminal.";

} // namespace

class TestMainFormDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!VirtualDisplay || !VirtualDisplay->Ready)
            QSKIP("needs Xvfb and trayer (Debian packages xvfb, trayer)");
        // Another platform plugin would offer neither the X tray nor the X key grab under test.
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void init() {
        TMainFormIntervals ms;
        // One hour in milliseconds, so these timers stay pending for a whole test unless the test
        // shortens one.
        ms.LazyLong = ms.StartupStep = ms.AutoUpdate = ms.MonitorNginxPHPUpstream = 3600000;
        MainFormIntervals() = ms;
        // Drops the previous test's hooks, whose lambdas may refer to locals that are gone.
        StartupHooks() = TStartupHooks();
    }

    // The later run first: a balloon of an earlier row would still be up.
    void CloseHidesToTheTray_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("balloon");
        QTest::newRow("later run: silently") << QByteArray("FirstRun=0\n") << QStringList();
        QTest::newRow("first run: with the balloon")
            << QByteArray() << QStringList{"Tandril is minimized here.\nTandril"};
    }
    void CloseHidesToTheTray() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, balloon);
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\n" + ini);
        TQtUiHost host;
        SetUiHost(&host);
        TMainForm form;
        host.SetTrayIcon(form.TrayIcon);
        form.FormCreate();
        form.ShowAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.close();
        QTRY_VERIFY(!form.isVisible());
        if (balloon.isEmpty()) {
            // A missing balloon cannot be polled for, so it gets half a second to turn up.
            QTest::qWait(500);
            QVERIFY(VisibleBalloonTexts().isEmpty());
        } else {
            QTRY_COMPARE(VisibleBalloonTexts(), balloon);
        }
        // Reachable again through the tray.
        form.ShowMainWindow();
        QTRY_VERIFY(form.isVisible());
        SetUiHost(nullptr);
    }

    void MinimizeWhenRunStartsInTheTray() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nMinimizeWhenRun=-1\nFirstRun=0\n");
        // Undoes the hour set by init(), so the startup steps can finish within the wait below.
        MainFormIntervals().StartupStep = 20;
        TMainForm form;
        form.FormCreate();
        form.ShowAtStart();
        QTRY_VERIFY(!form.TimerStartupStep.isActive() && !form.TimerMinimized.isActive());
        QTest::qWait(100);
        QVERIFY(!form.isVisible());
    }

    void HotKeyOpensTheTerminal() {
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) QSKIP("needs xdotool");
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nUseHotKey=-1\nFirstRun=0\n");
        int opened = 0;
        StartupHooks().BtnShellClick = [&] { ++opened; };
        TMainForm form;
        form.FormCreate();
        QTRY_VERIFY(!form.TimerLazyStart.isActive() && form.TimerLazyLong.isActive());
        QVERIFY(!tree.Read("bin/tandril/tandril.log").contains(HotKeyRefused));

        QVERIFY(Xdotool({"key", "ctrl+alt+t"}));
        QTRY_COMPARE(opened, 1);
        // X counts the lock keys as modifiers, so a grab of plain Ctrl+Alt+T misses the key while
        // a lock is on. Each round switches one lock on, presses the hot key and switches the lock
        // off: 1 + 2 = 3 openings.
        for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
            QVERIFY(Xdotool({"key", lock}));
            QVERIFY(Xdotool({"key", "ctrl+alt+t"}));
            QVERIFY(Xdotool({"key", lock}));
        }
        QTRY_COMPARE(opened, 3);
        // Without Alt nothing may open, so the count is read again after a pause.
        QVERIFY(Xdotool({"key", "ctrl+t"}));
        QTest::qWait(300);
        QCOMPARE(opened, 3);

        // While this window holds the key, another copy is refused it: it logs and runs on.
        TTestTree other;
        // A tree of its own gives the copy a separate log, so the refusal found there cannot be
        // this window's.
        other.Write("usr/tandril.ini", "[preferences]\nUseHotKey=-1\n");
        QProcess copy;
        copy.start(other.InstallProgram(), {});
        QVERIFY(copy.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(other.Read("bin/tandril/tandril.log").contains(HotKeyRefused), 10000);
        QTest::qWait(300);
        QCOMPARE(copy.state(), QProcess::Running);
        ::kill(pid_t(copy.processId()), SIGTERM);
        QVERIFY(copy.waitForFinished(10000));
        // A process killed by the signal itself would not report 0, so the copy ended through its
        // own shutdown.
        QCOMPARE(copy.exitCode(), 0);
        // The copy's exit must not release the grab of this window: 3 + 1 = 4.
        QVERIFY(Xdotool({"key", "ctrl+alt+t"}));
        QTRY_COMPARE(opened, 4);
    }
};

int main(int argc, char** argv) {
    // The display has to exist before QApplication, which connects to the X server in its
    // constructor. Being declared first, it is also destroyed last.
    TVirtualDisplay display;
    VirtualDisplay = &display;
    QApplication app(argc, argv);
    TestMainFormDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_form_desktop.moc"
