#include "services/apache_php.h"

#include "core/strings.h"
#include "services/php_ini.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// What the page tells of the PHP that runs it.
const QByteArray InfoPage =
    "<?php echo 'sapi=', php_sapi_name(), ' ini=', php_ini_loaded_file(), ' scanned=', "
    "var_export(php_ini_scanned_files(), true), ' end';\n";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(bytes) == bytes.size());
}

// Apache's own environment for PHP: no scan folder of the system's.
struct TEmptyScanDir {
    TEmptyScanDir() { qputenv("PHP_INI_SCAN_DIR", ""); }
    ~TEmptyScanDir() { qunsetenv("PHP_INI_SCAN_DIR"); }
};

// The tree's Apache and PHP laid from Debian's packages, with the prepared
// test configuration that includes the handler file the first-use step
// would have named, under a threaded MPM.
struct TRealTree {
    TTestTree Tree;
    TLaidServers Laid;
    QString Apache;
    QString Php;
    QString Conf;
    int Port = 0;

    bool Lay(const QString& include) {
        Tree.CopyResources();
        Laid = LayRealServers(Tree, {"apache", "php"});
        if (!Laid.SkipReason.isEmpty() || !Laid.Error.isEmpty()) return false;
        Apache = Laid.Dir("apache");
        Php = Laid.Dir("php");
        Port = FreePort();
        Tree.Write("www/info.php", InfoPage);
        Conf = WritePreparedHttpdConf(Apache, Port, Tree.Path("www"));
        QByteArray text = ReadAll(Conf);
        text.replace("LoadModule mpm_prefork_module modules/mod_mpm_prefork.so",
                     "LoadModule mpm_event_module modules/mod_mpm_event.so");
        text += "Include \"" + Tree.Root().toUtf8() + "etc/apache2/" + include.toUtf8() + "\"\n";
        WriteAll(Conf, text);
        return true;
    }
    QString ApacheVersion() const { return LastPathSegment(Apache); }
    QByteArray ErrorLog() const {
        return ReadAll(Apache + "/logs/error.log") + ReadAll(Apache + "/logs/out.txt");
    }

    // The page through the tree's Apache, started as Tandril starts it.
    QByteArray ServePage() {
        TServerProcess server;
        if (!server.Start(Apache + "/bin/httpd", {"-d", Apache, "-f", Conf, "-DFOREGROUND"},
                          Apache + "/logs/out.txt"))
            return "not started";
        if (!WaitForPort(Port)) return "no port: " + ErrorLog();
        const QByteArray page = HttpGet(Port, "/info.php");
        server.Stop();
        return page;
    }
};

} // namespace

class TestApachePhpReal : public QObject {
    Q_OBJECT

private slots:
    void init() {
        if (RunningAsRoot())
            QSKIP("Apache as root switches to its User and Group; needs an unprivileged user");
    }

    // A PHP folder with Debian's module: Apache runs PHP itself, under the
    // prefork MPM the switch put in, with the folder's php.ini only. The
    // second row names the folder with a quote and a backslash, which only
    // load when they are escaped as Apache reads them.
    void ModPhpServesWithTheTreesIni_data() {
        QTest::addColumn<QString>("folder"); // "" for the laid folder
        QTest::newRow("laid folder") << QString();
        QTest::newRow("quote and backslash") << "php \"8.2\" \\\"mod";
    }
    void ModPhpServesWithTheTreesIni() {
        QFETCH(QString, folder);
        TRealTree t;
        if (!t.Lay("fcgid.conf")) REQUIRE_LAID_SERVERS(t.Laid);
        QString php = t.Php;
        if (folder.isEmpty()) {
            CreatePhpIniFromTemplate(php);
        } else {
            php = t.Tree.Path("bin/php/" + folder);
            QVERIFY(QDir().mkpath(php));
            QVERIFY(QFile::link(FindApachePhpModule(t.Php), php + "/libphp8.2.so"));
            t.Tree.Write("bin/php/" + folder + "/php.ini", "memory_limit = 64M\n");
        }
        TRecordingUiHost host;
        QVERIFY(CheckPHPApacheCompatibility(php, t.Apache));
        QVERIFY(host.Boxes.isEmpty());

        SwitchApachePHPModule(t.Conf, php, t.ApacheVersion());
        const TEmptyScanDir scan;
        const QByteArray page = t.ServePage();

        const QByteArray expected =
            "sapi=apache2handler ini=" + PhpIniPath(php).toUtf8() + " scanned=false end";
        QVERIFY2(page.contains(expected), page.constData());
        QVERIFY(ReadAll(t.Conf).contains("\nLoadModule mpm_prefork_module modules/mod_mpm_prefork.so\n"));
        const QByteArray log = t.ErrorLog();
        QVERIFY2(!log.contains("already loaded"), log.constData());
        QVERIFY2(!log.contains("PHP Warning"), log.constData());
    }

    // Without a module the same PHP runs through mod_fcgid and php-cgi, with
    // the fcgid.conf made from the shipped template; the threaded MPM stays.
    void FcgidServesWithTheTreesIni() {
        TRealTree t;
        if (!t.Lay("mod_php.conf")) REQUIRE_LAID_SERVERS(t.Laid);
        QVERIFY(QFile::remove(FindApachePhpModule(t.Php)));
        QVERIFY(!PhpHasApacheModule(t.Php));
        CreatePhpIniFromTemplate(t.Php);

        SwitchApachePHPModule(t.Conf, t.Php, t.ApacheVersion());
        const QByteArray page = t.ServePage();

        const QByteArray expected = "sapi=cgi-fcgi ini=" + PhpIniPath(t.Php).toUtf8() + " scanned=false end";
        QVERIFY2(page.contains(expected), page.constData());
        QVERIFY(ReadAll(t.Conf).contains("\nLoadModule mpm_event_module modules/mod_mpm_event.so\n"));
        const QByteArray log = t.ErrorLog();
        QVERIFY2(!log.contains("already loaded"), log.constData());
        QVERIFY2(!log.contains("PHP Warning"), log.constData());
    }
};

QTEST_GUILESS_MAIN(TestApachePhpReal)
#include "tst_apache_php_real.moc"
