#include "services/reload.h"

#include "core/settings.h"
#include "platform/child_process.h"
#include "platform/proc_scan.h"
#include "projects/virtual_hosts.h"
#include "services/php_extensions.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "tests/support/real_servers.h"
#include "tests/support/server_processes.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

// Debian's Apache, nginx and php-cgi laid into a throwaway tree and started
// by the start routines, then reloaded. A server of "another installation"
// runs beside them from a folder outside the tree.

namespace {

// Apache has set up its signal handlers once it says so; SIGUSR1 before
// that would end it.
const QByteArray ApacheUp = "resuming normal operations";
const QByteArray GracefulRestart = "AH00171";

QStringList Balloons(const TRecordingUiHost& host) {
    QStringList list;
    for (const auto& b : host.Balloons)
        list << QString("%1/%2/%3").arg(b.Kind).arg(b.Ms).arg(b.Text);
    return list;
}

// An Apache of another installation: Debian's own program and modules, a
// server root outside the tree.
struct TOutsideApache {
    QTemporaryDir Root;
    TServerProcess Server;
    QString Log;
    bool Start(const QString& treeApacheDir, int port) {
        const QString d = Root.path();
        if (!LayProgram(d + "/bin/httpd", "/usr/sbin/apache2", false) ||
            !QFile::link("/usr/lib/apache2/modules", d + "/modules") || !QDir().mkpath(d + "/conf") ||
            !QDir().mkpath(d + "/logs") || !QDir().mkpath(d + "/htdocs") ||
            !QFile::copy(treeApacheDir + "/conf/mime.types", d + "/conf/mime.types") ||
            WritePreparedHttpdConf(d, port, d + "/htdocs").isEmpty())
            return false;
        Log = d + "/logs/error.log";
        return Server.Start(d + "/bin/httpd", {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"},
                            d + "/logs/out.log") &&
               WaitForPort(port) && WaitLogCount(Log, ApacheUp, 1);
    }
};

} // namespace

class TestReload : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    QStringList Calls;

    // The laid servers' service objects, every one in use.
    TLaidServers LayAndCreate(const QStringList& keys) {
        const TLaidServers laid = LayRealServers(*Tree, keys);
        // PHP's own server stays off: a PHP change then reloads instead of restarting.
        for (const QString& key : keys)
            if (key != "php") WriteSetting(key, "Use", "-1");
        CreateServices();
        if (Apache) {
            Apache->DocumentRoot = Tree->Path("www");
            QDir().mkpath(Apache->DocumentRoot);
        }
        return laid;
    }

    static int FreePortOf(TService& service) {
        const int port = FreePort();
        service.SetPort(quint16(port));
        return port;
    }

    // Apache through its start routine, up and ready for signals.
    bool StartTreeApache(int port) {
        StartApache();
        return QTest::qWaitFor([] { return Apache->PID > 0; }, 20000) && WaitForPort(port, 20000) &&
               WaitLogCount(Apache->GetDir() + "/logs/error.log", ApacheUp, 1);
    }

    // Nginx through its start routine on a free port, with a pool of one
    // php-cgi of four processes; false when something did not come up.
    bool StartNginxWithPool(int& port) {
        port = FreePortOf(*Nginx);
        const int poolPort = FreePort();
        WriteUpstreams(*Tree, {poolPort});
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "4");
        StartNginx();
        if (!QTest::qWaitFor([] { return Nginx->PID > 0; }, 20000) || !WaitForPort(port, 20000)) return false;
        StartNginxPHPUpstream();
        return WaitForPort(poolPort) &&
               QTest::qWaitFor([this] { return ProcessesOf(PhpCgi()).size() == 4; }, 10000);
    }

    QString PhpCgi() const { return PHP->GetDir() + "/php-cgi"; }

    void RecordPreparation() {
        WebServerPreparation.UpdateAutoVirtualHosts = [this](bool force) {
            Calls << QString("UpdateAutoVirtualHosts(%1)").arg(force);
        };
        ReloadHooks.CheckRelocation = [this] { Calls << "CheckRelocation"; };
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        // As start-up does: the site templates of the first-use preparation get their values.
        InstallProjectHooks();
        Calls.clear();
    }

    void cleanup() {
        for (TService* s : AllServiceGlobals()) {
            if (!s) continue;
            delete s->Thread; // ends the server's whole group
            s->Thread = nullptr;
        }
        // The pool runs without a worker; what is left of the tree goes with its group.
        for (const TProcInfo& process : ScanProcesses())
            if (Tree && process.Argv0.startsWith(Tree->Root()) && process.Group == process.Pid)
                KillProcessGroup(process.Pid, SIGKILL);
        DestroyServices();
        WebServerPreparation = TWebServerPreparation();
        ReloadHooks = TReloadHooks();
        Host.reset();
        Tree.reset();
    }

    void ApacheReload_data() {
        QTest::addColumn<QString>("apache"); // "service", "outside" the service object, "killed"
        QTest::addColumn<bool>("showMessage");
        QTest::addColumn<QStringList>("balloons");
        const QStringList reloaded{"1/100/Apache Reloaded!"};
        const QStringList down{"1/10/Hmm, Apache is not running!\r\nNo need to reload"};
        QTest::newRow("the service's Apache") << "service" << true << reloaded;
        QTest::newRow("the service's Apache, quiet") << "service" << false << QStringList();
        QTest::newRow("a tree Apache the service did not start") << "outside" << true << reloaded;
        QTest::newRow("Running set, its process killed") << "killed" << true << down;
        QTest::newRow("Running set, its process killed, quiet") << "killed" << false << QStringList();
    }
    // A graceful restart keeps the parent and its port; only the tree's
    // Apache hears it, and the preparation runs first whatever the state.
    void ApacheReload() {
        QFETCH(QString, apache);
        QFETCH(bool, showMessage);
        QFETCH(QStringList, balloons);
        if (RunningAsRoot()) QSKIP("Apache runs as the user; this needs an unprivileged user");
        const TLaidServers laid = LayAndCreate({"apache", "php"});
        REQUIRE_LAID_SERVERS(laid);
        const int port = FreePortOf(*Apache);
        Tree->Write("www/index.html", "tree");
        TOutsideApache other;
        QVERIFY(other.Start(Apache->GetDir(), FreePort()));
        QVERIFY(StartTreeApache(port));
        const QString log = Apache->GetDir() + "/logs/error.log";

        qint64 pid = Apache->PID;
        TServerProcess leftOver;
        if (apache == "outside") {
            // As left running by an earlier run: same tree, same command line, no service state.
            Apache->Stop();
            QVERIFY(PortRefuses(port));
            const TCommandLine c = ApacheCommandLine(Apache->GetDir());
            QVERIFY(leftOver.Start(c.Program, c.Arguments, Tree->Path("tmp/left-over.out")));
            QVERIFY(WaitForPort(port));
            QVERIFY(WaitLogCount(log, ApacheUp, 2));
            pid = leftOver.Pid();
            QVERIFY(!Apache->Running);
        } else if (apache == "killed") {
            // The worker leaves Running set when its process dies.
            QVERIFY(KillProcessGroup(pid, SIGKILL));
            QTRY_VERIFY(ProcessesOf(Apache->GetDir() + "/bin/httpd").isEmpty());
            QVERIFY(Apache->Running);
            QCOMPARE(qint64(Apache->PID), pid);
        }

        RecordPreparation();
        const int restarts = int(ReadFileBytes(log).count(GracefulRestart));
        const int ups = int(ReadFileBytes(log).count(ApacheUp));
        ReloadApache(showMessage);
        QCOMPARE(Calls, (QStringList{"UpdateAutoVirtualHosts(0)", "CheckRelocation"}));
        QCOMPARE(Balloons(*Host), balloons);
        if (apache != "killed") {
            QVERIFY(WaitLogCount(log, GracefulRestart, restarts + 1));
            QVERIFY(WaitLogCount(log, ApacheUp, ups + 1));
            QVERIFY(ProcessesOf(Apache->GetDir() + "/bin/httpd").contains(pid));
            QVERIFY(HttpGet(port, "/index.html").endsWith("tree"));
        }
        QTest::qWait(300);
        QCOMPARE(ReadFileBytes(other.Log).count(GracefulRestart), 0);
        QVERIFY(other.Server.IsRunning());
    }

    void NginxDown_data() {
        QTest::addColumn<bool>("showMessage");
        QTest::addColumn<QStringList>("balloons");
        QTest::newRow("asked") << true
                               << QStringList{"1/10/Oops, Nginx is not running!\r\nNo need to reload"};
        QTest::newRow("quiet") << false << QStringList();
    }
    // Nginx counts as down when the tree runs no nginx, whatever Running
    // says and whatever nginx another installation runs (a copy of sleep
    // named nginx stands in for it); nothing is started.
    void NginxDown() {
        QFETCH(bool, showMessage);
        QFETCH(QStringList, balloons);
        QTemporaryDir outside;
        const TLaidServers laid = LayAndCreate({"nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        QVERIFY(LayProgram(outside.filePath("nginx"), "/bin/sleep", true));
        TTestChild other(outside.filePath("nginx"), {"100"});
        QVERIFY(other.Started());
        Nginx->Running = true;
        RecordPreparation();
        QVERIFY(ReloadNginx(showMessage));
        QCOMPARE(Calls, (QStringList{"UpdateAutoVirtualHosts(0)", "CheckRelocation"}));
        QCOMPARE(Balloons(*Host), balloons);
        QVERIFY(ProcessesOf(PhpCgi()).isEmpty());
    }

    // A new site file is served after the reload by the same master; the
    // pool is started afresh.
    void NginxReloadServesANewSiteAndRenewsThePool() {
        if (RunningAsRoot()) QSKIP("nginx and php-cgi run as the user; this needs an unprivileged user");
        const TLaidServers laid = LayAndCreate({"nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        int port = 0;
        QVERIFY(StartNginxWithPool(port));
        const qint64 master = Nginx->PID;
        const QList<qint64> pool = ProcessesOf(PhpCgi());

        const int sitePort = FreePort();
        Tree->Write("www/shop/index.html", "shop");
        Tree->Write(QString(Nginx->GetSitesEnabledDir() + "shop.conf").mid(Tree->Root().size()),
                    QString("server {\n    listen 127.0.0.1:%1;\n    root %2;\n    index index.html;\n}\n")
                        .arg(sitePort)
                        .arg(Tree->Path("www/shop"))
                        .toUtf8());
        QVERIFY(PortRefuses(sitePort));
        QVERIFY(ReloadNginx(true));
        QVERIFY(WaitForPort(sitePort));
        QVERIFY(HttpGet(sitePort).endsWith("shop"));
        QCOMPARE(qint64(Nginx->PID), master);
        QCOMPARE(NginxMasters(Nginx->GetDir()), QList<qint64>{master});
        QCOMPARE(ReadFileBytes(Nginx->GetPidFile()).trimmed(), QByteArray::number(master));
        QList<qint64> renewed;
        QTRY_COMPARE((renewed = ProcessesOf(PhpCgi())).size(), 4);
        for (const qint64 pid : pool)
            QVERIFY(!renewed.contains(pid));
        QCOMPARE(Balloons(*Host), QStringList{"1/10/Nginx Reloaded!"});
    }

    // nginx's complaint reaches the user even for a quiet reload, without
    // its notice line; the running master and the pool stay as they were.
    void BrokenNginxConfigurationIsShownAndChangesNothing() {
        if (RunningAsRoot()) QSKIP("nginx and php-cgi run as the user; this needs an unprivileged user");
        const TLaidServers laid = LayAndCreate({"nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        int port = 0;
        QVERIFY(StartNginxWithPool(port));
        const qint64 master = Nginx->PID;
        const QList<qint64> pool = ProcessesOf(PhpCgi());
        const QList<qint64> workers = ChildrenOf(master);

        Tree->Write(QString(Nginx->GetSitesEnabledDir() + "broken.conf").mid(Tree->Root().size()),
                    "server {\n    no_such_directive on;\n}\n");
        QVERIFY(!ReloadNginx(false));
        QCOMPARE(Host->Balloons.size(), 1);
        const auto& balloon = Host->Balloons.first();
        QCOMPARE(balloon.Kind, 3);
        QCOMPARE(balloon.Ms, 2000);
        QVERIFY2(balloon.Text.contains("[emerg]") && balloon.Text.contains("no_such_directive"),
                 qPrintable(balloon.Text));
        QVERIFY2(!balloon.Text.contains("signal process started"), qPrintable(balloon.Text));
        QCOMPARE(ProcessesOf(PhpCgi()), pool);
        QCOMPARE(ChildrenOf(master), workers);
        QVERIFY(WaitForPort(port, 1000));
    }

    // A change of PHP's extensions reloads Apache alone (the pool keeps its
    // processes); a quick setting reloads both, and the pool is renewed.
    void PhpChangesReloadTheRunningServers() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        const TLaidServers laid = LayAndCreate({"apache", "nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        QVERIFY(StartTreeApache(FreePortOf(*Apache)));
        int nginxPort = 0;
        QVERIFY(StartNginxWithPool(nginxPort));
        const QString log = Apache->GetDir() + "/logs/error.log";
        const QString php = PHP->GetDir();
        const QList<qint64> pool = ProcessesOf(PhpCgi());
        const QList<TPhpMenuEntry> extensions = PhpExtensionEntries(php);
        QVERIFY(!extensions.isEmpty());
        const TPhpChangeHooks hooks = DefaultPhpChangeHooks();

        PhpExtensionItemClick(php, extensions.first(), hooks);
        QVERIFY(WaitLogCount(log, GracefulRestart, 1));
        QCOMPARE(Balloons(*Host), QStringList{"1/100/Apache Reloaded!"});
        QCOMPARE(ProcessesOf(PhpCgi()), pool);

        QVERIFY(WaitLogCount(log, ApacheUp, 2));
        const auto prompt = [](const QString&, const QString&, const QString&) {
            return std::optional<QString>("1G");
        };
        const QList<TPhpMenuEntry> quick = PhpQuickSettingEntries(php, {"memory_limit"});
        QCOMPARE(quick.size(), 1);
        PhpQuickSettingClick(php, quick.first(), hooks, prompt, [](const QString&) {});
        QVERIFY(WaitLogCount(log, GracefulRestart, 2));
        QCOMPARE(Balloons(*Host),
                 (QStringList{"1/100/Apache Reloaded!", "1/100/Apache Reloaded!", "1/10/Nginx Reloaded!"}));
        QList<qint64> renewed;
        QTRY_COMPARE((renewed = ProcessesOf(PhpCgi())).size(), 4);
        for (const qint64 pid : pool)
            QVERIFY(!renewed.contains(pid));
    }
};

QTEST_GUILESS_MAIN(TestReload)
#include "tst_reload.moc"
