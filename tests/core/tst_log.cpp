/*
 * Checks the log's time stamp, that its file is made on demand, that writing only appends and that
 * a failed write stays silent. The tests on the file make a TTestTree first, since WriteLog and
 * GetLogFilePath are given no path, and then read the raw bytes back.
 */
#include "core/log.h"
#include "tests/support/test_tree.h"

#include <QRegularExpression>
#include <QtTest>

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void NowStrIsTheLocalTimeIn24Hours() {
        const QString now = NowStr();
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(now).hasMatch(),
                 qPrintable(now));
        // The pattern has to be checked first, since secsTo gives 0 for an invalid time and would
        // pass. Two seconds leave room for the clock to tick between the readings.
        const QDateTime read = QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss");
        QVERIFY2(qAbs(read.secsTo(QDateTime::currentDateTime())) <= 2, qPrintable(now));
    }

    void FirstLineCreatesTheLog() {
        TTestTree tree;
        QVERIFY(!QFileInfo::exists(tree.Path("bin/tandril/tandril.log")));
        WriteLog("x");
        const QByteArray bytes = tree.Read("bin/tandril/tandril.log");
        QVERIFY2(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: x\n$").match(bytes).hasMatch(),
            bytes.constData());
    }

    void GetLogFilePathCreatesAnEmptyFile() {
        TTestTree tree;
        QCOMPARE(GetLogFilePath(), tree.Path("bin/tandril/tandril.log"));
        QVERIFY(QFileInfo(tree.Path("bin/tandril/tandril.log")).isFile());
        QCOMPARE(tree.Read("bin/tandril/tandril.log"), QByteArray());
    }

    void LinesAreOnlyAppended() {
        TTestTree tree;
        // Mixed line ends and a missing final break show that old content is neither repaired nor
        // closed off: the new line starts right after "break".
        const QByteArray earlier("2020-01-01 00:00:00: old\r\nno final break");
        tree.Write("bin/tandril/tandril.log", earlier);
        WriteLog("new");
        const QByteArray bytes = tree.Read("bin/tandril/tandril.log");
        QVERIFY(bytes.startsWith(earlier));
        const QByteArray added = bytes.mid(earlier.size());
        QVERIFY2(
            QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: new\n$").match(added).hasMatch(),
            added.constData());
    }

    void AMessageWithBreaksSpansLines() {
        TTestTree tree;
        WriteLog("first\r\nsecond");
        // The break inside the message becomes a plain \n and only the first line gets a time. The
        // final break yields the empty third part.
        const QList<QByteArray> lines = tree.Read("bin/tandril/tandril.log").split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(": first"));
        QCOMPARE(lines[1], QByteArray("second"));
        QCOMPARE(lines[2], QByteArray());
    }

    void WithoutItsFolderNothingIsWrittenOrRaised() {
        TTestTree tree;
        QVERIFY(QDir(tree.Path("bin/tandril")).removeRecursively());
        try {
            WriteLog("lost");
        } catch (...) {
            QFAIL("WriteLog raised");
        }
        // The folder must not be made again by a failed write either.
        QVERIFY(!QFileInfo::exists(tree.Path("bin/tandril")));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
