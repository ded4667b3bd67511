/*
 * Exercises the text file helpers on real files, each test in a tree of its own, and compares the
 * bytes on disk with what was loaded or saved. Text in memory uses CR LF and files get LF, so the
 * tests follow that conversion in both directions. Failures surface in different ways, which the
 * tests tell apart: a raised TError, a false result with a log line, a recorded message box, or
 * silence. Slots ending in _data supply rows to the slot of the same name, which Qt Test runs once
 * per row. Checks that rest on permission bits step aside for root, whom those bits do not stop.
 */
#include "core/errors.h"
#include "core/text_files.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The struct starts zeroed and the result of stat() is dropped, so a missing path gives zeros
// instead of an error. FileTests relies on this for its "missing" row.
struct stat StatOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The mask removes the file type and leaves the permission, set-id and sticky bits: a regular
// file's 0100600 becomes 0600.
int ModeOf(const QString& path) {
    return int(StatOf(path).st_mode & 07777);
}

// Unlike the mode given when a file is created, chmod() is not narrowed by the umask, so the tests
// get exactly the bits they name.
void SetMode(const QString& path, int mode) {
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// A log that ends in a line break would split into one extra empty piece; skipping empty parts
// makes the size equal the number of non-empty lines.
QStringList LogLines(const TTestTree& tree) {
    return QString::fromUtf8(tree.Read("bin/tandril/tandril.log")).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestTextFiles : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the raw input, the text expected after loading, and the bytes expected from
    // the two ways of writing it back. They differ only where ReplaceInFile drops trailing empty
    // lines.
    void LineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QByteArray>("written");  // by WriteTextFile and SaveTextToExistingFile
        QTest::addColumn<QByteArray>("replaced"); // by ReplaceInFile without a hit
        QTest::newRow("LF") << QByteArray("a\nb\n") << "a\r\nb\r\n"
                            << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\r\nb\r\n"
                               << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << "a\r\nb\r\n"
                                 << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        // The mark is dropped on loading and does not come back on writing, so a rewritten file is
        // three bytes shorter for it.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx=1\r\n") << "x=1\r\n"
                                         << QByteArray("x=1\n") << QByteArray("x=1\n");
        // Loading completes the last line, so the saved file gains a break that the input lacked.
        QTest::newRow("no final break") << QByteArray("a\nb") << "a\r\nb\r\n"
                                        << QByteArray("a\nb\n") << QByteArray("a\nb\n");
        QTest::newRow("mixed, empty line kept") << QByteArray("a\r\n\nb\rc") << "a\r\n\r\nb\r\nc\r\n"
                                                << QByteArray("a\n\nb\nc\n") << QByteArray("a\n\nb\nc\n");
        // Loading and saving keep the two empty lines after "a", while ReplaceInFile trims them
        // and leaves one final break.
        QTest::newRow("trailing empty lines") << QByteArray("a\n\n\n") << "a\r\n\r\n\r\n"
                                              << QByteArray("a\n\n\n") << QByteArray("a\n");
        // A lone break counts as one empty line. ReplaceInFile trims that as well, which leaves a
        // file of zero bytes.
        QTest::newRow("only a break") << QByteArray("\n") << "\r\n" << QByteArray("\n") << QByteArray();
        QTest::newRow("empty") << QByteArray() << "" << QByteArray() << QByteArray();
        // The stray byte 0xFF loads as U+FFFD and is saved as that character's three UTF-8 bytes,
        // so the original byte is lost. The literals are split because "\xFFb" would be read as
        // one longer hex escape.
        QTest::newRow("invalid UTF-8 read leniently") << QByteArray("a\xFF"
                                                                    "b\n")
                                                      << QString("a") + QChar(0xFFFD) + "b\r\n"
                                                      << QByteArray("a\xEF\xBF\xBD"
                                                                    "b\n")
                                                      << QByteArray("a\xEF\xBF\xBD"
                                                                    "b\n");
    }
    void LineEnds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, loaded);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, replaced);
        TTestTree tree;
        TRecordingUiHost host;
        tree.Write("usr/in.conf", bytes);
        const QString text = LoadTextFile(tree.Path("usr/in.conf"));
        QCOMPARE(text, loaded);

        QVERIFY(WriteTextFile(tree.Path("usr/written.conf"), text));
        QCOMPARE(tree.Read("usr/written.conf"), written);

        // SaveTextToExistingFile needs its target to be there; without this line it would show a
        // box and write nothing.
        tree.Write("usr/saved.conf", "old");
        SaveTextToExistingFile(tree.Path("usr/saved.conf"), text);
        QCOMPARE(tree.Read("usr/saved.conf"), written);

        // This comes last because it rewrites the input file. No row contains "absent", so what
        // changes is the line ends and the trailing lines alone.
        ReplaceInFile(tree.Path("usr/in.conf"), "absent", "present");
        QCOMPARE(tree.Read("usr/in.conf"), replaced);
        QCOMPARE(host.Boxes.size(), 0);
    }

    // Writing converts only the pair CR LF. A lone CR stays, though loading would have taken it
    // for a line break, and no final break is added after "c".
    void WriteTextFileKeepsLoneCarriageReturns() {
        TTestTree tree;
        QVERIFY(WriteTextFile(tree.Path("usr/x"), "a\rb\r\nc"));
        QCOMPARE(tree.Read("usr/x"), QByteArray("a\rb\nc"));
    }

    // A missing file reads as empty text, but one that exists and cannot be read must raise, so
    // that a caller does not mistake it for an empty one. Mode 0200 allows writing only.
    void LoadMissingIsEmptyUnreadableRaises() {
        TTestTree tree;
        QCOMPARE(LoadTextFile(tree.Path("usr/missing.conf")), QString());
        if (RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
        tree.Write("usr/locked.conf", "secret\n");
        SetMode(tree.Path("usr/locked.conf"), 0200);
        QVERIFY_THROWS_EXCEPTION(TError, LoadTextFile(tree.Path("usr/locked.conf")));
        QVERIFY_THROWS_EXCEPTION(TError, FileContainsText(tree.Path("usr/locked.conf"), "secret"));
    }

    // An empty path is refused with false, and missing parent folders are made on the way.
    void WriteTextFileCreatesFoldersAndKeepsMode() {
        TTestTree tree;
        QVERIFY(!WriteTextFile("", "x"));
        QVERIFY(WriteTextFile(tree.Path("usr/a/b/c.conf"), "x\r\n"));
        QCOMPARE(tree.Read("usr/a/b/c.conf"), QByteArray("x\n"));
        SetMode(tree.Path("usr/a/b/c.conf"), 0600);
        // The second write must yield another inode. A new file does not inherit the old one's
        // permissions by itself, so the 0600 checked below has to be carried over explicitly.
        const ino_t before = StatOf(tree.Path("usr/a/b/c.conf")).st_ino;
        QVERIFY(WriteTextFile(tree.Path("usr/a/b/c.conf"), "y\r\n"));
        QCOMPARE(tree.Read("usr/a/b/c.conf"), QByteArray("y\n"));
        QCOMPARE(ModeOf(tree.Path("usr/a/b/c.conf")), 0600);
        QVERIFY(StatOf(tree.Path("usr/a/b/c.conf")).st_ino != before); // replaced, not rewritten in place
    }

    void WriteTextFileFailureIsLoggedNotRaised() {
        TTestTree tree;
        // A regular file stands where the path needs a folder, so creating "sub" fails for root
        // too and this test needs no skip.
        tree.Write("usr/plain", "a file, not a folder");
        const QString path = tree.Path("usr/plain/sub/x.conf");
        // Starts as true so that the check below passes only if the call really returned false.
        bool result = true;
        try {
            result = WriteTextFile(path, "x");
        } catch (...) {
            QFAIL("WriteTextFile raised");
        }
        QVERIFY(!result);
        const QStringList lines = LogLines(tree);
        QCOMPARE(lines.size(), 1);
        const QString prefix = ": Error writing file: " + path + " - ";
        QVERIFY2(lines[0].contains(prefix), qPrintable(lines[0]));
        // Compares the line's length with the end of the prefix: at least one character must
        // follow, whatever the wording of the reason.
        QVERIFY2(lines[0].size() > lines[0].indexOf(prefix) + prefix.size(),
                 "the system's reason is missing");
    }

    // Here the failure goes to the user: one error box naming the path, no exception, and no file
    // created.
    void SaveToMissingFileAsksToCreateIt() {
        TTestTree tree;
        TRecordingUiHost host;
        const QString path = tree.Path("usr/missing.conf");
        SaveTextToExistingFile(path, "x\r\n");
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Error);
        QCOMPARE(host.Boxes[0].Text, "Must create file: " + path);
    }

    void SaveToUnwritableFileRaisesAndKeepsIt() {
        if (RunningAsRoot()) QSKIP("an unwritable file needs an unprivileged user");
        TTestTree tree;
        tree.Write("usr/ro/x.conf", "old\n");
        SetMode(tree.Path("usr/ro/x.conf"), 0444);
        // Closing the file alone would not be enough, since replacing a file by renaming needs
        // write permission on its folder, not on the file.
        SetMode(tree.Path("usr/ro"), 0555);
        QVERIFY_THROWS_EXCEPTION(TError, SaveTextToExistingFile(tree.Path("usr/ro/x.conf"), "new\r\n"));
        // Write permission on the folder is given back because its entries cannot be removed
        // without it.
        SetMode(tree.Path("usr/ro"), 0755);
        QCOMPARE(tree.Read("usr/ro/x.conf"), QByteArray("old\n"));
    }

    // Appending an empty string still adds a break, hence the empty line at the end. A missing or
    // read-only target is left as it is, without an exception.
    void AppendLineNeverCreates() {
        TTestTree tree;
        tree.Write("usr/list", "a\n");
        AppendLine(tree.Path("usr/list"), "b");
        AppendLine(tree.Path("usr/list"), "");
        QCOMPARE(tree.Read("usr/list"), QByteArray("a\nb\n\n"));
        AppendLine(tree.Path("usr/none"), "b");
        QVERIFY(!QFileInfo::exists(tree.Path("usr/none")));
        // A plain return lets the checks above count as passed for root, where QSKIP would report
        // the test as skipped.
        if (RunningAsRoot()) return;
        SetMode(tree.Path("usr/list"), 0444);
        AppendLine(tree.Path("usr/list"), "c");
        QCOMPARE(tree.Read("usr/list"), QByteArray("a\nb\n\n"));
    }

    // An existing file is emptied with its mode kept, and a missing one is created, but only in a
    // folder that exists: for the third path not even the first missing folder "no" may appear.
    void CreateEmptyFileEmptiesOrCreates() {
        TTestTree tree;
        tree.Write("usr/full", "content");
        SetMode(tree.Path("usr/full"), 0600);
        CreateEmptyFile(tree.Path("usr/full"));
        CreateEmptyFile(tree.Path("usr/new"));
        CreateEmptyFile(tree.Path("usr/no/such/folder/file"));
        QCOMPARE(GetFileByteSize(tree.Path("usr/full")), 0);
        QCOMPARE(ModeOf(tree.Path("usr/full")), 0600);
        QCOMPARE(GetFileByteSize(tree.Path("usr/new")), 0);
        QVERIFY(!QFileInfo::exists(tree.Path("usr/no")));
    }

    void ReplaceInFileTable_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("oldText");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QByteArray>("result");
        // The search ignores case and replaces each hit, so both lines end up with the spelling of
        // the new text.
        QTest::newRow("hit in other case") << QByteArray("Listen 80\nlisten 80\n") << "LISTEN 80"
                                           << "Listen 8080" << QByteArray("Listen 8080\nListen 8080\n");
        QTest::newRow("three trailing empty lines") << QByteArray("a=1\r\n\r\n\r\n\r\n") << "a=1"
                                                    << "a=2" << QByteArray("a=2\n");
        // Even without a hit the file is rewritten: CR LF becomes LF and the blanks after "y" are
        // cut off.
        QTest::newRow("old absent still rewrites") << QByteArray("x\r\ny \t\r\n") << "absent"
                                                   << "present" << QByteArray("x\ny\n");
        QTest::newRow("empty old replaces nothing") << QByteArray("abc\n") << ""
                                                    << "X" << QByteArray("abc\n");
        // The search runs on the loaded text, where breaks are CR LF. An old text of "a\nb" would
        // therefore not describe this file, although its bytes hold just that.
        QTest::newRow("old spans a line break") << QByteArray("a\nb\nd\n") << "a\r\nb"
                                                << "c" << QByteArray("c\nd\n");
        QTest::newRow("backslash path to forward") << QByteArray("root C:\\old\\www\n") << "c:\\OLD\\www"
                                                   << "/srv/www" << QByteArray("root /srv/www\n");
    }
    void ReplaceInFileTable() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, oldText);
        QFETCH(QString, newText);
        QFETCH(QByteArray, result);
        TTestTree tree;
        tree.Write("usr/x.conf", bytes);
        // An unusual mode is set beforehand so that a rewrite which fell back to default
        // permissions would show.
        SetMode(tree.Path("usr/x.conf"), 0600);
        ReplaceInFile(tree.Path("usr/x.conf"), oldText, newText);
        QCOMPARE(tree.Read("usr/x.conf"), result);
        QCOMPARE(ModeOf(tree.Path("usr/x.conf")), 0600);
    }

    // When old and new text differ only in the direction of their slashes, ReplaceInFile must not
    // write at all, which bytes, inode and modification time confirm together.
    void ReplaceInFileSlashEqualPairTouchesNothing() {
        TTestTree tree;
        // The CR LF ends, the empty line and the line of blanks are what a rewrite would
        // normalize, so even one with no replacement would change these bytes.
        const QByteArray bytes("DocumentRoot \"C:\\tandril\\www\"\r\n\r\n  \r\n");
        tree.Write("usr/x.conf", bytes);
        const QString path = tree.Path("usr/x.conf");
        // Sets access and modification time to 1,000,000 seconds after the epoch, far from now, so
        // a write during the test cannot leave the same second.
        struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);
        const struct stat before = StatOf(path);
        ReplaceInFile(path, "C:\\tandril\\www", "C:/tandril/www");
        const struct stat after = StatOf(path);
        QCOMPARE(tree.Read("usr/x.conf"), bytes);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        // The same pair differing in case is no longer equal: it is rewritten.
        ReplaceInFile(path, "C:\\tandril\\www", "c:/tandril/www");
        QCOMPARE(tree.Read("usr/x.conf"), QByteArray("DocumentRoot \"c:/tandril/www\"\n"));
    }

    // Unlike LoadTextFile, ReplaceInFile does not raise for an unreadable file; it gives up
    // quietly and leaves the content alone.
    void ReplaceInFileLeavesMissingAndUnreadableAlone() {
        TTestTree tree;
        ReplaceInFile(tree.Path("usr/missing.conf"), "a", "b");
        QVERIFY(!QFileInfo::exists(tree.Path("usr/missing.conf")));
        if (RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
        // Writable but not readable: a careless read-modify-write would empty it.
        tree.Write("usr/locked.conf", "port 80\n");
        SetMode(tree.Path("usr/locked.conf"), 0200);
        ReplaceInFile(tree.Path("usr/locked.conf"), "80", "81");
        SetMode(tree.Path("usr/locked.conf"), 0600);
        QCOMPARE(tree.Read("usr/locked.conf"), QByteArray("port 80\n"));
    }

    void FileContainsTextIsExactCase() {
        TTestTree tree;
        tree.Write("usr/x.conf", "LoadModule php_module\nb");
        QVERIFY(FileContainsText(tree.Path("usr/x.conf"), "php_module"));
        // The file has no final break, yet this matches: the search sees the loaded text, which
        // ends in "b\r\n". An empty search text, checked below, counts as not contained.
        QVERIFY(FileContainsText(tree.Path("usr/x.conf"), "php_module\r\nb\r\n"));
        QVERIFY(!FileContainsText(tree.Path("usr/x.conf"), "PHP_MODULE"));
        QVERIFY(!FileContainsText(tree.Path("usr/x.conf"), ""));
        QVERIFY(!FileContainsText(tree.Path("usr/missing"), "php"));
    }

    void FileTests_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<bool>("canWrite");
        // A missing file reports size -1, to be told apart from an empty one with 0, and counts as
        // read-only.
        QTest::newRow("missing") << "missing" << qint64(-1) << true << false << false;
        QTest::newRow("plain file") << "plain" << qint64(5) << false << true << true;
        // Root can open the file despite mode 0444, so that column depends on the user, while
        // CanWriteFile must say false for root too.
        QTest::newRow("read-only file") << "readonly" << qint64(5) << true << RunningAsRoot() << false;
        QTest::newRow("folder") << "folder" << qint64(-1) << false << false << false;
        // Opening a FIFO for writing normally blocks until a reader comes. The row demands an
        // answer of false without hanging.
        QTest::newRow("FIFO without reader") << "fifo" << qint64(-1) << false << false << false;
    }
    void FileTests() {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(bool, readOnly);
        QFETCH(bool, canOpen);
        QFETCH(bool, canWrite);
        TTestTree tree;
        const QString path = tree.Path("usr/target");
        if (kind == "plain" || kind == "readonly") tree.Write("usr/target", "12345");
        if (kind == "readonly") SetMode(path, 0444);
        if (kind == "folder") QDir().mkpath(path);
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        const struct stat before = StatOf(path);
        QCOMPARE(GetFileByteSize(path), size);
        QCOMPARE(IsFileReadOnly(path), readOnly);
        QCOMPARE(CanOpenForWrite(path), canOpen);
        QCOMPARE(CanWriteFile(path), canWrite);
        if (kind == "plain") {
            QCOMPARE(tree.Read("usr/target"), QByteArray("12345"));
            // Opening for write must not touch the file. The nanoseconds are compared because a
            // write within the same second would leave tv_sec equal.
            QCOMPARE(StatOf(path).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTextFiles)
#include "tst_text_files.moc"
