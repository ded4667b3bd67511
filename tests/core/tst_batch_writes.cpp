// Many files written at once by WriteFilesAtomic: each file as
// WriteFileAtomic would leave it, the others unharmed by one that fails.

#include "core/file_io.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

namespace {

// The struct starts zeroed, so a path that cannot be examined gives mode 0 and time 0 instead of
// stray values.
struct stat Stat(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Every name in the folder: a temporary file left behind shows here.
QStringList Names(const QString& dir) {
    // Hidden has to be asked for, because entryList otherwise leaves out names that begin with a
    // dot.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

// The first test sends one file in a varied state between two ordinary ones and looks at all
// three; the second sends a batch large enough to mix up contents if names and bytes were ever
// paired wrongly.
class TBatchWritesTest : public QObject {
    Q_OBJECT

private slots:
    void OneFileAmongOthers_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<bool>("folderReadOnly");
        QTest::addColumn<int>("createMode");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("keepsTime");

        // exists, old mode, folder read-only, create mode, bytes written; error, content after, mode, time
        // kept
        const QByteArray n("new\n"), o("old\n");
        // What a new file gets when no create mode (-1) is given: with a umask of 022, 0666
        // becomes 0644.
        const int plain = 0666 & ~CurrentUmask();
        QTest::newRow("new file") << false << -1 << false << -1 << n << false << n << plain << false;
        QTest::newRow("new file with its mode")
            << false << -1 << false << 0600 << n << false << n << 0600 << false;
        // The create mode 0600 counts for new files alone; here the 0640 already on the disk wins.
        QTest::newRow("changed file keeps its mode")
            << true << 0640 << false << 0600 << n << false << n << 0640 << false;
        // The bytes equal the old ones, so the kept time stamp shows that no write took place.
        QTest::newRow("unchanged file untouched")
            << true << 0644 << false << -1 << o << false << o << 0644 << true;
        // The folder is writable, so a rename over the file would succeed; the refusal has to come
        // from the file's own mode.
        QTest::newRow("file without write bit refused")
            << true << 0444 << false << -1 << n << true << o << 0444 << true;
        QTest::newRow("new file in an unwritable folder reported")
            << false << -1 << true << -1 << n << true << QByteArray() << 0 << false;
        // A folder of mode 0555 takes no temporary file, but the file itself can still be opened
        // and written. Its time stamp therefore changes while its mode stays.
        QTest::newRow("file in an unwritable folder written in place")
            << true << 0644 << true << -1 << n << false << n << 0644 << false;
    }

    void OneFileAmongOthers() {
        QFETCH(bool, exists);
        QFETCH(int, oldMode);
        QFETCH(bool, folderReadOnly);
        QFETCH(int, createMode);
        QFETCH(QByteArray, data);
        QFETCH(bool, error);
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(bool, keepsTime);
        // These rows rest on the system denying a write, which it does not do for root.
        const bool permissions = oldMode == 0444 || folderReadOnly;
        if (permissions && RunningAsRoot())
            QSKIP("root passes every permission check; needs an unprivileged user");

        TTestTree tree;
        const QString dir = tree.Path("sites");
        QDir().mkpath(dir);
        const QString path = dir + "/auto.blog.test.conf";
        if (exists) {
            tree.Write("sites/auto.blog.test.conf", "old\n");
            ::chmod(QFile::encodeName(path).constData(), mode_t(oldMode));
            // A time stamp long past, so a rewrite cannot keep it by chance.
            const utimbuf past{1000000000, 1000000000};
            ::utime(QFile::encodeName(path).constData(), &past);
        }
        // Locked only after the old file is in place, since nothing could be created afterwards.
        // The mode is opened again right after the batch, before any check can leave the test
        // early and keep the tree from being removed.
        if (folderReadOnly) ::chmod(QFile::encodeName(dir).constData(), 0555);
        const QStringList before = Names(dir);

        // Files before and after it in the batch, in another folder.
        QDir().mkpath(tree.Path("other"));
        tree.Write("other/changed.conf", "old\n");
        // The varied file stands in the middle, so a failure there would show both if it undid the
        // write before it and if it stopped the one after it.
        const QList<TFileWrite> batch = {{tree.Path("other/first.conf"), "first\n"},
                                         {path, data, createMode},
                                         {tree.Path("other/changed.conf"), "changed\n"}};
        const QList<TFileWriteError> errors = WriteFilesAtomic(batch);
        ::chmod(QFile::encodeName(dir).constData(), 0755);

        QCOMPARE(errors.size(), error ? 1 : 0);
        if (error) {
            QCOMPARE(errors[0].Path, path);
            QVERIFY(!errors[0].Error.isEmpty());
        }
        QCOMPARE(tree.Read("other/first.conf"), QByteArray("first\n"));
        QCOMPARE(tree.Read("other/changed.conf"), QByteArray("changed\n"));
        QCOMPARE(Names(tree.Path("other")), QStringList({"changed.conf", "first.conf"}));

        // Without a file there is no mode or time to compare; the folder must hold just what it
        // held before the batch.
        if (content.isEmpty()) {
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(Names(dir), before);
            return;
        }
        QCOMPARE(tree.Read("sites/auto.blog.test.conf"), content);
        // The mask drops the file type bits, so a regular file's 0100644 compares as 0644.
        QCOMPARE(int(Stat(path).st_mode & 07777), mode);
        // Checked both ways: a rewritten file must have lost the old stamp, an untouched one must
        // still have it.
        QCOMPARE(Stat(path).st_mtime == 1000000000, keepsTime);
        QCOMPARE(Names(dir), QStringList{"auto.blog.test.conf"});
    }

    // More files than one sync pass holds open: each gets its own bytes.
    void ManyFilesEachWithItsBytes() {
        TTestTree tree;
        QDir().mkpath(tree.Path("a"));
        QDir().mkpath(tree.Path("b"));
        QList<TFileWrite> batch;
        QStringList expectA, expectB;
        for (int i = 0; i < 600; ++i) {
            // Padding to three digits makes the order of creation the order by name: p002 comes
            // before p010. The expected lists therefore need no sorting before they are compared
            // with Names.
            const QString name = QStringLiteral("auto.p%1.test.conf").arg(i, 3, 10, QChar('0'));
            const QString folder = i % 2 ? "b" : "a";
            // Files 0, 3, 6 and so on already exist with other bytes. Multiples of 3 are both even
            // and odd, so each folder mixes new and replaced files.
            if (i % 3 == 0) tree.Write(folder + '/' + name, "stale\n");
            batch << TFileWrite{tree.Path(folder + '/' + name), name.toUtf8() + '\n'};
            (i % 2 ? expectB : expectA) << name;
        }
        QVERIFY(WriteFilesAtomic(batch).isEmpty());
        for (const TFileWrite& file : batch) {
            QFile f(file.Path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), file.Data);
        }
        QCOMPARE(Names(tree.Path("a")), expectA);
        QCOMPARE(Names(tree.Path("b")), expectB);
    }

private:
    static int CurrentUmask() {
        // The umask can be read only by setting another one, so the old value is put back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return int(mask);
    }
};

QTEST_GUILESS_MAIN(TBatchWritesTest)
#include "tst_batch_writes.moc"
