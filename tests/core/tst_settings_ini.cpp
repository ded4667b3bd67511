/*
 * Checks how INI text is read and rewritten, by running the settings functions on real files
 * inside a TTestTree that each test builds for itself. Rows from a _data slot feed the slot of the
 * same name one at a time; it puts the starting bytes in place, makes the call and compares the
 * result or the file's new bytes. Where a row may expect a raise, the TError is caught and turned
 * into text, so one expected column covers both outcomes. The boolean tests pass no path: they
 * write usr/tandril.ini and rely on the program's own settings being read from the tree.
 */
#include "core/errors.h"
#include "core/settings.h"
#include "tests/support/test_tree.h"

#include <QtTest>

// The INI rules every file of the program is read and written by.
class TestSettingsIni : public QObject {
    Q_OBJECT
private:
    // What stands at the path before the read. The rows carry it as an int, a type the test table
    // knows without any registration. NoFile leaves the path bare.
    enum TFile { NoFile, TextFile, FolderInPlace };

private slots:
    // Where the default d comes back, the key was not found; an empty result means it was found
    // with nothing in it. Keeping the two apart is the point of several rows.
    void ReadsByTheRules_data() {
        QTest::addColumn<int>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("def");
        QTest::addColumn<QString>("expected"); // "%f" stands for the file's path

        // A file that does not exist is no error and gives the default, unlike the folder in the
        // last row, which raises.
        QTest::newRow("missing file") << int(NoFile) << QByteArray() << "s"
                                      << "k"
                                      << "d"
                                      << "d";
        QTest::newRow("missing section") << int(TextFile) << QByteArray("[t]\nk=1\n") << "s"
                                         << "k"
                                         << "d"
                                         << "d";
        QTest::newRow("missing key") << int(TextFile) << QByteArray("[s]\nj=1\n") << "s"
                                     << "k"
                                     << "d"
                                     << "d";
        // The default stands in for an absent key only. This key exists, so its empty value is the
        // answer.
        QTest::newRow("key with nothing after =") << int(TextFile) << QByteArray("[s]\nk=\n") << "s"
                                                  << "k"
                                                  << "d"
                                                  << "";
        // Section and key match whatever their case, but the value comes back as it was stored.
        QTest::newRow("names without case")
            << int(TextFile) << QByteArray("[PREFERENCES]\nautostart=-1\n") << "preferences"
            << "AutoStart"
            << "0"
            << "-1";
        // Blanks go from both ends of key and value; the one inside "v w" is part of the value.
        QTest::newRow("key and value trimmed") << int(TextFile) << QByteArray("[s]\n  k  =  v w  \n") << "s"
                                               << "k"
                                               << "d"
                                               << "v w";
        // Only the first = separates, so k=a=b is key k with value a=b and later signs need no
        // escaping.
        QTest::newRow("first = splits") << int(TextFile) << QByteArray("[s]\nk=a=b\n") << "s"
                                        << "k"
                                        << "d"
                                        << "a=b";
        // Quotes protect outer blanks: the trim comes before the quotes are taken off, so the
        // blanks inside them survive. Trimming once more afterwards would give "a" and fail here.
        QTest::newRow("double quotes stripped") << int(TextFile) << QByteArray("[s]\nk=\" a \"\n") << "s"
                                                << "k"
                                                << "d"
                                                << " a ";
        QTest::newRow("single quotes stripped") << int(TextFile) << QByteArray("[s]\nk='a'\n") << "s"
                                                << "k"
                                                << "d"
                                                << "a";
        // Two quotes are an explicit empty value, so again "" and not the default.
        QTest::newRow("two quotes read empty") << int(TextFile) << QByteArray("[s]\nk=\"\"\n") << "s"
                                               << "k"
                                               << "d"
                                               << "";
        // A single quote character is both the first and the last of its value. Stripping needs at
        // least two characters, or this lone one would be taken for a pair.
        QTest::newRow("one quote kept") << int(TextFile) << QByteArray("[s]\nk=\"\n") << "s"
                                        << "k"
                                        << "d"
                                        << "\"";
        // The first and last characters must be the same quote to count as a pair; "a' stays
        // whole.
        QTest::newRow("mixed quotes kept") << int(TextFile) << QByteArray("[s]\nk=\"a'\n") << "s"
                                           << "k"
                                           << "d"
                                           << "\"a'";
        QTest::newRow("; is a comment") << int(TextFile) << QByteArray("[s]\n;k=1\n") << "s"
                                        << "k"
                                        << "d"
                                        << "d";
        // Only the semicolon starts a comment in these files. A line with # in front is an
        // ordinary entry whose key includes the #.
        QTest::newRow("# is a key") << int(TextFile) << QByteArray("[s]\n#k=1\n") << "s"
                                    << "#k"
                                    << "d"
                                    << "1";
        // A key above the first header belongs to no section, so asking for it under s finds
        // nothing.
        QTest::newRow("key before any section") << int(TextFile) << QByteArray("k=1\n[s]\n") << "s"
                                                << "k"
                                                << "d"
                                                << "d";
        // K=2 names the same key once case is ignored, and the earlier line wins. The rewrite rule
        // matches this: a write replaces the first occurrence too.
        QTest::newRow("first of two") << int(TextFile) << QByteArray("[s]\nk=1\nK=2\n") << "s"
                                      << "k"
                                      << "d"
                                      << "1";
        // The search may not stop at the end of the first [s], which has no b. It goes on to [S],
        // passing over b=3 because that belongs to [t].
        QTest::newRow("section named twice")
            << int(TextFile) << QByteArray("[s]\na=1\n[t]\nb=3\n[S]\nb=2\n") << "s"
            << "b"
            << "d"
            << "2";
        QTest::newRow("other section's key") << int(TextFile) << QByteArray("[a]\nk=1\n[b]\n") << "b"
                                             << "k"
                                             << "d"
                                             << "d";
        // The mark sits right before the bracket, so unless it is removed the first line is not
        // seen as a header and the whole section is lost. The CR must not end up in the value
        // either.
        QTest::newRow("byte-order mark and CR LF")
            << int(TextFile) << QByteArray("\xEF\xBB\xBF[s]\r\nk=v\r\n") << "s"
            << "k"
            << "d"
            << "v";
        // The bytes C3 BC must come back as one letter; decoding them one byte at a time would
        // give two.
        QTest::newRow("UTF-8 value") << int(TextFile) << QByteArray("[s]\nk=/home/j\xC3\xBCrgen/www\n") << "s"
                                     << "k"
                                     << "d" << QString::fromUtf8("/home/j\xC3\xBCrgen/www");
        QTest::newRow("a folder where the file should be") << int(FolderInPlace) << QByteArray() << "s"
                                                           << "k"
                                                           << "d"
                                                           << "raise:file to open is a directory: %f";
    }

    // Runs one row in a fresh tree, so no file from an earlier row can answer for a missing one.
    void ReadsByTheRules() {
        QFETCH(int, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, def);
        QFETCH(QString, expected);
        TTestTree tree;
        const QString path = tree.Path("usr/test.ini");
        if (file == TextFile) tree.Write("usr/test.ini", text);
        // mkpath makes a folder with the very name of the file, which lets the path exist without
        // being readable as a file.
        if (file == FolderInPlace) QVERIFY(QDir().mkpath(path));
        // Filled in here because the path is known only once the tree has been made.
        expected.replace("%f", path);

        QString got;
        try {
            got = IniReadString(path, section, key, def);
        } catch (const TError& e) {
            // The prefix keeps a raised message apart from a value that happens to read the same.
            got = "raise:" + e.Message();
        }
        QCOMPARE(got, expected);
    }

    // One write, then the same write twice more: the bytes of the first
    // rewrite are the bytes for good.
    void RewritesExactly_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // One messy file for the first two rows: a byte-order mark, CR LF, stray text, blank
        // lines, padded keys and a key given twice. The rewrite drops the mark, the stray line and
        // the old blank lines, ends lines with LF, closes up around = and puts one blank line
        // between sections. Comments, bare lines inside a section and the quotes around English
        // stay.
        const QByteArray edited = "\xEF\xBB\xBF"
                                  "junk before any section\r\n"
                                  "; top comment\r\n"
                                  "\r\n"
                                  "[preferences]\r\n"
                                  "; keep me\r\n"
                                  "  AutoStart = 0 \r\n"
                                  "a bare line\r\n"
                                  "\r\n"
                                  "\r\n"
                                  "autostart=1\r\n"
                                  "Lang = \"English\"\r\n"
                                  "[apache]\r\n"
                                  "Port=80\r\n"
                                  "\r\n";
        // The key is asked for as AUTOSTART but keeps its stored spelling AutoStart. Only the
        // first occurrence takes -1; the later autostart=1 remains, and reading still finds the
        // first.
        QTest::newRow("first occurrence replaced, spelling kept") << edited << "preferences"
                                                                  << "AUTOSTART"
                                                                  << "-1"
                                                                  << QByteArray("; top comment\n"
                                                                                "[preferences]\n"
                                                                                "; keep me\n"
                                                                                "AutoStart=-1\n"
                                                                                "a bare line\n"
                                                                                "autostart=1\n"
                                                                                "Lang=\"English\"\n"
                                                                                "\n"
                                                                                "[apache]\n"
                                                                                "Port=80\n");
        // The key goes after Lang, the section's last entry, and before the blank line, not at the
        // end of the file.
        QTest::newRow("new key at the end of its section") << edited << "Preferences"
                                                           << "Proxy"
                                                           << "p:1"
                                                           << QByteArray("; top comment\n"
                                                                         "[preferences]\n"
                                                                         "; keep me\n"
                                                                         "AutoStart=0\n"
                                                                         "a bare line\n"
                                                                         "autostart=1\n"
                                                                         "Lang=\"English\"\n"
                                                                         "Proxy=p:1\n"
                                                                         "\n"
                                                                         "[apache]\n"
                                                                         "Port=80\n");
        // An empty value is still written, as Web= with nothing after it. Reading it back must
        // then give "" and not the default.
        QTest::newRow("new section last") << QByteArray("[a]\nx=1\n\n\n[b]\ny=2\n") << "ui"
                                          << "Web"
                                          << "" << QByteArray("[a]\nx=1\n\n[b]\ny=2\n\n[ui]\nWeb=\n");
        // The lines of [A] join the first [a], whose spelling stays. The y found there is changed
        // from 2 to 3, and the empty [b] keeps its header.
        QTest::newRow("section named twice becomes one") << QByteArray("[a]\nx=1\n[b]\n[A]\ny=2\n") << "a"
                                                         << "y"
                                                         << "3" << QByteArray("[a]\nx=1\ny=3\n\n[b]\n");
        // The null array means that no file is made beforehand, so the write itself has to create
        // it.
        QTest::newRow("no file") << QByteArray() << "preferences"
                                 << "AutoStart"
                                 << "-1" << QByteArray("[preferences]\nAutoStart=-1\n");
    }

    void RewritesExactly() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        TTestTree tree;
        const QString path = tree.Path("usr/tandril.ini");
        // Asks for null and not for empty, because an existing file of zero bytes would be a
        // different case.
        if (!before.isNull()) tree.Write("usr/tandril.ini", before);

        IniWriteString(value, path, section, key);
        QCOMPARE(tree.Read("usr/tandril.ini"), after);
        // The later writes start from text already in the final layout. A rewrite that added a
        // blank line or a second key each time would show up here.
        IniWriteString(value, path, section, key);
        IniWriteString(value, path, section, key);
        QCOMPARE(tree.Read("usr/tandril.ini"), after);
        // Closes the circle: what was written must be what is read, and "default" would betray a
        // key that was lost.
        QCOMPARE(IniReadString(path, section, key, "default"), value);
    }

    void EmptyNamesWriteNothing_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty section") << ""
                                       << "k";
        QTest::newRow("empty key") << "s"
                                   << "";
    }

    // Looks for the folder and not just the file: the names have to be checked before any folder
    // is created, or new would be left behind.
    void EmptyNamesWriteNothing() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        TTestTree tree;
        IniWriteString("v", tree.Path("new/x.ini"), section, key);
        QVERIFY(!QFileInfo::exists(tree.Path("new")));
    }

    // A plain file holds the place of the parent folder, so blocker/sub cannot be created. The
    // message has to name that folder, not the INI file, and the blocking file must keep its
    // content.
    void FolderThatCannotBeMadeRaises() {
        TTestTree tree;
        tree.Write("blocker", "a file, not a folder");
        try {
            IniWriteString("v", tree.Path("blocker/sub/x.ini"), "s", "k");
            QFAIL("no raise");
        } catch (const TError& e) {
            QCOMPARE(e.Message(), "Could not create directory \"" + tree.Path("blocker/sub") + "\"");
        }
        QCOMPARE(tree.Read("blocker"), QByteArray("a file, not a folder"));
    }

    // Entries come back as key=value with outer blanks and quotes removed, comments left out and
    // bare lines kept. [s] and [S] count as one section, so last=1 follows K2=x although [t] lies
    // between.
    void SectionValuesInFileOrder() {
        TTestTree tree;
        const QString path = tree.Path("usr/x.ini");
        tree.Write("usr/x.ini", "[s]\n; c\nk=\"v\"\na bare line\n K2 = x \n[t]\nz=1\n[S]\nlast=1\n");
        // The old entry proves that the list is replaced and not added to; the missing section
        // below must empty it as well.
        QStringList list{"stale"};
        IniReadSectionValues(path, "S", list);
        QCOMPARE(list, QStringList({"k=v", "a bare line", "K2=x", "last=1"}));
        IniReadSectionValues(path, "missing", list);
        QVERIFY(list.isEmpty());

        // Each section is named once, in its first spelling, so [S] adds nothing after s and t.
        IniReadSections(path, list);
        QCOMPARE(list, QStringList({"s", "t"}));
    }

    // Unlike a write, which changes the first match, a delete takes both Version and version out
    // of [a]. The same key in [b] stays. The file is laid out anew, hence the blank line before
    // [b].
    void DeleteKeyRemovesEveryOccurrence() {
        TTestTree tree;
        const QString path = tree.Path("usr/x.ini");
        tree.Write("usr/x.ini", "[a]\nVersion=1\nkeep=1\nversion=2\n[b]\nVersion=3\n");
        IniDeleteKey(path, "A", "VERSION");
        QCOMPARE(tree.Read("usr/x.ini"), QByteArray("[a]\nkeep=1\n\n[b]\nVersion=3\n"));

        // Deleting from a file that does not exist must not create one.
        IniDeleteKey(tree.Path("usr/none.ini"), "a", "Version");
        QVERIFY(!QFileInfo::exists(tree.Path("usr/none.ini")));
    }

    // Booleans as stored: quotes come off first, numbers in the C locale.
    void ReadsBooleans_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected");

        // Any number other than zero is true, and fractions count: cutting 0.5 down to a whole
        // number would wrongly make it false.
        for (const char* text : {"-1", "2", "TRUE", "true", "\"1\"", "0.5", "1e3"})
            QTest::newRow(text) << QByteArray(text) << "true";
        for (const char* text : {"0", "0.0", "false", "False", "-0"})
            QTest::newRow(text) << QByteArray(text) << "false";
        // A key that is present but empty raises. It does not fall back to a default, as a missing
        // key does.
        QTest::newRow("empty") << QByteArray("") << "raise:\"\" is not a valid boolean.";
        QTest::newRow("yes") << QByteArray("yes") << "raise:\"yes\" is not a valid boolean.";
        // Under German rules 1,5 is a valid number, so this row fails if the reader uses the
        // default locale.
        QTest::newRow("comma decimal") << QByteArray("1,5") << "raise:\"1,5\" is not a valid boolean.";
        QTest::newRow("grouped digits") << QByteArray("1,000") << "raise:\"1,000\" is not a valid boolean.";
    }

    void ReadsBooleans() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        TTestTree tree;
        // A comma-decimal locale must not change the reading.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=" + stored + "\n");
        QString got;
        try {
            got = IsAutoStart() ? "true" : "false";
        } catch (const TError& e) {
            got = "raise:" + e.Message();
        }
        // Put back before the comparison, since a failing QCOMPARE leaves the function at once and
        // later tests would run under German rules.
        QLocale::setDefault(before);
        QCOMPARE(got, expected);
    }

    // Other=yes would raise if it were read as a boolean, so only the missing key can be at work.
    // Asking with both defaults rules out a fixed answer.
    void MissingBooleanReadsItsDefault() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nOther=yes\n");
        QCOMPARE(ReadPrefBool("AutoStart", true), true);
        QCOMPARE(ReadPrefBool("AutoStart", false), false);
    }
};

// Makes a main with a QCoreApplication and no GUI, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestSettingsIni)
#include "tst_settings_ini.moc"
