/*
 * Checks regex replacement and group lookup on patterns written as text between slashes, with
 * flags after the closing slash. Rows of a _data slot are fed one by one to the slot of the same
 * name, which compares the returned strings. Message boxes count as a result too: a
 * TRecordingUiHost created before the calls collects them, so a usable pattern can be shown to
 * raise none and a bad one to raise one per call.
 */
#include "core/patterns.h"
#include "core/text_files.h"
#include "tests/support/test_tree.h"

#include <QtTest>

class TestPatterns : public QObject {
    Q_OBJECT
private slots:
    // The column "once" holds the text after the first match is replaced, "all" the text after
    // each match is. Where the two are equal, the input has one match or none.
    void ReplaceTable_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("once");
        QTest::addColumn<QString>("all");
        QTest::newRow("first match against all") << "/a/"
                                                 << "X"
                                                 << "banana"
                                                 << "bXnana"
                                                 << "bXnXnX";
        // The first match has group 1 "me" and group 2 "host", so "$2 at $1" swaps them into "host
        // at me".
        QTest::newRow("groups by number") << "/(\\w+)@(\\w+)/"
                                          << "$2 at $1"
                                          << "me@host you@there"
                                          << "host at me you@there"
                                          << "host at me there at you";
        QTest::newRow("$0 is the match") << "/[0-9]+/"
                                         << "<$0>"
                                         << "port 80 81"
                                         << "port <80> 81"
                                         << "port <80> <81>";
        QTest::newRow("$& is the match") << "/[0-9]+/"
                                         << "[$&]"
                                         << "port 80"
                                         << "port [80]"
                                         << "port [80]";
        // There is no group 10, so the reference is read as $1 followed by a plain 0: "a" and "0"
        // give "a0".
        QTest::newRow("$10 with one group") << "/(a)/"
                                            << "$10"
                                            << "a"
                                            << "a0"
                                            << "a0";
        // Two dollars stand for one plain dollar, and the 1 behind them is then ordinary text, not
        // a group number.
        QTest::newRow("dollar dollar") << "/x/"
                                       << "$$1"
                                       << "axb"
                                       << "a$1b"
                                       << "a$1b";
        // Groups are referred to with a dollar alone. A backslash and a digit go into the result
        // as they are.
        QTest::newRow("backslash one stays") << "/(a)/"
                                             << "\\1"
                                             << "a"
                                             << "\\1"
                                             << "\\1";
        QTest::newRow("escaped slash") << "/a\\/b/"
                                       << "c"
                                       << "a/b a/b"
                                       << "c a/b"
                                       << "c c";
        QTest::newRow("ignore case") << "/PORT/i"
                                     << "p"
                                     << "Port port"
                                     << "p port"
                                     << "p p";
        QTest::newRow("case kept without i") << "/PORT/"
                                             << "p"
                                             << "port"
                                             << "port"
                                             << "port";
        // The pattern holds backslash letters that the regex engine decodes, while the replacement
        // holds real CR and LF characters put there by the C++ literal.
        QTest::newRow("CR LF in pattern") << "/\\r\\nport 80\\r\\n/"
                                          << "\r\nport 81\r\n"
                                          << "a\r\nport 80\r\nb"
                                          << "a\r\nport 81\r\nb"
                                          << "a\r\nport 81\r\nb";
        QTest::newRow("multi-line flag") << "/^b$/m"
                                         << "X"
                                         << "a\nb\nc"
                                         << "a\nX\nc"
                                         << "a\nX\nc";
        // x* matches the empty text at positions 0, 1 and 2 of "ab", which gives three dashes.
        // After an empty match the search has to move on by a character, or it would find the same
        // place forever.
        QTest::newRow("empty matches") << "/x*/"
                                       << "-"
                                       << "ab"
                                       << "-ab"
                                       << "-a-b-";
        QTest::newRow("no match") << "/z/"
                                  << "y"
                                  << "abc"
                                  << "abc"
                                  << "abc";
    }
    void ReplaceTable() {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, input);
        QFETCH(QString, once);
        QFETCH(QString, all);
        TRecordingUiHost host;
        QCOMPARE(RegexReplaceOnce(pattern, replacement, input), once);
        QCOMPARE(RegexReplaceAll(pattern, replacement, input), all);
        // Finding no match is no error: the "no match" row gets its input back and no box.
        QCOMPARE(host.Boxes.size(), 0);
    }

    void BadPatternGivesBoxAndNothing_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("does not compile") << "/(/";
        QTest::newRow("unknown flag") << "/a/q";
        QTest::newRow("no delimiters") << "abc";
        // One slash cannot be both the opening and the closing delimiter.
        QTest::newRow("one slash") << "/abc";
        QTest::newRow("empty") << "";
    }
    void BadPatternGivesBoxAndNothing() {
        QFETCH(QString, pattern);
        TRecordingUiHost host;
        // A failed replacement gives an empty string, not the input, so it differs from a
        // replacement that found nothing. In the row "/a/q" the part between the slashes would
        // match "abc"; the flag alone makes the call fail.
        QCOMPARE(RegexReplaceOnce(pattern, "x", "abc"), QString());
        QCOMPARE(RegexReplaceAll(pattern, "x", "abc"), QString());
        QCOMPARE(RegexFirstGroup(pattern, "abc"), QString());
        // One box from each of the three calls above.
        QCOMPARE(host.Boxes.size(), 3);
        for (const TRecordingUiHost::TBox& box : host.Boxes) {
            QCOMPARE(box.Kind, TBoxKind::Error);
            QCOMPARE(box.Text, QString("Sorry! Unknown error occured!"));
        }
    }

    void FirstGroupFindsPortInFileReadAsText() {
        // The fixture has LF line ends; the pattern meets CR LF, as read.
        const QString text = LoadTextFile(TANDRIL_SOURCE_DIR "/tests/core/fixtures/text/redis.conf");
        // The port line needs a line break on both sides, so a match also shows that the LF ends
        // of the file became CR LF on loading.
        const QString pattern = "/\\r\\n\\s*port\\s+([0-9]+)\\r\\n/i";
        QCOMPARE(RegexFirstGroup(pattern, text), QString("6380"));
        // After "port" the pattern wants white space, so "portable" does not match.
        QCOMPARE(RegexFirstGroup(pattern, "bind 127.0.0.1\r\nportable 6380\r\n"), QString());
        QCOMPARE(RegexFirstGroup("/(a)(b)/", "xab ab"), QString("a"));
        // A match without a group gives the same empty string as no match.
        QCOMPARE(RegexFirstGroup("/ab/", "ab"), QString());
    }
};

// No GUI application is created, so the tests run without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPatterns)
#include "tst_patterns.moc"
