// The reloads as the window wires them: the tray items and row labels, the
// pool monitor on the window's own timer, and "tandril reload" run as a
// second process on servers this tree already runs.
#include "ui/reload_items.h"

#include "core/settings.h"
#include "platform/child_process.h"
#include "platform/proc_scan.h"
#include "projects/virtual_hosts.h"
#include "services/reload.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "tests/support/real_servers.h"
#include "tests/support/server_processes.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

QStringList BalloonTexts(const TRecordingUiHost& host) {
    QStringList texts;
    for (const auto& b : host.Balloons)
        texts << b.Text;
    return texts;
}

} // namespace

class TestReloadItems : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;

    static int FreePortOf(TService& service) {
        const int port = FreePort();
        service.SetPort(quint16(port));
        return port;
    }

    QString PhpCgi() const { return PHP->GetDir() + "/php-cgi"; }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        MainFormIntervals() = TMainFormIntervals();
        // Start-up's own steps stay out of the way.
        MainFormIntervals().StartupStep = 3600000;
    }

    void cleanup() {
        for (TService* s : AllServiceGlobals()) {
            if (!s) continue;
            delete s->Thread;
            s->Thread = nullptr;
        }
        for (const TProcInfo& process : ScanProcesses())
            if (Tree && process.Argv0.startsWith(Tree->Root()) && process.Group == process.Pid)
                KillProcessGroup(process.Pid, SIGKILL);
        DestroyServices();
        StartupHooks() = TStartupHooks();
        WebServerPreparation = TWebServerPreparation();
        ReloadHooks = TReloadHooks();
        MainFormIntervals() = TMainFormIntervals();
        Host.reset();
        Tree.reset();
    }

    void ItemsReloadOnce_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("row"); // the row's Reload label, else the tray item
        QTest::addColumn<QString>("balloon");
        const QString apache = "Hmm, Apache is not running!\r\nNo need to reload";
        const QString nginx = "Oops, Nginx is not running!\r\nNo need to reload";
        QTest::newRow("MnuReloadApache") << "apache" << false << apache;
        QTest::newRow("MnuReloadNginx") << "nginx" << false << nginx;
        QTest::newRow("Apache's Reload label") << "apache" << true << apache;
        QTest::newRow("Nginx's Reload label") << "nginx" << true << nginx;
    }
    // The reload with its balloons, once per click however often start-up
    // has wired the items.
    void ItemsReloadOnce() {
        QFETCH(QString, server);
        QFETCH(bool, row);
        QFETCH(QString, balloon);
        InstallStartupHooks();
        InstallStartupHooks();
        CreateServices();
        TService& service = *ServiceByKey(server);
        if (row) {
            QWidget parent;
            const TImageList images({});
            CreateRowControls(service, &parent, images, images);
            ServiceRow(service)->RowClickReload();
        } else {
            QAction* item = TrayMenuItem(server == "apache" ? "MnuReloadApache" : "MnuReloadNginx");
            // Enabled as while the server runs; a disabled item takes no click.
            item->setEnabled(true);
            item->trigger();
        }
        QCOMPARE(BalloonTexts(*Host), QStringList{balloon});
    }

    void PoolMonitor_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("killed");   // groups killed
        QTest::addColumn<bool>("outside"); // another installation's pool of ten beside it
        QTest::addColumn<bool>("restarted");
        QTest::newRow("one line intact") << 1 << 0 << false << false;
        QTest::newRow("its group killed") << 1 << 1 << false << true;
        QTest::newRow("two lines, one group killed") << 2 << 1 << false << false;
        QTest::newRow("its group killed, another pool beside it") << 1 << 1 << true << true;
    }
    // With PHP_FCGI_CHILDREN at 10, each tick counts the tree's php-cgi of
    // every line together; fewer than 10 restart the whole pool. Nginx's
    // state is only its flag here: the monitor looks at nothing else of it.
    void PoolMonitor() {
        QFETCH(int, lines);
        QFETCH(int, killed);
        QFETCH(bool, outside);
        QFETCH(bool, restarted);
        if (RunningAsRoot()) QSKIP("php-cgi runs as the user; this needs an unprivileged user");
        const TLaidServers laid = LayRealServers(*Tree, {"php"});
        REQUIRE_LAID_SERVERS(laid);
        QVERIFY(QFile::copy(laid.Dir("php") + "/php.ini-development", laid.Dir("php") + "/php.ini"));
        CreateServices();
        QList<int> ports;
        for (int i = 0; i < lines; ++i)
            ports << FreePort();
        WriteUpstreams(*Tree, ports);
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "10");
        std::unique_ptr<TTestChild> other;
        if (outside) {
            qputenv("PHP_FCGI_CHILDREN", "9");
            other = std::make_unique<TTestChild>(
                "/usr/bin/php-cgi8.2", QStringList{"-b", "127.0.0.1:" + QString::number(FreePort())});
            qunsetenv("PHP_FCGI_CHILDREN");
            QVERIFY(other->Started());
            QTRY_COMPARE(ChildrenOf(other->Pid).size(), 9);
        }
        StartNginxPHPUpstream();
        QList<qint64> pool;
        QTRY_COMPARE((pool = ProcessesOf(PhpCgi())).size(), 10 * lines);
        Nginx->Running = true;

        MainFormIntervals().MonitorNginxPHPUpstream = 300;
        TMainForm form;
        InstallStartupHooks();
        const QList<qint64> parents = ParentsAmong(pool);
        QCOMPARE(parents.size(), lines);
        // Each php-cgi of the pool leads a group of its own with its children.
        QList<qint64> left;
        for (const qint64 pid : pool)
            if (!parents.mid(0, killed).contains(qint64(::getpgid(pid_t(pid))))) left << pid;
        for (int i = 0; i < killed; ++i)
            QVERIFY(KillProcessGroup(parents[i], SIGKILL));
        QTRY_COMPARE(ProcessesOf(PhpCgi()), left);
        form.TimerMonitorNginxPHPUpstream.start();
        // Three ticks, and the pool's start within them.
        QTest::qWait(1500);
        const QList<qint64> after = ProcessesOf(PhpCgi());
        if (restarted) {
            QCOMPARE(after.size(), 10 * lines);
            for (const qint64 pid : pool)
                QVERIFY(!after.contains(pid));
        } else {
            QCOMPARE(after, left);
        }
        QVERIFY(form.TimerMonitorNginxPHPUpstream.isActive());
        if (other) QCOMPARE(ChildrenOf(other->Pid).size(), 9);
    }

    // Nginx down: the first tick switches the timer off, nothing turns it
    // on again, and a broken pool stays as it is.
    void MonitorSwitchesItselfOffWhileNginxIsDown() {
        CreateServices();
        MainFormIntervals().MonitorNginxPHPUpstream = 100;
        TMainForm form;
        InstallStartupHooks();
        QVERIFY(!Nginx->Running);
        int ticks = 0;
        connect(&form.TimerMonitorNginxPHPUpstream, &QTimer::timeout, this, [&ticks] { ++ticks; });
        form.TimerMonitorNginxPHPUpstream.start();
        QTRY_COMPARE(ticks, 1);
        QVERIFY(!form.TimerMonitorNginxPHPUpstream.isActive());
        QTest::qWait(500);
        QCOMPARE(ticks, 1);
        QVERIFY(!form.TimerMonitorNginxPHPUpstream.isActive());
        QVERIFY(Host->Boxes.isEmpty());
    }

    // "tandril reload" in a second process reaches the servers the tree
    // runs: the same nginx master with new workers, Apache's graceful
    // restart, a new pool that outlives the command, and nothing started
    // twice. The servers are started here by the start routines, standing
    // in for the first copy's Start All.
    void ReloadCommandReachesTheRunningServers() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        const TLaidServers laid = LayRealServers(*Tree, {"apache", "nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        for (const char* key : {"apache", "nginx"})
            WriteSetting(key, "Use", "-1");
        InstallProjectHooks();
        CreateServices();
        Apache->DocumentRoot = Tree->Path("www");
        QDir().mkpath(Apache->DocumentRoot);
        const int apachePort = FreePortOf(*Apache);
        const int nginxPort = FreePortOf(*Nginx);
        const int poolPort = FreePort();
        WriteUpstreams(*Tree, {poolPort});
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "4");
        const QString apacheLog = Apache->GetDir() + "/logs/error.log";
        StartApache();
        QVERIFY(WaitForPort(apachePort, 20000));
        QVERIFY(WaitLogCount(apacheLog, "resuming normal operations", 1));
        StartNginx();
        QVERIFY(WaitForPort(nginxPort, 20000));
        StartNginxPHPUpstream();
        QVERIFY(WaitForPort(poolPort));
        QTRY_VERIFY(Nginx->PID > 0);
        const qint64 master = Nginx->PID;
        const qint64 apache = Apache->PID;
        QList<qint64> workers;
        QTRY_VERIFY(!(workers = ChildrenOf(master)).isEmpty());
        QList<qint64> pool;
        QTRY_COMPARE((pool = ProcessesOf(PhpCgi())).size(), 4);

        // A terminal the command might open would record itself.
        const QString terminal = Tree->Path("tmp/terminal");
        Tree->Write("tmp/terminal.sh", "#!/bin/sh\ntouch '" + terminal.toUtf8() + "'\n");
        QFile::setPermissions(Tree->Path("tmp/terminal.sh"), QFile::ReadOwner | QFile::ExeOwner);
        const QString program = Tree->InstallProgram();
        QProcess command;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TERMINAL", Tree->Path("tmp/terminal.sh"));
        command.setProcessEnvironment(env);
        command.setProcessChannelMode(QProcess::MergedChannels);
        command.start(program, {"reload"});
        QVERIFY(command.waitForFinished(60000));
        const QString output = QString::fromUtf8(command.readAll());
        QCOMPARE(command.exitStatus(), QProcess::NormalExit);
        QVERIFY2(command.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains("Nginx Reloaded!") && output.contains("Apache Reloaded!"),
                 qPrintable(output));

        QVERIFY(WaitLogCount(apacheLog, "AH00171", 1));
        QCOMPARE(ParentsAmong(ProcessesOf(Apache->GetDir() + "/bin/httpd")), QList<qint64>{apache});
        QCOMPARE(NginxMasters(Nginx->GetDir()), QList<qint64>{master});
        QTRY_VERIFY(!ChildrenOf(master).isEmpty());
        for (const qint64 worker : workers)
            QTRY_VERIFY(!ChildrenOf(master).contains(worker));
        const QList<qint64> renewed = ProcessesOf(PhpCgi());
        QCOMPARE(renewed.size(), 4);
        for (const qint64 pid : pool)
            QVERIFY(!renewed.contains(pid));
        QVERIFY(WaitForPort(poolPort, 1000));
        QVERIFY(WaitForPort(nginxPort, 1000));
        QVERIFY(WaitForPort(apachePort, 1000));
        QVERIFY(!QFileInfo::exists(terminal));
    }
};

QTEST_MAIN(TestReloadItems)
#include "tst_reload_items.moc"
