/*
 * Checks the listing, copying, moving and deleting of folders against real files. Each test builds
 * its own temporary tree, calls one of the functions and reads the result back from the disk, so
 * the tests share no files. MakeProject and CheckProject form a pair: the first lays out a folder
 * with nested files, a hidden file and links, the second proves that a copy or move kept all of
 * it. Tests that change permissions set them back, and those that need two file systems or an
 * unprivileged user skip themselves elsewhere.
 */
#include "core/folders.h"
#include "core/layout.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two paths with different device numbers cannot be joined by a plain rename, so a move between
// them has to copy and then delete.
dev_t DeviceOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// The target is stored as given, so a relative one stays relative to the link's folder. A failed
// QVERIFY in a helper leaves only the helper: the test is marked as failed but runs on.
void Link(const QString& target, const QString& link) {
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0);
}

QString LinkTarget(const QString& link) {
    return QFileInfo(link).symLinkTarget();
}

// Missing parent folders are made first, so tests can name deep paths directly.
void MakeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so it is compared only with expected bytes that are
// not empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small project folder: nested files, a hidden file, a link to a file
// inside and a link to a folder outside.
void MakeProject(const QString& dir, const QString& outside) {
    MakeFile(dir + "/index.php", "<?php echo 1;");
    MakeFile(dir + "/.env", "APP=1");
    MakeFile(dir + "/src/lib/a.php", "a");
    Link("index.php", dir + "/current");
    Link(outside, dir + "/shared");
}

// The bytes of index.php are also what the link "current" leads to, so reading through the link
// would not reveal a link replaced by a copy; the link checks below do.
void CheckProject(const QString& dir, const QString& outside) {
    QCOMPARE(ReadAll(dir + "/index.php"), QByteArray("<?php echo 1;"));
    QCOMPARE(ReadAll(dir + "/.env"), QByteArray("APP=1"));
    QCOMPARE(ReadAll(dir + "/src/lib/a.php"), QByteArray("a"));
    QVERIFY(QFileInfo(dir + "/current").isSymLink());
    // The link holds the relative "index.php" and is resolved against its own folder, so in a copy
    // it must lead to the copy's file and not back to the source.
    QCOMPARE(QFile::symLinkTarget(dir + "/current"), dir + "/index.php");
    QVERIFY(QFileInfo(dir + "/shared").isSymLink());
    QCOMPARE(LinkTarget(dir + "/shared"), outside);
}

// Empty parts are skipped, so the newline at the end of the log does not count as another line.
QStringList LogLines(const TTestTree& tree) {
    return QString::fromUtf8(tree.Read("bin/tandril/tandril.log")).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestFolders : public QObject {
    Q_OBJECT
private slots:
    void ListSubDirsSkipsDotNamesAndSorts() {
        TTestTree tree;
        const QString d = tree.Path("bin/php");
        for (const char* sub : {"php-8.2", "PHP-7.4", "php-8.10", ".git", "Apache"})
            QDir().mkpath(d + "/" + sub);
        MakeFile(d + "/php-9.0"); // a file, not a folder
        // The old entry must be gone afterwards: ListSubDirs replaces the list, whereas ListFiles
        // adds to it.
        QStringList list{"left over"};
        ListSubDirs(d, list);
        // Names are compared character by character without case, not as version numbers: php-8.10
        // comes before php-8.2 because 1 sorts before 2.
        const QStringList expected{d + "/Apache", d + "/PHP-7.4", d + "/php-8.10", d + "/php-8.2"};
        QCOMPARE(list, expected);
        // A slash at the end of the folder must not show up doubled in the results.
        ListSubDirs(d + "/", list);
        QCOMPARE(list, expected);
        // A missing folder empties the list, so no entries of an earlier call remain.
        ListSubDirs(tree.Path("no/such"), list);
        QCOMPARE(list, QStringList());
    }

    void ListFilesAppendsAndSortsTogether() {
        TTestTree tree;
        const QString a = tree.Path("usr/a"), b = tree.Path("usr/b");
        for (const char* name : {"b.txt", "A.TXT", ".hidden", "noext"})
            MakeFile(a + "/" + name);
        // The name fits both masks below, but a folder must not be listed as a file.
        QDir().mkpath(a + "/folder.txt");
        MakeFile(b + "/a.txt");
        QFile::setPermissions(a + "/b.txt", QFile::ReadOwner); // read-only files are listed too

        QStringList all;
        // Here "*.*" means all files, so noext is found although it has no dot.
        ListFiles(all, a, "*.*");
        QCOMPARE(all, (QStringList{a + "/.hidden", a + "/A.TXT", a + "/b.txt", a + "/noext"}));

        QStringList list;
        ListFiles(list, a, "*.txt");
        QCOMPARE(list, QStringList{a + "/b.txt"}); // a mask other than *.* matches with case
        ListFiles(list, b + "/", "*.txt");
        QCOMPARE(list, (QStringList{a + "/b.txt", b + "/a.txt"}));
    }

    void HasFewFilesCountsFilesOnly_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("few");
        QTest::newRow("empty") << QStringList{} << true;
        // Two files are still few and three are not; the two folders would pass that limit if they
        // were counted.
        QTest::newRow("two files, folders beside") << QStringList{"a", "b", "sub/", "sub2/"} << true;
        QTest::newRow("three files, one hidden") << QStringList{"a", "b", ".c"} << false;
        QTest::newRow("three without dots") << QStringList{"README", "LICENSE", "Makefile"} << false;
    }
    void HasFewFilesCountsFilesOnly() {
        QFETCH(QStringList, files);
        QFETCH(bool, few);
        TTestTree tree;
        const QString d = tree.Path("tmp/extract/x");
        QDir().mkpath(d);
        // A name ending in "/" makes a folder, others a file. The cast to void gives both branches
        // of the conditional the same type.
        for (const QString& f : files)
            f.endsWith('/') ? void(QDir().mkpath(d + "/" + f)) : MakeFile(d + "/" + f);
        QCOMPARE(HasFewFiles(d), few);
    }

    // As with cp, the target's state decides: a missing target becomes the copy itself, while an
    // existing folder receives the copy under the source's own name.
    void CopyDirHasCpMeaning() {
        TTestTree tree;
        const QString outside = tree.Path("outside");
        QDir().mkpath(outside);
        const QString from = tree.Path("www/blog");
        MakeProject(from, outside);

        QVERIFY(CopyDir(from, tree.Path("www/copy")));
        CheckProject(tree.Path("www/copy"), outside);

        QDir().mkpath(tree.Path("backup"));
        // The slash after the source changes nothing: the copy is still backup/blog, not the bare
        // contents spread over backup.
        QVERIFY(CopyDir(from + "/", tree.Path("backup")));
        CheckProject(tree.Path("backup/blog"), outside);

        // Neither deep nor deep/new exists yet, so the parents have to be made too.
        QVERIFY(CopyDir(from, tree.Path("deep/new/place")));
        CheckProject(tree.Path("deep/new/place"), outside);
        CheckProject(from, outside);

        // A failed copy must not leave an empty target folder behind.
        QVERIFY(!CopyDir(tree.Path("www/missing"), tree.Path("www/other")));
        QVERIFY(!QFileInfo::exists(tree.Path("www/other")));
    }

    void CopyDirOfReadOnlyFolder() {
        TTestTree tree;
        MakeFile(tree.Path("bin/tpl/a.tpl"), "a");
        // Without its write bit a folder takes no new files from an ordinary user. The copy must
        // therefore get this mode only after a.tpl is inside it.
        QFile::setPermissions(tree.Path("bin/tpl"), QFile::ReadOwner | QFile::ExeOwner);
        const bool copied = CopyDir(tree.Path("bin/tpl"), tree.Path("usr/tpl"));
        // Set back before the result is checked, so that a failing check cannot leave a folder
        // that resists removal.
        QFile::setPermissions(tree.Path("bin/tpl"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(copied);
        QCOMPARE(ReadAll(tree.Path("usr/tpl/a.tpl")), QByteArray("a"));
        // Of the two bits looked at only the read bit may remain, which shows that the copy took
        // over the missing write bit.
        QCOMPARE(QFileInfo(tree.Path("usr/tpl")).permissions() & (QFile::WriteOwner | QFile::ReadOwner),
                 QFile::ReadOwner);
        QFile::setPermissions(tree.Path("usr/tpl"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void MoveDirWithinTheTree() {
        TTestTree tree;
        const QString outside = tree.Path("outside");
        QDir().mkpath(outside);
        MakeProject(tree.Path("tmp/extract/site"), outside);
        QVERIFY(MoveDir(tree.Path("tmp/extract/site"), tree.Path("www/site")));
        CheckProject(tree.Path("www/site"), outside);
        QVERIFY(!QFileInfo::exists(tree.Path("tmp/extract/site")));

        // An existing target folder takes the moved one in under its own name, just as in CopyDir.
        QDir().mkpath(tree.Path("archive"));
        QVERIFY(MoveDir(tree.Path("www/site"), tree.Path("archive")));
        CheckProject(tree.Path("archive/site"), outside);
        // The move above took www/site away, so this source is missing and the call must answer
        // false.
        QVERIFY(!MoveDir(tree.Path("www/site"), tree.Path("www/again")));
    }

    void MoveDirAcrossFileSystems() {
        TTestTree tree;
        if (!QFileInfo(QStringLiteral("/dev/shm")).isWritable()) QSKIP("/dev/shm is missing or not writable");
        QTemporaryDir shm(QStringLiteral("/dev/shm/tandril-move-XXXXXX"));
        QVERIFY(shm.isValid());
        // On a shared device a rename would do, and the copying branch this test is about would
        // never run.
        if (DeviceOf(shm.path()) == DeviceOf(tree.Root()))
            QSKIP("/dev/shm and the temporary folder share a file system here");
        const QString outside = tree.Path("outside");
        QDir().mkpath(outside);
        const QString source = shm.path() + "/download";
        MakeProject(source, outside);

        QVERIFY(MoveDir(source, tree.Path("www/site")));
        CheckProject(tree.Path("www/site"), outside);
        // After a move by copying, the source has to be deleted as a separate step.
        QVERIFY(!QFileInfo::exists(source));
    }

    void MoveDirAcrossFileSystemsFailsCleanly() {
        if (RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
        TTestTree tree;
        QTemporaryDir shm(QStringLiteral("/dev/shm/tandril-move-XXXXXX"));
        if (!shm.isValid()) QSKIP("/dev/shm is missing or not writable");
        if (DeviceOf(shm.path()) == DeviceOf(tree.Root()))
            QSKIP("/dev/shm and the temporary folder share a file system here");
        const QString source = shm.path() + "/download";
        MakeFile(source + "/a/1.txt", "1");
        MakeFile(source + "/b/secret", "2");
        MakeFile(source + "/c/3.txt", "3");
        // Write-only, so copying this file fails. It sits between a and c, so files on either side
        // of it may already be copied by then.
        QFile::setPermissions(source + "/b/secret", QFile::WriteOwner);

        // A failed move must leave no partial target, and the source must still be whole, since it
        // is then the only copy.
        QVERIFY(!MoveDir(source, tree.Path("www/site")));
        QVERIFY(!QFileInfo::exists(tree.Path("www/site")));
        // Made readable again so that its bytes can be compared below.
        QFile::setPermissions(source + "/b/secret", QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(ReadAll(source + "/a/1.txt"), QByteArray("1"));
        QCOMPARE(ReadAll(source + "/b/secret"), QByteArray("2"));
        QCOMPARE(ReadAll(source + "/c/3.txt"), QByteArray("3"));
    }

    void DeleteDirSilentRefuses_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("empty path") << "empty";
        QTest::newRow("root folder") << "/";
        QTest::newRow("root folder, doubled slash") << "//";
        QTest::newRow("home folder") << "home";
        QTest::newRow("program folder") << "program";
        QTest::newRow("program folder without slash") << "program-noslash";
        QTest::newRow("program folder through dot dot") << "program-dotdot";
        QTest::newRow("folder above the program folder") << "above";
        QTest::newRow("link to the program folder") << "link";
    }
    void DeleteDirSilentRefuses() {
        QFETCH(QString, which);
        TTestTree tree;
        // Two witnesses, one in the program folder and one in the home folder; both must survive
        // each row.
        MakeFile(tree.Path("usr/keep"));
        MakeFile(tree.Path("home/.profile"));
        const QString program = GetAppDir();
        QString path;
        if (which == "empty") path = "";
        if (which == "/" || which == "//") path = which;
        if (which == "home") path = tree.Home();
        if (which == "program") path = program;
        // The program folder's path ends in "/", so cutting one character gives the same folder
        // spelled without it.
        if (which == "program-noslash") path = program.chopped(1);
        // Leads back to the program folder through usr, so comparing the path as plain text would
        // not recognise it.
        if (which == "program-dotdot") path = program + "usr/..";
        if (which == "above") path = QFileInfo(program.chopped(1)).absolutePath();
        if (which == "link") {
            path = tree.Path("www/root-link");
            // Creating a link makes no parent folders, so www has to exist first.
            QDir().mkpath(tree.Path("www"));
            Link(program, path);
        }
        // These are real paths, "/" among them, so the test depends on the refusal coming before
        // anything is removed.
        DeleteDirSilent(path);
        QVERIFY(QFileInfo::exists(tree.Path("usr/keep")));
        QVERIFY(QFileInfo::exists(tree.Path("home/.profile")));
        const QStringList lines = LogLines(tree);
        // One refusal writes exactly one line, and the path in it is the one passed in, not a
        // resolved form: the dot dot row must still end in "usr/..".
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(": Refused to delete: " + path), qPrintable(lines[0]));
    }

    void DeleteDirSilentFollowsNoLink() {
        TTestTree tree;
        const QString outside = tree.Path("outside");
        MakeFile(outside + "/data.sql", "keep me");
        const QString dir = tree.Path("tmp/extract/site");
        MakeProject(dir, outside);
        // Together with the "shared" link from MakeProject, the folder now holds a link to an
        // outside file and one to an outside folder.
        Link(outside + "/data.sql", dir + "/dump.sql");
        QFile::setPermissions(dir + "/src/lib/a.php", QFile::ReadOwner); // read-only goes too

        DeleteDirSilent(dir);
        QVERIFY(!QFileInfo::exists(dir));
        // exists() follows links and would report a dangling one as missing, so a link left at
        // this path is ruled out separately.
        QVERIFY(!QFileInfo(dir).isSymLink());
        QCOMPARE(ReadAll(outside + "/data.sql"), QByteArray("keep me"));
        // Just the named folder goes; its parent stays even when nothing else is in it.
        QVERIFY(QFileInfo::exists(tree.Path("tmp/extract")));

        DeleteDirSilent(tree.Path("tmp/none")); // missing: nothing to do, nothing logged
        QCOMPARE(LogLines(tree), QStringList());
    }

    void ShellCopyFileRenamesOnCollision() {
        TTestTree tree;
        MakeFile(tree.Path("bin/tpl/site.conf.tpl"), "tpl");
        MakeFile(tree.Path("bin/tpl/Procfile"), "web: php");
        const QString to = tree.Path("usr/tpl/site.conf.tpl");
        QVERIFY(ShellCopyFile(tree.Path("bin/tpl/site.conf.tpl"), to));
        // The target is now taken, so the copy gets a number before its last extension:
        // site.conf.tpl becomes site.conf (2).tpl, and the next call makes (3).
        QVERIFY(ShellCopyFile(tree.Path("bin/tpl/site.conf.tpl"), to));
        QVERIFY(ShellCopyFile(tree.Path("bin/tpl/site.conf.tpl"), to));
        QCOMPARE(ReadAll(to), QByteArray("tpl"));
        QCOMPARE(ReadAll(tree.Path("usr/tpl/site.conf (2).tpl")), QByteArray("tpl"));
        QCOMPARE(ReadAll(tree.Path("usr/tpl/site.conf (3).tpl")), QByteArray("tpl"));

        // By now usr exists as a folder, so the file goes into it under its own name, with or
        // without a slash at the end. Procfile has no extension, so the number of the second copy
        // goes at the very end.
        QVERIFY(ShellCopyFile(tree.Path("bin/tpl/Procfile"), tree.Path("usr")));
        QVERIFY(ShellCopyFile(tree.Path("bin/tpl/Procfile"), tree.Path("usr/")));
        QCOMPARE(ReadAll(tree.Path("usr/Procfile")), QByteArray("web: php"));
        QCOMPARE(ReadAll(tree.Path("usr/Procfile (2)")), QByteArray("web: php"));

        // A missing source answers false and must not leave an empty file at the target.
        QVERIFY(!ShellCopyFile(tree.Path("bin/tpl/missing"), tree.Path("usr/missing")));
        QVERIFY(!QFileInfo::exists(tree.Path("usr/missing")));
    }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
