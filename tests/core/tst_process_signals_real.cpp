#include "core/processes.h"
#include "platform/proc_scan.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QtTest>

// Debian's real servers, laid into a throwaway tree through symlinks as the
// tree holds them, started as Tandril starts them and stopped through
// StopConsoleProcess. All listen on 127.0.0.1 only.

namespace {

// Waits until the server accepts a connection on 127.0.0.1:port, or ends.
bool WaitListening(TTestChild& server, int port, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (server.WaitEnded(0)) return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(200)) return true;
        QThread::msleep(100);
    }
    return false;
}

bool WaitLogContains(const TTestTree& tree, const QString& log, const QByteArray& text, int times, int ms) {
    QDeadlineTimer deadline(ms);
    while (tree.Read(log).count(text) < times)
        if (deadline.hasExpired())
            return false;
        else
            QThread::msleep(50);
    return true;
}

// The server stops on StopConsoleProcess within 5 s; its log tells why not.
void StopWithin5s(TTestChild& server, const TTestTree& tree, const QString& log) {
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(StopConsoleProcess(server.Pid), QString());
    QVERIFY2(server.WaitEnded(5000),
             ("still running 5 s after the stop request:\n" + tree.Read(log)).constData());
    QCOMPARE(server.Process.exitStatus(), QProcess::NormalExit);
    QVERIFY(!IsProcessRunning(server.Pid));
    qInfo("stopped in %lld ms", clock.elapsed());
}

} // namespace

class TestProcessSignalsReal : public QObject {
    Q_OBJECT
private slots:
    void RedisStopsOnCtrlC() {
        if (!QFileInfo::exists("/usr/bin/redis-server"))
            QSKIP("redis-server is not installed (scripts/install-deps)");
        TTestTree tree;
        const QString exe = "bin/redis/redis-7.0/redis-server";
        QVERIFY(LayProgram(tree.Path(exe), "/usr/bin/redis-server", false));
        QDir().mkpath(tree.Path("data/redis"));
        const int port = FreePort();
        TTestChild redis(tree.Path(exe), {"--port", QString::number(port), "--bind", "127.0.0.1", "--dir",
                                          tree.Path("data/redis"), "--save", "", "--appendonly", "no",
                                          "--daemonize", "no", "--logfile", tree.Path("tmp/redis.log")});
        QVERIFY2(WaitListening(redis, port, 20000), tree.Read("tmp/redis.log").constData());
        // Its exe is redis-check-rdb and its title holds the port; it is still found by name in the tree.
        QCOMPARE(GetPidByExePath("REDIS-SERVER", tree.Root()), redis.Pid);
        StopWithin5s(redis, tree, "tmp/redis.log");
        QVERIFY(tree.Read("tmp/redis.log").contains("Received SIGINT"));
    }

    void MariaDbStopsOnCtrlC() {
        const QString installDb = QStandardPaths::findExecutable("mariadb-install-db");
        if (!QFileInfo::exists("/usr/sbin/mariadbd") || installDb.isEmpty())
            QSKIP("mariadb-server is not installed (scripts/install-deps)");
        TTestTree tree;
        const QString exe = "bin/mysql/mariadb-10.11/bin/mysqld";
        QVERIFY(LayProgram(tree.Path(exe), "/usr/sbin/mariadbd", false));
        const int port = FreePort();
        tree.Write("bin/mysql/mariadb-10.11/my.ini",
                   QStringLiteral("[mysqld]\n"
                                  "datadir=%1\n"
                                  "socket=%2\n"
                                  "port=%3\n"
                                  "bind-address=127.0.0.1\n"
                                  "pid-file=%4\n"
                                  "log-error=%5\n"
                                  "tmpdir=%6\n"
                                  "skip-name-resolve\n"
                                  "innodb_buffer_pool_size=16M\n")
                       .arg(tree.Path("data/mysql"), tree.Path("tmp/mysql.sock"))
                       .arg(port)
                       .arg(tree.Path("tmp/mysql.pid"), tree.Path("tmp/mysql.err"), tree.Path("tmp"))
                       .toUtf8());
        const QString defaults = "--defaults-file=" + tree.Path("bin/mysql/mariadb-10.11/my.ini");
        const QStringList asRoot = RunningAsRoot() ? QStringList{"--user=root"} : QStringList{};
        TTestChild install(installDb,
                           QStringList{defaults, "--basedir=/usr", "--auth-root-authentication-method=normal",
                                       "--skip-test-db"} +
                               asRoot,
                           tree.Path("tmp/install.log"));
        QVERIFY(install.WaitEnded(120000));
        QVERIFY2(install.Process.exitCode() == 0,
                 (tree.Read("tmp/install.log") + tree.Read("tmp/mysql.err")).constData());

        TTestChild mysqld(tree.Path(exe), QStringList{defaults} + asRoot, tree.Path("tmp/mysqld.out"));
        // Its port can answer while InnoDB still starts, and a stop then waits for
        // that start: the stop is timed from "ready for connections".
        QVERIFY2(WaitLogContains(tree, "tmp/mysql.err", "ready for connections", 1, 60000),
                 tree.Read("tmp/mysql.err").constData());
        QVERIFY(WaitListening(mysqld, port, 10000));
        // mariadbd ignores SIGINT: the Ctrl+C of a mysqld is SIGTERM.
        QCOMPARE(GetPidByExePath("mysqld", tree.Root()), mysqld.Pid);
        StopWithin5s(mysqld, tree, "tmp/mysql.err");
        QVERIFY(tree.Read("tmp/mysql.err").contains("Shutdown complete"));
    }

    void ApacheRestartsGracefullyOnBreakAndStopsOnCtrlC() {
        if (!QFileInfo::exists("/usr/sbin/apache2")) QSKIP("apache2 is not installed (scripts/install-deps)");
        TTestTree tree;
        const QString dir = "bin/apache/httpd-2.4/";
        QVERIFY(LayProgram(tree.Path(dir + "bin/httpd"), "/usr/sbin/apache2", false));
        QDir().mkpath(tree.Path("tmp/apache-run"));
        QDir().mkpath(tree.Path("www"));
        const int port = FreePort();
        QString conf =
            QStringLiteral("ServerRoot \"%1\"\n"
                           "Listen 127.0.0.1:%2\n"
                           "ServerName 127.0.0.1\n"
                           "PidFile \"%3\"\n"
                           "ErrorLog \"%4\"\n"
                           "LogLevel notice\n"
                           "DefaultRuntimeDir \"%5\"\n"
                           "LoadModule mpm_prefork_module /usr/lib/apache2/modules/mod_mpm_prefork.so\n"
                           "StartServers 1\nMinSpareServers 1\nMaxSpareServers 2\n"
                           "DocumentRoot \"%6\"\n")
                .arg(tree.Path(dir.chopped(1)))
                .arg(port)
                .arg(tree.Path("tmp/httpd.pid"), tree.Path("tmp/apache_error.log"),
                     tree.Path("tmp/apache-run"), tree.Path("www"));
        if (RunningAsRoot()) conf += "User nobody\nGroup nogroup\n";
        tree.Write(dir + "conf/httpd.conf", conf.toUtf8());
        TTestChild httpd(
            tree.Path(dir + "bin/httpd"),
            {"-d", tree.Path(dir.chopped(1)), "-f", tree.Path(dir + "conf/httpd.conf"), "-DFOREGROUND"},
            tree.Path("tmp/httpd.out"));
        const QString log = "tmp/apache_error.log";
        QVERIFY2(WaitListening(httpd, port, 20000), tree.Read(log).constData());
        QVERIFY(WaitLogContains(tree, log, "resuming normal operations", 1, 10000));
        QCOMPARE(GetPidByExePath("httpd", tree.Root()), httpd.Pid);
        const quint64 started = ReadProcess(httpd.Pid)->StartTime;

        QCOMPARE(SendSignalTo(httpd.Pid), QString());
        QVERIFY2(WaitLogContains(tree, log, "Graceful restart requested", 1, 10000),
                 tree.Read(log).constData());
        QVERIFY(WaitLogContains(tree, log, "resuming normal operations", 2, 10000));
        QVERIFY(IsSameProcess(httpd.Pid, started));
        QVERIFY(WaitListening(httpd, port, 10000));

        StopWithin5s(httpd, tree, log);
    }
};

QTEST_GUILESS_MAIN(TestProcessSignalsReal)
#include "tst_process_signals_real.moc"
