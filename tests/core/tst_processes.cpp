/*
 * Checks name lookup, child listing and signal sending on live processes rather than on made-up
 * process data. Copies and symlinks of sleep and sh play servers, because a copy has its own path
 * as its exe while a symlink leads to the original program. For signals, shell scripts write what
 * they caught to a log. Those tests wait for a "ready" file before they send, then for the child's
 * end before they read the log.
 */
#include "core/processes.h"
#include "platform/child_process.h"
#include "platform/proc_scan.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QString Fixture(const QString& name) {
    return QStringLiteral(TANDRIL_SOURCE_DIR "/tests/core/fixtures/processes/") + name;
}

// A missing file reads as empty text, so a retrying check can poll for a file before the child has
// written it.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Copies and symlinks of sleep under server names, inside the tree and
// outside it, all running.
struct TSleepers {
    // Label is the name by which the table's "expected" column refers to this child. The pointer
    // lets the vector grow without moving the child itself.
    struct TSleeper {
        QString Label;
        std::unique_ptr<TTestChild> Child;
    };
    // The three names exist both inside and outside the tree, so a folder filter has something to
    // drop. Copies and symlinks are mixed: mysqld is a copy in both places, httpd a symlink in
    // both, and redis-server a symlink inside and a copy outside.
    explicit TSleepers(const TTestTree& tree) {
        const QString outside = Outside.path() + '/';
        Add("in mysqld", tree.Path("bin/mysql/mysql-8.0/bin/mysqld"), true);
        Add("in httpd", tree.Path("bin/apache/httpd-2.4/bin/httpd"), false);
        Add("in redis", tree.Path("bin/redis/redis-7.0/redis-server"), false);
        Add("out mysqld", outside + "mysqld", true);
        Add("out httpd", outside + "httpd", false);
        Add("out redis", outside + "redis-server", true);
    }
    // The program must be in place before the child starts. Sleeping 30 s outlasts the queries but
    // still ends by itself.
    void Add(const QString& label, const QString& path, bool copy) {
        LayProgram(path, QStringLiteral("/bin/sleep"), copy);
        List.push_back({label, std::make_unique<TTestChild>(path, QStringList{"30"})});
    }
    // Declared before List and so destroyed after it: the children go first, then the folder
    // holding their programs.
    QTemporaryDir Outside;
    std::vector<TSleeper> List;
};

// Written by a signal handler, for which volatile sig_atomic_t is the plain type the language
// allows.
volatile sig_atomic_t SignalsReceived = 0;
void CountSignal(int) {
    SignalsReceived = SignalsReceived + 1;
}

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT
private slots:
    void QueriesByNameOnCopiesAndSymlinks_data() {
        QTest::addColumn<QString>("paths");
        QTest::addColumn<bool>("inTree");
        QTest::addColumn<QStringList>("expected");
        // Only these queries are sure to see none of the machine's other processes.
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("name in capitals")
            << "MYSQLD" << false << QStringList{"in mysqld", "out mysqld"} << false;
        // An entry with a folder in it finds nothing although two processes named mysqld run:
        // entries are compared as bare names.
        QTest::newRow("entry holding a folder") << "/x/mysqld" << false << QStringList{} << true;
        QTest::newRow("symlink whose exe is sleep")
            << "redis-server" << false << QStringList{"in redis", "out redis"} << false;
        QTest::newRow("folder filter drops the outside copy")
            << "mysqld" << true << QStringList{"in mysqld"} << true;
        QTest::newRow("folder filter on symlinks")
            << "httpd,redis-server" << true << QStringList{"in httpd", "in redis"} << true;
        // No php-cgi is laid here, so the expected matches come from the first name. The machine
        // may run an httpd of its own, hence not exclusive.
        QTest::newRow("two names") << "httpd, php-cgi" << false << QStringList{"in httpd", "out httpd"}
                                   << false;
        QTest::newRow("no match") << "tandril-nothing" << false << QStringList{} << true;
    }
    void QueriesByNameOnCopiesAndSymlinks() {
        QFETCH(QString, paths);
        QFETCH(bool, inTree);
        QFETCH(QStringList, expected);
        QFETCH(bool, exclusive);
        TTestTree tree;
        TSleepers sleepers(tree);
        // An empty folder means no filter by place.
        const QString folder = inTree ? tree.Root() : QString();
        const Strings found = GetPidsByExePaths(paths, folder);
        qint64 lowest = NoPid;
        for (const TSleepers::TSleeper& sleeper : sleepers.List) {
            // A child that failed to start would be absent from the result for the wrong reason.
            QVERIFY(sleeper.Child->Started());
            const bool wanted = expected.contains(sleeper.Label);
            // Checked both ways: a wanted child must be found and an unwanted one must not.
            QVERIFY2(found.contains(QString::number(sleeper.Child->Pid)) == wanted,
                     qPrintable(sleeper.Label));
            // NoPid doubles as "none yet". In rows that expect nothing it stays, and is then the
            // answer GetPidByExePath has to give.
            if (wanted && (lowest == NoPid || sleeper.Child->Pid < lowest)) lowest = sleeper.Child->Pid;
        }
        // For "httpd,redis-server" this is "httpd"; the check by name is made with a single name.
        const QString firstName = SplitString(paths, ",").value(0);
        if (!expected.isEmpty()) QVERIFY(IsProcessNameRunning(firstName, folder));
        if (exclusive) {
            QCOMPARE(found.size(), expected.size());
            // The sleepers are siblings, so no match is the parent of another and the lowest id
            // wins: of 812 and 815 the answer is 812.
            QCOMPARE(GetPidByExePath(paths, folder), lowest);
            QCOMPARE(IsProcessNameRunning(firstName, folder), !expected.isEmpty());
        }
    }

    void MasterIsTheMatchWhoseParentIsNoMatch() {
        // A copy of sh named httpd with a subshell: both match by name; the
        // answer is the one that started the other.
        TTestTree tree;
        const QString httpd = tree.Path("bin/apache/httpd-2.4/bin/httpd");
        QVERIFY(LayProgram(httpd, "/bin/sh", true));
        // The "true" after sleep keeps the subshell alive as a process of its own; with sleep as
        // the last command the shell could replace itself by it, and the second httpd would be
        // gone. "wait" keeps the master from ending.
        TTestChild master(httpd, {"-c", "(sleep 30; true) & wait"});
        // The subshell is forked some time after the start, so the count is polled until both are
        // there.
        QTRY_COMPARE(GetPidsByExePaths("httpd", tree.Root()).size(), 2);
        QCOMPARE(GetPidByExePath("httpd", tree.Root()), master.Pid);
    }

    void UnreapedChildIsNotRunning() {
        const pid_t pid = ::fork();
        // _exit leaves without running the exit handlers or flushing the buffers that the child
        // copied from the test.
        if (pid == 0) ::_exit(0);
        QVERIFY(pid > 0);
        // Nobody has waited for the child, so it stays a zombie, state Z, until waitpid below.
        QTRY_VERIFY(ReadProcess(pid) && ReadProcess(pid)->State == 'Z');
        QCOMPARE(::kill(pid, 0), 0); // the system still knows the id
        // Asking with signal 0 alone would call the zombie running, as the line above shows. The
        // state has to be looked at too.
        QVERIFY(!IsProcessRunning(pid));
        QCOMPARE(::waitpid(pid, nullptr, 0), pid);
        QVERIFY(!IsProcessRunning(pid));
    }

    void RunningIds_data() {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("running");
        QTest::newRow("own process") << qint64(::getpid()) << true;
        // To kill, 0 means the caller's own group, so a plain signal 0 test would succeed.
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("no process value") << NoPid << false;
        // For an ordinary user the system refuses a signal to pid 1. A refusal still means that
        // the process exists.
        QTest::newRow("pid 1, though not ours") << qint64(1) << true;
        // The highest pid_max Linux allows is 4194304, so no process can have this id.
        QTest::newRow("above any pid_max") << qint64(4194305) << false;
    }
    void RunningIds() {
        QFETCH(qint64, pid);
        QFETCH(bool, running);
        QCOMPARE(IsProcessRunning(pid), running);
    }

    void ChildPidsAreDirectChildrenOnly() {
        TTestTree tree;
        const QString children = tree.Path("tmp/children"), grandchild = tree.Path("tmp/grandchild");
        // The script writes the ids of its two children to the first file and that of a grandchild
        // to the second.
        TTestChild shell("/bin/sh", {Fixture("two_children.sh"), children, grandchild});
        QVERIFY(WaitForFile(grandchild, 5000));
        // The file can exist before both lines are in it, so the count is polled.
        QTRY_COMPARE(ReadText(children).split('\n', Qt::SkipEmptyParts).size(), 2);
        QList<qint64> expected;
        for (const QString& line : ReadText(children).split('\n', Qt::SkipEmptyParts))
            expected << line.toLongLong();
        // The ids are expected in numeric order: 99 comes before 100, though as text it would come
        // after.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(GetChildPids(shell.Pid),
                 (Strings{QString::number(expected[0]), QString::number(expected[1])}));
        // WaitForFile has shown that the file exists, not that the id is in it.
        QTRY_VERIFY(!ReadText(grandchild).trimmed().isEmpty());
        QVERIFY(!GetChildPids(shell.Pid).contains(ReadText(grandchild).trimmed()));
        QCOMPARE(GetChildPids(ReadText(grandchild).trimmed().toLongLong()), Strings{});
        // The first processes of a Linux system have 0 as their parent. Asking for 0 must still
        // give an empty list.
        QCOMPARE(GetChildPids(0), Strings{});
    }

    void InStringsIgnoresAsciiCaseOnly_data() {
        QTest::addColumn<QString>("s");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("expected");
        QTest::newRow("other case") << "mysqld" << QStringList{"httpd", "MySQLd"} << true;
        QTest::newRow("empty list") << "a" << QStringList{} << false;
        QTest::newRow("empty text in list") << "" << QStringList{""} << true;
        // Unicode case folding would make these equal; the comparison folds A to Z alone.
        QTest::newRow("non-ASCII letters keep their case") << "émile" << QStringList{"Émile"} << false;
        QTest::newRow("prefix is no match") << "httpd" << QStringList{"httpd2"} << false;
    }
    void InStringsIgnoresAsciiCaseOnly() {
        QFETCH(QString, s);
        QFETCH(QStringList, list);
        QFETCH(bool, expected);
        QCOMPARE(InStrings(s, list), expected);
    }

    // Kinds 1 and 21 are a break and become USR1 whatever the process is called. The other kinds
    // tried here, 0 and 2, count as Ctrl+C, whose signal depends on the name: TERM for mysqld and
    // mariadbd in either case of letters, INT for the worker.
    void CtrlKindsBecomeSignals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Ctrl+C") << "worker" << 0 << "INT";
        QTest::newRow("other kind is Ctrl+C") << "worker" << 2 << "INT";
        QTest::newRow("break 1") << "worker" << 1 << "USR1";
        QTest::newRow("break 21") << "worker" << 21 << "USR1";
        QTest::newRow("mysqld ignores SIGINT") << "mysqld" << 0 << "TERM";
        QTest::newRow("mariadbd ignores SIGINT") << "MariaDBd" << 0 << "TERM";
        QTest::newRow("break to mysqld") << "mysqld" << 21 << "USR1";
    }
    void CtrlKindsBecomeSignals() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        TTestTree tree;
        const QString shell = tree.Path("bin/" + name), log = tree.Path("tmp/signal"),
                      ready = tree.Path("tmp/ready");
        // The shell is copied under the name being tested, as that name decides the signal.
        QVERIFY(LayProgram(shell, "/bin/sh", true));
        TTestChild child(shell, {Fixture("trap_any.sh"), log, ready});
        // A signal that came before the script had set its traps would end the shell and leave the
        // log empty.
        QVERIFY(WaitForFile(ready, 5000));
        QVERIFY(SendConsoleCtrl(child.Pid, kind));
        QVERIFY(child.WaitEnded(5000));
        QCOMPARE(ReadText(log).trimmed(), expected);
    }

    void CtrlCReachesTheGroupOfALeader_data() {
        QTest::addColumn<bool>("toLeader");
        QTest::addColumn<QString>("expected");
        // The shell leads its group (setsid): its foreground child hears it too.
        QTest::newRow("group leader") << true << "inner\nouter\nafter\n";
        // Sent to the inner child alone, the signal does not run the shell's own trap, so "outer"
        // is missing. The shell still goes on to "after".
        QTest::newRow("member alone") << false << "inner\nafter\n";
    }
    void CtrlCReachesTheGroupOfALeader() {
        QFETCH(bool, toLeader);
        QFETCH(QString, expected);
        TTestTree tree;
        const QString log = tree.Path("tmp/log"), ready = tree.Path("tmp/ready");
        TTestChild shell("/bin/sh", {Fixture("trap_outer.sh"), log, ready});
        QVERIFY(WaitForFile(ready, 5000));
        const Strings children = GetChildPids(shell.Pid);
        QCOMPARE(children.size(), 1);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(StopConsoleProcess(toLeader ? shell.Pid : children[0].toLongLong()), QString());
        // The stop call must return promptly. The end of the shell is awaited separately on the
        // next line.
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(shell.WaitEnded(5000));
        // The order is fixed: a shell runs its trap once the foreground child has ended, so
        // "inner" comes before "outer".
        QCOMPARE(ReadText(log), expected);
    }

    void NoSignalToTandrilOrToNoProcess() {
        struct sigaction count {
        }, oldInt{}, oldTerm{}, oldUsr1{};
        // By default these signals would end the test process. A counting handler turns a stray
        // one into a number that can be compared.
        count.sa_handler = CountSignal;
        sigemptyset(&count.sa_mask);
        ::sigaction(SIGINT, &count, &oldInt);
        ::sigaction(SIGTERM, &count, &oldTerm);
        ::sigaction(SIGUSR1, &count, &oldUsr1);
        SignalsReceived = 0;
        // Ids that could hit the test itself: to kill, 0 means the caller's group and a negative
        // number the group with that id.
        for (const qint64 pid : {qint64(0), NoPid, qint64(::getpid()), qint64(-::getpgrp())}) {
            QCOMPARE(StopConsoleProcess(pid), QString());
            QCOMPARE(SendSignalTo(pid), QString());
            // The two calls above report no error for such ids; here the refusal shows as false.
            QVERIFY(!SendConsoleCtrl(pid, 0));
        }
        // Leaves time for a wrongly sent signal to arrive before the count is taken.
        QThread::msleep(100);
        // Copied first, so the old handlers are back before the comparison, which leaves the
        // function when it fails.
        const int received = SignalsReceived;
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGUSR1, &oldUsr1, nullptr);
        QCOMPARE(received, 0);
    }

    void SendSignalToDeliversTheBreak() {
        TTestTree tree;
        const QString log = tree.Path("tmp/signal"), ready = tree.Path("tmp/ready");
        TTestChild child("/bin/sh", {Fixture("trap_any.sh"), log, ready});
        QVERIFY(WaitForFile(ready, 5000));
        QCOMPARE(SendSignalTo(child.Pid), QString());
        QVERIFY(child.WaitEnded(5000));
        QCOMPARE(ReadText(log).trimmed(), QString("USR1"));
        // Gone now: nothing to send, and nothing goes wrong.
        QCOMPARE(SendSignalTo(child.Pid), QString());
    }

    void ExePathFallsBackToKnownService() {
        TTestChild ended("/bin/true", {});
        QVERIFY(ended.WaitEnded(5000));
        const qint64 gone = ended.Pid;
        // Each entry gives a name, a function for the process id and one for the folder. The path
        // is put together from them: "/t/bin/mysql/8.0" and "mysqld" give
        // "/t/bin/mysql/8.0/bin/mysqld".
        SetKnownServices({{"httpd", [] { return qint64(0); }, [] { return QString("/t/bin/apache/2.4"); }},
                          {"mysqld", [gone] { return gone; }, [] { return QString("/t/bin/mysql/8.0"); }}});
        QCOMPARE(GetKnownServiceExe(gone), QString("/t/bin/mysql/8.0/bin/mysqld"));
        QCOMPARE(GetKnownServiceExe(0), QString()); // Apache's PID 0 is no process
        // The process has ended, so the system has no path for it and the service table answers.
        QCOMPARE(GetProcessExePath(gone), QString("/t/bin/mysql/8.0/bin/mysqld"));
        // For a live process the system's answer has symlinks resolved, hence the canonical path
        // on the right.
        QCOMPARE(GetProcessExePath(::getpid()),
                 QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        // Emptying the table keeps it from later tests and shows that, without an entry, an ended
        // process has no path.
        SetKnownServices({});
        QCOMPARE(GetProcessExePath(gone), QString());
    }

    void PathContainingFindsTestChildren() {
        // As an ordinary user pid 1 cannot be read; the walk goes past it.
        if (!RunningAsRoot()) QVERIFY(ReadProcess(1) && ReadProcess(1)->Exe.isEmpty());
        TTestTree tree;
        // The random number keeps children of another run of this test out of the result.
        const QString name = QStringLiteral("tandril-find-%1").arg(QRandomGenerator::global()->generate());
        // The link's name contains the copy's, so a search for the shorter one finds both.
        const QString copy = tree.Path("bin/" + name), link = tree.Path("bin/" + name + "-link");
        QVERIFY(LayProgram(copy, "/bin/sleep", true));
        QVERIFY(LayProgram(link, "/bin/sleep", false));
        TTestChild byCopy(copy, {"30"}), byLink(link, {"30"});
        QStringList paths;
        ListProcessPathsContaining(paths, name);
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QStringList{copy, link}));
        QCOMPARE(FindProcessPathContaining(name + "-link"), link); // through argv[0]: its exe is sleep
        // Unlike the lookup by name, this search minds the case of letters.
        QCOMPARE(FindProcessPathContaining(name.toUpper()), QString());
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
