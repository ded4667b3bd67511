/*
 * Checks how the hosts file is read, searched, cleaned of marker lines and saved, and how the
 * result of the elevated command is handled. Text in memory has CR LF line ends, while the saved
 * file and the copy in tmp have LF. Tests that touch files create their own TTestTree first, and
 * those that count message boxes add a TRecordingUiHost; the plain text functions mostly need
 * neither. The elevated command reports its status later through a callback, so its test has to
 * run the event loop.
 */
#include "projects/hosts_file.h"

#include "core/layout.h"
#include "core/log.h"
#include "projects/project_naming.h"
#include "tests/support/test_tree.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The mask 07777 leaves out the file type, so the result compares directly with a value such as
// 0640; -1 means stat failed.
int Mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A log that cannot be opened reads as empty, so a search for an expected message fails rather
// than passing by chance.
QByteArray LogText() {
    QFile file(GetLogFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHostsFile : public QObject {
    Q_OBJECT

private slots:
    // The address and its blanks take 15 columns, and the host is padded to 20 characters with one
    // more blank after it. For a.dev that is 15 blanks of padding plus one, so the marker starts
    // in column 37 and its 15 characters end in column 51. Hosts of 20 characters or more keep the
    // single blank and push the marker right.
    void MarkerLine_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("5 characters: marker ends in column 51")
            << "a.dev" << QByteArray("127.0.0.1      a.dev                #tandril magic!   \r\n");
        QTest::newRow("19 characters: one blank of padding")
            << "abcdefghij.klmn.dev"
            << QByteArray("127.0.0.1      abcdefghij.klmn.dev  #tandril magic!   \r\n");
        QTest::newRow("20 characters: marker after one blank")
            << "abcdefghijk.klmn.dev"
            << QByteArray("127.0.0.1      abcdefghijk.klmn.dev #tandril magic!   \r\n");
        QTest::newRow("30 characters: marker after one blank")
            << "abcdefghijklmnopqrstu.klmn.dev"
            << QByteArray("127.0.0.1      abcdefghijklmnopqrstu.klmn.dev #tandril magic!   \r\n");
    }
    void MarkerLine() {
        QFETCH(QString, host);
        QFETCH(QByteArray, line);
        QCOMPARE(HostsMarkerLine(host).toUtf8(), line);
    }

    // Lines are trimmed at both ends, marker lines and trailing empty lines go, and what remains
    // is joined with CR LF. The result has at least one line end, even for an empty file.
    void StripMagicLines_data() {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("padded user lines lose their outer blanks only")
            << "  127.0.0.1   localhost  \r\n\t::1 ip6-localhost\t\n"
            << "127.0.0.1   localhost\r\n::1 ip6-localhost\r\n";
        // The marker is matched with its exact case, so a user's own "#Tandril Magic!" line stays.
        QTest::newRow("marker lines dropped, exact case")
            << "127.0.0.1 localhost\n127.0.0.1      blog.test                #tandril magic!   \n"
               "10.0.0.1 nas #Tandril Magic!\n"
            << "127.0.0.1 localhost\r\n10.0.0.1 nas #Tandril Magic!\r\n";
        QTest::newRow("CR, LF and CR LF all end lines") << "a\rb\nc\r\nd"
                                                        << "a\r\nb\r\nc\r\nd\r\n";
        // Lines of blanks or tabs become empty when trimmed, so at the end of the file they are
        // dropped as well.
        QTest::newRow("trailing empty lines dropped, inner ones kept") << "a\r\n\r\nb\r\n\r\n   \r\n\t\r\n"
                                                                       << "a\r\n\r\nb\r\n";
        QTest::newRow("empty file") << ""
                                    << "\r\n";
        QTest::newRow("marker lines only") << "127.0.0.1      a.dev                #tandril magic!   \r\n"
                                           << "\r\n";
    }
    void StripMagicLines() {
        QFETCH(QString, hosts);
        QFETCH(QString, stripped);
        // The leading :: is needed because the slot has the same name and would hide the function.
        QCOMPARE(::StripMagicLines(hosts), stripped);
    }

    // A match is one blank followed by the name, in either case, with nothing required after it.
    // So "blog.testing" and commented lines count, while a tab before the name or "myblog.test"
    // does not.
    void HasEntry_data() {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<bool>("found");
        QTest::newRow("marker line") << "127.0.0.1      blog.test                #tandril magic!   \r\n"
                                     << true;
        QTest::newRow("other case") << "127.0.0.1 BLOG.Test\r\n" << true;
        QTest::newRow("longer name counts") << "127.0.0.1 blog.testing\r\n" << true;
        QTest::newRow("commented line counts") << "# 127.0.0.1 blog.test\r\n" << true;
        QTest::newRow("tab before the name") << "127.0.0.1\tblog.test\r\n" << false;
        QTest::newRow("name inside another") << "127.0.0.1 myblog.test\r\n" << false;
        QTest::newRow("empty") << "" << false;
    }
    void HasEntry() {
        QFETCH(QString, hosts);
        QFETCH(bool, found);
        TTestTree tree;
        RenewTandrilInfo();
        // Takes the project name and not the host: "blog" has to be turned into blog.test before
        // the search.
        QCOMPARE(HostsHasEntry("blog", hosts), found);
    }

    // The lookup built once for many hosts answers as the plain search does,
    // also where other names sort around the one looked for.
    void LookupAnswersAsSearch_data() {
        // Reuses the rows above, so both kinds of search are held to the same answers.
        HasEntry_data();
        QTest::newRow("second name on a line") << "127.0.0.1 www.blog.test blog.test\r\n" << true;
        // In sorted order blog.tes comes before the name and blog.tesz after it. The match comes
        // from blog.test.x between them, which begins with the name.
        QTest::newRow("shorter and longer neighbours")
            << "127.0.0.1 blog.tes\r\n127.0.0.1 blog.tesz\r\n127.0.0.1 blog.test.x\r\n"
            << true;
        QTest::newRow("only neighbours") << "127.0.0.1 blog.tes\r\n127.0.0.1 blog.tesz\r\n" << false;
        QTest::newRow("last line without line end") << "::1 x\r\n127.0.0.1 blog.test" << true;
        // The blank and the name must stand on the same line.
        QTest::newRow("line end after the blank") << "127.0.0.1 \r\nblog.test\r\n" << false;
    }
    void LookupAnswersAsSearch() {
        QFETCH(QString, hosts);
        QFETCH(bool, found);
        QCOMPARE(HostsHasHost("blog.test", hosts), found);
        QCOMPARE(THostsLookup(hosts).HasHost("blog.test"), found);
    }

    // Mixed line ends come back as CR LF, and a last line without an end gets one.
    void ReadsCrLfAndLf() {
        TTestTree tree;
        tree.Write("hosts", "127.0.0.1 localhost\r\n::1 ip6\nlast");
        QString text;
        QVERIFY(ReadHostsFile(text));
        QCOMPARE(text, QString("127.0.0.1 localhost\r\n::1 ip6\r\nlast\r\n"));
    }

    void ReadFailureIsLogged_data() {
        QTest::addColumn<bool>("present"); // else missing
        QTest::newRow("missing") << false;
        QTest::newRow("mode 000") << true;
    }
    void ReadFailureIsLogged() {
        QFETCH(bool, present);
        TTestTree tree;
        if (present) {
            // Root can read a file whatever its mode, so the failure would not occur.
            if (RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
            tree.Write("hosts", "127.0.0.1 localhost\n");
            QFile::setPermissions(tree.Path("hosts"), {});
        }
        QString text = "untouched";
        QVERIFY(!ReadHostsFile(text));
        // On failure the caller's text must stay as it was, neither cleared nor partly filled.
        QCOMPARE(text, QString("untouched"));
        QVERIFY(LogText().contains("Cannot read hosts file: " + tree.Path("hosts").toUtf8()));
    }

    void SaveWritesLfAndKeepsMode() {
        TTestTree tree;
        tree.Write("hosts", "old\r\n");
        // Mode 0640 differs from what a new file commonly gets, so a save that lost the old mode
        // would show.
        QFile::setPermissions(tree.Path("hosts"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        SaveHostsFile("127.0.0.1 localhost\r\n127.0.0.1      a.dev                #tandril magic!   \r\n");
        QCOMPARE(tree.Read("hosts"),
                 QByteArray("127.0.0.1 localhost\n127.0.0.1      a.dev                #tandril magic!   \n"));
        QCOMPARE(Mode(tree.Path("hosts")), 0640);
    }

    // Saving changes an existing file and does not make a missing one; the user is told to create
    // it instead.
    void SaveNeverCreatesTheFile() {
        TTestTree tree;
        TRecordingUiHost host;
        SaveHostsFile("127.0.0.1 localhost\r\n");
        QVERIFY(!QFileInfo::exists(tree.Path("hosts")));
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Text, "Must create file: " + tree.Path("hosts"));
    }

    // The old copy is longer than the new text, so bytes left over from it would show. The .err
    // marker from an earlier run must go too, or that old failure would be taken for the new
    // copy's.
    void CopyReplacesOldCopyAndMarker() {
        TTestTree tree;
        tree.Write("tmp/hosts.tmp", "an older, longer copy\n");
        tree.Write("tmp/hosts.tmp.err", "failed\n");
        QVERIFY(PrepareHostsCopy("127.0.0.1 localhost\r\n"));
        QCOMPARE(tree.Read("tmp/hosts.tmp"), QByteArray("127.0.0.1 localhost\n"));
        QVERIFY(!QFileInfo::exists(tree.Path("tmp/hosts.tmp.err")));
    }

    // The marker file stands for a failed hosts copy and the error box for a failed store update.
    // Status 3 blames the copy and 4 the store; 126 and 127 leave no trace. Another failure, such
    // as 1, counts against each part that was asked for, so with both it gives a marker and a box.
    void ElevatedStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hostsCopy");
        QTest::addColumn<bool>("storeUpdate");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<int>("errorBoxes");
        QTest::newRow("done") << 0 << true << true << false << 0;
        QTest::newRow("dismissed") << 126 << true << true << false << 0;
        QTest::newRow("no agent") << 127 << true << false << false << 0;
        QTest::newRow("copy failed") << 3 << true << true << true << 0;
        QTest::newRow("store failed after the copy") << 4 << true << true << false << 1;
        QTest::newRow("store alone failed") << 4 << false << true << false << 1;
        QTest::newRow("unknown failure of the copy") << 1 << true << false << true << 0;
        QTest::newRow("unknown failure of both") << 1 << true << true << true << 1;
        QTest::newRow("not started, store alone") << -1 << false << true << false << 1;
    }
    void ElevatedStatus() {
        QFETCH(int, status);
        QFETCH(bool, hostsCopy);
        QFETCH(bool, storeUpdate);
        QFETCH(bool, marker);
        QFETCH(int, errorBoxes);
        TTestTree tree;
        TRecordingUiHost host;
        HandleElevatedStatus(status, hostsCopy, storeUpdate);
        QCOMPARE(QFileInfo::exists(tree.Path("tmp/hosts.tmp.err")), marker);
        QCOMPARE(host.Boxes.size(), errorBoxes);
        for (const auto& box : host.Boxes)
            QCOMPARE(box.Kind, TBoxKind::Error);
    }

    // The command runs on while the caller goes on; its status arrives later.
    void ElevatedCommandIsNotWaitedFor_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        // The command sleeps for 300 ms while the caller must be back within 250 ms, so a start
        // that waited for the end would fail the check.
        QTest::newRow("runs to its end") << "/bin/sh" << QStringList{"-c", "sleep 0.3; exit 5"} << 5;
        QTest::newRow("cannot start") << "/nonexistent/pkexec" << QStringList{} << -1;
    }
    void ElevatedCommandIsNotWaitedFor() {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        TTestTree tree;
        QList<int> seen;
        QElapsedTimer clock;
        clock.start();
        // True comes back even for a program that cannot start; that failure arrives as status -1
        // through the callback.
        QVERIFY(StartElevatedCommand({program, args}, [&seen](int s) { seen << s; }));
        QVERIFY(clock.elapsed() < 250);
        // A failed start may be reported before the call returns, so an early status is allowed
        // just for -1.
        QVERIFY(seen.isEmpty() || status == -1);
        // Runs the event loop until the callback has come or the time limit passes. Comparing the
        // whole list also catches a status reported twice by then.
        QTRY_COMPARE(seen, QList<int>{status});
    }
};

QTEST_GUILESS_MAIN(TestHostsFile)
#include "tst_hosts_file.moc"
