/*
 * Checks the scrambling of text to hex and back, the settings readers and writer that use it, and
 * the random string generators. The lowest tests call ScrambleToHex and UnscrambleHex directly;
 * the next ones put a settings file into a TTestTree and go through the readers, which take no
 * path, so the tree has to exist before they are called. Only the golden vectors hold fixed hex
 * for known text, so they alone notice a change made alike in both directions. The generator tests
 * check lengths, the characters used and how often they occur.
 */
#include "core/scramble.h"
#include "core/settings.h"
#include "tests/support/test_tree.h"

// Compiled in here as well, so that the undefined-behaviour sanitizer of this
// test (tst_scramble.flags) instruments the key arithmetic itself.
#include "core/scramble.cpp"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <functional>
#include <sys/stat.h>

namespace {

// The pool as it must stand, copied here so a changed pool fails.
const QString Pool = QStringLiteral("abcdefghjkmnpqrstuvwxyzabcdefghjkmnpqrstuvwxyzabcdefghjkmnpqrstuvwxyzABC"
                                    "DEFGHJKLMNPQRSTUVWXYZVX@#$^&*-_+=[]<>.");

// Gives -1 when stat fails, so a missing file cannot pass for one with some mode. The mask keeps
// the setuid, setgid and sticky bits too, so a stray one would also spoil a comparison with 0600.
int FileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestScramble : public QObject {
    Q_OBJECT
private slots:
    // Settings files already written hold these texts; a change of the
    // seed, multiplier or addend would make them unreadable.
    void GoldenVectors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex");
        QTest::newRow("ascii") << "tandril"
                               << "2EE03832D130B0";
        // The text is scrambled as UTF-8 bytes, not characters: these 8 characters are 10 bytes
        // and so give 20 digits.
        QTest::newRow("non-ascii") << QString::fromUtf8("pässwörd") << "2A3FBA501C63DDF0E3C2";
        QTest::newRow("cjk") << QString::fromUtf8("密码") << "BFABE8EE6F37";
    }
    void GoldenVectors() {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QCOMPARE(ScrambleToHex(text), hex);
        QCOMPARE(UnscrambleHex(hex), text);
    }

    void GoldenVectorInSettingsFileReadsBack() {
        TTestTree tree;
        // The line ends in CR LF, and neither may turn up in the password read back.
        tree.Write("usr/tandril.ini", "[preferences]\r\nMailSenderPassword=2A3FBA501C63DDF0E3C2\r\n");
        QCOMPARE(ReadPrefScrambled("MailSenderPassword"), QString::fromUtf8("pässwörd"));
    }

    void RoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("one letter") << "a";
        QTest::newRow("umlauts") << QString::fromUtf8("pässwörd");
        QTest::newRow("cjk") << QString::fromUtf8("密码");
        // One group of four characters is 5 bytes, as ß takes two, so the row makes 250 bytes and
        // 500 digits.
        QTest::newRow("200 characters") << QString::fromUtf8("ß0Z~").repeated(50);
        QTest::newRow("the pool") << Pool;
    }
    void RoundTrip() {
        QFETCH(QString, text);
        const QString hex = ScrambleToHex(text);
        QCOMPARE(hex.size(), 2 * text.toUtf8().size());
        QVERIFY(QRegularExpression("^[0-9A-F]*$").match(hex).hasMatch());
        QCOMPARE(UnscrambleHex(hex), text);
        QCOMPARE(UnscrambleHex(hex.toLower()), text);
        // A lone digit after whole pairs is ignored. The empty text is left out because the digit
        // would then stand alone, which is the "single digit" case of BadHex.
        if (!hex.isEmpty()) QCOMPARE(UnscrambleHex(hex + '7'), text);
    }

    void BadHex_data() {
        QTest::addColumn<QString>("hex");
        QTest::newRow("not hex") << "ZZ";
        QTest::newRow("single digit") << "A";
        QTest::newRow("empty") << "";
        // "abc" gives six digits and the replacement spoils the middle pair. The good pairs around
        // it must not come back as a partial text.
        QTest::newRow("one bad pair inside") << ScrambleToHex("abc").replace(2, 2, "G1");
        // A general number parser such as QString::toInt skips leading blanks and takes a sign, so
        // it would read this row and the next as 15.
        QTest::newRow("blank in a pair") << " F";
        QTest::newRow("sign in a pair") << "+F";
    }
    void BadHex() {
        QFETCH(QString, hex);
        // QString compares null and empty as equal, so either one passes.
        QCOMPARE(UnscrambleHex(hex), QString());
    }

    void EqualCharactersScrambleDifferently() {
        const QString hex = ScrambleToHex("aa");
        QCOMPARE(hex.size(), 4);
        // The two halves are the first and the second byte. A fixed substitution of letters would
        // make them equal.
        QVERIFY(hex.left(2) != hex.mid(2));
    }

    void Readers_data() {
        // An empty value means that no settings file is written at all.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        const QByteArray pw = ScrambleToHex("s3cret!").toLatin1();
        QTest::newRow("scrambled mail password") << "[preferences]\nMailSenderPassword=" + pw << "mailpw"
                                                 << "s3cret!";
        QTest::newRow("mail address is plain")
            << QByteArray("[preferences]\nMailSenderEmail=me@example.org") << "mail"
            << "me@example.org";
        QTest::newRow("no settings file") << QByteArray() << "mysql"
                                          << "";
        // The scrambled key in [preferences] is asked first. The clear one in [mysql] counts only
        // when the first gives nothing, be it empty, missing or not hex, as the next three rows
        // show.
        QTest::newRow("scrambled root password wins over clear")
            << "[preferences]\nMySQLRootPassword=" + pw + "\n[mysql]\nMYSQL_ROOT_PASSWORD=old"
            << "mysql"
            << "s3cret!";
        QTest::newRow("empty root password, clear old")
            << QByteArray("[preferences]\nMySQLRootPassword=\n[mysql]\nMYSQL_ROOT_PASSWORD=old") << "mysql"
            << "old";
        QTest::newRow("missing root password, clear old")
            << QByteArray("[mysql]\nMYSQL_ROOT_PASSWORD=old") << "mysql"
            << "old";
        QTest::newRow("non-hex root password, clear old")
            << QByteArray("[preferences]\nMySQLRootPassword=ZZ\n[mysql]\nMYSQL_ROOT_PASSWORD=old") << "mysql"
            << "old";
        QTest::newRow("clear token") << QByteArray("[preferences]\nNgrokAuthToken=2abc_XYZ") << "ngrok"
                                     << "2abc_XYZ";
        // UnscrambleHex takes lower-case digits, so the reader has to be stricter: only an even
        // number of upper-case digits counts as scrambled, and other tokens are returned as they
        // stand.
        QTest::newRow("lower-case hex token is clear")
            << QByteArray("[preferences]\nNgrokAuthToken=2eee58") << "ngrok"
            << "2eee58";
        QTest::newRow("odd-length hex token is clear")
            << QByteArray("[preferences]\nNgrokAuthToken=2EEE5") << "ngrok"
            << "2EEE5";
        QTest::newRow("scrambled token")
            << "[preferences]\nNgrokAuthToken=" + ScrambleToHex("tok").toLatin1() << "ngrok"
            << "tok";
        QTest::newRow("no token") << QByteArray("[preferences]\nNgrokAuthToken=") << "ngrok"
                                  << "";
    }
    void Readers() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        TTestTree tree;
        if (!ini.isEmpty()) tree.Write("usr/tandril.ini", ini + '\n');
        const QMap<QString, std::function<QString()>> readers{{"mailpw", ReadMailSenderPassword},
                                                              {"mail", ReadMailSenderEmail},
                                                              {"mysql", GetMySQLRootPassword},
                                                              {"ngrok", ReadNgrokAuthToken}};
        // A reader name that is not in the map gives an empty std::function, and calling that
        // throws.
        QCOMPARE(readers.value(reader)(), expected);
    }

    void WriteStoresOnlyTheHex() {
        TTestTree tree;
        WritePrefScrambled("MySQLRootPassword", "hunter2");
        const QByteArray ini = tree.Read("usr/tandril.ini");
        QVERIFY(ini.contains("MySQLRootPassword=" + ScrambleToHex("hunter2").toLatin1()));
        QVERIFY(!ini.contains("hunter2"));
        QCOMPARE(GetMySQLRootPassword(), QString("hunter2"));
    }

    void SettingsFileStaysPrivate() {
        TTestTree tree;
        // With this mask a file created in the ordinary way would get 0644, so 0600 shows that the
        // writer sets the mode itself.
        const mode_t oldMask = ::umask(022);
        const QString path = SettingsIni();
        QVERIFY(!QFileInfo::exists(path));
        WritePrefScrambled("MailSenderPassword", "first");
        // The mode is only kept here and compared once the old mask is back, because a failing
        // QCOMPARE leaves the function at once.
        const int created = FileMode(path);
        WritePrefScrambled("MySQLRootPassword", "second");
        WritePrefScrambled("NgrokAuthToken", "third");
        WritePrefScrambled("MailSenderPassword", "fourth");
        const int rewritten = FileMode(path);
        ::umask(oldMask);
        QCOMPARE(created, 0600);
        QCOMPARE(rewritten, 0600);
        QCOMPARE(ReadMailSenderPassword(), QString("fourth"));
    }

    void RandomPasswordDrawsOverThePool() {
        const QSet<QChar> distinct(Pool.begin(), Pool.end());
        // 23 lower-case letters three times over make 69, then come 24 upper-case letters, V and X
        // again, and 15 signs: 110 places, 62 different characters.
        QCOMPARE(Pool.size(), 110);
        QCOMPARE(distinct.size(), 62);
        QSet<QChar> seen;
        qint64 lower = 0, total = 0;
        // This makes 80000 draws. A character with one place in the pool is due about 727 times,
        // so one missing from the set points to a fault and not to chance.
        for (int i = 0; i < 10000; ++i) {
            const QString password = RandomPassword(8);
            QCOMPARE(password.size(), 8);
            for (QChar ch : password) {
                QVERIFY2(distinct.contains(ch), qPrintable(password));
                seen.insert(ch);
                lower += ch.isLower();
                ++total;
            }
        }
        QCOMPARE(seen, distinct);
        // Uniform over positions: 69 of the 110 are lower-case letters
        // (0.627); uniform over distinct characters would give 23/62 (0.371).
        const double share = double(lower) / double(total);
        // The standard deviation of the share is about 0.0017 here, so chance alone will not leave
        // this range.
        QVERIFY2(share > 0.60 && share < 0.66, qPrintable(QString::number(share)));
    }

    void RandomLengths_data() {
        QTest::addColumn<int>("len");
        QTest::addColumn<QString>("alphabet");
        QTest::addColumn<int>("expectedLen");
        const QString alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QTest::newRow("zero") << 0 << "ab" << 0;
        QTest::newRow("negative") << -5 << "ab" << 0;
        // With nothing to draw from, the result is empty whatever length was asked for.
        QTest::newRow("empty alphabet") << 3 << "" << 0;
        QTest::newRow("keys of 64") << 64 << alnum << 64;
    }
    void RandomLengths() {
        QFETCH(int, len);
        QFETCH(QString, alphabet);
        QFETCH(int, expectedLen);
        const QString text = RandomString(len, alphabet);
        QCOMPARE(text.size(), expectedLen);
        for (QChar ch : text)
            QVERIFY(alphabet.contains(ch));
    }

    void RandomPasswordLengths() {
        QCOMPARE(RandomPassword(0), QString());
        QCOMPARE(RandomPassword(20).size(), 20);
    }
};

QTEST_GUILESS_MAIN(TestScramble)
#include "tst_scramble.moc"
