#include "services/service_table.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/startup_hooks.h"
#include "ui/tray_menu.h"

#include <QProcess>
#include <QtTest>

#include <memory>

// The tray menu as a StatusNotifierItem host reads it over D-Bus: with
// GetLayout alone, never an AboutToShow. The test runs itself again under
// Xvfb and dbus-run-session, where a stand-in watcher (tests/ui/fixtures) plays the
// desktop's host.

namespace {

const QString SystemPython = QStringLiteral("/usr/bin/python3");

QString Watcher() {
    return QStringLiteral(TANDRIL_SOURCE_DIR "/tests/ui/fixtures/status_notifier_watcher.py");
}

bool InChild() {
    return qEnvironmentVariable("TST_DBUS_CHILD") == QLatin1String("1");
}

// The whole layout of the exported menu, as dbus-send prints it; the event
// loop runs meanwhile, since this process answers the call.
QString GetLayout(const QString& service) {
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(QStringLiteral("dbus-send"),
               {"--session", "--print-reply", "--dest=" + service, "/MenuBar",
                "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
    QDeadlineTimer deadline(20000);
    while (send.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return QString::fromUtf8(send.readAll());
}

} // namespace

class TestTrayDbus : public QObject {
    Q_OBJECT

    void RunInSession() {
        QProcess watcher;
        watcher.start(SystemPython, {Watcher()});
        QVERIFY(watcher.waitForStarted());
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromUtf8(watcher.readAllStandardOutput())).contains("ready"), 10000);

        TTestTree tree;
        TRecordingUiHost host;
        for (const char* dir : {"bin/php/php-8.2", "bin/tandril", "www/shop"})
            QVERIFY(QDir().mkpath(tree.Path(dir)));
        InstallTrayMenuHooks();
        CreateServices();
        BuildServiceList();
        auto form = std::make_unique<TMainForm>();
        form->UpdateTrayMenu();

        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromUtf8(watcher.readAllStandardOutput())).contains("item "), 10000);
        const QString service = said.mid(said.indexOf("item ") + 5).section('\n', 0, 0).trimmed();
        QString layout = GetLayout(service);
        QVERIFY2(layout.contains("\"shop\""), qPrintable(layout));
        QVERIFY2(!layout.contains("\"blog\""), qPrintable(layout));

        // A creation script's folder and marker: picked up without any opening.
        QVERIFY(QDir().mkpath(tree.Path("www/blog")));
        tree.Write("bin/tandril/blog.done", "");
        QTRY_VERIFY(!QFile::exists(tree.Path("bin/tandril/blog.done")));
        layout = GetLayout(service);
        QVERIFY2(layout.contains("\"blog\""), qPrintable(layout));

        form.reset();
        DestroyServices();
        StartupHooks() = TStartupHooks();
        watcher.kill();
        watcher.waitForFinished();
    }

private slots:
    void GetLayoutListsProjects() {
        if (InChild()) return RunInSession();
        for (const char* program : {"dbus-run-session", "dbus-send", "Xvfb"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is needed (packages dbus, xvfb)").arg(program)));
        if (QProcess::execute(SystemPython, {"-c", "import dbus, dbus.service, gi"}) != 0)
            QSKIP("python3-dbus and python3-gi are needed for the stand-in watcher");
        // A display of its own; Xvfb names it once it is ready.
        QProcess xvfb;
        xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QVERIFY(xvfb.waitForStarted());
        QString display;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(display += QString::fromUtf8(xvfb.readAllStandardOutput())).trimmed().isEmpty(), 20000);
        struct TStop {
            QProcess& Process;
            ~TStop() {
                Process.terminate();
                Process.waitForFinished(5000);
            }
        } stopXvfb{xvfb};
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TST_DBUS_CHILD", "1");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // Qt exports a tray menu only from a desktop platform, not offscreen.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", ":" + display.trimmed());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("dbus-run-session",
                    {"--", QCoreApplication::applicationFilePath(), "GetLayoutListsProjects"});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestTrayDbus::GetLayoutListsProjects()"), qPrintable(output));
    }
};

QTEST_MAIN(TestTrayDbus)
#include "tst_tray_dbus.moc"
