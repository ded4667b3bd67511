// Start All, Stop All, the toggles and Exit on the offscreen window, with
// Debian's real Nginx, php-cgi, Redis, Memcached and Apache laid into a
// throwaway tree; Mailpit is the stand-in built with the tests (it has no
// Debian package).
#include "ui/start_all.h"

#include "core/errors.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "platform/child_process.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/stop_routines.h"
#include "tests/support/real_servers.h"
#include "tests/support/service_globals.h"
#include "tests/support/stand_ins.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// The masters among the tree's running processes of that name: those whose
// parent is not one of them.
QList<qint64> Masters(const QString& name) {
    const QList<TProcInfo> found = FindTreeProcesses({name});
    QList<qint64> pids, masters;
    for (const TProcInfo& p : found)
        pids << p.Pid;
    for (const TProcInfo& p : found)
        if (!pids.contains(p.ParentPid)) masters << p.Pid;
    return masters;
}

QString ReadLog() {
    QFile file(GetLogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestStartAll : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    std::unique_ptr<TMainForm> Form;
    // How often Start All ran to its end, and Stop All past its first step.
    int StartAllsDone = 0;
    int StopAllsRun = 0;
    // RestartPending as each Start All found it when it began.
    QList<bool> PendingAtStart;
    QString Throwing;

    void Lay(const QStringList& keys) {
        const TLaidServers laid = LayRealServers(*Tree, keys);
        REQUIRE_LAID_SERVERS(laid);
        for (const QString& key : keys)
            if (key != "php") WriteSetting(key, "Use", "-1");
    }

    void LayMailpit() { QVERIFY(LayMailpitStandIn(*Tree, FreePort())); }

    // The service objects of the laid tree on free ports; the pool on one
    // upstream line with three children.
    void Create() {
        CreateServices();
        for (TService* service :
             {static_cast<TService*>(Nginx), Redis, Memcached, Mailpit, static_cast<TService*>(Apache)})
            service->SetPort(quint16(FreePort()));
        Apache->DocumentRoot = Tree->Path("www");
        QDir().mkpath(Apache->DocumentRoot);
        Tree->Write("etc/nginx/php_upstream.conf", QStringLiteral("# PHP_FCGI_CHILDREN=4\n"
                                                                  "upstream php_upstream {\n"
                                                                  "\tserver 127.0.0.1:%1;\n"
                                                                  "}\n")
                                                       .arg(FreePort())
                                                       .toUtf8());
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "4");
    }

    // The Mailpit stand-in alone, started by its toggle.
    void StartMailpitAlone() {
        LayMailpit();
        Create();
        TrayMenuItem("MnuStartMailpit")->trigger();
        QVERIFY(WaitForPort(Mailpit->Port));
        QTRY_VERIFY(Up(Mailpit));
    }

    bool Up(const TService* service) { return service->Running && service->PID > 0; }

    void VerifyRunningWindow() {
        QVERIFY(!Form->BtnStopAll->isHidden());
        QVERIFY(Form->BtnStopAll->isEnabled());
        QCOMPARE(Form->BtnStopAll->text(), QString("Stop"));
        QCOMPARE(Form->MnuStartAll->text(), QString("Stop"));
        QCOMPARE(Form->MnuStartAllImage, 0);
        QCOMPARE(Form->TrayIconImage, 0);
    }

    void VerifyIdleWindow() {
        QVERIFY(Form->BtnStopAll->isHidden());
        QVERIFY(Form->BtnStopAll->isEnabled());
        QVERIFY(Form->ImageTandrilSymbol->isEnabled());
        QCOMPARE(Form->MnuStartAll->text(), Form->BtnStartAll->text());
        QCOMPARE(Form->MnuStartAllImage, 1);
        QCOMPARE(Form->TrayIconImage, 20);
        QVERIFY(!Form->PanelSlogan->isHidden());
        QVERIFY(!StoppingAll);
    }

    // Start All from the button, until Nginx, its pool, Redis and Memcached answer.
    void StartStack() {
        Form->BtnStartAll->click();
        QVERIFY(WaitForPort(Nginx->Port));
        QVERIFY(WaitForPort(Redis->Port));
        QVERIFY(WaitForPort(Memcached->Port));
        QTRY_VERIFY(Up(Nginx) && Up(Redis) && Up(Memcached));
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        ServiceThreadIntervals().StartCheck = 1000;
        StopTimes().Grace = 3000;
        InstallStartupHooks();
        TStartupHooks& h = StartupHooks();
        // Start All ends by refreshing the hints (so does the restart timer).
        h.UpdateButtonHints = [this] {
            ++StartAllsDone;
            if (Throwing == "UpdateButtonHints") throw TError("boom in UpdateButtonHints");
        };
        h.UpdateTrayMenu = [this] {
            ++StopAllsRun;
            if (Throwing == "UpdateTrayMenu") throw TError("boom in UpdateTrayMenu");
        };
        h.HideMySQLOutputMemo = [this] {
            if (StartingAll) PendingAtStart << Form->RestartPending;
            if (Throwing == "HideMySQLOutputMemo" && StoppingAll) throw TError("boom in HideMySQLOutputMemo");
        };
        h.CheckRelocation = [this] {
            if (Throwing == "CheckRelocation") throw TError("boom in CheckRelocation");
        };
        h.ConsumeNewProjectMarkers = [this] {
            if (Throwing == "ConsumeNewProjectMarkers") throw TError("boom in ConsumeNewProjectMarkers");
        };
        Form = std::make_unique<TMainForm>();
        // As the window's creation leaves it: idle.
        Form->BtnStopAll->hide();
    }

    void cleanup() {
        for (TService* s : AllServiceGlobals())
            if (s) {
                delete s->Thread;
                s->Thread = nullptr;
            }
        for (const TProcInfo& p : FindTreeProcesses())
            KillProcessGroup(p.Group > 1 ? p.Group : p.Pid, SIGKILL);
        Form.reset();
        DestroyServicesAndRows();
        StartupHooks() = TStartupHooks();
        ServiceThreadIntervals() = TServiceThreadIntervals();
        StopTimes() = TStopTimes();
        StartingAll = StoppingAll = false;
        StartAllsDone = StopAllsRun = 0;
        PendingAtStart.clear();
        Throwing.clear();
        Host.reset();
        Tree.reset();
        qunsetenv("MP_UI_BIND_ADDR");
    }

    // Even with no usable server the window turns to running, and back.
    void NoUsableServer() {
        CreateServices();
        Form->LabelQuote->show();
        Form->MnuStartAll->trigger();
        VerifyRunningWindow();
        QVERIFY(Form->LabelQuote->isHidden());
        QVERIFY(Form->PanelSlogan->isHidden());
        QVERIFY(Form->btnWeb->isEnabled() && Form->BtnDatabase->isEnabled());
        QVERIFY(!StartingAll);
        QCOMPARE(StartAllsDone, 1);
        // The tray item now stops.
        Form->MnuStartAll->trigger();
        VerifyIdleWindow();
        QVERIFY(Form->TimerForceClose.isActive());
        QCOMPARE(StopAllsRun, 1);
        QVERIFY(Host->Boxes.isEmpty());
    }

    // The second click arrives inside the first one's pumping wait (a
    // zero-time timer queued before the first) and is turned away: every
    // server is started or stopped once, one pool, and the window is as the
    // first click leaves it.
    void ReEntry_data() {
        QTest::addColumn<bool>("startFirst"); // the stack runs before the clicks
        QTest::addColumn<QString>("first");   // "start" or "stop"
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("running"); // the stack runs afterwards
        QTest::addColumn<int>("startAlls");
        QTest::addColumn<int>("stopAlls");
        QTest::newRow("Start during Start") << false << "start"
                                            << "start" << true << 1 << 0;
        QTest::newRow("Stop during Start") << false << "start"
                                           << "stop" << true << 1 << 0;
        QTest::newRow("Start during Stop") << true << "stop"
                                           << "start" << false << 1 << 1;
        QTest::newRow("Stop during Stop") << true << "stop"
                                          << "stop" << false << 1 << 1;
    }
    void ReEntry() {
        QFETCH(bool, startFirst);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, running);
        QFETCH(int, startAlls);
        QFETCH(int, stopAlls);
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"nginx", "php", "redis", "memcached"});
        Create();
        if (startFirst) StartStack();
        const qint64 redisPid = Redis->PID;
        QTimer::singleShot(0, Form.get(), [&] {
            if (second == "start")
                Form->btnStartAllClick();
            else
                Form->BtnStopAllClick();
        });
        if (first == "start")
            Form->btnStartAllClick();
        else
            Form->BtnStopAllClick();
        QCOMPARE(StartAllsDone, startAlls);
        QCOMPARE(StopAllsRun, stopAlls);
        if (running) {
            VerifyRunningWindow();
            QVERIFY(WaitForPort(Redis->Port));
            // Past the start check: a second server would have failed on the taken port.
            QTest::qWait(2 * ServiceThreadIntervals().StartCheck);
            QVERIFY(Up(Redis) && Up(Memcached) && Up(Nginx));
            QCOMPARE(Masters("redis-server").size(), 1);
            QCOMPARE(Masters("memcached").size(), 1);
            QCOMPARE(Masters("nginx").size(), 1);
            QCOMPARE(Masters("php-cgi").size(), 1);
            QCOMPARE(FindTreeProcesses({"php-cgi"}).size(), 4);
        } else {
            VerifyIdleWindow();
            QVERIFY(!Redis->Running && !Memcached->Running && !Nginx->Running);
            QVERIFY(PortRefuses(Redis->Port));
            QVERIFY(Masters("redis-server").isEmpty());
            QVERIFY(Masters("php-cgi").isEmpty());
            Q_UNUSED(redisPid);
        }
        QVERIFY(!StartingAll && !StoppingAll);
        QVERIFY2(Host->Boxes.isEmpty(), qPrintable(Host->Boxes.value(0).Text));
    }

    // A restart asked for while Redis runs: Stop All, the forced-close
    // clean-up, then Start All, which finds RestartPending cleared.
    void PendingRestart() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"redis"});
        Create();
        TrayMenuItem("MnuStartRedis")->trigger();
        QTRY_VERIFY(Up(Redis));
        const qint64 before = Redis->PID;
        RequestRestartAll();
        QVERIFY(Form->RestartPending);
        QTRY_VERIFY_WITH_TIMEOUT(Up(Redis) && Redis->PID != before, 15000);
        QCOMPARE(PendingAtStart, QList<bool>{false});
        QVERIFY(!Form->RestartPending);
        QCOMPARE(StopAllsRun, 1);
        QVERIFY(WaitForPort(Redis->Port));
        QCOMPARE(Masters("redis-server"), QList<qint64>{Redis->PID});
        VerifyRunningWindow();
    }

    // Mailpit is not counted: a restart asked for while only it runs is ignored.
    void NoRestartForMailpitAlone() {
        StartMailpitAlone();
        if (QTest::currentTestFailed()) return;
        const qint64 pid = Mailpit->PID;
        RequestRestartAll();
        QVERIFY(!Form->RestartPending);
        QVERIFY(!Form->TimerMustRestart.isActive());
        QTest::qWait(100);
        QCOMPARE(StopAllsRun, 0);
        QCOMPARE(qint64(Mailpit->PID), pid);
        QVERIFY(Up(Mailpit));
    }

    // A server killed from outside shows stopped, and Stop All still
    // completes and leaves nothing of the tree running.
    void KilledServerThenStopAll() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"nginx", "php", "redis", "memcached"});
        Create();
        StartStack();
        const qint64 redisPid = Redis->PID;
        QCOMPARE(::kill(pid_t(redisPid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!Redis->Running, 10000);
        QVERIFY(Up(Memcached) && Up(Nginx));

        Form->BtnStopAll->click();
        VerifyIdleWindow();
        QCOMPARE(StopAllsRun, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!Form->TimerForceClose.isActive(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(FindTreeProcesses().isEmpty(), 10000);
        for (const TService* s : {static_cast<TService*>(Redis), static_cast<TService*>(Memcached),
                                  static_cast<TService*>(Nginx)})
            QVERIFY2(PortRefuses(s->Port), qPrintable(s->Name));
    }

    // Stop All does not skip Mailpit, although a restart or Exit does not count it.
    void StopAllWithOnlyMailpit() {
        StartMailpitAlone();
        if (QTest::currentTestFailed()) return;
        const qint64 pid = Mailpit->PID;
        Form->MnuStartAll->trigger();
        QCOMPARE(qint64(Mailpit->PID), pid);
        Form->MnuStartAll->trigger();
        VerifyIdleWindow();
        QCOMPARE(StopAllsRun, 1);
        QVERIFY(!Mailpit->Running);
        QVERIFY(PortRefuses(Mailpit->Port));
    }

    // Exit stops the servers first, but not for Mailpit alone; either way
    // the window closes for good (the program then ends with code 0).
    void Exit_data() {
        QTest::addColumn<bool>("withRedis");
        QTest::newRow("only Mailpit") << false;
        QTest::newRow("Redis and Mailpit") << true;
    }
    void Exit() {
        QFETCH(bool, withRedis);
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        if (withRedis) Lay({"redis"});
        LayMailpit();
        Create();
        if (withRedis) TrayMenuItem("MnuStartRedis")->trigger();
        TrayMenuItem("MnuStartMailpit")->trigger();
        QTRY_VERIFY(Up(Mailpit) && (!withRedis || Up(Redis)));
        const QString title = Form->windowTitle();
        QSignalSpy closed(Form.get(), &TMainForm::Closed);
        Form->MnuExit->trigger();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(StopAllsRun, withRedis ? 1 : 0);
        if (withRedis) {
            QCOMPARE(Form->windowTitle(), QString("Stopping running services..."));
            QCOMPARE(Form->MnuExit->text(), QString("Stopping running services..."));
            QVERIFY(!Redis->Running && !Mailpit->Running);
            QVERIFY(PortRefuses(Redis->Port));
            QVERIFY(PortRefuses(Mailpit->Port));
        } else {
            QCOMPARE(Form->windowTitle(), title);
            QVERIFY(Up(Mailpit));
            QVERIFY(WaitForPort(Mailpit->Port, 1000));
        }
    }

    // A server its toggle started is left alone by Start All: same process,
    // no failure after the start check.
    void ToggleThenStartAll() {
        if (RunningAsRoot()) QSKIP("Apache runs as the user; this needs an unprivileged user");
        Lay({"apache", "php"});
        Create();
        TrayMenuItem("MnuStartApache")->trigger();
        QVERIFY(WaitForPort(Apache->Port));
        QTRY_VERIFY(Up(Apache));
        const qint64 pid = Apache->PID;
        const TServiceThread* worker = Apache->Thread;
        Form->BtnStartAll->click();
        // No second worker: its duplicate would fail on the port (the check then adopts the live one).
        QCOMPARE(Apache->Thread, worker);
        QTest::qWait(2 * ServiceThreadIntervals().StartCheck + 500);
        QCOMPARE(qint64(Apache->PID), pid);
        QVERIFY(Up(Apache));
        QCOMPARE(Masters("httpd"), QList<qint64>{pid});
        QVERIFY2(Host->Boxes.isEmpty(), qPrintable(Host->Boxes.value(0).Text));
        QVERIFY(Form->btnWeb->isEnabled());
    }

    // Nginx's toggle: on, the pool too and the pool check armed; off, the pool goes.
    void NginxToggle() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"nginx", "php"});
        Create();
        Form->TimerMonitorNginxPHPUpstream.stop();
        Form->btnWeb->setEnabled(false);
        QAction* item = TrayMenuItem("MnuStartNginx");
        item->trigger();
        QVERIFY(WaitForPort(Nginx->Port));
        QVERIFY(Form->TimerMonitorNginxPHPUpstream.isActive());
        QCOMPARE(Masters("php-cgi").size(), 1);
        QVERIFY(Form->btnWeb->isEnabled());
        // The toggle leaves the main buttons alone.
        QVERIFY(Form->BtnStopAll->isHidden());
        QCOMPARE(Form->MnuStartAllImage, 1);
        QTRY_VERIFY(Up(Nginx));
        Form->btnWeb->setEnabled(false);
        item->trigger();
        QVERIFY(!Nginx->Running);
        QVERIFY(PortRefuses(Nginx->Port));
        QVERIFY(Masters("nginx").isEmpty());
        QVERIFY(FindTreeProcesses({"php-cgi"}).isEmpty());
        QVERIFY(Form->btnWeb->isEnabled());
        QCOMPARE(StopAllsRun, 0);
    }

    // A step of Stop All that fails is logged; the servers are still
    // stopped, the window comes back idle and the clean-up is armed.
    void StopAllStepFails_data() {
        QTest::addColumn<QString>("throwing");
        QTest::newRow("memo") << "HideMySQLOutputMemo";
        QTest::newRow("tray menu") << "UpdateTrayMenu";
        QTest::newRow("relocation check") << "CheckRelocation";
        QTest::newRow("new-project markers") << "ConsumeNewProjectMarkers";
    }
    void StopAllStepFails() {
        QFETCH(QString, throwing);
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"redis"});
        Create();
        Form->BtnStartAll->click();
        QVERIFY(WaitForPort(Redis->Port));
        QTRY_VERIFY(Up(Redis));
        Throwing = throwing;
        Form->BtnStopAll->click();
        VerifyIdleWindow();
        QVERIFY(!Redis->Running);
        QVERIFY(PortRefuses(Redis->Port));
        QVERIFY(Form->TimerForceClose.isActive());
        QVERIFY(ReadLog().contains("boom in " + throwing));
        // Nothing is stuck: the next Start All runs.
        Throwing.clear();
        Form->BtnStartAll->click();
        QVERIFY(WaitForPort(Redis->Port));
    }

    // A failure inside Start All ends it, logged; the servers it started run
    // on and the next Start All is not turned away.
    void StartAllFails() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Lay({"redis"});
        Create();
        Throwing = "UpdateButtonHints";
        Form->BtnStartAll->click();
        QVERIFY(!StartingAll);
        QVERIFY(ReadLog().contains("Start All: boom in UpdateButtonHints"));
        QVERIFY(WaitForPort(Redis->Port));
        QTRY_VERIFY(Up(Redis));
        Throwing.clear();
        Form->BtnStartAll->click();
        QCOMPARE(StartAllsDone, 2);
    }
};

QTEST_MAIN(TestStartAll)
#include "tst_start_all.moc"
