/*
 * Checks how php.ini is created from a stock file or a user's template, how single values are read
 * and written in it, and how needed modules, Xdebug and thread-safety marks are found. Stock
 * files, expected results and the names of modules come from a fixture folder in the source tree;
 * LayPhp copies what a test needs into its own TTestTree, and the calls work on that copy. The
 * tests share nothing but the fixture path. Two of them rely on file permissions being enforced
 * and are skipped for root.
 */
#include "services/php_ini.h"

#include "core/errors.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// The build has to define TANDRIL_SOURCE_DIR as a string literal, because it is joined to the rest
// at compile time. The trailing slash lets relative names be appended directly.
const QString Fixtures = QStringLiteral(TANDRIL_SOURCE_DIR "/tests/services/fixtures/php_ini/");

QByteArray FixtureBytes(const QString& relative) {
    QFile file(Fixtures + relative);
    // qFatal ends the whole program, so a missing fixture cannot pass for empty bytes in a later
    // comparison.
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(relative));
    return file.readAll();
}

// bin/php/8.2 with the stock file of that style and the fixture ext folder
// (empty modules: gd, mysqli, mysqlnd, pdo, pdo_mysql, pdo_sqlite, xsl, dom).
QString LayPhp(const TTestTree& tree, const QString& style) {
    const QString rel = QStringLiteral("bin/php/8.2/");
    // An empty style leaves the stock file out but still fills ext, which is what
    // MissingStockFileIsLogged needs.
    if (!style.isEmpty())
        tree.Write(rel + "php.ini-development", FixtureBytes(style + "/php.ini-development"));
    // Just the names are taken from the fixture folder. A file added there shows up in ext for
    // each test that uses LayPhp, and may change what the golden files have to hold.
    for (const QString& name : QDir(Fixtures + "ext").entryList(QDir::Files))
        tree.Write(rel + "ext/" + name, QByteArray());
    return tree.Path("bin/php/8.2");
}

// Empty parts are dropped, so the final line break does not count as a message and last() is the
// newest one.
QStringList LogLines(const TTestTree& tree) {
    return QString::fromUtf8(tree.Read("bin/tandril/tandril.log")).split('\n', Qt::SkipEmptyParts);
}

// A new QFileInfo for each call, so that the time is read from disk and not from a cached earlier
// state.
QDateTime ModTime(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
}

} // namespace

// Several tests bear the name of the function they call and hide it inside the class, so those
// calls need the leading ::.
class TestPhpIni : public QObject {
    Q_OBJECT
private slots:
    // The rows pair both styles of stock file with and without a CA bundle, each with a golden
    // file of its own.
    void GeneratedFromStockFile_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("caCert");
        QTest::addColumn<QString>("golden");
        QTest::newRow("by short name") << "new-style" << false << "new-style.ini";
        QTest::newRow("by short name, CA bundle") << "new-style" << true << "new-style-cacert.ini";
        QTest::newRow("by file name") << "old-style" << false << "old-style.ini";
        QTest::newRow("by file name, CA bundle") << "old-style" << true << "old-style-cacert.ini";
    }
    void GeneratedFromStockFile() {
        QFETCH(QString, style);
        QFETCH(bool, caCert);
        QFETCH(QString, golden);
        TTestTree tree;
        const QString php = LayPhp(tree, style);
        // Has to be in place before the call, since the golden files with a bundle expect it to be
        // found while php.ini is made.
        if (caCert) tree.Write("etc/ssl/cacert.pem", "bundle\n");

        CreatePhpIniFromTemplate(php);

        QByteArray expected = FixtureBytes(golden);
        // The golden files hold these marks where the text depends on where the tree lies, so they
        // are filled in before comparing.
        expected.replace("@APP@", tree.Root().toUtf8()).replace("@PHP@", php.toUtf8());
        const QByteArray written = tree.Read("bin/php/8.2/php.ini");
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected));
        QVERIFY(!written.contains('\r'));
        // The new-style file names extensions in the short form and the old-style one by file
        // name; this check has to tell the two apart in the finished php.ini.
        QCOMPARE(PhpIniHasMbstring(PhpIniPath(php)), style == "new-style");
    }

    void ExistingIniIsNeverTouched() {
        TTestTree tree;
        const QString php = LayPhp(tree, "new-style");
        // With a template and a stock file both at hand, the test shows that an existing php.ini
        // wins over either source.
        tree.Write("usr/tpl/php.ini.tpl", "memory_limit = 64M\n");
        // The CRLF ends and the missing last break would give away a rewrite that tidied the text.
        const QByteArray own = "; mine\r\nmemory_limit = 128M\r\nmax_execution_time = 30";
        tree.Write("bin/php/8.2/php.ini", own);
        const QDateTime before = ModTime(PhpIniPath(php));
        // Without the pause, a rewrite with the same bytes could get the same modification time
        // and go unnoticed.
        QTest::qWait(20);

        CreatePhpIniFromTemplate(php);

        QCOMPARE(tree.Read("bin/php/8.2/php.ini"), own);
        QCOMPARE(ModTime(PhpIniPath(php)), before);
    }

    void TemplateIsCopiedByteForByte() {
        TTestTree tree;
        // Mixed line ends, a commented gd line and an empty curl.cainfo are spots where an edit
        // would show. A CA bundle and stock files of both styles are present too, yet the template
        // has to arrive unchanged in both folders.
        const QByteArray tpl = "; user's own\r\nmemory_limit = 128M\r\n;extension=gd\n;curl.cainfo =";
        tree.Write("usr/tpl/php.ini.tpl", tpl);
        tree.Write("etc/ssl/cacert.pem", "bundle\n");
        const QString php82 = LayPhp(tree, "new-style");
        tree.Write("bin/php/7.4/php.ini-development", FixtureBytes("old-style/php.ini-development"));

        CreatePhpIniFromTemplate(php82);
        CreatePhpIniFromTemplate(tree.Path("bin/php/7.4"));

        QCOMPARE(tree.Read("bin/php/8.2/php.ini"), tpl);
        QCOMPARE(tree.Read("bin/php/7.4/php.ini"), tpl);
    }

    // A missing stock file is logged and the call returns, whereas one that cannot be read throws,
    // see UnreadableStockFileWritesNothing.
    void MissingStockFileIsLogged() {
        TTestTree tree;
        const QString php = LayPhp(tree, QString());

        CreatePhpIniFromTemplate(php);

        QVERIFY(!QFile::exists(PhpIniPath(php)));
        const QStringList log = LogLines(tree);
        // Also guards log[0] below, as QCOMPARE leaves the test on a mismatch. The date, blank,
        // time, colon and blank cut off there take 10 + 1 + 8 + 1 + 1 = 21 characters.
        QCOMPARE(log.size(), 1);
        // "yyyy-mm-dd hh:nn:ss: " and the message.
        QCOMPARE(log[0].mid(21), "File not found!: " + php + "/php.ini-development");
    }

    void MadeInTheCurrentPhpFolder() {
        TTestTree tree;
        TRecordingUiHost host;
        const QString php82 = LayPhp(tree, "new-style");
        tree.Write("bin/php/7.4/php.ini-development", FixtureBytes("old-style/php.ini-development"));
        // Written before CreateServices so that the version is known when the overload without a
        // folder runs. It names 7.4 although 8.2 is laid out as well, so the checks can tell which
        // folder was used.
        tree.Write("usr/profile/default.ini", "[php]\nVersion=7.4\n");
        CreateServices();

        CreatePhpIniFromTemplate();

        // Comes before the checks, because a failing QVERIFY returns at once and would leave the
        // services alive for the next test.
        DestroyServices();
        QVERIFY(QFile::exists(tree.Path("bin/php/7.4/php.ini")));
        QVERIFY(!QFile::exists(PhpIniPath(php82)));
    }

    void UnreadableStockFileWritesNothing() {
        if (RunningAsRoot()) QSKIP("root reads every file; needs an unprivileged user");
        TTestTree tree;
        const QString php = LayPhp(tree, "new-style");
        // Leaves the owner's write bit alone, so the file exists but cannot be opened for reading.
        QFile::setPermissions(php + "/php.ini-development", QFileDevice::WriteOwner);

        QVERIFY_THROWS_EXCEPTION(TError, CreatePhpIniFromTemplate(php));
        QVERIFY(!QFile::exists(PhpIniPath(php)));
    }

    void NeededModules_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("expected");
        // These are the modules that others need. mysqli and the rest have no file in ext, and
        // their lines are served all the same.
        const QStringList all = {"mysqlnd", "pdo", "dom"};
        // The needed line goes directly above the one that needs it, not to the top of the file.
        QTest::newRow("mysqli") << QStringList{"a=1", "extension=mysqli"} << all
                                << QStringList{"a=1", "extension=mysqlnd", "extension=mysqli"};
        QTest::newRow("pdo_mysql needs both, in order")
            << QStringList{"extension=pdo_mysql"} << all
            << QStringList{"extension=mysqlnd", "extension=pdo", "extension=pdo_mysql"};
        // mysqli brings mysqlnd, pdo_mysql then adds just pdo, and the last two lines find pdo
        // already there.
        QTest::newRow("each needed module once")
            << QStringList{"extension=mysqli", "extension=pdo_mysql", "extension=pdo_sqlite",
                           "extension=pdo_pgsql"}
            << all << QStringList{"extension=mysqlnd",   "extension=mysqli",     "extension=pdo",
                                  "extension=pdo_mysql", "extension=pdo_sqlite", "extension=pdo_pgsql"};
        // The dom line is recognised in spite of its blanks and quotes. A second one would make
        // PHP warn that the module is already loaded.
        QTest::newRow("an earlier line loads it")
            << QStringList{"extension = \"dom\"", "extension=xsl"} << all
            << QStringList{"extension = \"dom\"", "extension=xsl"};
        // mysqlnd has no file in ext, so no line is added for it; PHP would warn at startup about
        // a module it cannot find.
        QTest::newRow("module not in the folder")
            << QStringList{"extension=mysqli"} << QStringList{"pdo"} << QStringList{"extension=mysqli"};
        QTest::newRow("commented lines need nothing")
            << QStringList{";extension=mysqli", ";   extension=xsl", "; extension=pdo_sqlite"} << all
            << QStringList{";extension=mysqli", ";   extension=xsl", "; extension=pdo_sqlite"};
        // The name is found behind a path, a php_ prefix, a suffix and a trailing comment. The
        // lines themselves stay as they were, indent included, and the added ones use the short
        // name.
        QTest::newRow("by path, by file name, with a comment")
            << QStringList{"extension=/usr/lib/php/x/xmlreader.so ; xml", "  extension=php_pdo_sqlite.dll"}
            << all
            << QStringList{"extension=dom", "extension=/usr/lib/php/x/xmlreader.so ; xml", "extension=pdo",
                           "  extension=php_pdo_sqlite.dll"};
        // Names are compared whole, and a zend_extension line brings nothing in, even with a name
        // that would on a plain extension line.
        QTest::newRow("names that only begin alike")
            << QStringList{"extension=mysqli_x", "extension=xsl2", "zend_extension=xsl"} << all
            << QStringList{"extension=mysqli_x", "extension=xsl2", "zend_extension=xsl"};
    }
    void NeededModules() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, modules);
        QFETCH(QStringList, expected);
        TTestTree tree;
        for (const QString& m : modules)
            tree.Write("bin/php/8.2/ext/" + m + ".so", QByteArray());

        // Changes the list in place, so lines is both the input and the result.
        InsertNeededPhpExtensions(lines, tree.Path("bin/php/8.2"));

        QCOMPARE(lines, expected);
    }

    void ReadIniValue_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("onlyActive");
        QTest::addColumn<QString>("value");
        const QByteArray ini = ";memory_limit = 128M\r\n"
                               "  MEMORY_LIMIT = \"512M\"  \n"
                               "error_log = 'php errors.log'\n"
                               "; upload sizes\n"
                               "upload_max_filesize = 2G\n";
        // Without onlyActive the first line with the key wins even when commented, so the sample's
        // 128M is returned and not 512M.
        QTest::newRow("first line, commented too") << ini << "memory_limit" << false << "128M";
        QTest::newRow("first active line, any case, quotes gone") << ini << "memory_limit" << true << "512M";
        QTest::newRow("single quotes gone") << ini << "error_log" << false << "php errors.log";
        // Part of a key is enough to take a line. "upload" takes the comment "; upload sizes",
        // which has no =, so the value is empty and the search does not go on to the real setting.
        QTest::newRow("a taken line without = ends the search") << ini << "upload" << false << "";
        // With comments skipped, the same key reaches upload_max_filesize. WriteIniValue is
        // stricter: there a part of a key finds no line.
        QTest::newRow("the same key, active lines only") << ini << "upload" << true << "2G";
        QTest::newRow("no line holds the key") << ini << "xdebug.mode" << false << "";
    }
    void ReadIniValue() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(bool, onlyActive);
        QFETCH(QString, value);
        TTestTree tree;
        tree.Write("bin/php/8.2/php.ini", ini);
        QCOMPARE(::ReadIniValue(tree.Path("bin/php/8.2"), key, onlyActive), value);
    }

    // With no php.ini the readers give an empty string, 0 and false, and the writer does not
    // create the file.
    void ReadersOfAMissingIni() {
        TTestTree tree;
        const QString php = tree.Path("bin/php/8.2");
        QCOMPARE(::ReadIniValue(php, "memory_limit", false), QString());
        QCOMPARE(::GetXdebugState(php), 0);
        ::WriteIniValue(php, "memory_limit", "1G");
        QVERIFY(!QFile::exists(PhpIniPath(php)));
        QVERIFY(!PhpIniHasMbstring(PhpIniPath(php)));
    }

    void ReadsTheGeneratedFile() {
        TTestTree tree;
        const QString php = LayPhp(tree, "new-style");
        CreatePhpIniFromTemplate(php);
        QCOMPARE(::ReadIniValue(php, "memory_limit", false), "512M");
        // Asks for active lines only, so a commented sample of extension_dir would not do: the
        // generated file has to set the full path of ext.
        QCOMPARE(::ReadIniValue(php, "extension_dir", true), php + "/ext");
    }

    void WriteIniValue_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        // The changed line takes the key=value form and keeps its CRLF; the other lines keep their
        // own ends and blanks.
        QTest::newRow("memory_limit")
            << QByteArray("[PHP]\r\nmemory_limit = 512M\r\nmax_execution_time = 30\n") << "memory_limit"
            << "1G" << QByteArray("[PHP]\r\nmemory_limit=1G\r\nmax_execution_time = 30\n");
        QTest::newRow("unknown key") << QByteArray("memory_limit = 512M\n") << "xdebug.mode"
                                     << "debug" << QByteArray("memory_limit = 512M\n");
        QTest::newRow("a part of a key names no line")
            << QByteArray("file_uploads = On\nupload_max_filesize = 2M\n") << "upload"
            << "1" << QByteArray("file_uploads = On\nupload_max_filesize = 2M\n");
        // After this write a read with onlyActive gives 1G, while one without it still takes the
        // sample's 128M.
        QTest::newRow("the active line, not the sample above it")
            << QByteArray(";memory_limit = 128M\nmemory_limit = 512M\n") << "memory_limit"
            << "1G" << QByteArray(";memory_limit = 128M\nmemory_limit=1G\n");
        // PHP lets the last setting of a key win, so a change to the first line would have no
        // effect.
        QTest::newRow("of two identical lines the last, which PHP uses")
            << QByteArray("memory_limit = 512M\nx = 1\nmemory_limit = 512M\n") << "memory_limit"
            << "1G" << QByteArray("memory_limit = 512M\nx = 1\nmemory_limit=1G\n");
        // With no active line the first sample is turned into the setting. Blanks after the
        // semicolon do not rule it out here, unlike when an extension is switched.
        QTest::newRow("only samples: the first")
            << QByteArray("; memory_limit = 128M\n;memory_limit = 256M\n") << "memory_limit"
            << "1G" << QByteArray("memory_limit=1G\n;memory_limit = 256M\n");
        // The key is written as the caller spells it, and the old indent and trailing note are
        // dropped.
        QTest::newRow("key in another case, indented")
            << QByteArray("  Memory_Limit = 512M ; note\n") << "memory_limit"
            << "1G" << QByteArray("memory_limit=1G\n");
        QTest::newRow("# lines and lines without = are passed over")
            << QByteArray("#memory_limit = 1\nmemory_limit\n") << "memory_limit"
            << "1G" << QByteArray("#memory_limit = 1\nmemory_limit\n");
        // The byte FF is not valid UTF-8 and would be replaced if the file were decoded and
        // encoded again, so the other lines have to be handled as bytes.
        QTest::newRow("no break after the last line")
            << QByteArray("a = \xC3\xA9\xFF\nmemory_limit = 512M") << "memory_limit"
            << "1G" << QByteArray("a = \xC3\xA9\xFF\nmemory_limit=1G");
        // The break would turn one value into two lines and add a second setting, so nothing is
        // written and the old value stays.
        QTest::newRow("a value with a line break")
            << QByteArray("memory_limit = 512M\n") << "memory_limit"
            << "1G\nauto_prepend_file=/x" << QByteArray("memory_limit = 512M\n");
    }
    void WriteIniValue() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        tree.Write("bin/php/8.2/php.ini", ini);

        ::WriteIniValue(tree.Path("bin/php/8.2"), key, value);

        QCOMPARE(tree.Read("bin/php/8.2/php.ini"), expected);
    }

    void WriteIniValueNeverHalfWrites_data() {
        QTest::addColumn<bool>("lockFolder");
        QTest::addColumn<bool>("lockFile");
        QTest::newRow("read-only folder") << true << false;
        QTest::newRow("read-only file") << false << true;
    }
    void WriteIniValueNeverHalfWrites() {
        if (RunningAsRoot()) QSKIP("root writes everywhere; needs an unprivileged user");
        QFETCH(bool, lockFolder);
        QFETCH(bool, lockFile);
        TTestTree tree;
        const QByteArray ini = "memory_limit = 512M\r\n";
        tree.Write("bin/php/8.2/php.ini", ini);
        const QString php = tree.Path("bin/php/8.2");
        // Putting a new file over this one takes permission on the folder alone, so the write
        // could succeed despite the mode. The test expects the read-only file to be left as it is.
        if (lockFile) ::chmod(QFile::encodeName(PhpIniPath(php)).constData(), 0444);
        // No temporary file can be made in this folder, while php.ini itself stays writable. The
        // text must still not change, so writing in place is no way out.
        if (lockFolder) ::chmod(QFile::encodeName(php).constData(), 0555);

        ::WriteIniValue(php, "memory_limit", "1G");

        ::chmod(QFile::encodeName(php).constData(), 0755);
        // The folder is unlocked before the checks, since a failing one returns at once and would
        // leave it locked.
        QCOMPARE(tree.Read("bin/php/8.2/php.ini"), ini);
        // Hidden files are listed too, so that a leftover temporary file is noticed.
        QCOMPARE(QDir(php).entryList(QDir::Files | QDir::Hidden), QStringList{"php.ini"});
        QVERIFY(LogLines(tree).last().contains("Error writing file: " + PhpIniPath(php)));
    }

    void IsNTS_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("nts");
        QTest::newRow("nts") << "php-8.3.14-nts-Win32-vs16-x64" << true;
        QTest::newRow("NTS") << "php-8.3.14-NTS-Win32-vs16-x64" << true;
        QTest::newRow("thread-safe") << "php-8.3.14-Win32-vs16-x64" << false;
        // The mark counts in either letter case when another part of the name follows it; at the
        // very end it is not recognised.
        QTest::newRow("nts at the very end") << "php-8.3-nts" << false;
    }
    void IsNTS() {
        QFETCH(QString, name);
        QFETCH(bool, nts);
        QCOMPARE(::IsNTS(name), nts);
    }

    void FindXdebugDll_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        QTest::newRow("no ext folder") << "8.2" << QStringList{} << "";
        QTest::newRow("empty ext folder") << "8.2" << QStringList{"ext/"} << "";
        // The search ignores letter case and takes the first match by name, php_XDebug-3.3.so
        // before xdebug.so. The bare file name is returned, not a path.
        QTest::newRow("found, by file name")
            << "8.2" << QStringList{"ext/curl.so", "ext/php_XDebug-3.3.so", "ext/xdebug.so"}
            << "php_XDebug-3.3.so";
        QTest::newRow("only modules count") << "8.2" << QStringList{"ext/xdebug.ini", "ext/xdebug/"} << "";
        // The path itself contains xdebug here, so the match has to look at the file names in ext
        // alone.
        QTest::newRow("a folder named for it") << "8.2-xdebug" << QStringList{"ext/curl.so"} << "";
    }
    void FindXdebugDll() {
        QFETCH(QString, version);
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        TTestTree tree;
        const QString php = tree.Path("bin/php/" + version);
        for (const QString& f : files) {
            // A trailing slash in the table stands for a folder, so "ext/xdebug/" becomes a
            // directory with a tempting name and not a module.
            if (f.endsWith('/'))
                QDir().mkpath(php + '/' + f);
            else
                tree.Write("bin/php/" + version + '/' + f, QByteArray());
        }
        QCOMPARE(::FindXdebugDll(php), found);
    }

    // The states are 0 for no Xdebug line, 1 for an active one and 2 for a commented one.
    void GetXdebugState_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("state");
        // xdebug.mode mentions the name but loads nothing; only a zend_extension line counts.
        QTest::newRow("none") << QByteArray("extension=curl\nxdebug.mode=debug\n") << 0;
        QTest::newRow("active") << QByteArray("extension=curl\n  zend_extension=xdebug\n") << 1;
        QTest::newRow("commented") << QByteArray(" ;Zend_Extension = \"XDEBUG.so\"\n") << 2;
        // The commented line stands first and gives 2, although the line below it is active.
        QTest::newRow("the first line decides")
            << QByteArray(";zend_extension=xdebug\nzend_extension=/usr/lib/php/xdebug.so\n") << 2;
    }
    void GetXdebugState() {
        QFETCH(QByteArray, ini);
        QFETCH(int, state);
        TTestTree tree;
        tree.Write("bin/php/8.2/php.ini", ini);
        QCOMPARE(::GetXdebugState(tree.Path("bin/php/8.2")), state);
    }
};

QTEST_GUILESS_MAIN(TestPhpIni)
#include "tst_php_ini.moc"
