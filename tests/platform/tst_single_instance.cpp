/*
 * Checks that a folder's lock goes to one taker at a time, both between lock objects in this
 * process and against a separate holder process that gets killed. The lock file's path comes from
 * the canonical folder and lies in the runtime directory, so the naming tests come first and the
 * contention tests build on them. A holder reports over its standard output once it has the lock,
 * and a test competes for the lock only after reading that report. Each test sets up its own
 * TTestTree, whose root serves as the folder to lock.
 */
#include "platform/single_instance.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString LockHolder =
    QStringLiteral(TANDRIL_BINARY_DIR "/tests/support/lock_holder/tandril_lock_holder");

// A holder process that took the lock of folder (and optionally started a program).
struct THolder {
    QProcess Process;
    qint64 ChildPid = 0;

    // Returns true only after the holder's first line reads "locked", so a caller may count on the
    // lock being taken. With a program a second line is awaited as well, and its text from index 6
    // on is parsed as the child's pid; a line that is absent or not a number leaves ChildPid at 0.
    bool Start(const QString& folder, const QStringList& program = {}) {
        Process.start(LockHolder, QStringList{folder} + program);
        if (!Process.waitForStarted(5000)) return false;
        QByteArray out;
        const int wanted = program.isEmpty() ? 1 : 2;
        // Output can arrive in pieces, so complete lines are counted rather than reads; the 5
        // second limit applies to each wait, not to the whole loop.
        while (out.count('\n') < wanted && Process.waitForReadyRead(5000))
            out += Process.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        if (lines.value(0) != "locked") return false;
        if (!program.isEmpty()) ChildPid = lines.value(1).mid(6).toLongLong();
        return true;
    }
    // A failing QVERIFY returns from the test at once, so the holder is ended here. A program it
    // started is not: the test that asked for one kills it by ChildPid.
    ~THolder() {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }
};

// The state letter follows the command name, which stands in parentheses and may itself contain
// ")", hence the search from the end. In "123 (sleep) S 1" the letter is two characters after the
// last ")". A zombie keeps its /proc entry until it is reaped, so "Z" counts as dead.
bool ProcessAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// The kernel ends the name with a newline, which stays in the result; a process that is gone gives
// an empty array.
QByteArray ReadComm(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll() : QByteArray();
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Each spelling is a pattern for the folder's path, except "link", which the test replaces by
    // the path of a symbolic link to that folder.
    void LockFileIsNamedFromTheCanonicalFolder_data() {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("trailing slash") << "%1/";
        QTest::newRow("without slash") << "%1";
        QTest::newRow("dot segment") << "%1/./";
        QTest::newRow("through a link") << "link";
    }
    void LockFileIsNamedFromTheCanonicalFolder() {
        QFETCH(QString, spelling);
        TTestTree tree;
        const QString folder = tree.Path("prog");
        QDir().mkpath(folder);
        QFile::link(folder, tree.Path("link"));
        const QString other = tree.Path("other");
        QDir().mkpath(other);

        const QString plain = TSingleInstanceLock::LockFilePath(folder);
        const QString spelled = spelling == "link" ? tree.Path("link") : spelling.arg(folder);
        QCOMPARE(TSingleInstanceLock::LockFilePath(spelled), plain);
        QVERIFY(TSingleInstanceLock::LockFilePath(other) != plain);
        QVERIFY(QRegularExpression("^" + QRegularExpression::escape(tree.Path("runtime")) +
                                   "/tandril-[0-9a-f]{16}\\.lock$")
                    .match(plain)
                    .hasMatch());
    }

    void WithoutRuntimeVariableQtsRuntimeLocationIsUsed() {
        TTestTree tree;
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = TSingleInstanceLock::LockFilePath(tree.Root());
        QVERIFY(
            path.startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/tandril-"));
    }

    // Locks conflict even between two objects of one process. The first is held through a pointer
    // so that it can be destroyed in mid-test, and the refused object must be able to try again.
    void SecondTakerIsRefusedUntilTheFirstGoes() {
        TTestTree tree;
        auto first = std::make_unique<TSingleInstanceLock>();
        QCOMPARE(first->Acquire(tree.Root()), TSingleInstanceLock::TResult::Acquired);
        TSingleInstanceLock second;
        QCOMPARE(second.Acquire(tree.Root()), TSingleInstanceLock::TResult::Held);
        TSingleInstanceLock elsewhere;
        QCOMPARE(elsewhere.Acquire(tree.Path("bin")), TSingleInstanceLock::TResult::Acquired);
        first.reset();
        QCOMPARE(second.Acquire(tree.Root()), TSingleInstanceLock::TResult::Acquired);
    }

    // SIGKILL cannot be caught, so the lock has to come free without any cleanup by the holder.
    void LockOfAKilledHolderIsFree() {
        TTestTree tree;
        THolder holder;
        QVERIFY(holder.Start(tree.Root()));
        TSingleInstanceLock lock;
        QCOMPARE(lock.Acquire(tree.Root()), TSingleInstanceLock::TResult::Held);
        ::kill(pid_t(holder.Process.processId()), SIGKILL);
        QVERIFY(holder.Process.waitForFinished(5000));
        QCOMPARE(lock.Acquire(tree.Root()), TSingleInstanceLock::TResult::Acquired);
    }

    void ChildOfTheHolderDoesNotKeepTheLock() {
        TTestTree tree;
        THolder holder;
        QVERIFY(holder.Start(tree.Root(), {"sleep", "60"}));
        QVERIFY(holder.ChildPid > 0);
        // Until its exec the forked child shares the holder's descriptors.
        QTRY_COMPARE(ReadComm(holder.ChildPid), QByteArray("sleep\n"));
        ::kill(pid_t(holder.Process.processId()), SIGKILL);
        QVERIFY(holder.Process.waitForFinished(5000));
        // If the child had died too, a free lock would prove nothing about inherited descriptors.
        QVERIFY(ProcessAlive(holder.ChildPid));
        TSingleInstanceLock lock;
        // The result is kept and compared only after the child is killed, as a failing QCOMPARE
        // would return and leave the sleep running.
        const TSingleInstanceLock::TResult result = lock.Acquire(tree.Root());
        ::kill(pid_t(holder.ChildPid), SIGKILL);
        QCOMPARE(result, TSingleInstanceLock::TResult::Acquired);
    }

    void LockFileThatCannotBeOpenedFails() {
        TTestTree tree;
        // The lock file's parent folder does not exist, which must be told apart from a lock that
        // someone else holds.
        qputenv("XDG_RUNTIME_DIR", tree.Path("no/such/folder").toUtf8());
        TSingleInstanceLock lock;
        QCOMPARE(lock.Acquire(tree.Root()), TSingleInstanceLock::TResult::Failed);
        QVERIFY(!lock.ErrorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
