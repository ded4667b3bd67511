// The real program, copied into throwaway trees and run as a user would.
#include "platform/single_instance.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "platform/proc_scan.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// The path is joined from string literals at compile time and names the helper in the build
// folder, not a copy inside a test tree.
const QString LockHolder =
    QStringLiteral(TANDRIL_BINARY_DIR "/tests/support/lock_holder/tandril_lock_holder");
const QString AlreadyRunning = QStringLiteral("Tandril is already running!");

// Starts from the test's own environment and overrides the entries that decide where the program
// looks for its folders. A process started without this map would resolve its lock and settings
// paths from the real user's session instead of the tree.
QProcessEnvironment TreeEnvironment(const TTestTree& tree) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", tree.Home());
    env.insert("XDG_CONFIG_HOME", tree.Path("home/.config"));
    env.insert("XDG_DATA_HOME", tree.Path("home/.local/share"));
    env.insert("XDG_RUNTIME_DIR", tree.Path("runtime"));
    env.insert("TANDRIL_HOSTS_FILE", tree.Path("hosts"));
    // The offscreen platform plugin lets the program create its windows without a display server.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// A copy of the program in its tree; killed at the end if still running.
struct TCopy {
    QProcess Process;
    // A null env means TreeEnvironment(tree). QProcess keeps its own copy of the environment, so
    // the pointed-to map need not outlive the constructor.
    explicit TCopy(const TTestTree& tree, const QStringList& args = {},
                   const QProcessEnvironment* env = nullptr) {
        Process.setProcessEnvironment(env ? *env : TreeEnvironment(tree));
        Process.start(tree.InstallProgram(), args);
        // Returning from here means the process was launched, not that it has taken its lock or
        // read its settings. Tests that depend on either wait with WaitForLock or WaitForLog. A
        // failed launch is not reported here; it shows in the checks that follow.
        Process.waitForStarted(5000);
    }
    ~TCopy() {
        // After EndWith or a successful waitForFinished there is nothing left to do. The kill
        // below serves tests that return early from a failed check.
        if (Process.state() == QProcess::NotRunning) return;
        Process.kill();
        // Waits for the killed process to be gone before the tree is torn down; the tests declare
        // the tree first, so it is destroyed after the copy.
        Process.waitForFinished(5000);
    }
    bool Running() const { return Process.state() == QProcess::Running; }
    // Sends the signal; answers the exit code of a normal end within 10 s, else -1.
    int EndWith(int signo) {
        ::kill(pid_t(Process.processId()), signo);
        // A process that dies of the signal's default action counts as CrashExit and gives -1. An
        // answer of 0 therefore shows that the program caught the signal and left by its normal
        // way.
        if (!Process.waitForFinished(10000) || Process.exitStatus() != QProcess::NormalExit) return -1;
        return Process.exitCode();
    }
};

// Whether some process holds an flock on the file (read from /proc/locks, so
// the probe itself takes nothing).
bool LockHeld(const QString& path) {
    struct stat st {};
    // A file that does not exist yet counts as not held, so polling may begin before the program
    // has created it.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly)) return false;
    // A line such as "1: FLOCK ADVISORY WRITE 4242 08:01:5678 0 EOF" splits into fields where [1]
    // is the kind of lock and [5] is device and inode; value(2) of "08:01:5678" is the inode 5678.
    // simplified() removes the padding that would otherwise produce empty fields.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The empty piece after the last newline has a single field and is skipped. So is a
        // process still waiting for a lock, whose line has "->" in field 1.
        if (fields.size() < 6 || fields[1] != "FLOCK") continue;
        if (fields[5].split(':').value(2).toULongLong() == st.st_ino) return true;
    }
    return false;
}

// Polls until the lock is held and answers false after ms milliseconds. Once it is true, a further
// copy on the same folder is sure to come second.
bool WaitForLock(const TTestTree& tree, int ms = 10000) {
    // The name from the tree's own runtime folder: the newest tree owns the environment.
    const QString path =
        tree.Path("runtime/") + QFileInfo(TSingleInstanceLock::LockFilePath(tree.Root())).fileName();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (LockHeld(path)) return true;
        // qWait runs the event loop between the probes, so the QProcess objects go on handling
        // their output and state changes.
        QTest::qWait(50);
    }
    return false;
}

// The log holds the line "yyyy-mm-dd hh:nn:ss: " + text.
bool Logged(const TTestTree& tree, const QString& text) {
    // The expected texts begin with brackets such as "[preferences]", which unescaped would be
    // read as a character class. The anchors at both ends reject a line with extra text around the
    // message.
    const QRegularExpression line(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: " + QRegularExpression::escape(text) + "$");
    for (const QString& l : LogLines(tree))
        if (line.match(l).hasMatch()) return true;
    return false;
}

bool WaitForLog(const TTestTree& tree, const QString& text, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (Logged(tree, text)) return true;
        QTest::qWait(50);
    }
    return false;
}

// Every file and folder of the tree with its bytes.
QMap<QString, QByteArray> Snapshot(const TTestTree& tree) {
    QMap<QString, QByteArray> files;
    // Hidden and System add dot files and special entries, so a stray file of that sort also makes
    // two snapshots differ. The map sorts by path, which makes the comparison independent of the
    // order of the walk.
    QDirIterator it(tree.Root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Folders get a marker as content, so an added or removed empty folder is noticed too.
        QByteArray content = "<dir>";
        if (!info.isDir()) {
            QFile f(path);
            content = f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable>";
        }
        files.insert(path.mid(tree.Root().size()), content);
    }
    return files;
}

// The message quotes the value as it stands in the ini: AutoStart=yes gives "yes", and the empty
// MinimizeWhenRun= gives "".
const char* BadAutoStart = "[preferences] AutoStart: \"yes\" is not a valid boolean.";
const char* BadMinimize = "[preferences] MinimizeWhenRun: \"\" is not a valid boolean.";
const char* HotKeyRefused = "Tandril: Unable to assign CTRL+ALT+T as hotkey to open Terminal.";

} // namespace

class TestProgramStart : public QObject {
    Q_OBJECT
private slots:
    // A copy that finds the lock taken must leave with code 0, say so on standard error and change
    // nothing in the tree, although the ini asks for an automatic start.
    void GivesWayUntouchedWhileAnotherProcessHoldsTheLock() {
        TTestTree tree;
        tree.CopyResources();
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=-1\n\n[apache]\nVersion=httpd-2.4\n");
        // Installed before the snapshot, so the program file is already part of it when TCopy
        // installs again.
        tree.InstallProgram();
        QProcess holder;
        holder.setProcessEnvironment(TreeEnvironment(tree));
        holder.start(LockHolder, {tree.Root()});
        QVERIFY(holder.waitForReadyRead(5000));
        // The helper prints this line once it has the lock. Starting the copy earlier would make
        // it a race for the lock.
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("locked\n"));
        const QMap<QString, QByteArray> before = Snapshot(tree);

        QElapsedTimer clock;
        clock.start();
        TCopy copy(tree);
        QVERIFY(copy.Process.waitForFinished(4000));
        // The clock also covers installing and launching the copy, so the whole way to the exit
        // has to fit in 4 s.
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(copy.Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.Process.exitCode(), 0);
        QVERIFY(copy.Process.readAllStandardError().contains(AlreadyRunning.toUtf8()));
        holder.kill();
        holder.waitForFinished(5000);
        QCOMPARE(Snapshot(tree), before);
    }

    // The servers run in sessions of their own: when the program is ended
    // with the user's session, it stops them and leaves nothing of the tree.
    void SessionEndStopsTheServers() {
        TTestTree tree;
        tree.CopyResources();
        const TLaidServers laid = LayRealServers(tree, {"redis", "memcached"});
        // SkipReason skips the test where the servers cannot be laid out here, while Error fails
        // it.
        if (!laid.SkipReason.isEmpty()) QSKIP(qPrintable(laid.SkipReason));
        QVERIFY2(laid.Error.isEmpty(), qPrintable(laid.Error));
        const int redis = FreePort();
        int memcached = FreePort();
        // FreePort may answer the same number twice while nothing listens on it yet, so it is
        // asked again until the two differ.
        while (memcached == redis)
            memcached = FreePort();
        tree.Write("usr/tandril.ini",
                   QStringLiteral("[preferences]\nAutoStart=1\n\n[redis]\nUse=1\nPort=%1\n\n"
                                  "[memcached]\nUse=1\nPort=%2\n")
                       .arg(redis)
                       .arg(memcached)
                       .toUtf8());
        TCopy copy(tree);
        QVERIFY(WaitForPort(redis, 20000));
        QVERIFY(WaitForPort(memcached, 20000));

        QCOMPARE(copy.EndWith(SIGTERM), 0);
        QVERIFY(PortRefuses(redis));
        QVERIFY(PortRefuses(memcached));
        // Servers in sessions of their own get no signal from the parent's end, so the process
        // table is searched for anything whose Argv0 lies in the tree.
        for (const TProcInfo& p : ScanProcesses())
            QVERIFY2(!p.Argv0.startsWith(tree.Root()), qPrintable(p.Argv0));
    }

    void FirstStartMovesVersionKeysIntoTheDefaultProfile() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=0\n\n[php]\nVersion=php-8.2\n");
        TCopy copy(tree);
        QVERIFY(WaitForLock(tree));
        // The lock may be held before the move is done, so the profile is polled.
        QTRY_VERIFY_WITH_TIMEOUT(tree.Read("usr/profile/default.ini").contains("Version=php-8.2"), 10000);
        QCOMPARE(copy.EndWith(SIGTERM), 0);
        // Read after the exit, so that anything written while closing is covered as well.
        QVERIFY(!tree.Read("usr/tandril.ini").contains("Version="));
    }

    void SecondCopyOnTheSameFolderGivesWayAndAnotherFolderRuns() {
        TTestTree tree;
        TTestTree other;
        TCopy first(tree);
        // Without this wait either copy could win the lock and the roles of first and second would
        // be open.
        QVERIFY(WaitForLock(tree));

        TCopy second(tree);
        QVERIFY(second.Process.waitForFinished(5000));
        QCOMPARE(second.Process.exitCode(), 0);
        QVERIFY(second.Process.readAllStandardError().contains(AlreadyRunning.toUtf8()));
        QVERIFY(first.Running());

        // A command needs no lock: it runs beside the copy that holds it.
        TCopy command(tree, {"reload"});
        QVERIFY(command.Process.waitForFinished(5000));
        QCOMPARE(command.Process.exitCode(), 0);
        QVERIFY(!command.Process.readAllStandardError().contains(AlreadyRunning.toUtf8()));

        TCopy elsewhere(other);
        QVERIFY(WaitForLock(other));
        QTest::qWait(500);
        QVERIFY(elsewhere.Running());
        QVERIFY(first.Running());
        QCOMPARE(first.EndWith(SIGTERM), 0);
        QCOMPARE(elsewhere.EndWith(SIGTERM), 0);
    }

    void BadBooleansAreLoggedAndTheProgramRunsOn() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=yes\nMinimizeWhenRun=\n");
        TCopy copy(tree);
        // Only the first message is waited for; the second is looked up after the long pause, when
        // it has had ample time to appear.
        QVERIFY(WaitForLog(tree, BadAutoStart));
        // Past the 5 s timer of the start-up.
        QTest::qWait(6000);
        QVERIFY(copy.Running());
        QVERIFY(Logged(tree, BadMinimize));
        QCOMPARE(copy.EndWith(SIGTERM), 0);
    }

    void SessionEndSignalEndsWithZeroAndClosesTheFirstRun_data() {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void SessionEndSignalEndsWithZeroAndClosesTheFirstRun() {
        QFETCH(int, signo);
        TTestTree tree;
        TCopy copy(tree);
        QVERIFY(WaitForLock(tree));
        // The lock does not tell how far the start-up has got, so it gets another 300 ms before
        // the signal.
        QTest::qWait(300);
        QCOMPARE(copy.EndWith(signo), 0);
        QVERIFY(tree.Read("usr/tandril.ini").contains("FirstRun=0"));
    }

    void RefusedHotKeyIsLoggedAndTheProgramRunsOn() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nUseHotKey=-1\n");
        TCopy copy(tree);
        QVERIFY(WaitForLog(tree, HotKeyRefused));
        QTest::qWait(500);
        QVERIFY(copy.Running());
        // The count is taken after the pause, so a message repeated within that time would fail
        // the test.
        QCOMPARE(LogLines(tree).filter(HotKeyRefused).size(), 1);
        QCOMPARE(copy.EndWith(SIGTERM), 0);
    }

    void LockFileThatCannotBeOpenedIsLoggedAndTheProgramRuns() {
        TTestTree tree;
        QProcessEnvironment env = TreeEnvironment(tree);
        env.insert("XDG_RUNTIME_DIR", tree.Path("no/such/folder"));
        TCopy copy(tree, {}, &env);
        QElapsedTimer clock;
        clock.start();
        // WaitForLog matches a whole line, but this message goes on with a path, so the loop
        // filters by its beginning and the check below adds the folder.
        while (LogLines(tree).filter("Could not open the single-instance lock ").isEmpty() &&
               clock.elapsed() < 10000)
            QTest::qWait(50);
        QCOMPARE(LogLines(tree)
                     .filter("Could not open the single-instance lock " + tree.Path("no/such/folder/"))
                     .size(),
                 1);
        QTest::qWait(300);
        QVERIFY(copy.Running());
        QCOMPARE(copy.EndWith(SIGTERM), 0);
    }

    void ExitsWhenIdleForTheBenchmark() {
        TTestTree tree;
        QProcessEnvironment env = TreeEnvironment(tree);
        env.insert("TANDRIL_EXIT_WHEN_IDLE", "1");
        TCopy copy(tree, {}, &env);
        // No signal is sent here: the variable alone must bring the program to a normal end.
        QVERIFY(copy.Process.waitForFinished(5000));
        QCOMPARE(copy.Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.Process.exitCode(), 0);
    }
};

// The windows belong to the child processes, so the test itself needs no GUI application object.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_program_start.moc"
