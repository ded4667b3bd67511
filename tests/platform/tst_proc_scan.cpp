/*
 * Checks the reading of /proc and the matching of processes by name, folder and start time. Live
 * tests start children from programs laid under chosen names, let them sleep for 30 seconds so
 * that they outlast the checks, and kill them where the end itself matters. The matching rules are
 * tested on hand-filled TProcInfo records instead, since process titles and other users' processes
 * are hard to stage. Id and start time together identify a process, because the system hands out
 * ids again.
 */
#include "platform/proc_scan.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <algorithm>

#include <unistd.h>

namespace {

// Keeps the order of the list, which the ascending check and the first() and last() lookups below
// depend on.
QList<qint64> Pids(const QList<TProcInfo>& list) {
    QList<qint64> pids;
    for (const TProcInfo& info : list)
        pids << info.Pid;
    return pids;
}

// Fills only the three fields from which a process can be named; the others keep their defaults.
TProcInfo Info(const QString& exe, const QString& argv0, const QString& comm) {
    TProcInfo info;
    info.Exe = exe;
    info.Argv0 = argv0;
    info.Comm = comm;
    return info;
}

} // namespace

class TestProcScan : public QObject {
    Q_OBJECT
private slots:
    void ScanIsAscendingAndReadsOwnProcess() {
        const QList<TProcInfo> all = ScanProcesses();
        const QList<qint64> pids = Pids(all);
        QVERIFY(std::is_sorted(pids.begin(), pids.end()));
        QVERIFY(pids.contains(::getpid()));
        const std::optional<TProcInfo> self = ReadProcess(::getpid());
        QVERIFY(self);
        QVERIFY(self->Running());
        QCOMPARE(self->ParentPid, qint64(::getppid()));
        QCOMPARE(self->Group, qint64(::getpgrp()));
        // The kernel reports the executable with symlinks resolved, so the expected path has to be
        // made canonical too.
        QCOMPARE(self->Exe, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        // Linux cuts the short name to 15 characters, so a longer test program name is compared by
        // its start.
        QCOMPARE(self->Comm, QFileInfo(self->Exe).fileName().left(15));
        // No process has an entry for id 0 in /proc, and the reader must answer with no value.
        QCOMPARE(ReadProcess(0), std::nullopt);
    }

    void NameWithParenthesesIsParsedFromTheLastOne() {
        TTestTree tree;
        // The name imitates the fields that follow it in /proc/<pid>/stat. Cutting at the first
        // ")" would give state S and parent 1; only the last ")" ends the name. At 9 characters it
        // is not shortened.
        const QString program = tree.Path("bin/a) S 1 (b");
        QVERIFY(LayProgram(program, "/bin/sleep", true));
        TTestChild child(program, {"30"});
        QVERIFY(child.Started());
        const std::optional<TProcInfo> info = ReadProcess(child.Pid);
        QVERIFY(info);
        QCOMPARE(info->Comm, QString("a) S 1 (b"));
        QCOMPARE(info->ParentPid, qint64(::getpid()));
        QCOMPARE(info->Group, child.Pid); // set up in its own group
        QVERIFY(info->Running());
        QCOMPARE(info->Argv0, program);
    }

    // After the file is removed, Linux adds " (deleted)" to the target of the exe link. The reader
    // has to take that off, or the process would no longer match its path.
    void DeletedExecutableKeepsItsPath() {
        TTestTree tree;
        const QString program = tree.Path("bin/doomed");
        QVERIFY(LayProgram(program, "/bin/sleep", true));
        TTestChild child(program, {"30"});
        QVERIFY(QFile::remove(program));
        QCOMPARE(ReadProcess(child.Pid)->Exe, program);
    }

    void StartTimeTellsAReusedId() {
        TTestChild child("/bin/sleep", {"30"});
        const std::optional<TProcInfo> info = ReadProcess(child.Pid, false);
        QVERIFY(info && info->StartTime > 0);
        QVERIFY(IsSameProcess(child.Pid, info->StartTime));
        // One tick more stands for a later process that was given the same id: the id exists, but
        // the answer must be false.
        QVERIFY(!IsSameProcess(child.Pid, info->StartTime + 1));
        child.Process.kill();
        // The kill takes effect a little later, so the test waits for the end before it expects
        // the id to be disowned.
        QVERIFY(child.WaitEnded(5000));
        QVERIFY(!IsSameProcess(child.Pid, info->StartTime));
    }

    // A name may match the file name of the executable, the one in argv[0], or the short name,
    // compared whole and without regard to ASCII case.
    void NameMatching_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("comm");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        // As Debian's servers show themselves when started through the tree's symlinks.
        const QString mysqld = "/t/bin/mysql/mariadb-10.11/bin/mysqld";
        QTest::newRow("mysqld by its started name") << "/usr/sbin/mariadbd" << mysqld << "mysqld"
                                                    << "mysqld" << true;
        QTest::newRow("mysqld by its exe") << "/usr/sbin/mariadbd" << mysqld << "mysqld"
                                           << "MARIADBD" << true;
        // The server has put its address into its title, so the file name in argv[0] must be
        // separated from the text after the space. The executable's own name would not match here.
        QTest::newRow("redis with a rewritten title") << "/usr/bin/redis-check-rdb"
                                                      << "/t/bin/redis/7.0/redis-server 127.0.0.1:6379"
                                                      << "redis-server"
                                                      << "redis-server" << true;
        QTest::newRow("php-cgi of a versioned binary") << "/usr/bin/php-cgi8.2"
                                                       << "/t/bin/php/8.2/php-cgi"
                                                       << "php-cgi"
                                                       << "php-cgi" << true;
        // Neither an executable nor a path in the title is available, which leaves the short name
        // to decide.
        QTest::newRow("nginx worker") << ""
                                      << "nginx: worker process"
                                      << "nginx"
                                      << "nginx" << true;
        QTest::newRow("another user's process: comm only") << ""
                                                           << ""
                                                           << "httpd"
                                                           << "HTTPD" << true;
        // A short name of 15 characters may have been cut, so it proves nothing about the 17
        // characters asked for. The next row asks for exactly 15, which can be compared in full.
        QTest::newRow("long name not compared on cut comm") << ""
                                                            << ""
                                                            << "tandril-long-na"
                                                            << "tandril-long-name" << false;
        QTest::newRow("15 characters compared on comm") << ""
                                                        << ""
                                                        << "tandril-long-na"
                                                        << "tandril-long-na" << true;
        QTest::newRow("prefix is no match") << "/usr/sbin/apache2"
                                            << "/usr/sbin/apache2"
                                            << "apache2"
                                            << "apache" << false;
        // Only A to Z are folded, so "É" and "é" remain different.
        QTest::newRow("non-ASCII letters keep their case") << ""
                                                           << ""
                                                           << "émile"
                                                           << "Émile" << false;
        // The empty name equals the empty fields, yet it must match no process.
        QTest::newRow("empty name") << ""
                                    << ""
                                    << ""
                                    << "" << false;
    }
    void NameMatching() {
        QFETCH(QString, exe);
        QFETCH(QString, argv0);
        QFETCH(QString, comm);
        QFETCH(QString, name);
        QFETCH(bool, expected);
        QCOMPARE(ProcessMatchesName(Info(exe, argv0, comm), name), expected);
    }

    // A process belongs to a folder if its executable or a path in argv[0] lies below it. Case
    // counts here, unlike in names, and a slash at the end of the folder makes no difference.
    void FolderMembership_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("expected");
        QTest::newRow("exe inside") << "/t/bin/mysqld"
                                    << "mysqld"
                                    << "/t" << true;
        QTest::newRow("argv[0] inside, exe a system binary") << "/usr/sbin/mariadbd"
                                                             << "/t/bin/mysqld"
                                                             << "/t/" << true;
        QTest::newRow("redis title") << "/usr/bin/redis-check-rdb"
                                     << "/t/bin/redis-server 127.0.0.1:6379"
                                     << "/t" << true;
        // The path does not start the title but follows the words "master process", and must still
        // be found there.
        QTest::newRow("nginx master title") << "/usr/sbin/nginx"
                                            << "nginx: master process /t/bin/nginx -p /t/"
                                            << "/t" << true;
        // A bare comparison of beginnings would accept this, as "/t2/bin/mysqld" starts with "/t";
        // the match has to end at a slash.
        QTest::newRow("sibling folder with the same start") << "/t2/bin/mysqld"
                                                            << "/t2/bin/mysqld"
                                                            << "/t" << false;
        QTest::newRow("folder case differs") << "/T/bin/mysqld"
                                             << "/T/bin/mysqld"
                                             << "/t" << false;
        QTest::newRow("relative argv[0]") << ""
                                          << "t/bin/mysqld"
                                          << "/t" << false;
        QTest::newRow("another user's process") << ""
                                                << ""
                                                << "/t" << false;
        // Each path begins with the empty string, so without a rule of its own an empty folder
        // would take in every process.
        QTest::newRow("empty folder") << "/t/bin/mysqld"
                                      << "/t/bin/mysqld"
                                      << "" << false;
    }
    void FolderMembership() {
        QFETCH(QString, exe);
        QFETCH(QString, argv0);
        QFETCH(QString, folder);
        QFETCH(bool, expected);
        QCOMPARE(ProcessInFolder(Info(exe, argv0, "x"), folder), expected);
    }

    void FolderFilterKeepsChildrenOfTheFoldersProcesses() {
        // A server of the tree whose child runs from outside under the same
        // name (as nginx's workers, whose title has no path), and an
        // unrelated process of that name outside.
        TTestTree tree;
        QTemporaryDir outside;
        const QString server = tree.Path("bin/srv/srv"), stranger = outside.path() + "/srv";
        QVERIFY(LayProgram(server, "/bin/sh", true));
        QVERIFY(LayProgram(stranger, "/bin/sleep", false));
        // After -c the shell takes "srv" as $0 and the stranger's path as $1. The closing "true"
        // keeps it from replacing itself with its last command, so parent and child stay two
        // processes.
        TTestChild inTree(server, {"-c", "\"$1\" 30; true", "srv", stranger});
        TTestChild alone(stranger, {"30"});
        // The shell needs a moment to start its child, so the count is polled until both are
        // there.
        QTRY_COMPARE(FindProcessesByName({"srv"}, tree.Root()).size(), 2);
        const QList<qint64> inside = Pids(FindProcessesByName({"SRV"}, tree.Root()));
        QCOMPARE(inside.first(), inTree.Pid);
        QCOMPARE(ReadProcess(inside.last())->ParentPid, inTree.Pid);
        QVERIFY(!inside.contains(alone.Pid));
        // Without a folder the search covers the whole system. It tests for containment, since
        // other processes named "srv" may be running.
        QVERIFY(Pids(FindProcessesByName({"srv"})).contains(alone.Pid));
    }

    // A process whose main thread has ended while another thread runs
    // shows 'Z' for its leader, yet it lives (and holds its ports).
    void ProcessWithAThreadLeftRunsOn() {
        TTestChild child(QStringLiteral(TANDRIL_BINARY_DIR "/tests/support/thread_left/tandril_thread_left"),
                         {});
        QVERIFY(child.Started());
        const qint64 pid = child.Pid;
        // The state letter stands one space after the last ")", hence the offset of 2. If the file
        // cannot be opened, '?' lets the polling below go on until its timeout.
        const auto leaderState = [pid] {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) return '?';
            const QByteArray text = stat.readAll();
            return text.at(text.lastIndexOf(')') + 2);
        };
        QTRY_COMPARE(leaderState(), 'Z');
        const std::optional<TProcInfo> info = ReadProcess(pid);
        QVERIFY(info);
        QVERIFY(info->Running());
        QVERIFY(Pids(ScanProcesses(false)).contains(pid));
        QVERIFY(IsSameProcess(pid, info->StartTime));

        // The kill signal ends the whole process, including the thread that outlived the leader.
        // Afterwards the entry may be gone or remain unfinished as a zombie, and either counts as
        // not running.
        child.Process.kill();
        QVERIFY(child.WaitEnded(5000));
        QVERIFY(!ReadProcess(pid) || !ReadProcess(pid)->Running());
    }

    void EndedProcessesAreNotFound() {
        TTestTree tree;
        const QString program = tree.Path("bin/tandril-ends");
        QVERIFY(LayProgram(program, "/bin/sleep", true));
        TTestChild child(program, {"30"});
        // The name is distinctive enough to expect exactly one hit on the whole system, and at 12
        // characters it fits the short name uncut.
        QCOMPARE(Pids(FindProcessesByName({"tandril-ends"})), QList<qint64>{child.Pid});
        child.Process.kill();
        QVERIFY(child.WaitEnded(5000));
        QCOMPARE(FindProcessesByName({"tandril-ends"}).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestProcScan)
#include "tst_proc_scan.moc"
