/*
 * Runs the atomic file writer, the application root and the log writer against a temporary tree
 * that each test builds first, since the root and the log path resolve inside it. File modes are
 * read back with stat, so the writer's own report is not relied on.
 */
#include "core/file_io.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/strings.h"
#include "tests/support/test_tree.h"

#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

class TestFoundation : public QObject {
    Q_OBJECT
private slots:
    void RootIsTheTree()
    {
        TTestTree tree;
        QCOMPARE(GetAppDir(), tree.Root());
        QVERIFY(GetAppDir().endsWith('/'));
    }

    void AtomicWriteKeepsModeAndCreatesWithGivenMode()
    {
        TTestTree tree;
        const QString path = tree.Path("usr/secret.ini");
        QVERIFY(WriteFileAtomic(path, "a=1\n", nullptr, 0600));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        ::chmod(QFile::encodeName(path).constData(), 0640);
        // No mode is passed this time, so the 0640 set just above has to survive the replacement
        // of the content.
        QVERIFY(WriteFileAtomic(path, "a=2\n"));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
        QCOMPARE(tree.Read("usr/secret.ini"), QByteArray("a=2\n"));
    }

    void AtomicWriteRefusesAFileWithoutWriteBit()
    {
        if (RunningAsRoot()) QSKIP("root passes every permission check; needs an unprivileged user");
        TTestTree tree;
        tree.Write("usr/locked", "old\n");
        const QString path = tree.Path("usr/locked");
        ::chmod(QFile::encodeName(path).constData(), 0444);
        QString error;
        QVERIFY(!WriteFileAtomic(path, "new\n", &error));
        QVERIFY(!error.isEmpty());
        // A refused write must leave the old content whole, not truncated.
        QCOMPARE(tree.Read("usr/locked"), QByteArray("old\n"));
    }

    void LogLineFormat()
    {
        TTestTree tree;
        WriteLog("x");
        WriteLog("a\r\nb");
        const QList<QByteArray> lines = tree.Read("bin/tandril/tandril.log").split('\n');
        // The two calls give "...: x", "...: a", "b" and the empty piece after the last break,
        // hence four. The CR is dropped and a continuation line gets no time stamp.
        QCOMPARE(lines.size(), 4);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: x$").match(lines[0]).hasMatch());
        QVERIFY(lines[1].endsWith(": a"));
        QCOMPARE(lines[2], QByteArray("b"));
    }

    void LogWithoutFolderWritesNothing()
    {
        TTestTree tree;
        // Logging must not bring the folder back.
        QDir(tree.Path("bin/tandril")).removeRecursively();
        WriteLog("x");
        QVERIFY(!QFileInfo::exists(tree.Path("bin/tandril")));
    }
};

QTEST_GUILESS_MAIN(TestFoundation)
#include "tst_foundation.moc"
