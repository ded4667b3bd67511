/*
 * Pins down how the web addresses of the local servers are put together: scheme, port, host text,
 * document root and the address of the database tool. Each table test fills a TServiceFactsDouble
 * under the keys apache, nginx or php and then calls a free function that takes no server facts as
 * arguments, so the double must be filled before the call and live until the comparison. Where
 * paths or log lines matter, a TTestTree is made first, and its root takes the place of the <root>
 * mark in the expected text.
 */
#include "core/web_address.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QtTest>

// QTest keeps column values in QVariant, so the fact needs a metatype before addColumn and QFETCH
// can carry it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TServiceFact)

namespace {

// The three bools in a row are easy to swap: they mean usable, running and SSL, so Server(true,
// false, true) is a usable but stopped server with SSL on. Rows that leave out the ports get 80
// and 443.
TServiceFact Server(bool usable, bool running, bool ssl, int port = 80, int sslPort = 443,
                    const QString& documentRoot = {}) {
    TServiceFact fact;
    fact.Usable = usable;
    fact.Running = running;
    fact.SSLEnabled = ssl;
    fact.Port = port;
    fact.SSLPort = sslPort;
    fact.DocumentRoot = documentRoot;
    return fact;
}

// Stopped and without SSL, so that document root rows differ only in whether the server is usable
// and in its folder.
TServiceFact Root(bool usable, const QString& documentRoot) {
    return Server(usable, false, false, 80, 443, documentRoot);
}

// The fact of a server that is not installed. A const object without an initializer compiles only
// while TServiceFact gives its plain members default values or has a default constructor of its
// own.
const TServiceFact None;

} // namespace

class TestLayoutWeb : public QObject {
    Q_OBJECT
private slots:
    // The rows fix an order of precedence: a running server decides by its own SSL flag, and the
    // flags of stopped servers count only when none runs.
    void Scheme_data() {
        QTest::addColumn<TServiceFact>("apache");
        QTest::addColumn<TServiceFact>("nginx");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("Apache runs with SSL")
            << Server(true, true, true) << Server(true, false, false) << "https://";
        QTest::newRow("Nginx runs with SSL")
            << Server(true, true, false) << Server(true, true, true) << "https://";
        // Apache runs without SSL while the stopped Nginx has it on. The scheme has to suit the
        // server that answers now, so Nginx's flag is ignored.
        QTest::newRow("a running server beats a stopped one's SSL")
            << Server(true, true, false) << Server(true, false, true) << "http://";
        QTest::newRow("none runs, Nginx has SSL")
            << Server(true, false, false) << Server(true, false, true) << "https://";
        QTest::newRow("none runs, no SSL")
            << Server(true, false, false) << Server(true, false, false) << "http://";
        QTest::newRow("none installed") << None << None << "http://";
    }

    void Scheme() {
        QFETCH(TServiceFact, apache);
        QFETCH(TServiceFact, nginx);
        QFETCH(QString, scheme);
        TServiceFactsDouble facts;
        facts.Facts["apache"] = apache;
        facts.Facts["nginx"] = nginx;
        QCOMPARE(GetWebScheme(), scheme);
    }

    // The rows fix this order: unusable servers drop out, then a server on the scheme's default
    // port wins even when stopped, then Apache if it runs, else Nginx. With no usable server,
    // Apache's port is given as it is.
    void PortForScheme_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<TServiceFact>("apache");
        QTest::addColumn<TServiceFact>("nginx");
        QTest::addColumn<int>("port");
        QTest::newRow("Apache on the default port")
            << "http://" << Server(true, false, false, 80) << Server(true, false, false, 8080) << 80;
        // Nginx is stopped but sits on 80, Apache runs on 8000: the default port outweighs
        // running, so 80.
        QTest::newRow("Nginx on the default port beats a running Apache")
            << "http://" << Server(true, true, false, 8000) << Server(true, false, false, 80) << 80;
        QTest::newRow("neither on it, Apache runs")
            << "http://" << Server(true, true, false, 8000) << Server(true, false, false, 8080) << 8000;
        QTest::newRow("neither on it, Apache stopped")
            << "http://" << Server(true, false, false, 8000) << Server(true, true, false, 8080) << 8080;
        QTest::newRow("https uses SSL ports") << "https://" << Server(true, false, true, 80, 443)
                                              << Server(true, false, true, 8080, 8443) << 443;
        // Nginx's plain port is 443 to catch a mix-up of the two port fields. Only the SSL ports
        // 8443 and 9443 count for https, neither is the default, and so the running Apache gives
        // 8443.
        QTest::newRow("https, Apache runs") << "https://" << Server(true, true, true, 80, 8443)
                                            << Server(true, false, true, 443, 9443) << 8443;
        // The unusable Apache holds 80 and would win by the default port rule, so usability has to
        // be judged first.
        QTest::newRow("only Nginx usable")
            << "http://" << Server(false, false, false, 80) << Server(true, false, false, 8080) << 8080;
        QTest::newRow("only Apache usable")
            << "http://" << Server(true, false, false, 8000) << Server(false, true, false, 80) << 8000;
        // Nginx's 80 is not preferred here, because the default port rule applies to usable
        // servers only.
        QTest::newRow("neither usable: Apache's")
            << "http://" << Server(false, false, false, 81) << Server(false, false, false, 80) << 81;
    }

    void PortForScheme() {
        QFETCH(QString, scheme);
        QFETCH(TServiceFact, apache);
        QFETCH(TServiceFact, nginx);
        QFETCH(int, port);
        TServiceFactsDouble facts;
        facts.Facts["apache"] = apache;
        facts.Facts["nginx"] = nginx;
        // QCOMPARE wants the same type on both sides, hence the cast to the column's int.
        QCOMPARE(int(GetWebPortForScheme(scheme)), port);
    }

    // The two functions leave out the port by different rules. HostWithPort drops only 80,
    // whatever the scheme; PortSuffix drops the default port of the current scheme. So 80 under
    // https gives a bare localhost but the suffix :80.
    void HostAndSuffix_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("80, http") << 80 << false << "localhost"
                                  << "";
        QTest::newRow("80, https") << 80 << true << "localhost"
                                   << ":80";
        QTest::newRow("443, https") << 443 << true << "localhost:443"
                                    << "";
        QTest::newRow("443, http") << 443 << false << "localhost:443"
                                   << ":443";
        QTest::newRow("8080") << 8080 << false << "localhost:8080"
                              << ":8080";
    }

    void HostAndSuffix() {
        QFETCH(int, port);
        QFETCH(bool, https);
        QFETCH(QString, host);
        QFETCH(QString, suffix);
        TServiceFactsDouble facts;
        // Neither function takes a scheme. The https column reaches them through the SSL flag of a
        // running Apache, which is what decides the scheme in the Scheme rows.
        facts.Facts["apache"] = Server(true, true, https);
        QCOMPARE(HostWithPort(port), host);
        QCOMPARE(PortSuffix(port), suffix);
    }

    void DefaultPorts() {
        QCOMPARE(int(DefaultPortOfScheme("https://")), 443);
        QCOMPARE(int(DefaultPortOfScheme("http://")), 80);
        // Only the full text with its slashes counts as https; the bare word falls back to 80 like
        // any other scheme.
        QCOMPARE(int(DefaultPortOfScheme("https")), 80);
        QCOMPARE(int(DefaultPortOfScheme("")), 80);
    }

    // Apache's folder goes before Nginx's, and www in the tree is the fallback. One trailing
    // separator is cut off; a folder that is nothing but slashes is refused with a log line, while
    // a blank one is passed over silently.
    void DocumentRoot_data() {
        QTest::addColumn<TServiceFact>("apache");
        QTest::addColumn<TServiceFact>("nginx");
        QTest::addColumn<QString>("expected"); // "<root>" for the tree's root
        QTest::addColumn<bool>("logged");
        QTest::newRow("both usable: Apache's")
            << Root(true, "/srv/a") << Root(true, "/srv/n") << "/srv/a" << false;
        QTest::newRow("only Apache") << Root(true, "/srv/a") << Root(false, "/srv/n") << "/srv/a" << false;
        QTest::newRow("only Nginx") << Root(false, "/srv/a") << Root(true, "/srv/n") << "/srv/n" << false;
        QTest::newRow("neither") << Root(false, "/srv/a") << Root(false, "/srv/n") << "<root>www" << false;
        // Just one character is cut, not the whole run of slashes: /srv/a// becomes /srv/a/.
        QTest::newRow("one slash dropped") << Root(true, "/srv/a//") << None << "/srv/a/" << false;
        QTest::newRow("backslash dropped") << Root(true, "/srv/a\\") << None << "/srv/a" << false;
        QTest::newRow("blank") << Root(true, "  ") << None << "<root>www" << false;
        QTest::newRow("empty") << Root(true, "") << None << "<root>www" << false;
        QTest::newRow("slash refused") << Root(true, "/") << None << "<root>www" << true;
        // Cutting one slash would still leave the root of the file system, so this is refused like
        // the single slash.
        QTest::newRow("two slashes refused") << Root(true, "//") << None << "<root>www" << true;
        QTest::newRow("Nginx's slash refused") << None << Root(true, "/") << "<root>www" << true;
    }

    void DocumentRoot() {
        QFETCH(TServiceFact, apache);
        QFETCH(TServiceFact, nginx);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        TTestTree tree;
        TServiceFactsDouble facts;
        facts.Facts["apache"] = apache;
        facts.Facts["nginx"] = nginx;
        // The table writes <root>www with no slash between, so it relies on Root() ending in one.
        QCOMPARE(GetDocumentRoot(), expected.replace("<root>", tree.Root()));
        // Counted after the call above, which does the logging. The tree is new, so a refusal has
        // to leave exactly one line.
        QCOMPARE(LogLines(tree).size(), logged ? 1 : 0);
    }

    void DbToolUrl_data() {
        QTest::addColumn<QStringList>("inTree"); // a trailing "/" makes a folder
        QTest::addColumn<bool>("php");
        QTest::addColumn<TServiceFact>("apache");
        QTest::addColumn<QString>("expected");
        // The order is the order of preference. The rows use mid() to take tools away from the
        // front, so that the next one has to be chosen.
        const QStringList all{"etc/apps/phpmyadmin/", "bin/heidisql/heidisql", "bin/robo3t/robo3t"};
        QTest::newRow("phpMyAdmin") << all << true << Server(true, true, false, 8080)
                                    << "http://localhost:8080/phpmyadmin/";
        QTest::newRow("phpMyAdmin on 80")
            << all << true << Server(true, true, false, 80) << "http://localhost/phpmyadmin/";
        // The port stays in the address although 443 is the default for https, in line with
        // HostWithPort, which hides only 80.
        QTest::newRow("phpMyAdmin over https")
            << all << true << Server(true, true, true, 80, 443) << "https://localhost:443/phpmyadmin/";
        QTest::newRow("HeidiSQL next")
            << all.mid(1) << true << Server(true, true, false) << "<root>bin/heidisql/heidisql";
        QTest::newRow("Robomongo next")
            << all.mid(2) << true << Server(true, true, false) << "<root>bin/robo3t/robo3t";
        // With none of the three tools in the tree, a PHP folder alone is enough for the Adminer
        // address.
        QTest::newRow("Adminer with PHP")
            << QStringList{} << true << Server(true, true, false, 8080) << "http://localhost:8080/adminer/";
        QTest::newRow("nothing") << QStringList{} << false << Server(true, true, false) << "";
    }

    void DbToolUrl() {
        QFETCH(QStringList, inTree);
        QFETCH(bool, php);
        QFETCH(TServiceFact, apache);
        QFETCH(QString, expected);
        TTestTree tree;
        TServiceFactsDouble facts;
        facts.Facts["apache"] = apache;
        for (const QString& entry : inTree) {
            if (entry.endsWith('/'))
                QDir().mkpath(tree.Path(entry));
            else
                tree.Write(entry, "");
        }
        // The PHP folder is made in every row; the php column only decides whether the fact points
        // at it or at a folder that does not exist. A Dir that is set but missing must count as no
        // PHP.
        QDir().mkpath(tree.Path("bin/php/8.2"));
        facts.Facts["php"].Dir = tree.Path(php ? "bin/php/8.2/" : "bin/php/missing/");
        QCOMPARE(GetDbToolUrl(), expected.replace("<root>", tree.Root()));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLayoutWeb)
#include "tst_layout_web.moc"
