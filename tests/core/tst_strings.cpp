/*
 * Pins down the text helpers: splitting, name cleaning and checking, versions, sizes, colours, PHP
 * extension names, wrapping and padding. Most tests are tables, where a _data slot lists inputs
 * with exact results and the slot of the same name makes one call per row. Two tables serve
 * several functions and choose by a "function" column. The byte-size test is the one that touches
 * shared state: it switches the C and Qt locales of the whole process, so it collects its results
 * first, restores the locales and only then compares.
 */
#include "core/errors.h"
#include "core/strings.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <clocale>

class TestStrings : public QObject {
    Q_OBJECT
private slots:
    // Blanks, tabs and line breaks are skipped right after a separator and nowhere else. The first
    // element therefore keeps its leading blank, and each element keeps its trailing ones.
    void SplitStringTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sep");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("empty gives nothing") << ""
                                             << "," << QStringList{};
        QTest::newRow("blank after comma skipped") << "xdebug, max_execution_time"
                                                   << "," << QStringList{"xdebug", "max_execution_time"};
        QTest::newRow("letter alone") << "a"
                                      << "," << QStringList{"a"};
        // A separator at the end opens one more element, so "a," gives two parts. Only wholly
        // empty text gives none.
        QTest::newRow("trailing separator") << "a,"
                                            << "," << QStringList{"a", ""};
        QTest::newRow("trailing blank kept") << "a ,b"
                                             << "," << QStringList{"a ", "b"};
        QTest::newRow("empty element kept") << "a,,b"
                                            << "," << QStringList{"a", "", "b"};
        QTest::newRow("leading blank of first kept") << " a, b"
                                                     << "," << QStringList{" a", "b"};
        QTest::newRow("tabs and breaks skipped") << "a,\t\r\n b"
                                                 << "," << QStringList{"a", "b"};
        // The skipped blanks run to the end of the text, but the element the comma opened still
        // counts as empty.
        QTest::newRow("separator then only blanks") << "a,  "
                                                    << "," << QStringList{"a", ""};
        // After the first blank has separated, the other two are skipped as leading blanks. That
        // is why no empty elements appear here, while "a,,b" does produce one.
        QTest::newRow("blank separator runs") << "a   b"
                                              << " " << QStringList{"a", "b"};
        QTest::newRow("separator alone") << ","
                                         << "," << QStringList{"", ""};
    }
    void SplitStringTable() {
        QFETCH(QString, text);
        QFETCH(QString, sep);
        QFETCH(QStringList, parts);
        QCOMPARE(SplitString(text, sep), parts);
    }

    // Digits 0 to 9 only, at least one, with no sign, blank or point.
    void IsNumberTable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("port") << "8080" << true;
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("leading blank") << " 8080" << false;
        QTest::newRow("trailing blank") << "8080 " << false;
        QTest::newRow("inner blank") << "80 80" << false;
        QTest::newRow("minus") << "-1" << false;
        QTest::newRow("plus") << "+1" << false;
        QTest::newRow("decimal point") << "1.5" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
        // QChar::isDigit says yes to this character and to the fullwidth ones below, so the check
        // has to compare with the ASCII range.
        QTest::newRow("arabic-indic digit") << QString::fromUtf8("٣") << false;
        QTest::newRow("fullwidth digit") << QString::fromUtf8("８０") << false;
    }
    void IsNumberTable() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(IsNumber(text), number);
    }

    void SanitizeNameTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        // One dash for each replaced character, with no merging of runs. A name of blanks only is
        // not treated as empty, so it gets dashes and not the date.
        QTest::newRow("two blanks") << "  "
                                    << "--";
        QTest::newRow("two words") << "my site"
                                   << "my-site";
        QTest::newRow("tab and breaks") << "a\tb\nc\rd"
                                        << "a-b-c-d";
        // Nine characters that Windows forbids in file names each turn into a dash;
        // SanitizeFileName drops the same nine instead.
        QTest::newRow("file-name characters") << "a\\b/c:d*e?f\"g<h>i|j"
                                              << "a-b-c-d-e-f-g-h-i-j";
        // Underscore, ampersand and apostrophe pass through, so the result may still be refused by
        // IsSafeName.
        QTest::newRow("other characters stay") << "shop_2&co'x"
                                               << "shop_2&co'x";
    }
    void SanitizeNameTable() {
        QFETCH(QString, name);
        QFETCH(QString, clean);
        QCOMPARE(SanitizeName(name), clean);
    }

    // An empty name gets a stamp in the form 2024-01-31-09-05-00. Only the shape is checked, since
    // the clock moves on between runs.
    void SanitizeNameOfNothingIsTheDateAndTime() {
        const QRegularExpression dated("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$");
        QVERIFY2(dated.match(SanitizeName("")).hasMatch(), qPrintable(SanitizeName("")));
    }

    // The apostrophe vanishes without a trace, while the blank and each double quote become a
    // dash. The two dashes in the middle come from the blank and the opening quote.
    void SafeProcNameDropsBothQuotes() { QCOMPARE(SafeProcName("it's \"web\""), QString("its--web-")); }

    void VersionFromNameTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // Only the dotted number is wanted; the digits in Win32, vs16 and x64 must not get into
        // the result.
        QTest::newRow("php windows") << "php-8.3.14-Win32-vs16-x64"
                                     << "8.3.14";
        QTest::newRow("x64 glued to version") << "mysql-8.0.30-winx64"
                                              << "8.0.30";
        // X64 has to be discounted in either case before the digits are read, otherwise this name
        // would yield 648.0.30.
        QTest::newRow("X64 any case") << "mysql-X648.0.30"
                                      << "8.0.30";
        // The v in front of the number is not part of the version.
        QTest::newRow("node linux") << "node-v20.11.0-linux-x64"
                                    << "20.11.0";
        // Neither the 86 nor the 64 of x86_64 may be appended to 10.11.6.
        QTest::newRow("mariadb linux") << "mariadb-10.11.6-linux-systemd-x86_64"
                                       << "10.11.6";
        QTest::newRow("plain version") << "8.2"
                                       << "8.2";
        QTest::newRow("no digits") << "nginx"
                                   << "";
    }
    void VersionFromNameTable() {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QCOMPARE(VersionFromName(name), version);
    }

    // Below 1024 the plain count is shown; from there on the size is divided by the unit and given
    // two decimals, so 1536 / 1024 = 1.5 becomes 1.50K.
    void FormatByteSizeTable_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0Bytes";
        QTest::newRow("512") << qint64(512) << "512Bytes";
        QTest::newRow("1023") << qint64(1023) << "1023Bytes";
        QTest::newRow("1536") << qint64(1536) << "1.50K";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00M";
        QTest::newRow("1 GiB") << qint64(1073741824) << "1.00G";
        // 3221225472 is more than a 32-bit int can hold. The cast on the 3 makes the
        // multiplication itself run in 64 bits.
        QTest::newRow("3 GiB needs 64 bits") << qint64(3) * 1073741824 << "3.00G";
        // G is the largest unit, so 2^40 / 2^30 is shown as 1024.00G and does not move on to a
        // further letter.
        QTest::newRow("1 TiB in G") << (qint64(1) << 40) << "1024.00G";
    }
    void FormatByteSizeTable() {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        QCOMPARE(FormatByteSize(size), text);
    }

    // The decimal point must stay a point whatever the locale. Both the C locale and Qt's default
    // are set to comma-decimal ones, so formatting through either would be noticed.
    void FormatByteSizeUnderCommaDecimalLocale() {
        const char* found = nullptr;
        // Installed locales and their spelling differ between systems. setlocale returns null for
        // a name it can't load and leaves the current locale alone, so trying several is harmless.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_ALL, name)) {
                found = name;
                break;
            }
        // None installed: compile one from Debian's locale sources into a
        // private folder, which glibc reads through LOCPATH.
        QTemporaryDir locales;
        // Runs only if no name worked and both the tool and its source file exist. execute waits
        // for the tool and gives its exit code, where 0 means the locale was built.
        if (!found && !QStandardPaths::findExecutable("localedef").isEmpty() &&
            QFileInfo::exists("/usr/share/i18n/locales/de_DE") &&
            QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", locales.path() + "/de_DE.UTF-8"}) ==
                0) {
            // Must be set before the next setlocale, which is the call that looks in this folder.
            // The folder itself is removed when locales goes out of scope.
            qputenv("LOCPATH", QFile::encodeName(locales.path()));
            if (std::setlocale(LC_ALL, "de_DE.UTF-8")) found = "de_DE.UTF-8";
        }
        // Without such a locale the test would prove nothing, so it is reported as skipped and not
        // as passed.
        if (!found) QSKIP("no comma-decimal locale is installed or can be compiled (package locales)");
        char probe[16];
        // Prints 1.5 through the C library while the locale is active. The text is checked further
        // down; without it, a locale that still used a point would let the test pass for no
        // reason.
        std::snprintf(probe, sizeof probe, "%.2f", 1.5);
        const QString printed = QString::fromLatin1(probe);
        QLocale::setDefault(QLocale(QLocale::German));
        const QString k = FormatByteSize(1536);
        const QString g = FormatByteSize(qint64(3) * 1073741824);
        // All results are already held in strings, so the locales can be restored here. Doing it
        // before the comparisons matters because a failing one returns at once and would leave the
        // changed locale to the tests that follow.
        std::setlocale(LC_ALL, "C");
        qunsetenv("LOCPATH");
        QLocale::setDefault(QLocale::c());
        QCOMPARE(printed, QString("1,50")); // the locale really is comma-decimal
        QCOMPARE(k, QString("1.50K"));
        QCOMPARE(g, QString("3.00G"));
    }

    // The text is in the order red, green, blue, but red ends up in the lowest byte: FF0000 gives
    // 255, 00FF00 gives 255 * 256 = 65280 and 0000ff gives 255 * 65536 = 16711680.
    void HexToColorIsBlueGreenRed_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<int>("value");
        QTest::newRow("red") << "FF0000" << 255;
        QTest::newRow("green") << "00FF00" << 65280;
        QTest::newRow("blue, lower case") << "0000ff" << 16711680;
        // Three different bytes show a swap that the pure colours might hide: 18 + 52 * 256 + 86 *
        // 65536 = 5649426, which is 563412 in hex.
        QTest::newRow("mixed") << "123456" << (0x12 + 0x34 * 256 + 0x56 * 65536);
    }
    void HexToColorIsBlueGreenRed() {
        QFETCH(QString, hex);
        QFETCH(int, value);
        QCOMPARE(HexToColor(hex), value);
    }

    void HexToColorRaisesOnBadDigits_data() {
        QTest::addColumn<QString>("hex");
        QTest::newRow("not hex") << "GG0000";
        QTest::newRow("too short") << "FFF";
        // Six characters long, so a length check lets it by. General number parsers accept a sign,
        // which means each character has to be tested as a hex digit.
        QTest::newRow("sign") << "-F0000";
        QTest::newRow("empty") << "";
    }
    void HexToColorRaisesOnBadDigits() {
        QFETCH(QString, hex);
        // Passes only if a TError, or a type derived from it, is thrown; returning some colour or
        // throwing anything else fails.
        QVERIFY_THROWS_EXCEPTION(TError, HexToColor(hex));
    }

    // Normalizing takes off a .dll or .so ending and a leading php_, with or without extension= in
    // front. The "dll" rows go the other way and, despite the label, expect names ending in .so.
    void PhpExtensionNames_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("windows file name") << "normalize"
                                           << "php_curl.dll"
                                           << "curl";
        QTest::newRow("windows ini line") << "normalize"
                                          << "extension=php_curl.dll"
                                          << "extension=curl";
        QTest::newRow("short name") << "normalize"
                                    << "curl"
                                    << "curl";
        QTest::newRow("linux file name") << "normalize"
                                         << "curl.so"
                                         << "curl";
        QTest::newRow("linux ini line") << "normalize"
                                        << "extension=curl.so"
                                        << "extension=curl";
        // A full path keeps its folders and loses only the ending.
        QTest::newRow("full linux path") << "normalize"
                                         << "extension=/usr/lib/php/20220829/sockets.so"
                                         << "extension=/usr/lib/php/20220829/sockets";
        // The ending counts only at the very end, so .sock is left as it is although it begins
        // with .so.
        QTest::newRow(".so inside stays") << "normalize"
                                          << "extension=/run/php.sock"
                                          << "extension=/run/php.sock";
        // php_ is removed at the start of a name, not from its middle.
        QTest::newRow("php_ inside only without key") << "normalize"
                                                      << "my_php_x.dll"
                                                      << "my_php_x";
        QTest::newRow("file name from short name") << "dll"
                                                   << "curl"
                                                   << "curl.so";
        // Blanks and the Windows prefix are removed before .so is added, so both spellings of curl
        // lead to one file name.
        QTest::newRow("file name trims and drops php_") << "dll"
                                                        << " php_curl "
                                                        << "curl.so";
    }
    void PhpExtensionNames() {
        QFETCH(QString, function);
        QFETCH(QString, input);
        QFETCH(QString, output);
        // Any label other than "dll" runs the normalizer, so a mistyped one would test the wrong
        // function without notice.
        QCOMPARE(function == "dll" ? PhpExtDllName(input) : NormalizePhpExtName(input), output);
    }

    // Accepted names consist of ASCII letters, digits, dots and dashes, start with neither dot nor
    // dash, and hold no two dots in a row. These limits are tighter than those of IsValidFileName
    // and IsHostNameChars.
    void SafeNameCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("blog") << "blog" << true;
        QTest::newRow("my.site") << "my.site" << true;
        QTest::newRow("digits and dash") << "shop-2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("leading dash") << "-x" << false;
        QTest::newRow("leading dot") << ".x" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("inner dot dot") << "a..b" << false;
        // Refused here, though IsHostNameChars lets an underscore through.
        QTest::newRow("underscore") << "my_shop" << false;
        QTest::newRow("quote") << "a'b" << false;
        // QChar::isLetter would accept this letter, so the check must keep to ASCII.
        QTest::newRow("non-ascii letter") << QString::fromUtf8("caf\u00e9") << false;
        QTest::newRow("control character") << "a\nb" << false;
    }
    void SafeNameCheck() {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(IsSafeName(name), safe);
    }

    void NameTests_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("result");
        QTest::newRow("file name plain") << "file"
                                         << "site.conf" << true;
        QTest::newRow("file name empty") << "file"
                                         << "" << false;
        QTest::newRow("file name colon") << "file"
                                         << "a:b" << false;
        QTest::newRow("file name pipe") << "file"
                                        << "a|b" << false;
        // This function looks at single characters only, so a parent-folder name passes. Callers
        // that must refuse it need IsSafeName.
        QTest::newRow("file name dot dot passes") << "file"
                                                  << ".." << true;
        // Tells only that no wrong character occurs. Empty text has none, so callers have to check
        // for emptiness themselves.
        QTest::newRow("host chars empty passes") << "host"
                                                 << "" << true;
        QTest::newRow("host chars underscore") << "host"
                                               << "a_b.c-d" << true;
        QTest::newRow("host chars blank") << "host"
                                          << "a b" << false;
        QTest::newRow("host chars umlaut") << "host" << QString::fromUtf8("\u00e4") << false;
        // Leading blanks are skipped before the marker is looked for.
        QTest::newRow("comment hash") << "comment"
                                      << "  # x" << true;
        QTest::newRow("comment semicolon") << "comment"
                                           << ";x" << true;
        QTest::newRow("comment slashes") << "comment"
                                         << "// x" << true;
        QTest::newRow("comment dashes") << "comment"
                                        << "--x" << true;
        QTest::newRow("comment c block") << "comment"
                                         << "/* x" << true;
        QTest::newRow("comment brace star") << "comment"
                                            << "{* x" << true;
        // A dash or a slash counts only when doubled, or when the slash is followed by a star, so
        // option lines and paths are not taken for comments.
        QTest::newRow("comment single dash") << "comment"
                                             << "-x" << false;
        QTest::newRow("comment single slash") << "comment"
                                              << "/x" << false;
        // The marker has to come first; code with a remark behind it is still code.
        QTest::newRow("comment code") << "comment"
                                      << "port 80 # x" << false;
    }
    void NameTests() {
        QFETCH(QString, function);
        QFETCH(QString, text);
        QFETCH(bool, result);
        // Any label but "file" and "host" falls through to IsCommentLine.
        const bool got = function == "file"   ? IsValidFileName(text)
                         : function == "host" ? IsHostNameChars(text)
                                              : IsCommentLine(text);
        QCOMPARE(got, result);
    }

    // The nine forbidden characters are removed without a substitute, & becomes a dash and blanks
    // stay.
    void SanitizeFileNameDropsThenTurnsAmpersand() {
        QCOMPARE(SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j & k"), QString("abcdefghij - k"));
    }

    // A line is broken only at a blank, and only once at least 90 characters stand before it. The
    // blank is replaced by CR LF, so words are never cut and a line may run longer than 90.
    void WrapText90Table_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wrapped");
        const QString l89(89, 'a'), l90(90, 'a');
        QTest::newRow("100 letters, no blank") << QString(100, 'a') << QString(100, 'a');
        QTest::newRow("blank after 89 stays") << l89 + " b" << l89 + " b";
        // The first blank has 90 letters before it and becomes the break. The count then starts
        // over, so the blank between b and c stays.
        QTest::newRow("blank after 90 breaks") << l90 + " b c" << l90 + "\r\nb c";
        QTest::newRow("second line counts anew") << l90 + " " + l90 + " x" << l90 + "\r\n" + l90 + "\r\nx";
        // Breaks already in the text are counted like other characters: 3 for "a", CR and LF plus
        // 88 letters make 91, so the blank breaks. If the count restarted at them, 88 would be too
        // few.
        QTest::newRow("own breaks do not restart") << "a\r\n" + QString(88, 'b') + " x"
                                                   << "a\r\n" + QString(88, 'b') + "\r\nx";
    }
    void WrapText90Table() {
        QFETCH(QString, text);
        QFETCH(QString, wrapped);
        QCOMPARE(WrapText90(text), wrapped);
    }

    // The number is a minimum width. Shorter text is filled up to it, on the left or the right,
    // and 50 characters stay 50 when 40 are asked for.
    void PaddingNeverCuts() {
        QCOMPARE(PadLeft("", 40, '_'), QString(40, '_'));
        QCOMPARE(PadLeft(QString(50, 'x'), 40, '_'), QString(50, 'x'));
        QCOMPARE(PadLeft("7", 3, '0'), QString("007"));
        QCOMPARE(PadRight("ab", 4, '.'), QString("ab.."));
        QCOMPARE(PadRight(QString(50, 'x'), 40, '.'), QString(50, 'x'));
    }

    void SmallTextHelpers() {
        QString spaced = "a     b  c\t\td";
        // Changes its argument in place. Runs of blanks shrink to one, while the two tabs are left
        // alone.
        CollapseSpaces(spaced);
        QCOMPARE(spaced, QString("a b c\t\td"));
        // Both kinds of slash separate, whatever the platform. After a trailing slash the last
        // segment is empty, as the "www/" line shows, so callers should strip it first if they
        // want the folder's name.
        QCOMPARE(LastPathSegment("C:\\tandril\\bin\\php\\php-8.2"), QString("php-8.2"));
        QCOMPARE(LastPathSegment("/srv/www/blog"), QString("blog"));
        QCOMPARE(LastPathSegment("blog"), QString("blog"));
        QCOMPARE(LastPathSegment("www/"), QString(""));
        QCOMPARE(ToForwardSlashes("a\\b/c"), QString("a/b/c"));
        QCOMPARE(ToBackSlashes("a\\b/c"), QString("a\\b\\c"));
        // Key and value are cut at the first = and trimmed. A line without = gives empty text for
        // both, so such a line cannot be told from a missing value by IniLineValue alone.
        QCOMPARE(IniLineKey("  extension = a=b "), QString("extension"));
        QCOMPARE(IniLineValue("  extension = a=b "), QString("a=b"));
        QCOMPARE(IniLineKey("no value"), QString());
        QCOMPARE(IniLineValue("no value"), QString());
        QVERIFY(StartsWith7("7.4.33"));
        // Only the start counts; the 7 after the point does not.
        QVERIFY(!StartsWith7("8.7"));
        QCOMPARE(EmptyResultStub("anything"), QString());
    }
};

QTEST_GUILESS_MAIN(TestStrings)
#include "tst_strings.moc"
