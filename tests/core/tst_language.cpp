/*
 * Drives the translation table from language file to finished message. A test writes a file into a
 * temporary tree, stores the language preference, calls LoadLanguage and then looks texts up by
 * id, with the caller's default standing in for a missing entry. LanguageTable is global and
 * outlives each tree, so a test that depends on its content loads or clears it first. Formatting
 * is checked both directly, where errors raise, and through TranslateFmt, where a bad translation
 * ends in a warning box caught by a recording host.
 */
#include "core/errors.h"
#include "core/format.h"
#include "core/language.h"
#include "core/settings.h"
#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// The source directory is compiled in, so the fixtures are found whatever the working directory
// is.
const QString Fixtures = QStringLiteral(TANDRIL_SOURCE_DIR "/tests/core/fixtures/lang/");

// A failed QVERIFY returns from this helper alone; the failure is recorded, but the calling test
// goes on to its next statement.
void InstallFixture(const TTestTree& tree, const QString& name) {
    QFile file(Fixtures + name + ".txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    tree.Write("bin/tandril/lang/" + name + ".txt", file.readAll());
}

// The file is written before the load because a language without a file falls back to English,
// which would leave the given bytes unread.
void LoadText(const TTestTree& tree, const QByteArray& bytes) {
    tree.Write("bin/tandril/lang/Test.txt", bytes);
    WriteLang("Test");
    LoadLanguage();
}

using TEntries = QMap<int, QString>;

// Int variants become number arguments and everything else becomes text. So a row holding "80"
// passes a text and one holding 8080 a number, which is what sets the %d rows apart.
TFormatArgs ToArgs(const QVariantList& list) {
    TFormatArgs args;
    for (const QVariant& v : list)
        args << (v.typeId() == QMetaType::Int ? TFormatArg(v.toInt()) : TFormatArg(v.toString()));
    return args;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void ParsesLines_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<TEntries>("entries");
        QTest::newRow("blanks around id, = and text")
            << QByteArray("  101 =  Start  \n") << TEntries{{101, "Start"}};
        QTest::newRow("# comment") << QByteArray("#101=x\n") << TEntries{};
        QTest::newRow("; comment") << QByteArray(";101=x\n") << TEntries{};
        QTest::newRow("- comment") << QByteArray("-x\n-101=x\n") << TEntries{};
        QTest::newRow("/ comment") << QByteArray("/x\n/101=x\n") << TEntries{};
        QTest::newRow("no =") << QByteArray("101 x\n") << TEntries{};
        QTest::newRow("letter in id") << QByteArray("1a1=x\n") << TEntries{};
        QTest::newRow("blank inside id") << QByteArray("1 01=x\n") << TEntries{};
        QTest::newRow("first = splits") << QByteArray("101=a=b\n") << TEntries{{101, "a=b"}};
        QTest::newRow("later line wins") << QByteArray("101=a\n101=b\n") << TEntries{{101, "b"}};
        // The literal is split after \xBF because a hex escape takes in all hex digits that
        // follow, and "101" would become part of it.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "101=x\n")
                                         << TEntries{{101, "x"}};
        QTest::newRow("CR LF") << QByteArray("101=a\r\n102=b\r\n") << TEntries{{101, "a"}, {102, "b"}};
        QTest::newRow("no final break") << QByteArray("101=x") << TEntries{{101, "x"}};
        QTest::newRow("first and last id")
            << QByteArray("0=zero\n999=last\n") << TEntries{{0, "zero"}, {999, "last"}};
        // Leading zeros are harmless: 0101 is entry 101. What limits an id is its value, not its
        // number of digits.
        QTest::newRow("leading zeros") << QByteArray("0101=x\n") << TEntries{{101, "x"}};
        QTest::newRow("id 1000") << QByteArray("1000=x\n") << TEntries{};
        // An oversized id loses just its own line; the 999 line after it must still load.
        QTest::newRow("30-digit id") << QByteArray("123456789012345678901234567890=x\n999=y\n")
                                     << TEntries{{999, "y"}};
        // 4294967397 is 2^32 + 101, so an id kept in 32 bits that wrapped would land on entry 101.
        // The table has to stay empty instead.
        QTest::newRow("30-digit id ending in a small one")
            << QByteArray("000000000000000000004294967397=x\n") << TEntries{};
        // An empty text counts as no entry, so a lookup would give the default and not a blank.
        QTest::newRow("empty translation") << QByteArray("101=\n") << TEntries{};
        // The stray byte becomes U+FFFD and the rest of the text is kept. The literal is split
        // because b is a hex digit too.
        QTest::newRow("invalid UTF-8") << QByteArray("101=a\xFF"
                                                     "b\n")
                                       << TEntries{{101, "a\uFFFDb"}};
    }

    void ParsesLines() {
        QFETCH(QByteArray, file);
        QFETCH(TEntries, entries);
        TTestTree tree;
        LoadText(tree, file);
        QCOMPARE(LanguageTable.size(), 1000);
        // All 1000 slots are compared, not just the expected ones. Ids absent from the map give an
        // empty string, so an entry stored under a wrong id fails here.
        for (int id = 0; id < 1000; ++id)
            QCOMPARE(LanguageTable[id], entries.value(id));
    }

    void LoadsTheShippedFormOfAFile() {
        TTestTree tree;
        InstallFixture(tree, "Deutsch");
        WriteLang("Deutsch");
        LoadLanguage();
        QCOMPARE(Translate(101, "Start"), QString("Starten"));
        QCOMPARE(Translate(325, "x"), QString("Datenbank %s auf %s"));
        // The fixture has no text for 100, so the default comes back.
        QCOMPARE(Translate(100, "Stop"), QString("Stop"));
    }

    void SwitchLeavesNothingOfThePreviousLanguage_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("a language without 101") << "Francais";
        QTest::newRow("English, no file") << "";
        QTest::newRow("a language without a file") << "Klingon";
    }

    void SwitchLeavesNothingOfThePreviousLanguage() {
        QFETCH(QString, next);
        TTestTree tree;
        InstallFixture(tree, "Deutsch");
        InstallFixture(tree, "Francais");
        WriteLang("Deutsch");
        LoadLanguage();
        // Proves that the German table was really active; without this, a default after the switch
        // would prove nothing.
        QCOMPARE(Translate(101, "Start"), QString("Starten"));
        WriteLang(next);
        LoadLanguage();
        QCOMPARE(Translate(101, "Start"), QString("Start"));
        // The German fixture also has a 102, so a leftover would show up here as well as in 101.
        QCOMPARE(Translate(102, "Two"), next == "Francais" ? QString("Seule ligne") : QString("Two"));
    }

    void LooksUp_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("expected");
        // Qt breaks no line at a lone CR, so backslash-n becomes LF.
        QTest::newRow("backslash-n in a translation") << 102 << "x"
                                                      << "Erste Zeile\nZweite Zeile";
        // Only text from the table has backslash-n converted; a default is returned exactly as the
        // caller wrote it.
        QTest::newRow("backslash-n in a default stays") << 999 << "a\\nb"
                                                        << "a\\nb";
        QTest::newRow("no entry") << 100 << "Stop"
                                  << "Stop";
        // Ids outside 0 to 999, on either side, must give the default and not index the table.
        QTest::newRow("id 5000") << 5000 << "Far"
                                 << "Far";
        QTest::newRow("id -1") << -1 << "Below"
                               << "Below";
    }

    void LooksUp() {
        QFETCH(int, id);
        QFETCH(QString, def);
        QFETCH(QString, expected);
        TTestTree tree;
        InstallFixture(tree, "Deutsch");
        WriteLang("Deutsch");
        LoadLanguage();
        QCOMPARE(Translate(id, def), expected);
    }

    void BeforeTheFirstLoadEveryIdGivesItsDefault() {
        // With the table emptied even id 0 is out of range, so the lookup has to go by the table's
        // real size and not by a fixed 1000.
        LanguageTable.clear();
        for (int id : {0, 101, 999})
            QCOMPARE(Translate(id, "Default"), QString("Default"));
        TRecordingUiHost host;
        QCOMPARE(TranslateFmt(325, "Created %s in %s", {"a", "b"}), QString("Created a in b"));
        QVERIFY(host.Boxes.isEmpty());
    }

    void ReadLangFallsBackToEnglish_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "English";
        QTest::newRow("no such file") << "Klingon"
                                      << "English";
        QTest::newRow("existing file") << "Deutsch"
                                       << "Deutsch";
        QTest::newRow("other letter case") << "deutsch"
                                           << "English";
        // lang/../lang/Deutsch.txt does exist on disk, so a bare existence test would accept this
        // name. The value has to be a plain language name.
        QTest::newRow("a path to an existing file") << "../lang/Deutsch"
                                                    << "English";
    }

    void ReadLangFallsBackToEnglish() {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        TTestTree tree;
        InstallFixture(tree, "Deutsch");
        WriteLang(lang);
        // The preference keeps the text as it was stored; the fallback to English is made on
        // reading.
        QCOMPARE(ReadPref("Lang", "unset"), lang);
        QCOMPARE(ReadLang(), expected);
    }

    void AnEnglishFileIsLoadedWhenThereIsOne() {
        TTestTree tree;
        tree.Write("bin/tandril/lang/English.txt", "101=Go\n");
        // An empty preference means English, and an English file, when present, overrides the
        // defaults written in the code.
        WriteLang("");
        LoadLanguage();
        QCOMPARE(Translate(101, "Start"), QString("Go"));
    }

    void AnUnreadableFileRaises() {
        if (RunningAsRoot()) QSKIP("reading a file without permission needs an unprivileged user");
        TTestTree tree;
        LoadText(tree, "101=Go\n");
        // With write permission alone the file still exists, so the language is not replaced by
        // English, but opening it for reading fails.
        QFile::setPermissions(tree.Path("bin/tandril/lang/Test.txt"), QFile::WriteOwner);
        QVERIFY_THROWS_EXCEPTION(TError, LoadLanguage());
        // After the failed load lookups must still work and give the default.
        QCOMPARE(Translate(101, "Start"), QString("Start"));
    }

    void TranslateFmtShowsABadTranslation_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("box");
        // The default text has two %s, yet the box says 1: the number given is that of the
        // arguments passed.
        QTest::newRow("two %s, one argument")
            << QByteArray("325=%s und %s") << QVariantList{"shop"} << "--WRONG--"
            << "Your translation is not valid!!!. It must have 1 %s\n\r%s und %s";
        QTest::newRow("%d given a text") << QByteArray("325=Port %d") << QVariantList{"80"} << "--WRONG--"
                                         << "Your translation is not valid!!!. It must have 1 %s\n\rPort %d";
        QTest::newRow("%x") << QByteArray("325=Wert %x") << QVariantList{"shop"} << "--WRONG--"
                            << "Your translation is not valid!!!. It must have 1 %s\n\rWert %x";
        // The box quotes the entry as it stands in the file, so a translator can find it; a lookup
        // would have turned backslash-n into a line feed.
        QTest::newRow("the raw entry, backslash-n unconverted")
            << QByteArray("325=%s\\n%s") << QVariantList{"a"} << "--WRONG--"
            << "Your translation is not valid!!!. It must have 1 %s\n\r%s\\n%s";
        // Too few placeholders are accepted and the surplus argument is dropped; too many are an
        // error.
        QTest::newRow("one %s, two arguments")
            << QByteArray("325=Nur %s") << QVariantList{"a", "b"} << "Nur a"
            << "";
        QTest::newRow("%d given a number")
            << QByteArray("325=Port %d, %s") << QVariantList{8080, "frei"} << "Port 8080, frei"
            << "";
        // The file fills 101 and leaves 325 empty, so the default is formatted and takes both
        // arguments.
        QTest::newRow("no translation, the default")
            << QByteArray("101=x") << QVariantList{"a", "b"} << "Created a in b"
            << "";
    }

    void TranslateFmtShowsABadTranslation() {
        QFETCH(QByteArray, line);
        QFETCH(QVariantList, args);
        QFETCH(QString, result);
        QFETCH(QString, box);
        TTestTree tree;
        TRecordingUiHost host;
        LoadText(tree, line);
        QCOMPARE(TranslateFmt(325, "Created %s in %s", ToArgs(args)), result);
        if (box.isEmpty()) {
            QVERIFY(host.Boxes.isEmpty());
        } else {
            QCOMPARE(host.Boxes.size(), 1);
            QCOMPARE(host.Boxes[0].Kind, TBoxKind::Warning);
            QCOMPARE(host.Boxes[0].Text, box);
        }
    }

    void FormatStr_data() {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected"); // "" means it raises
        QTest::newRow("texts in order") << "%s, then %s" << QVariantList{"a", "b"} << "a, then b";
        QTest::newRow("percent sign") << "100%% of %d" << QVariantList{-7} << "100% of -7";
        // Inserted text is not scanned again, so a %s that arrives inside an argument stays
        // literal.
        QTest::newRow("a placeholder inside an argument stays") << "%s!" << QVariantList{"%s"} << "%s!";
        QTest::newRow("no placeholders") << "plain" << QVariantList{"a"} << "plain";
        QTest::newRow("missing argument") << "%s %s" << QVariantList{"a"} << "";
        // Types are strict in both directions: %s takes no number, just as %d takes no text.
        QTest::newRow("%s given a number") << "%s" << QVariantList{5} << "";
        QTest::newRow("%n") << "%n" << QVariantList{"a"} << "";
        QTest::newRow("width") << "%5s" << QVariantList{"a"} << "";
        QTest::newRow("index") << "%0:s" << QVariantList{"a"} << "";
        QTest::newRow("Qt's %1") << "%1" << QVariantList{"a"} << "";
        QTest::newRow("a lone % at the end") << "50%" << QVariantList{} << "";
    }

    void FormatStr() {
        QFETCH(QString, fmt);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        // The leading :: is needed because this test method hides the free function of the same
        // name.
        if (expected.isEmpty())
            QVERIFY_THROWS_EXCEPTION(TError, ::FormatStr(fmt, ToArgs(args)));
        else
            QCOMPARE(::FormatStr(fmt, ToArgs(args)), expected);
    }
};

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
