// A PHP switch with the real Apache, Nginx and php-cgi from Debian's
// packages. Debian has one PHP, so the same PHP is laid into two version
// folders: "8.2-mod" keeps its Apache module (libphp8.2.so), "8.2-fcgi" has
// none and runs through php-cgi.
#include "ui/version_switching.h"

#include "core/folders.h"
#include "core/settings.h"
#include "platform/child_process.h"
#include "platform/proc_scan.h"
#include "projects/virtual_hosts.h"
#include "services/php_ini.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/startup_hooks.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

const QByteArray InfoPage = "<?php echo 'sapi=', php_sapi_name(), ' ini=', php_ini_loaded_file(), ' end';\n";

// The running php-cgi processes started from a folder (by argv[0]).
QList<qint64> PhpCgiOf(const QString& phpDir) {
    QList<qint64> pids;
    for (const TProcInfo& p : ScanProcesses())
        if (p.Running() && p.Argv0 == phpDir + "/php-cgi") pids << p.Pid;
    return pids;
}

// Two upstream lines, each a php-cgi with 3 children (PHP_FCGI_CHILDREN=3).
constexpr int PoolSize = 2 * (1 + 3);

} // namespace

class TestVersionSwitchReal : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    std::unique_ptr<TMainForm> Form;
    QString Mod;
    QString Fcgi;
    int ApachePort = 0;
    int NginxPort = 0;

    // The tree with Apache, Nginx and the two PHP folders, the services made,
    // PHP at "8.2-mod", the pool on two free ports. Answers why the test
    // must skip, or "".
    QString Lay() {
        const TLaidServers laid = LayRealServers(*Tree, {"apache", "nginx", "php"});
        if (!laid.SkipReason.isEmpty()) return laid.SkipReason;
        [&] { QVERIFY2(laid.Error.isEmpty(), qPrintable(laid.Error)); }();
        if (QTest::currentTestFailed()) return QString();
        if (QDir(laid.Dir("php")).entryList({"libphp*.so"}).isEmpty())
            return "PHP's Apache module is not installed (libapache2-mod-php)";
        LayFolders(laid);
        return QString();
    }
    void LayFolders(const TLaidServers& laid) {
        Mod = Tree->Path("bin/php/8.2-mod");
        Fcgi = Tree->Path("bin/php/8.2-fcgi");
        QVERIFY(QDir().rename(laid.Dir("php"), Mod));
        QFile::remove(Mod + "/php.ini");
        QVERIFY(CopyDir(Mod, Fcgi));
        for (const QString& module : QDir(Fcgi).entryList({"libphp*.so"}))
            QVERIFY(QFile::remove(Fcgi + '/' + module));
        Tree->Write("www/info.php", InfoPage);
        const int pool[] = {FreePort(), FreePort()};
        Tree->Write("etc/nginx/php_upstream.conf", QStringLiteral("# PHP_FCGI_CHILDREN=3\n"
                                                                  "upstream php_upstream {\n"
                                                                  "\tserver 127.0.0.1:%1;\n"
                                                                  "\tserver 127.0.0.1:%2;\n"
                                                                  "}\n")
                                                       .arg(pool[0])
                                                       .arg(pool[1])
                                                       .toUtf8());
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "3");
        ApachePort = FreePort();
        NginxPort = FreePort();
        WriteSetting("apache", "Port", QString::number(ApachePort));
        WriteSetting("nginx", "Port", QString::number(NginxPort));
        for (const char* key : {"apache", "nginx"}) {
            WriteSetting(key, "SSLEnabled", "0");
            WriteSetting(key, "Use", "-1");
        }
        WriteSetting("php", "Version", "8.2-mod");
        CreateServices();
        QCOMPARE(PHP->GetDir(), Mod);
    }

    void StartNginxWithPool() {
        StartNginx();
        QVERIFY2(WaitForPort(NginxPort), qPrintable(Host->Boxes.value(0).Text));
        StartNginxPHPUpstream();
        QTRY_VERIFY(Nginx->Running);
        QTRY_COMPARE(PhpCgiOf(Mod).size(), PoolSize);
    }

    QByteArray Page(int port) {
        QByteArray page;
        // php-cgi may take a moment to take its port after a pool restart.
        for (int i = 0; i < 50 && !(page = HttpGet(port, "/info.php")).contains(" end"); ++i)
            QTest::qWait(100);
        return page;
    }
    QByteArray Expected(const QString& sapi, const QString& phpDir) {
        return "sapi=" + sapi.toUtf8() + " ini=" + PhpIniPath(phpDir).toUtf8() + " end";
    }

private slots:
    void init() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        StartupHooks() = TStartupHooks();
        InstallProjectHooks();
        StartTimes() = TStartTimes();
        StopTimes().Grace = 2000;
        // The window holds the pending-restart flag and its timer; the timer is
        // kept from firing on its own so it is seen armed, then run by the test.
        MainFormIntervals().MustRestart = 600000;
        Form = std::make_unique<TMainForm>();
        MainForm = Form.get();
        StartupHooks().TimerForceCloseTimer = [] { MainForm->TimerForceCloseTimer(); };
    }
    void cleanup() {
        for (TService* s : {static_cast<TService*>(Apache), static_cast<TService*>(Nginx)}) {
            if (!s) continue;
            delete s->Thread; // ends the server's whole group
            s->Thread = nullptr;
        }
        if (Tree)
            for (const TProcInfo& p : ScanProcesses())
                if (p.Argv0.startsWith(Tree->Root()) && p.Group == p.Pid) KillProcessGroup(p.Pid, SIGKILL);
        DestroyServices();
        MainForm = nullptr;
        Form.reset();
        MainFormIntervals() = TMainFormIntervals();
        StopTimes() = TStopTimes();
        Host.reset();
        Tree.reset();
    }

    // Apache with the module and Nginx's pool from "8.2-mod": the pool comes
    // back at once from "8.2-fcgi", the restart of all is requested, and
    // after it Apache runs PHP through fcgid with the new folder's php.ini.
    void SwitchWhileApacheAndNginxRun() {
        if (const QString skip = Lay(); !skip.isEmpty()) QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed()) return;
        StartApache();
        QVERIFY2(WaitForPort(ApachePort), qPrintable(Host->Boxes.value(0).Text));
        QTRY_VERIFY(Apache->Running);
        QVERIFY(Page(ApachePort).contains(Expected("apache2handler", Mod)));
        StartNginxWithPool();
        QVERIFY(Page(NginxPort).contains(Expected("cgi-fcgi", Mod)));

        SwitchPHPVersion("8.2-fcgi");

        QVERIFY(Form->RestartPending);
        QVERIFY(Form->TimerMustRestart.isActive());
        QCOMPARE(PhpCgiOf(Mod), QList<qint64>());
        QTRY_COMPARE(PhpCgiOf(Fcgi).size(), PoolSize);
        QVERIFY(Page(NginxPort).contains(Expected("cgi-fcgi", Fcgi)));
        QVERIFY(QFileInfo::exists(PhpIniPath(Fcgi)));
        QVERIFY2(Host->Boxes.isEmpty(), qPrintable(Host->Boxes.value(0).Text));

        // The requested restart, as the window's timer runs it: Stop All, the
        // clean-up, then Start All of every usable server.
        const qint64 oldApache = Apache->PID;
        Form->TimerMustRestart.stop();
        Form->TimerMustRestartTimer();
        QTRY_VERIFY_WITH_TIMEOUT(!Form->RestartPending && Apache->Running && Apache->PID != oldApache, 30000);
        QVERIFY(WaitForPort(ApachePort));
        QVERIFY(Page(ApachePort).contains(Expected("cgi-fcgi", Fcgi)));
        QVERIFY(Page(NginxPort).contains(Expected("cgi-fcgi", Fcgi)));
        QCOMPARE(PhpCgiOf(Mod), QList<qint64>());
    }

    // With only Nginx running, the pool is renewed from the new folder and
    // nothing else: Nginx keeps its process and no restart is requested.
    void SwitchWhileOnlyNginxRuns() {
        if (const QString skip = Lay(); !skip.isEmpty()) QSKIP(qPrintable(skip));
        if (QTest::currentTestFailed()) return;
        StartNginxWithPool();
        const qint64 master = Nginx->PID;
        QVERIFY(master > 0);
        const QList<qint64> oldPool = PhpCgiOf(Mod);

        SwitchPHPVersion("8.2-fcgi");

        QVERIFY(!Form->RestartPending);
        QVERIFY(!Form->TimerMustRestart.isActive());
        QTRY_COMPARE(PhpCgiOf(Fcgi).size(), PoolSize);
        for (const qint64 pid : PhpCgiOf(Fcgi))
            QVERIFY(!oldPool.contains(pid));
        QCOMPARE(PhpCgiOf(Mod), QList<qint64>());
        QCOMPARE(qint64(Nginx->PID), master);
        QVERIFY(Nginx->Running);
        QVERIFY(Page(NginxPort).contains(Expected("cgi-fcgi", Fcgi)));
    }
};

QTEST_MAIN(TestVersionSwitchReal)
#include "tst_version_switch_real.moc"
