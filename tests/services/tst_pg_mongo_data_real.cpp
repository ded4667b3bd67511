/*
 * Takes a real PostgreSQL cluster through its whole life: initialised by InitDataDir, started with
 * pg_ctl, recognised by WaitStarted, given its roles and stopped. A second cluster from the
 * system's own packages runs beside it from before the start until after the stop, so that each
 * answer of WaitStarted is checked against a foreign postgres. The steps form one test because
 * each needs the state the one before it left behind.
 */
#include "services/pg_mongo_data.h"

#include "core/layout.h"
#include "core/processes.h"
#include "core/strings.h"
#include "tests/support/real_servers.h"
#include "tests/support/run_program.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty list, so the caller's check for a line fails instead
// of passing unnoticed.
QStringList ConfLines(const QString& conf) {
    QFile file(conf);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split('\n');
}

// A host that begins with a slash makes psql use the Unix socket in that folder. With -At the
// output is bare values, and the "failed: " prefix keeps an error from matching an expected
// result.
QString Query(const QString& bin, const QString& socketDir, int port, const QString& sql) {
    const TProgramRun run = RunProgram(
        bin + "/psql", {"-h", socketDir, "-p", QString::number(port), "-d", "postgres", "-At", "-c", sql});
    return run.Code == 0 ? run.Output.trimmed() : "failed: " + run.Output;
}

} // namespace

class TestPgMongoDataReal : public QObject {
    Q_OBJECT

private slots:
    // initdb on first use, the server on the tree's socket and 127.0.0.1,
    // the start wait on our own postmaster, then the default roles.
    void FirstStartOfACluster() {
        if (RunningAsRoot()) QSKIP("initdb and postgres refuse root: needs an unprivileged user");
        TTestTree tree;
        TRecordingUiHost ui;
        const TLaidServers laid = LayRealServers(tree, {"postgresql"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("postgresql");
        TPostgreSQL pg("PostgreSQL", "postgresql", "postgres", 5432, LastPathSegment(d), "postgresql.conf",
                       true);
        // Must be set before InitDataDir, which writes the port into postgresql.conf.
        pg.Port = quint16(FreePort());
        const QString data = pg.GetDataDir(), socketDir = pg.GetSocketDir();

        QVERIFY(pg.InitDataDir());
        QVERIFY2(ui.Boxes.isEmpty(), ui.Boxes.isEmpty() ? "" : qPrintable(ui.Boxes.first().Text));
        QVERIFY2(QFileInfo::exists(data + "/PG_VERSION"), qPrintable(pg.LastOutput));
        // InitDataDir may return only when its initdb is gone; the search is limited to this tree.
        QCOMPARE(GetPidByExePath("initdb", tree.Root()), NoPid);
        const QStringList lines = ConfLines(pg.GetConfFile());
        for (const QString& line :
             {"unix_socket_directories = '" + socketDir + "'",
              QStringLiteral("listen_addresses = '127.0.0.1'"), "port = " + QString::number(pg.Port)})
            QVERIFY2(lines.contains(line), qPrintable(line));
        // Never again on that folder.
        QVERIFY(!pg.InitDataDir());

        // Debian's own cluster runs a postgres too, elsewhere: not ours.
        const QString system = "/usr/lib/postgresql/" + pg.GetMajorVersion() + "/bin";
        // The foreign cluster gets its own data and socket folders and an empty listen_addresses,
        // so it opens no TCP port and cannot collide with ours.
        const QString foreignData = tree.Path("foreign"), foreignSocket = tree.Path("foreign-run");
        QDir().mkpath(foreignSocket);
        QCOMPARE(RunProgram(system + "/initdb", {"-D", foreignData}).Code, 0);
        TTestChild foreign(system + "/postgres",
                           {"-D", foreignData, "-k", foreignSocket, "-p", QString::number(FreePort()), "-c",
                            "listen_addresses="},
                           tree.Path("tmp/foreign.log"));
        QVERIFY(WaitForFile(foreignData + "/postmaster.pid", 30000));
        // A search by name does find a postgres now, which gives the failing WaitStarted below its
        // meaning: our folder has no server yet.
        QVERIFY(GetPidByExePath("postgres") != NoPid);
        QVERIFY(!pg.WaitStarted(20));
        QCOMPARE(qint64(pg.PID), NoPid);

        // As the start runs it: pg_ctl without -o.
        const TProgramRun start =
            RunProgram(d + "/bin/pg_ctl", {"-D", data, "-l", pg.GetLogFile(), "-w", "start"}, 60000);
        QVERIFY2(start.Code == 0,
                 qPrintable(start.Output + tree.Read(pg.GetLogFile().mid(tree.Root().size()))));
        QVERIFY(pg.WaitStarted(200));
        QFile pidFile(data + "/postmaster.pid");
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // The first line of postmaster.pid is the postmaster's PID.
        QCOMPARE(qint64(pg.PID), pidFile.readLine().trimmed().toLongLong());
        QVERIFY(pg.PID != foreign.Pid);
        QVERIFY(QFileInfo::exists(socketDir + "/.s.PGSQL." + QString::number(pg.Port)));
        // The socket file and the TCP port are checked separately, as either could be missing
        // while the other works.
        QVERIFY(WaitForPort(pg.Port));

        pg.CreateDefaultRoles();
        const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        // A role lacking any of the three rights drops out of the list. The expected order follows
        // the user's name: "alice" gives "alice,postgres", "tester" gives "postgres,tester".
        QCOMPARE(Query(d + "/bin", socketDir, pg.Port,
                       "SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles WHERE rolname IN ('" +
                           user + "', 'postgres') AND rolsuper AND rolcreatedb AND rolcreaterole"),
                 user < "postgres" ? user + ",postgres" : "postgres," + user);
        // initdb made the database postgres already; the user's own is new.
        QCOMPARE(
            Query(d + "/bin", socketDir, pg.Port,
                  "SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database WHERE datname IN ('" +
                      user + "', 'postgres')"),
            user < "postgres" ? user + ",postgres" : "postgres," + user);
        // The new database must belong to the user's own role, not to postgres.
        QCOMPARE(Query(d + "/bin", socketDir, pg.Port,
                       "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = '" + user + "'"),
                 user);

        const TProgramRun stop =
            RunProgram(d + "/bin/pg_ctl", {"-D", data, "-m", "fast", "-w", "stop"}, 60000);
        QVERIFY2(stop.Code == 0, qPrintable(stop.Output));
        // The foreign server is still running here, so this shows that WaitStarted stops reporting
        // our server once it is down.
        QVERIFY(!pg.WaitStarted(20));
        QCOMPARE(StopConsoleProcess(foreign.Pid), QString());
        QVERIFY(foreign.WaitEnded(30000));
    }
};

// No GUI application is created, so the test needs no display.
QTEST_GUILESS_MAIN(TestPgMongoDataReal)
#include "tst_pg_mongo_data_real.moc"
