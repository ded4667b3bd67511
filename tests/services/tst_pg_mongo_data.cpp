/*
 * Checks how the PostgreSQL and MongoDB services choose their data folders, how a PostgreSQL
 * folder is initialised and how a started server is recognised, with neither database installed.
 * Tests lay empty files, shell scripts or sleeping processes in a TTestTree of their own, build
 * the service on that tree with Make, then look at the files, boxes and PIDs that result. The
 * scripts get the tree and the stock configuration from the environment variables TREE and CONF,
 * which must be set before InitDataDir starts them. PostgreSQLInitWaitMs is shared by the whole
 * process, so init() sets it again before each run.
 */
#include "services/pg_mongo_data.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/processes.h"
#include "tests/services/data_folder_fixture.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// The key picks the process and configuration names: "mongodb" gives mongod and mongod.conf,
// anything else gives postgres and postgresql.conf. The port is 5432 for both, so a test that
// depends on the port must set Port itself, as InitDataDirWaits does.
template <class T>
std::unique_ptr<T> Make(const TTestTree& tree, const QString& key, const QString& version) {
    // The version folder has to be there before the service is built, as a real installation's
    // would be.
    QDir().mkpath(tree.Path("bin/" + key + "/" + version));
    return std::make_unique<T>(key, key, key == "mongodb" ? "mongod" : "postgres", 5432, version,
                               key == "mongodb" ? "mongod.conf" : "postgresql.conf", true);
}

// The lines of initdb's postgresql.conf that InitDataDir sets.
const QByteArray StockConf = "#listen_addresses = 'localhost'\t\t# what IP address(es) to listen on;\n"
                             "#port = 5432\t\t\t\t# (change requires restart)\n"
                             "max_connections = 100\n"
                             "#unix_socket_directories = '/var/run/postgresql'\t# comma-separated list\n";

// initdb's stand-in: records its arguments, answers SIGINT by leaving a
// marker, and runs Body with $D the data folder.
QByteArray StandInInitDb(const QByteArray& body) {
    // D is the second argument, which relies on InitDataDir passing "-D" and the folder first. A
    // shell runs a trap only after its foreground command ends, so long bodies use "sleep 30 &
    // wait": the signal breaks off wait at once. The background sleep ignores SIGINT in a shell
    // without job control, so the trap ends it with kill $!.
    return "for a; do echo \"$a\" >> \"$TREE/args\"; done\n"
           "D=$2\n"
           "trap ': > \"$TREE/interrupted\"; kill $! 2>/dev/null; exit 1' INT\n" +
           body;
}

} // namespace

class TestPgMongoData : public QObject {
    Q_OBJECT

private slots:
    // Qt calls init() before every data row as well as every plain test, so the 1500 ms of one
    // InitDataDirWaits row cannot shorten a later wait.
    void init() { PostgreSQLInitWaitMs = 60000; }

    // The major version is read after the prefix "postgresql-", so
    // "postgresql-16.1-1-windows-x64-binaries" gives 16. Names without that prefix, such as "15"
    // or "pgsql-16.1", fall back to 9. Major 9 keeps the unnumbered data/postgresql, while 15 and
    // 16 get a folder with their number.
    void PostgreSQLFolders_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("major");
        QTest::addColumn<QString>("data");
        QTest::newRow("16 from its archive name") << "postgresql-16.1-1-windows-x64-binaries"
                                                  << "16"
                                                  << "data/postgresql-16";
        QTest::newRow("9.6 shares the old folder") << "postgresql-9.6.24-1-windows-x64-binaries"
                                                   << "9"
                                                   << "data/postgresql";
        QTest::newRow("a laid Debian 15") << "postgresql-15.5"
                                          << "15"
                                          << "data/postgresql-15";
        QTest::newRow("no dot at all") << "postgresql-15"
                                       << "15"
                                       << "data/postgresql-15";
        QTest::newRow("a bare number is no name") << "15"
                                                  << "9"
                                                  << "data/postgresql";
        QTest::newRow("another name") << "pgsql-16.1"
                                      << "9"
                                      << "data/postgresql";
    }
    void PostgreSQLFolders() {
        QFETCH(QString, version);
        QFETCH(QString, major);
        QFETCH(QString, data);
        TTestTree tree;
        const auto pg = Make<TPostgreSQL>(tree, "postgresql", version);
        QCOMPARE(pg->GetMajorVersion(), major);
        QCOMPARE(pg->GetDataDir(), tree.Path(data));
        QCOMPARE(pg->GetConfFile(), tree.Path(data + "/postgresql.conf"));
        QCOMPARE(pg->GetLogFile(), tree.Path("bin/postgresql/" + version + "/postgesql.log"));
        // Asking for the paths must not create the PostgreSQL folder, whereas MongoDBFolders
        // expects its folder to exist by then.
        QVERIFY(!QFileInfo::exists(tree.Path(data)));
        QCOMPARE(pg->GetInitDbExe(), QStringLiteral("NOT FOUND"));
        // An empty file is enough to be found, and the same object finds it after answering NOT
        // FOUND, so the first answer must not be kept.
        tree.Write("bin/postgresql/" + version + "/bin/initdb", "");
        QCOMPARE(pg->GetInitDbExe(), tree.Path("bin/postgresql/" + version + "/bin/initdb"));
    }

    // The major version comes from the last part of the name, past digits like those in x86_64,
    // 2012plus and debian12. Majors 3 and 4 share data/mongodb; 5, 7 and 10 get numbered folders.
    // The row with 10 needs a numeric comparison: as text, "10" sorts before "4" and would land in
    // the shared folder.
    void MongoDBFolders_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("major");
        QTest::addColumn<QString>("data");
        QTest::newRow("windows 7.0") << "mongodb-windows-x86_64-7.0.5"
                                     << "7"
                                     << "data/mongodb-7";
        QTest::newRow("4.2 shares the old folder") << "mongodb-win32-x86_64-2012plus-4.2.8"
                                                   << "4"
                                                   << "data/mongodb";
        QTest::newRow("a Linux build") << "mongodb-linux-x86_64-debian12-7.0.5"
                                       << "7"
                                       << "data/mongodb-7";
        QTest::newRow("10 is more than 4") << "mongodb-linux-x86_64-debian12-10.0.1"
                                           << "10"
                                           << "data/mongodb-10";
        QTest::newRow("5 gets its own") << "mongodb-5.0.26"
                                        << "5"
                                        << "data/mongodb-5";
        QTest::newRow("3.6 shares the old folder") << "mongodb-3.6.23"
                                                   << "3"
                                                   << "data/mongodb";
        QTest::newRow("no version: 4") << "mongodb"
                                       << "4"
                                       << "data/mongodb";
    }
    void MongoDBFolders() {
        QFETCH(QString, version);
        QFETCH(QString, major);
        QFETCH(QString, data);
        TTestTree tree;
        const auto mongo = Make<TMongoDB>(tree, "mongodb", version);
        QCOMPARE(mongo->GetMajorVersion(), major);
        QCOMPARE(mongo->GetDataDir(), tree.Path(data));
        // Made with its parents, even with no server started.
        QVERIFY(QFileInfo(tree.Path(data)).isDir());
    }

    void MongoDBExecutables() {
        TTestTree tree;
        const auto mongo = Make<TMongoDB>(tree, "mongodb", "mongodb-linux-x86_64-debian12-7.0.5");
        const QString d = tree.Path("bin/mongodb/mongodb-linux-x86_64-debian12-7.0.5");
        // The presence of mongod decides: with only mongo in bin, GetBinDir still answers the
        // version folder, and the same object changes its answer once bin/mongod exists.
        tree.Write("bin/mongodb/mongodb-linux-x86_64-debian12-7.0.5/bin/mongo", "");
        QCOMPARE(mongo->GetBinDir(), d);
        tree.Write("bin/mongodb/mongodb-linux-x86_64-debian12-7.0.5/bin/mongod", "");
        QCOMPARE(mongo->GetBinDir(), d + "/bin");
    }

    void InitDataDirWaits_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("box");      // "" for none
        QTest::addColumn<bool>("interrupted"); // initdb got SIGINT
        QTest::addColumn<bool>("configured");  // socket, address and port were written
        // Passing the text through CONF and '%s' spares quoting it for the shell, so its quotes
        // and tabs reach the file unchanged.
        const QByteArray conf = "printf '%s' \"$CONF\" > \"$D/postgresql.conf\"\n";
        // postgresql.conf comes before the bootstrap: only an initdb that is
        // done counts.
        QTest::newRow("configuration early, done later")
            << "mkdir -p \"$D\"; " + conf + "sleep 1; : > \"$TREE/done\"\n"
            << 60000 << "" << false << true;
        QTest::newRow("an existing folder is no error")
            << "echo \"fixing permissions on existing directory $D ... ok\"; " + conf + "sleep 1\n"
            << 60000 << "" << false << true;
        // The script would go on for 30 seconds after its error line, so a quick return shows that
        // the line itself ended the wait and that initdb was interrupted. The box text keeps the
        // newline that echo adds.
        QTest::newRow("an error line ends the wait")
            << QByteArray(
                   "echo 'initdb: error: could not create directory: Permission denied'; sleep 30 & wait\n")
            << 60000 << "initdb: error: could not create directory: Permission denied\n"
            << true << false;
        // The process ends by itself, so there is no SIGINT marker, yet its last output must still
        // be read and shown.
        QTest::newRow("FATAL, and initdb gone at once")
            << QByteArray("echo 'FATAL:  could not create shared memory segment'; exit 1\n") << 60000
            << "FATAL:  could not create shared memory segment\n"
            << false << false;
        // Here postgresql.conf exists when the 1500 ms run out, but it must keep its stock lines
        // because initdb did not finish. Running out of time interrupts initdb without a box.
        QTest::newRow("still running at the bound")
            << "mkdir -p \"$D\"; " + conf + "echo 'creating subdirectories ... '; sleep 30 & wait\n"
            << 1500 << "" << true << false;
    }
    void InitDataDirWaits() {
        QFETCH(QByteArray, body);
        QFETCH(int, waitMs);
        QFETCH(QString, box);
        QFETCH(bool, interrupted);
        QFETCH(bool, configured);
        TTestTree tree;
        TRecordingUiHost ui;
        const auto pg = Make<TPostgreSQL>(tree, "postgresql", "postgresql-15.5");
        // Differs from the stock 5432, so the port line in the result can only have come from this
        // service object.
        pg->Port = 15432;
        const QString data = pg->GetDataDir();
        // This row's script does not create $D itself, so the folder has to be made beforehand.
        if (QTest::currentDataTag() == QLatin1String("an existing folder is no error")) QDir().mkpath(data);
        LayScript(tree, "bin/postgresql/postgresql-15.5/bin/initdb", StandInInitDb(body));
        qputenv("TREE", tree.Root().toUtf8());
        qputenv("CONF", StockConf);
        PostgreSQLInitWaitMs = waitMs;

        QElapsedTimer clock;
        clock.start();
        // The result is true in the failing rows too: it does not tell whether initdb succeeded.
        // The 20 second limit below lies under the scripts' 30 second sleep, so waiting that sleep
        // out would fail the test.
        QVERIFY(pg->InitDataDir());
        QVERIFY(clock.elapsed() < 20000);

        QCOMPARE(Lines(tree.Read("args")), (QStringList{"-D", data, "-E", "UTF-8"}));
        QCOMPARE(BoxTexts(ui), box.isEmpty() ? QStringList() : QStringList{box});
        // The trap runs in another process and may leave its marker shortly after InitDataDir has
        // returned, hence the retry.
        QTRY_COMPARE(QFileInfo::exists(tree.Path("interrupted")), interrupted);
        if (QTest::currentDataTag() == QLatin1String("configuration early, done later"))
            QVERIFY(QFileInfo::exists(tree.Path("done")));
        // GetConfFile is absolute while Read takes a path within the tree, so the root is cut off
        // first.
        const QStringList lines = Lines(tree.Read(pg->GetConfFile().mid(tree.Root().size())));
        if (!configured) {
            QVERIFY(lines.filter("127.0.0.1").isEmpty());
            return;
        }
        // The stock lines are set where they stand.
        QCOMPARE(lines,
                 (QStringList{"listen_addresses = '127.0.0.1'", "port = 15432", "max_connections = 100",
                              "unix_socket_directories = '" + GetTmpDir() + "'"}));
    }

    // An existing postgresql.conf gives false even with an initdb at hand; a missing initdb on a
    // new folder gives true. The args file would betray a script that ran.
    void InitDataDirOnce_data() {
        QTest::addColumn<bool>("conf");
        QTest::addColumn<bool>("initdb");
        QTest::addColumn<bool>("result");
        QTest::newRow("a cluster with postgresql.conf is never initialised again") << true << true << false;
        QTest::newRow("no initdb: true, nothing run, nothing shown") << false << false << true;
    }
    void InitDataDirOnce() {
        QFETCH(bool, conf);
        QFETCH(bool, initdb);
        QFETCH(bool, result);
        TTestTree tree;
        TRecordingUiHost ui;
        // Declared before pg, so the row that pg->UI points to outlives the service.
        TRecordingRow row;
        const auto pg = Make<TPostgreSQL>(tree, "postgresql", "postgresql-15.5");
        pg->UI = &row;
        if (conf) tree.Write("data/postgresql-15/postgresql.conf", "port = 5432\n");
        if (initdb) LayScript(tree, "bin/postgresql/postgresql-15.5/bin/initdb", StandInInitDb("exit 0\n"));
        qputenv("TREE", tree.Root().toUtf8());
        QCOMPARE(pg->InitDataDir(), result);
        QVERIFY(!QFileInfo::exists(tree.Path("args")));
        QVERIFY(ui.Boxes.isEmpty());
        QCOMPARE(tree.Read("data/postgresql-15/postgresql.conf"),
                 conf ? QByteArray("port = 5432\n") : QByteArray());
        // The row shows it only while a folder is initialised.
        const QStringList progress{"Initializing data...", "Initializing data... " + pg->GetDataDir()};
        // Both progress texts are expected even when there is no initdb to run; only the existing
        // cluster leaves the row untouched.
        QCOMPARE(row.Shown, result ? progress : QStringList());
    }

    // Stand-ins for postgres processes, which need no cluster to be looked for.
    void WaitStartedLooksAtOurPidFile_data() {
        QTest::addColumn<QString>("pidFile"); // "live", "dead", "" for none
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("a live postmaster of our folder") << "live"
                                                         << "" << true << 1000;
        QTest::newRow("a postgres elsewhere is not ours") << ""
                                                          << "" << false << 5000;
        QTest::newRow("a stale pid file") << "dead"
                                          << "" << false << 5000;
        QTest::newRow("pg_ctl's complaint ends the wait early")
            << ""
            << "pg_ctl: directory \"/x\" does not exist" << false << 5000;
    }
    void WaitStartedLooksAtOurPidFile() {
        QFETCH(QString, pidFile);
        QFETCH(QString, output);
        QFETCH(bool, started);
        QFETCH(int, maxMs);
        TTestTree tree;
        const auto pg = Make<TPostgreSQL>(tree, "postgresql", "postgresql-15.5");
        // A server of that name from outside the tree, as Debian's own cluster.
        QVERIFY(LayProgram(tree.Path("system/postgres"), "/bin/sleep", true));
        // This process keeps running in all rows, so a search by the name postgres alone would
        // wrongly succeed in the three rows that expect false.
        TTestChild foreign(tree.Path("system/postgres"), {"60"});
        QVERIFY(foreign.Started());
        // Its executable is sleep, not postgres: what makes it ours is that its PID stands in
        // postmaster.pid.
        TTestChild ours("/bin/sleep", {"60"});
        qint64 dead = 0;
        {
            // A child that has run and ended supplies a PID that was real but no longer belongs to
            // a live process.
            TTestChild gone("/bin/true", {});
            QVERIFY(gone.WaitEnded(5000));
            dead = gone.Pid;
        }
        const qint64 pid = pidFile == "live" ? ours.Pid : dead;
        if (!pidFile.isEmpty())
            tree.Write("data/postgresql-15/postmaster.pid",
                       QByteArray::number(pid) + "\n" + tree.Path("data").toUtf8() + "\n");
        pg->LastOutput = output;

        QElapsedTimer clock;
        clock.start();
        // The row with output passes 1000 instead of 20, leaving a longer wait for the complaint
        // in LastOutput to cut short.
        QCOMPARE(pg->WaitStarted(output.isEmpty() ? 20 : 1000), started);
        QVERIFY(clock.elapsed() < maxMs);
        // A failed wait must leave NoPid, not the foreign server's PID or the stale one from the
        // file.
        QCOMPARE(qint64(pg->PID), started ? ours.Pid : NoPid);
        if (!output.isEmpty()) QVERIFY(LogText().contains(output));
    }
};

// The class is declared in a .cpp file, so moc's output has to be included after it for its
// meta-object to be built.
QTEST_GUILESS_MAIN(TestPgMongoData)
#include "tst_pg_mongo_data.moc"
