/*
 * Runs Debian's PHP 8.2 programs against the php.ini that CreatePhpIniFromTemplate writes into a
 * throwaway tree, and compares what the interpreter itself reports with the expected settings.
 * init lays a fresh tree before each test and data row and sets Php to its version folder, so
 * values written by one test do not reach the next. The tests start the programs through Run,
 * which adds the environment and arguments of PhpProcessEnvironment and PhpIniArguments; IniGet
 * wraps it for a single setting.
 */
#include "services/php_ini.h"

#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// Debian's PHP 8.2 (php8.2-cli, -cgi, -common and the extension packages).
const QString DebianPhp = QStringLiteral("/usr/bin/php8.2");
const QString DebianPhpCgi = QStringLiteral("/usr/bin/php-cgi8.2");
const QString DebianStockIni = QStringLiteral("/usr/lib/php/8.2/php.ini-development");
const QString DebianModules = QStringLiteral("/usr/lib/php/20220829");

struct TRun {
    // -1 stands for a process that did not end normally, such as one killed by a signal, so it
    // cannot pass for the 0 the tests compare with.
    int Exit = -1;
    QString Out;
    QString Err;
};

TRun Run(const QString& program, const QString& phpDir, const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(PhpProcessEnvironment(phpDir));
    p.start(program, PhpIniArguments(phpDir) + args);
    // With standard input closed, a program that reads it gets end-of-file instead of waiting
    // until the 30 seconds run out.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestPhpIniReal : public QObject {
    Q_OBJECT

    TTestTree* Tree = nullptr;
    QString Php;

    // Starts a new PHP process on each call, so a value written to php.ini just before is seen.
    // The key is pasted into a single-quoted PHP string and must hold no quote or backslash. An
    // unknown key gives an empty text, because ini_get returns false and echo prints that as
    // nothing.
    QString IniGet(const QString& key) {
        const TRun r = Run(Php + "/php", Php, {"-r", "echo ini_get('" + key + "');"});
        return r.Out;
    }

private slots:
    // Debian's PHP laid into bin/php/8.2 of a throwaway tree: the binaries as
    // links, the stock file, and ext/ holding a link to every module.
    void init() {
        // Checked before the tree is made: a skip leaves Tree null, and deleting null in cleanup
        // does nothing.
        for (const QString& f : {DebianPhp, DebianPhpCgi, DebianStockIni})
            if (!QFileInfo::exists(f))
                QSKIP(qPrintable(f + " is missing: scripts/install-deps installs PHP"));
        Tree = new TTestTree;
        Php = Tree->Path("bin/php/8.2");
        QDir().mkpath(Php + "/ext");
        QVERIFY(QFile::link(DebianPhp, Php + "/php"));
        QVERIFY(QFile::link(DebianPhpCgi, Php + "/php-cgi"));
        QVERIFY(QFile::copy(DebianStockIni, Php + "/php.ini-development"));
        for (const QFileInfo& so : QDir(DebianModules).entryInfoList({"*.so"}, QDir::Files))
            QVERIFY(QFile::link(so.filePath(), Php + "/ext/" + so.fileName()));
        // The curl.cainfo row expects this path. The content is no certificate, which is enough
        // here because no test opens an encrypted connection.
        Tree->Write("etc/ssl/cacert.pem", "bundle\n");
        CreatePhpIniFromTemplate(Php);
        QVERIFY(QFile::exists(PhpIniPath(Php)));
    }
    void cleanup() {
        delete Tree;
        // Nulled so that an init that skips does not leave the old pointer for a second delete.
        Tree = nullptr;
    }

    void LoadsEveryDefaultAndWhatItNeeds() {
        const TRun r = Run(Php + "/php", Php, {"-m"});
        QCOMPARE(r.Err, QString());
        QCOMPARE(r.Exit, 0);
        // Start-up warnings of the command-line PHP go to its standard output.
        QVERIFY2(!r.Out.contains("Warning"), qPrintable(r.Out));
        // The -m switch prints one module per line, so whole lines are compared; headings and
        // blank lines do no harm.
        const QStringList modules = r.Out.split('\n', Qt::SkipEmptyParts);
        // openssl and sodium are built into Debian's PHP; gd2 is gd's old name.
        for (const char* m : {"curl", "gd", "intl", "mbstring", "mysqli", "pdo_mysql", "openssl", "xsl",
                              "fileinfo", "exif", "pdo_sqlite", "sodium", "sqlite3", "mysqlnd", "PDO", "dom"})
            QVERIFY2(modules.contains(QLatin1String(m)), m);
    }

    void ReadsOnlyTheTreesIni() {
        // var_export spells the boolean as "false"; a plain echo would print nothing, which looks
        // the same as an empty list.
        const TRun r =
            Run(Php + "/php", Php,
                {"-r", "echo php_ini_loaded_file(), '|', var_export(php_ini_scanned_files(), true);"});
        QCOMPARE(r.Err, QString());
        QCOMPARE(r.Out, PhpIniPath(Php) + "|false");
    }

    void SettingsReachPhp_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // @APP@ and @PHP@ stand for the tree and the version folder
        QTest::newRow("memory_limit") << "memory_limit"
                                      << "512M";
        QTest::newRow("upload_max_filesize") << "upload_max_filesize"
                                             << "2G";
        QTest::newRow("post_max_size") << "post_max_size"
                                       << "2G";
        QTest::newRow("session.gc_maxlifetime") << "session.gc_maxlifetime"
                                                << "36000";
        QTest::newRow("session.save_path") << "session.save_path"
                                           << "@APP@tmp";
        QTest::newRow("error_log") << "error_log"
                                   << "@APP@tmp/php_errors.log";
        QTest::newRow("include_path") << "include_path"
                                      << ".:@APP@etc/php/pear";
        QTest::newRow("extension_dir") << "extension_dir"
                                       << "@PHP@/ext";
        QTest::newRow("curl.cainfo") << "curl.cainfo"
                                     << "@APP@etc/ssl/cacert.pem";
    }
    void SettingsReachPhp() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The rows are built before init has made the tree, so the paths can only be filled in
        // here. Root ends with a slash, hence "@APP@tmp", while Php has none, hence "@PHP@/ext".
        value.replace("@APP@", Tree->Root()).replace("@PHP@", Php);
        QCOMPARE(IniGet(key), value);
    }

    // The command-line PHP always runs without a time limit; php-cgi reads it.
    void TimeLimitReachesCgi() {
        Tree->Write("limit.php", "<?php echo ini_get('max_execution_time');");
        // The -q switch keeps php-cgi from printing HTTP headers, leaving the bare value to
        // compare.
        const TRun r = Run(Php + "/php-cgi", Php, {"-q", Tree->Path("limit.php")});
        QCOMPARE(r.Err, QString());
        QCOMPARE(r.Out, "36000");
    }

    void WrittenFileHasLfAndReads() {
        QVERIFY(!Tree->Read("bin/php/8.2/php.ini").contains('\r'));
        QVERIFY(PhpIniHasMbstring(PhpIniPath(Php)));
        QCOMPARE(ReadIniValue(Php, "memory_limit", false), "512M");
    }

    void WrittenValueIsTheOnePhpUses() {
        WriteIniValue(Php, "memory_limit", "1G");
        WriteIniValue(Php, "upload_max_filesize", "64M");
        QCOMPARE(IniGet("memory_limit"), "1G");
        QCOMPARE(IniGet("upload_max_filesize"), "64M");
        // A setting neither write touched must still read as on, which shows that the rest of the
        // file survived both writes.
        QCOMPARE(IniGet("file_uploads"), "1");
    }
};

QTEST_GUILESS_MAIN(TestPhpIniReal)
#include "tst_php_ini_real.moc"
