/*
 * Takes Redis, MariaDB and Apache through start, lookup by name and stop, and checks that each
 * ends by itself on the signal it gets. A test lays its server, picks a free port, starts the
 * server in the foreground, waits until the port or the log shows it ready, and then compares the
 * looked-up process id with that of the child it started. StopWithin5s does the shared last part.
 * The servers' own logs serve as evidence of what they received and as text for failure messages.
 */
#include "core/processes.h"
#include "platform/proc_scan.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDeadlineTimer>
#include <QtTest>

// Debian's real servers, laid into a throwaway tree as the tree holds them
// (symlinks named as the tree names them), started as Tandril starts its
// children and stopped through StopConsoleProcess. All listen on 127.0.0.1.

namespace {

// Reads the whole log again every 50 ms until it holds the text at least the given number of
// times. A log that does not exist yet counts as one without the text. Since the read comes before
// the deadline check, the log is looked at once even with a time of 0.
bool WaitLogContains(const QString& log, const QByteArray& text, int times, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().count(text) >= times) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

// A file that cannot be opened gives empty bytes, so a failure message can be built even when the
// server wrote no log.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The server stops on StopConsoleProcess within 5 s, on its own (no kill).
void StopWithin5s(TTestChild& server, const QString& log) {
    QElapsedTimer clock;
    clock.start();
    // An empty string means that the request reported no error.
    QCOMPARE(StopConsoleProcess(server.Pid), QString());
    QVERIFY2(server.WaitEnded(5000),
             ("still running 5 s after the stop request:\n" + ReadAll(log)).constData());
    // QProcess reports a process ended by a signal as CrashExit. NormalExit therefore shows that
    // the server handled the signal and shut itself down.
    QCOMPARE(server.Process.exitStatus(), QProcess::NormalExit);
    QVERIFY(!IsProcessRunning(server.Pid));
    qInfo("stopped in %lld ms", clock.elapsed());
}

} // namespace

class TestProcessSignalsReal : public QObject {
    Q_OBJECT
private slots:
    void RedisStopsOnCtrlC() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"redis"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("redis"), log = tree.Path("tmp/redis.log");
        // Redis changes into the folder given by --dir at start and does not create it.
        QDir().mkpath(tree.Path("data/redis"));
        const int port = FreePort();
        // Snapshots and the append-only file are off, so no saving delays the stop. With
        // --daemonize no the server stays the direct child, and redis.Pid is its own id.
        TTestChild redis(d + "/redis-server", {"--port", QString::number(port), "--bind", "127.0.0.1",
                                               "--dir", tree.Path("data/redis"), "--save", "", "--appendonly",
                                               "no", "--daemonize", "no", "--logfile", log});
        QVERIFY2(WaitForPort(port, 20000), ReadAll(log).constData());
        // Its exe is redis-check-rdb and its title holds the port; it is still found by name in the tree.
        QCOMPARE(GetPidByExePath("REDIS-SERVER", tree.Root()), redis.Pid);
        StopWithin5s(redis, log);
        QVERIFY(ReadAll(log).contains("Received SIGINT"));
    }

    void MariaDbStopsOnCtrlC() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"mysql"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("mysql"), log = tree.Path("tmp/mysql.err");
        const int port = FreePort();
        // The path is cut down to the part below the root: with root /tmp/t, /tmp/t/bin/mysql
        // becomes /bin/mysql. Each arg call fills the lowest numbers left, so the order is %1 and
        // %2, then the port as %3, then %4 and %5.
        tree.Write(d.mid(tree.Root().size()) + "/my.ini",
                   QStringLiteral("[mysqld]\n"
                                  "datadir=%1\n"
                                  "socket=%2\n"
                                  "port=%3\n"
                                  "bind-address=127.0.0.1\n"
                                  "log-error=%4\n"
                                  "tmpdir=%5\n"
                                  "skip-name-resolve\n"
                                  "innodb_buffer_pool_size=16M\n")
                       .arg(tree.Path("data/mysql"), tree.Path("tmp/mysql.sock"))
                       .arg(port)
                       .arg(log, tree.Path("tmp"))
                       .toUtf8());
        // MariaDB programs accept --defaults-file only as the first option, so it leads both
        // argument lists below.
        const QString defaults = "--defaults-file=" + d + "/my.ini";
        // Run by root, the server refuses to start unless a user is named.
        const QStringList asRoot = RunningAsRoot() ? QStringList{"--user=root"} : QStringList{};
        // The server cannot start on an empty data folder; this run creates the system tables
        // first.
        TTestChild install(d + "/bin/mariadb-install-db",
                           QStringList{defaults, "--basedir=/usr", "--auth-root-authentication-method=normal",
                                       "--skip-test-db"} +
                               asRoot,
                           tree.Path("tmp/install.log"));
        QVERIFY(install.WaitEnded(120000));
        QVERIFY2(install.Process.exitCode() == 0,
                 (ReadAll(tree.Path("tmp/install.log")) + ReadAll(log)).constData());

        TTestChild mysqld(d + "/bin/mysqld", QStringList{defaults} + asRoot, tree.Path("tmp/mysqld.out"));
        // Its port can answer while InnoDB still starts, and a stop then waits
        // for that start: the stop is timed from "ready for connections".
        QVERIFY2(WaitLogContains(log, "ready for connections", 1, 60000), ReadAll(log).constData());
        QVERIFY(WaitForPort(port));
        // mariadbd ignores SIGINT: the Ctrl+C of a mysqld is SIGTERM.
        QCOMPARE(GetPidByExePath("mysqld", tree.Root()), mysqld.Pid);
        StopWithin5s(mysqld, log);
        QVERIFY(ReadAll(log).contains("Shutdown complete"));
    }

    void ApacheRestartsGracefullyOnBreakAndStopsOnCtrlC() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"apache"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("apache"), log = d + "/logs/error.log";
        const int port = FreePort();
        QVERIFY(!WritePreparedHttpdConf(d, port, d + "/htdocs").isEmpty());
        // -DFOREGROUND keeps the parent from detaching, so httpd.Pid is the master's id.
        TTestChild httpd(d + "/bin/httpd", {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"},
                         tree.Path("tmp/httpd.out"));
        QVERIFY2(WaitForPort(port, 20000), (ReadAll(tree.Path("tmp/httpd.out")) + ReadAll(log)).constData());
        QVERIFY(WaitLogContains(log, "resuming normal operations", 1, 10000));
        QCOMPARE(GetPidByExePath("httpd", d), httpd.Pid);
        // An id can be given to a new process. Together with the start time it shows below that
        // the master survived the restart.
        const quint64 started = ReadProcess(httpd.Pid)->StartTime;

        QCOMPARE(SendSignalTo(httpd.Pid), QString());
        QVERIFY2(WaitLogContains(log, "Graceful restart requested", 1, 10000), ReadAll(log).constData());
        // The first such line came from the start, so the second one marks the end of the restart.
        QVERIFY(WaitLogContains(log, "resuming normal operations", 2, 10000));
        QVERIFY(IsSameProcess(httpd.Pid, started));
        QVERIFY(WaitForPort(port));

        StopWithin5s(httpd, log);
    }
};

QTEST_GUILESS_MAIN(TestProcessSignalsReal)
#include "tst_process_signals_real.moc"
