/*
 * Runs real programs and scripts through the runners and checks output, timing, exit status and
 * what is left running afterwards. RunCommand, RunShellFixed and RunTool hand back the output, the
 * capture runners pass it on in pieces while the child may still run, and RunElevated goes through
 * pkexec. EndingSession, PATH, the signal settings and the descriptor limit belong to the whole
 * process, so a test that changes one puts it back before it compares results, or leaves that to a
 * destructor; otherwise a failed check would spoil the tests after it.
 */
#include "core/errors.h"
#include "core/processes.h"
#include "core/runners.h"
#include "core/session.h"
#include "platform/child_process.h"
#include "tests/support/test_tree.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString Fixture(const QString& name) {
    return QStringLiteral(TANDRIL_SOURCE_DIR "/tests/core/fixtures/runners/") + name;
}

// Gives 0 for a file that is missing, empty or holds no number, so callers check for an id above 0
// before using it.
qint64 PidFromFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// A zombie keeps its folder in /proc until it is reaped. The folder's absence therefore says more
// than IsProcessRunning, which is already false for a zombie.
bool ProcFolderExists(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// A stand-in for pkexec first on PATH: CI has no polkit agent to answer a
// consent prompt. It records its arguments, then answers with the status
// in the file "answer" beside it, or runs the command when there is none.
class TPkexecStandIn {
public:
    // The old PATH is saved before the body changes it. The tree is held by reference, so it must
    // be declared before this object and outlive it.
    explicit TPkexecStandIn(const TTestTree& tree) : Tree(tree), OldPath(qgetenv("PATH")) {
        // QString::arg fills %1 with the log and %2 with the answer file and leaves the %s of
        // printf alone. The log gets one argument per line; after that the script either exits
        // with the stored status or becomes the command.
        tree.Write("standin/pkexec", QStringLiteral("#!/bin/sh\n"
                                                    "printf '%s\\n' \"$@\" > '%1'\n"
                                                    "[ -f '%2' ] && exit \"$(cat '%2')\"\n"
                                                    "exec \"$@\"\n")
                                         .arg(Log(), tree.Path("standin/answer"))
                                         .toUtf8());
        // The file needs the execute permission, or the search along PATH would pass it by.
        QFile::setPermissions(tree.Path("standin/pkexec"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Put in front, the folder wins over an installed pkexec, while the rest of PATH still
        // serves the script's own call of cat.
        qputenv("PATH", tree.Path("standin").toUtf8() + ':' + OldPath);
    }
    ~TPkexecStandIn() { qputenv("PATH", OldPath); }
    void Answer(int status) const { Tree.Write("standin/answer", QByteArray::number(status)); }
    QString Log() const { return Tree.Path("standin/argv"); }

private:
    const TTestTree& Tree;
    QByteArray OldPath;
};

// Travels through the test table as an int and is cast back in the test.
enum TRunner { Command, ShellFixed, Capture, CapturePeek, CaptureToTandril, Elevated };

// Has the chosen runner create the marker file, so that the file's existence tells whether a child
// was started. The program is given by its full path because RunElevated turns down a relative
// one.
void TouchThrough(TRunner runner, const QString& marker) {
    const QString touch = QStringLiteral("/usr/bin/touch");
    switch (runner) {
    case Command:
        RunCommand(touch, {marker}, "/");
        break;
    case ShellFixed:
        // The shell text is constant and the path comes in as $1, so no character in the path is
        // read as shell code.
        RunShellFixed("touch \"$1\"", {marker}, "/");
        break;
    case Capture:
        RunCapture(touch, {marker}, 50, {}, true);
        break;
    case CapturePeek:
        RunCapturePeek(touch, {marker}, 50, {}, true);
        break;
    case CaptureToTandril:
        RunCaptureToTandril(touch, {marker});
        break;
    case Elevated:
        RunElevated(touch, {marker});
        break;
    }
}

} // namespace

class TestRunners : public QObject {
    Q_OBJECT
private slots:
    void RunCommandOnRealChildren_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("pattern"); // whole output, as a regular expression
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // Escaped because the expected outputs below are regular expressions.
        const QString timeout = QRegularExpression::escape("\r\nError: Timeout exceeded");
        QTest::newRow("both streams in write order")
            << "/bin/sh" << QStringList{Fixture("interleave.sh")} << "abc" << 0 << 2000;
        QTest::newRow("cut at NUL") << "/bin/sh" << QStringList{Fixture("nul.sh")} << "ab" << 0 << 2000;
        // These three timed rows show when the limit takes effect. A child that keeps printing is
        // cut off between 4 and 5.5 s. One that prints and then stays silent for 6 s runs to its
        // end without the error text. One that is silent first and prints after 6 s gets its "a"
        // followed by the error.
        QTest::newRow("prints for 6 s") << "/bin/sh" << QStringList{Fixture("chatty.sh"), "PIDFILE"}
                                        << "(line \\d+\n)+" + timeout << 4000 << 5500;
        QTest::newRow("prints, then 6 s silent")
            << "/bin/sh" << QStringList{Fixture("early.sh")} << "a" << 6000 << 8000;
        QTest::newRow("6 s silent, then prints")
            << "/bin/sh" << QStringList{Fixture("late.sh")} << "a" + timeout << 6000 << 8000;
        QTest::newRow("leftover child is ended")
            << "/bin/sh" << QStringList{Fixture("leftover.sh"), "PIDFILE"} << "done" << 0 << 2000;
        QTest::newRow("missing program") << "/nonexistent/program" << QStringList{}
                                         << "Process creation failed: No such file or directory" << 0 << 2000;
        QTest::newRow("missing program on PATH")
            << "tandril-no-such-program" << QStringList{}
            << "Process creation failed: No such file or directory" << 0 << 2000;
        // cat ends at once only if its input is at its end. An inherited terminal would keep it
        // waiting past the 1 s allowed.
        QTest::newRow("stdin is empty") << "/bin/cat" << QStringList{} << "" << 0 << 1000;
        QTest::newRow("working folder") << "/bin/pwd" << QStringList{} << "WORKDIR\n" << 0 << 2000;
    }
    void RunCommandOnRealChildren() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, pattern);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        TTestTree tree;
        const QString pidFile = tree.Path("tmp/child.pid");
        // PIDFILE stands for a path that is known only once the tree exists; WORKDIR in the
        // pattern is filled in the same way.
        args.replaceInStrings("PIDFILE", pidFile);
        // The path becomes part of a regular expression, so a dot in it must not match other
        // characters.
        pattern.replace("WORKDIR", QRegularExpression::escape(tree.Path("tmp")));
        QElapsedTimer clock;
        clock.start();
        const QString output = RunCommand(program, args, tree.Path("tmp"));
        const qint64 elapsed = clock.elapsed();
        // The anchors make the pattern cover the whole output. Unlike $, \z does not let a final
        // line break slip through.
        QVERIFY2(QRegularExpression("\\A" + pattern + "\\z").match(output).hasMatch(), qPrintable(output));
        QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
        // Rows without PIDFILE write no such file and have no background child to check.
        if (QFileInfo::exists(pidFile)) {
            const qint64 background = PidFromFile(pidFile);
            QVERIFY(background > 0);
            // The killed child may take a moment to disappear, so this is polled.
            QTRY_VERIFY_WITH_TIMEOUT(!IsProcessRunning(background), 2000);
        }
    }

    void RunToolAnswersStatusAndOutput_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("success, both streams")
            << "/bin/sh" << QStringList{Fixture("interleave.sh")} << true << false << 0 << "abc";
        QTest::newRow("failure status")
            << "/bin/sh" << QStringList{"-c", "printf no; exit 3"} << true << false << 3 << "no";
        QTest::newRow("leftover child is ended")
            << "/bin/sh" << QStringList{Fixture("leftover.sh"), "PIDFILE"} << true << false << 0 << "done";
        // The shell waits for a sleep of 30 s and so oversteps the limit of 1000 ms. Killing the
        // shell alone would leave the sleep running; its id, written to PIDFILE, shows that the
        // whole group was ended.
        QTest::newRow("overstays, group killed")
            << "/bin/sh" << QStringList{"-c", "printf a; sleep 30 & echo $! > PIDFILE; wait"} << true << true
            << -1 << "a\r\nError: Timeout exceeded";
        // The exit code is -1 here and after a timeout alike; Started and TimedOut tell the two
        // apart.
        QTest::newRow("missing program") << "/nonexistent/program" << QStringList{} << false << false << -1
                                         << "Process creation failed: No such file or directory";
    }
    void RunToolAnswersStatusAndOutput() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(bool, started);
        QFETCH(bool, timedOut);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        TTestTree tree;
        const QString pidFile = tree.Path("tmp/child.pid");
        // Replaces the word inside longer texts too, as in the shell command of the timeout row.
        args.replaceInStrings("PIDFILE", pidFile);
        const TToolRun run = RunTool(program, args, tree.Path("tmp"), 1000);
        QCOMPARE(run.Started, started);
        QCOMPARE(run.TimedOut, timedOut);
        QCOMPARE(run.ExitCode, exitCode);
        QCOMPARE(run.Output, output);
        // Ok needs all three: started, within the time, and exit code 0.
        QCOMPARE(run.Ok(), started && !timedOut && exitCode == 0);
        if (QFileInfo::exists(pidFile)) {
            const qint64 background = PidFromFile(pidFile);
            QVERIFY(background > 0);
            QTRY_VERIFY_WITH_TIMEOUT(!IsProcessRunning(background), 2000);
        }
    }
    void RunToolStartsNothingWhileTheSessionEnds() {
        TTestTree tree;
        EndingSession = true;
        // The relative name would put the marker into the working folder, tmp, where the last
        // check looks for it.
        const TToolRun run = RunTool("/bin/sh", {"-c", "touch marker"}, tree.Path("tmp"), 1000);
        EndingSession = false;
        QVERIFY(!run.Started);
        QVERIFY(!QFileInfo::exists(tree.Path("tmp/marker")));
    }

    void ChildStartsCleanInItsOwnSession() {
        // Tandril ignoring SIGINT or blocking a signal must not carry over.
        struct sigaction ignore {
        }, oldInt{};
        // An ignored signal stays ignored across exec, and so does the mask of blocked signals.
        // The runner has to reset both in the child.
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &oldInt);
        sigset_t blocked, oldMask;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        ::sigprocmask(SIG_BLOCK, &blocked, &oldMask);
        // Read by grep about itself, so the lines describe the child and not the test.
        const QString status = RunCommand("/bin/grep", {"-E", "^(SigBlk|SigIgn)", "/proc/self/status"}, "/");
        const QString stat = RunCommand("/bin/cat", {"/proc/self/stat"}, "/");
        ::sigprocmask(SIG_SETMASK, &oldMask, nullptr);
        ::sigaction(SIGINT, &oldInt, nullptr);
        // Each bit stands for one signal; zeros mean that none is blocked or ignored.
        QCOMPARE(status, QString("SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"));
        // The program name in parentheses may hold spaces, so splitting starts behind the last
        // one. "812 (cat) R 700 812 812" leaves R, 700, 812, 812: state, parent, group and session
        // at indexes 0 to 3.
        const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        const QString pid = stat.section(' ', 0, 0);
        // A group and a session with the child's own id mean that it leads both, as after setsid.
        QCOMPARE(fields.value(2), pid); // process group
        QCOMPARE(fields.value(3), pid); // session
    }

    void RunCommandMissingWorkingFolder() {
        // /bin/true exists, so the message here is about the folder. The text is the same as for a
        // missing program.
        QCOMPARE(RunCommand("/bin/true", {}, "/nonexistent/folder"),
                 QString("Process creation failed: No such file or directory"));
    }

    void ShellFixedTakesVariablePartsAsArguments() {
        TTestTree tree;
        // A space, a command substitution, a closing quote with a command behind it, and a text
        // that looks like an option.
        const QStringList hostile{"a b", "$(touch " + tree.Path("pwned") + ")", "'; exit 3; '", "-n"};
        // printf repeats its format for each argument, so each text comes back unchanged with a
        // bar behind it, the last one included.
        QCOMPARE(RunShellFixed("printf '%s|' \"$@\"", hostile, "/"), hostile.join('|') + '|');
        QVERIFY(!QFileInfo::exists(tree.Path("pwned")));
        // A PATH of system folders only: a folder the user may not enter gives "Permission denied".
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", "/usr/bin:/bin");
        const QString missing = RunShellFixed("tandril-no-such-program", {}, "/");
        qputenv("PATH", oldPath);
        // This wording, with the line number 1, is that of dash as /bin/sh.
        QCOMPARE(missing, QString("sh: 1: tandril-no-such-program: not found\n"));
    }

    void PipeFailureIsReported() {
        // With every descriptor below the limit in use, no pipe can be made.
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        // open returns the lowest free descriptor. If 0 to 4 are in use it gives 5, and a limit of
        // 5 then allows 0 to 4, which are taken. Descriptors above a gap do not matter, as they
        // lie beyond the limit anyway.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QVERIFY(lowestFree >= 0);
        ::close(lowestFree);
        rlimit tight = old;
        tight.rlim_cur = rlim_t(lowestFree);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        // The two runners report the same failure differently: RunCommand returns it as text
        // behind a prefix, RunCapture throws a TError with the bare system message.
        const QString commandText = RunCommand("/bin/true", {}, "/");
        QString captureError;
        try {
            RunCapture("/bin/true", {}, 10, {}, true);
        } catch (const TError& e) {
            captureError = e.Message();
        }
        ::setrlimit(RLIMIT_NOFILE, &old);
        QCOMPARE(commandText, QString("Pipe creation failed: Too many open files"));
        QCOMPARE(captureError, QString("Too many open files"));
    }

    void CaptureNotWaitingReturnsAtFirstPieceAndChildRunsOn() {
        TTestTree tree;
        const QString marker = tree.Path("tmp/marker");
        QStringList pieces;
        // The last argument, false, asks the run not to wait for the child's end; with a callback
        // it returns once a piece has been delivered.
        const qint64 pid = RunCapture(
            "/bin/sh", {Fixture("marker.sh"), marker}, 100, [&](const QString& piece) { pieces << piece; },
            false);
        QCOMPARE(pieces, QStringList{"first"});
        // The script has not reached its second part yet, so the run really came back early.
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(IsProcessRunning(pid));
        // It prints again after the run returned: it must neither die of
        // SIGPIPE nor stay a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 5000);
        // Polling with QTRY keeps the event loop running, and the child is reaped meanwhile. Had
        // nobody waited for it, its /proc folder would stay.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcFolderExists(pid), 5000);
        QTRY_COMPARE(AdoptedChildCount(), 0);
    }

    void CaptureReapsWithoutEventLoop() {
        TTestTree tree;
        const QString marker = tree.Path("tmp/marker");
        const qint64 pid = RunCapture(
            "/bin/sh", {Fixture("marker.sh"), marker}, 100, [](const QString&) {}, false);
        QVERIFY(pid > 0);
        QElapsedTimer clock;
        clock.start();
        // Sleeps with msleep rather than a Qt wait, which would run the event loop. Reaping thus
        // depends on the direct call alone.
        while (ProcFolderExists(pid) && clock.elapsed() < 5000) {
            ReapAdoptedChildren();
            QThread::msleep(20);
        }
        QVERIFY(QFileInfo::exists(marker));
        QVERIFY(!ProcFolderExists(pid));
    }

    void CaptureNotWaitingWithoutCallbackStopsAfterItsPasses_data() {
        QTest::addColumn<bool>("peek");
        QTest::newRow("RunCapture") << false;
        QTest::newRow("RunCapturePeek") << true;
    }
    void CaptureNotWaitingWithoutCallbackStopsAfterItsPasses() {
        QFETCH(bool, peek);
        QElapsedTimer clock;
        clock.start();
        // Without a callback no piece can end the run, and the child prints nothing and lives for
        // 30 s. The run still has to give up by itself, here after 1 to 3 s, and leave the child
        // running.
        const qint64 pid = (peek ? RunCapturePeek : RunCapture)("/bin/sleep", {"30"}, 10, {}, false);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 1000 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        QVERIFY(IsProcessRunning(pid));
        // The child leads its own group, so its id names the group as well.
        KillProcessGroup(pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!ProcFolderExists(pid), 5000);

        // A child that ends at once also ends the run, which must not go through its remaining
        // passes.
        clock.restart();
        (peek ? RunCapturePeek : RunCapture)("/bin/true", {}, 10, {}, false);
        QVERIFY(clock.elapsed() < 1000);
    }

    void CaptureWaitingDeliversEveryPiece_data() {
        QTest::addColumn<bool>("peek");
        QTest::newRow("RunCapture") << false;
        QTest::newRow("RunCapturePeek") << true;
    }
    void CaptureWaitingDeliversEveryPiece() {
        QFETCH(bool, peek);
        QStringList pieces;
        const qint64 pid = (peek ? RunCapturePeek : RunCapture)(
            "/bin/sh", {Fixture("pieces.sh")}, 100, [&](const QString& piece) { pieces << piece; }, true);
        // Each piece arrives as a call of its own, in the order written, and the last one is not
        // lost when the child ends.
        QCOMPARE(pieces, (QStringList{"one", "two", "three"}));
        QVERIFY(!IsProcessRunning(pid));
    }

    void CaptureDecodesCharacterSplitBetweenPieces() {
        QStringList pieces;
        RunCapture(
            "/bin/sh", {Fixture("split_utf8.sh")}, 100, [&](const QString& piece) { pieces << piece; }, true);
        // The letter é takes two bytes in UTF-8, so 1024 bytes make 1023 characters. The split
        // falls inside the letter: its first byte has to be kept until the second piece brings the
        // other, or both would decode to replacement characters.
        QCOMPARE(pieces.size(), 2);
        QCOMPARE(pieces.join(QString()), QString(1022, 'x') + QString::fromUtf8("é"));
    }

    void PeekWithoutCallbackCapturesNothing() {
        // A megabyte of output: on an undrained pipe the child would block
        // and the waited run never return.
        QElapsedTimer clock;
        clock.start();
        // The zero bytes go to no callback, so what matters is that the waited run returns in
        // time.
        const qint64 pid = RunCapturePeek("/bin/sh", {"-c", "head -c 1000000 /dev/zero"}, 50, {}, true);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!IsProcessRunning(pid));
    }

    void WaitedCaptureEndsLeftoverGroup() {
        TTestTree tree;
        const QString pidFile = tree.Path("tmp/child.pid");
        // The word after the script becomes $0 and the path $1. The shell ends right away while
        // its sleep of 100 s stays behind in the group.
        RunCapture("/bin/sh", {"-c", "sleep 100 & echo $! > \"$1\"", "sh", pidFile}, 50, {}, true);
        const qint64 background = PidFromFile(pidFile);
        QVERIFY(background > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!IsProcessRunning(background), 2000);
    }

    void CaptureOfMissingProgramRaises() {
        QString message;
        try {
            RunCapture("/nonexistent/program", {}, 10, {}, true);
        } catch (const TError& e) {
            message = e.Message();
        }
        // The system's message comes without the "Process creation failed" prefix that RunCommand
        // puts before it.
        QCOMPARE(message, QString("No such file or directory"));
    }

    void CaptureToTandrilKeepsFirstPiece_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        // "later" is printed 2 s after "hello" and must not be added to the stored text.
        QTest::newRow("first piece") << "/bin/sh" << QStringList{"-c", "printf hello; sleep 2; printf later"}
                                     << "hello";
        QTest::newRow("silent") << "/bin/true" << QStringList{} << "";
        QTest::newRow("missing program swallowed") << "/nonexistent/program" << QStringList{} << "";
    }
    void CaptureToTandrilKeepsFirstPiece() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // An old value shows that each run replaces the text, even one that prints nothing or
        // cannot start.
        LastCaptureOutput = "stale";
        RunCaptureToTandril(program, args);
        QCOMPARE(LastCaptureOutput, expected);
    }

    void NothingStartsWhileSessionEnds_data() {
        // A plain int, so the enum need not be registered with Qt's meta-type system.
        QTest::addColumn<int>("runner");
        QTest::newRow("RunCommand") << int(Command);
        QTest::newRow("RunShellFixed") << int(ShellFixed);
        QTest::newRow("RunCapture") << int(Capture);
        QTest::newRow("RunCapturePeek") << int(CapturePeek);
        QTest::newRow("RunCaptureToTandril") << int(CaptureToTandril);
        QTest::newRow("RunElevated") << int(Elevated);
    }
    void NothingStartsWhileSessionEnds() {
        QFETCH(int, runner);
        TTestTree tree;
        // Needed for the RunElevated row, which would otherwise ask the real pkexec for consent.
        TPkexecStandIn pkexec(tree);
        const QString marker = tree.Path("tmp/marker");
        EndingSession = true;
        TouchThrough(TRunner(runner), marker);
        EndingSession = false;
        QVERIFY(!QFileInfo::exists(marker));
        // The same run does start once the session goes on.
        TouchThrough(TRunner(runner), marker);
        // Proves that the marker was missing above because of EndingSession and not because the
        // runner cannot create it. Polled, since a runner may return before its child is done.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 3000);
    }

    void EndingSessionRunCommandIsEmpty() {
        EndingSession = true;
        const QString output = RunCommand("/bin/echo", {"x"}, "/");
        EndingSession = false;
        // A run refused because the session ends gives no error text, unlike one that fails to
        // start.
        QCOMPARE(output, QString());
    }

    void ElevatedRunAnswersPkexecStatus_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("answer"); // -1: the stand-in runs the command
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("pkexecRan");
        QTest::newRow("done") << "/bin/true" << -1 << 0 << true;
        // pkexec itself answers 126 when the prompt is dismissed and 127 when it gives no
        // permission. Both must reach the caller unchanged.
        QTest::newRow("dismissed") << "/bin/true" << 126 << 126 << true;
        QTest::newRow("refused") << "/bin/true" << 127 << 127 << true;
        QTest::newRow("relative program") << "true" << -1 << -1 << false;
    }
    void ElevatedRunAnswersPkexecStatus() {
        QFETCH(QString, program);
        QFETCH(int, answer);
        QFETCH(int, expected);
        QFETCH(bool, pkexecRan);
        TTestTree tree;
        TPkexecStandIn pkexec(tree);
        if (answer >= 0) pkexec.Answer(answer);
        QCOMPARE(RunElevated(program, {"a b", "--flag", "$HOME"}), expected);
        QCOMPARE(QFileInfo::exists(pkexec.Log()), pkexecRan);
        // The program comes first, with no option before it. The space and the $HOME arrive as
        // given, so no shell has split or expanded them on the way.
        if (pkexecRan) QCOMPARE(tree.Read("standin/argv"), QByteArray("/bin/true\na b\n--flag\n$HOME\n"));
    }

    void ElevatedRunWithoutPkexec() {
        TTestTree tree;
        const QByteArray oldPath = qgetenv("PATH");
        // The folder holds no pkexec and is the whole PATH, so the search fails and the answer is
        // -1.
        qputenv("PATH", tree.Path("tmp").toUtf8());
        const int status = RunElevated("/bin/true", {});
        qputenv("PATH", oldPath);
        QCOMPARE(status, -1);
    }

    void ElevatedRunKeepsEventsFlowing() {
        TTestTree tree;
        TPkexecStandIn pkexec(tree);
        int ticks = 0;
        QTimer timer;
        // The timer fires only while an event loop runs, so ticks counted during the call show
        // that RunElevated does not block the application.
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QCOMPARE(RunElevated("/bin/sleep", {"1"}), 0);
        // One second at 50 ms allows about 20 ticks; asking for 10 leaves room for a slow machine.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void IsExe64BitReadsTheHeader_data() {
        QTest::addColumn<QByteArray>("bytes"); // "SELF": this test binary; "MISSING": no file
        QTest::addColumn<QString>("expected"); // "true", "false" or the raised message
        // Builds a minimal Windows program header: 64 bytes starting with MZ, then PE, two zero
        // bytes and the machine number, padded with zeros. The number is stored low byte first, so
        // 0x8664 becomes 0x64, 0x86.
        auto pe = [](quint16 machine) {
            QByteArray bytes(64, '\0');
            bytes[0] = 'M';
            bytes[1] = 'Z';
            // Byte 60 begins the field holding the offset of the PE header. That header follows
            // directly at 64, which fits in one byte, so the field's other bytes stay zero.
            bytes[60] = 64;
            // The length is given because a C string would end at the first zero byte.
            QByteArray header("PE\0\0", 4);
            header += char(machine & 0xFF);
            header += char(machine >> 8);
            header.resize(264, '\0');
            return bytes + header;
        };
        // The literal is split because \x7F followed by E would be read as one longer hex number.
        // The byte after ELF is the class, where 1 means 32 bits.
        QByteArray elf32("\x7F"
                         "ELF\x01\x01\x01",
                         7);
        elf32.resize(64, '\0');
        QByteArray mzNoOffset = pe(0x8664);
        mzNoOffset[60] = 0;
        QByteArray mzNoPe = pe(0x8664);
        // Byte 64 is the P of the signature, so the offset is right but what it points to is not.
        mzNoPe[64] = 'X';
        QTest::newRow("this test binary") << QByteArray("SELF") << "true";
        QTest::newRow("ELF32") << elf32 << "false";
        QTest::newRow("PE x86-64") << pe(0x8664) << "true";
        QTest::newRow("PE arm64") << pe(0xAA64) << "true";
        QTest::newRow("PE i386") << pe(0x014C) << "false";
        QTest::newRow("MZ with offset 0") << mzNoOffset << "Invalid executable";
        QTest::newRow("MZ without PE signature") << mzNoPe << "Invalid executable";
        // 100 bytes keep the signature and the machine number, 36 bytes from offset 64 on. A
        // readable number is not enough if the rest of the header is missing.
        QTest::newRow("PE header cut short") << pe(0x8664).left(100) << "Invalid executable";
        QTest::newRow("shell script") << QByteArray("#!/bin/sh\necho\n") << "Invalid executable";
        QTest::newRow("empty file") << QByteArray() << "Invalid executable";
        // A missing file is answered with false, while a file that is no program raises an error.
        QTest::newRow("missing file") << QByteArray("MISSING") << "false";
    }
    void IsExe64BitReadsTheHeader() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        TTestTree tree;
        QString path = tree.Path("tmp/program");
        // Of the two marker words, SELF tests the running binary, and MISSING leaves the path
        // without a file.
        if (bytes == "SELF")
            path = QCoreApplication::applicationFilePath();
        else if (bytes != "MISSING")
            tree.Write("tmp/program", bytes);
        // One string holds the three possible outcomes, true, false or the raised message, so a
        // single comparison covers them.
        QString answer;
        try {
            answer = IsExe64Bit(path) ? "true" : "false";
        } catch (const TError& e) {
            answer = e.Message();
        }
        QCOMPARE(answer, expected);
    }
};

// The core application made here supplies the event loop for the timer and the polled checks,
// without needing a display.
QTEST_GUILESS_MAIN(TestRunners)
#include "tst_runners.moc"
