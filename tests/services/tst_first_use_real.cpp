/*
 * Runs the preparation of stock server files against real Apache, Nginx and PHP programs laid into
 * a temporary tree, then checks the result by the servers' own configuration tests and by fetching
 * a marker page. One test body runs per data row, with SSL on or off and PHP through fcgid or as
 * an Apache module. Settings are written first, then the services are created, then certificate,
 * Apache, virtual hosts and Nginx are prepared in that order. The ports read back from the files,
 * a byte comparison after a second preparation and live requests follow.
 */
#include "services/first_use.h"

#include "core/layout.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "services/config_directives.h"
#include "services/service_table.h"
#include "tests/support/real_servers.h"
#include "tests/support/run_program.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

// The page, over HTTPS trusting only the tree's certificate; "" on failure.
QByteArray HttpsGet(int port) {
    // curl also checks the host name, so the certificate has to cover localhost, not just be
    // signed by the right key.
    const TProgramRun run =
        RunProgram("curl", {"-sS", "--max-time", "5", "--cacert", GetSslDir() + "/tandril.crt",
                            "https://localhost:" + QString::number(port) + "/"});
    // Without a fail option curl exits with 0 on an HTTP error status too, so an error page comes
    // back as content; callers look for the marker text.
    return run.Code == 0 ? run.Output.toUtf8() : QByteArray();
}

} // namespace

class TestFirstUseReal : public QObject {
    Q_OBJECT

private slots:
    // Runs after each row, also a failed or skipped one. The next row then creates its services
    // against its own tree and ports.
    void cleanup() { DestroyServices(); }

    // The stock files of the laid servers, prepared, are accepted by the real
    // Apache and Nginx, which then serve the document root on the ports of
    // the settings; a second preparation changes no byte.
    void preparedServersServe_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<bool>("module"); // PHP's Apache module kept in PHP's folder
        QTest::newRow("php-cgi through fcgid") << false << false;
        QTest::newRow("php-cgi through fcgid, SSL on") << true << false;
        QTest::newRow("PHP's Apache module") << false << true;
    }
    void preparedServersServe() {
        QFETCH(bool, ssl);
        QFETCH(bool, module);
        TTestTree tree;
        TRecordingUiHost ui;
        tree.CopyResources();
        const TLaidServers laid = LayRealServers(tree, {"apache", "nginx", "php"});
        REQUIRE_LAID_SERVERS(laid);
        const QString a = laid.Dir("apache");
        const QString n = laid.Dir("nginx");
        tree.Write("www/index.html", "first use marker\n");
        const QStringList modules = QDir(laid.Dir("php")).entryList({"libphp*.so"});
        // Skips this row alone; the fcgid rows need no module and still run.
        if (module && modules.isEmpty()) QSKIP("PHP's Apache module is not installed (libapache2-mod-php)");
        // What PHP's folder holds decides the handler: with no libphp*.so left, httpd.conf is
        // expected to include fcgid.conf instead of mod_php.conf.
        if (!module)
            for (const QString& file : modules)
                QVERIFY(QFile::remove(laid.Dir("php") + '/' + file));
        // By index: 0 Apache HTTP, 1 Apache SSL, 2 Nginx HTTP, 3 Nginx SSL.
        const int ports[] = {FreePort(), FreePort(), FreePort(), FreePort()};
        WriteSetting("apache", "Port", QString::number(ports[0]));
        WriteSetting("apache", "SSLPort", QString::number(ports[1]));
        WriteSetting("nginx", "Port", QString::number(ports[2]));
        WriteSetting("nginx", "SSLPort", QString::number(ports[3]));
        for (const char* key : {"apache", "nginx"})
            WriteSetting(key, "SSLEnabled", ssl ? "-1" : "0");
        InstallProjectHooks();
        CreateServices();

        EnsureRootCertificate();
        PrepareApacheHttpdConf();
        VirtualHosts(*Apache).EnsureDefaultVHosts();
        PrepareNginxConf();
        // Preparation must raise no message box. value(0) gives a default box on an empty list, so
        // the failure text can be built either way.
        QVERIFY2(ui.Boxes.isEmpty(), qPrintable(ui.Boxes.value(0).Text));

        const QString httpdConf = a + "/conf/httpd.conf";
        // Read takes a path relative to the tree, so the root's length is cut off the absolute
        // path.
        const QByteArray httpd = tree.Read(httpdConf.mid(tree.Root().size()));
        // Built into Debian's Apache: a LoadModule line for it would be fatal.
        QVERIFY(httpd.contains("\n#LoadModule version_module modules/mod_version.so\n"));
        // The newlines on both sides pin a whole line, so a commented-out LoadModule does not
        // match. It is expected with SSL off as well.
        QVERIFY(httpd.contains("\nLoadModule ssl_module modules/mod_ssl.so\n"));
        const QByteArray handler = module ? "mod_php" : "fcgid";
        QVERIFY(httpd.contains("\nInclude \"" + tree.Root().toUtf8() + "etc/apache2/" + handler + ".conf\""));
        const TProgramRun apacheTest = RunProgram(a + "/bin/httpd", {"-t", "-d", a, "-f", httpdConf});
        QVERIFY2(apacheTest.Code == 0, qPrintable(apacheTest.Output));
        // Shared by the configuration test and the real start, so both judge the same setup. The
        // -e option names the error log Nginx uses before it has read its configuration.
        const QStringList nginxArgs = {
            "-p", n + '/', "-c", n + "/conf/nginx.conf", "-e", n + "/logs/error.log"};
        const TProgramRun nginxTest = RunProgram(n + "/nginx", QStringList{"-t"} + nginxArgs);
        QVERIFY2(nginxTest.Code == 0, qPrintable(nginxTest.Output));

        // The files win at start: they hold what the settings say.
        ApplyApachePorts();
        ApplyNginxPort();
        QCOMPARE(int(Apache->Port), ports[0]);
        QCOMPARE(int(Nginx->Port), ports[2]);
        // With SSL off the files hold no SSL listen port, which reads back as 0 although the
        // setting has one.
        QCOMPARE(int(GetApacheSSLListenPort()), ssl ? ports[1] : 0);

        const QStringList files = {httpdConf,
                                   tree.Path("etc/apache2/httpd-ssl.conf"),
                                   n + "/conf/nginx.conf",
                                   n + "/conf/snippets/fastcgi-php.conf",
                                   tree.Path("etc/nginx/sites-enabled/00-default.conf"),
                                   tree.Path("etc/nginx/php_upstream.conf")};
        QList<QByteArray> before;
        // Taken after the ports were applied, so the comparison covers the files as a start would
        // leave them.
        for (const QString& file : files)
            before << tree.Read(file.mid(tree.Root().size()));
        PrepareApacheHttpdConf();
        PrepareNginxConf();
        for (int i = 0; i < files.size(); ++i)
            QVERIFY2(tree.Read(files[i].mid(tree.Root().size())) == before[i], qPrintable(files[i]));

        if (RunningAsRoot()) QSKIP("serving needs an unprivileged user (the servers drop root)");
        {
            TServerProcess apache;
            // FOREGROUND keeps httpd from detaching, so the started process is the server itself.
            QVERIFY(apache.Start(a + "/bin/httpd", {"-d", a, "-f", httpdConf, "-DFOREGROUND"},
                                 tree.Path("tmp/apache.out")));
            QVERIFY2(WaitForPort(ports[0]), tree.Read("tmp/apache.out").constData());
            QVERIFY(HttpGet(ports[0]).contains("first use marker"));
            if (ssl) QVERIFY(HttpsGet(ports[1]).contains("first use marker"));
            // Polled, since the port may answer before the file is there. It also proves that the
            // configuration and the service agree on the path.
            QTRY_VERIFY(QFileInfo::exists(Apache->GetPidFile()));
            QVERIFY(QFileInfo::exists(a + "/logs/error.log"));
        }
        {
            TServerProcess nginx;
            // Nginx rejects a directive given twice, so the prepared nginx.conf must not set
            // daemon itself.
            QVERIFY(nginx.Start(n + "/nginx", nginxArgs + QStringList{"-g", "daemon off;"},
                                tree.Path("tmp/nginx.out")));
            QVERIFY2(WaitForPort(ports[2]), tree.Read("tmp/nginx.out").constData());
            QVERIFY(HttpGet(ports[2]).contains("first use marker"));
            if (ssl) QVERIFY(HttpsGet(ports[3]).contains("first use marker"));
            QTRY_VERIFY(QFileInfo::exists(Nginx->GetPidFile()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFirstUseReal)
#include "tst_first_use_real.moc"
