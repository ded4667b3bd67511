/*
 * Checks how a fresh program tree is made ready for use: the Apache and Nginx configuration, the
 * PHP upstream, the root certificate, support folders, yarnpkg and the openssl copy. Most tests
 * build a TFirstUseTree, put settings and files into it, call Start to make the service table, run
 * a preparation function and then look at files, recorded message boxes or log lines. Start comes
 * after the settings because the table is made with them in place. Several tests call the function
 * again or lay a file of the user's first, since preparation must leave finished files alone.
 */
#include "services/first_use.h"

#include "core/nginx_php.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "services/config_directives.h"
#include "services/service_table.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Used as the folder name below bin/apache, and compared with the Version that the service table
// reports for Apache.
const QString ApacheVersion = "apache-2.4.72";
const QString NginxVersion = "nginx-1.22.1";

// The lines of an upstream stock httpd.conf that first use edits; the six
// module lines carry Prefix ("#", "# " or "").
QByteArray StockHttpdConf(const QByteArray& prefix) {
    // The commented Listen, info_module and ServerName lines are there to catch edits that match
    // too loosely: PreparedHttpdConf expects all three unchanged.
    QByteArray text = "Define SRVROOT \"c:/Apache24\"\n"
                      "ServerRoot \"${SRVROOT}\"\n"
                      "#Listen 12.34.56.78:80\n"
                      "Listen 80\n";
    // PreparedHttpdConf loops over the same list, so a changed entry alters the input and the
    // expected text alike.
    for (const QString& line : ApacheModuleLines)
        text += prefix + line.toUtf8() + "\n";
    text += "#LoadModule info_module modules/mod_info.so\n"
            "#ServerName www.example.com:80\n"
            "DocumentRoot \"${SRVROOT}/htdocs\"\n"
            "<Directory \"${SRVROOT}/htdocs\">\n"
            "    Options Indexes FollowSymLinks\n"
            "</Directory>\n"
            "<IfModule dir_module>\n"
            "    DirectoryIndex index.html\n"
            "</IfModule>\n"
            "LogLevel warn\n";
    return text;
}

// Builds the exact bytes that PrepareApacheHttpdConf has to make of StockHttpdConf's text. Server
// root, port, document root, Options, DirectoryIndex and LogLevel change in place, an active
// ServerName follows the commented one, and everything from AcceptFilter on is appended. kind is
// the base name of the PHP handler file in the last Include: "fcgid" gives etc/apache2/fcgid.conf.
QByteArray PreparedHttpdConf(const TTestTree& tree, int port, const QByteArray& kind) {
    // The root ends in a slash, so the parts below are joined to it without one.
    const QByteArray root = tree.Root().toUtf8();
    const QByteArray dir = root + "bin/apache/" + ApacheVersion.toUtf8();
    const QByteArray docRoot = root + "www";
    QByteArray text = "Define SRVROOT \"" + dir +
                      "\"\n"
                      "ServerRoot \"${SRVROOT}\"\n"
                      "#Listen 12.34.56.78:80\n"
                      "Listen " +
                      QByteArray::number(port) + "\n";
    for (const QString& line : ApacheModuleLines)
        text += line.toUtf8() + "\n";
    text += "#LoadModule info_module modules/mod_info.so\n"
            "#ServerName www.example.com:80\n"
            "ServerName Tandril\n"
            "DocumentRoot \"" +
            docRoot +
            "\"\n"
            "<Directory \"" +
            docRoot +
            "\">\n"
            "    Options Indexes FollowSymLinks Includes ExecCGI\n"
            "</Directory>\n"
            "<IfModule dir_module>\n"
            "    DirectoryIndex index.html index.php\n"
            "</IfModule>\n"
            "LogLevel error\n"
            "\n"
            "AcceptFilter http none\n"
            "AcceptFilter https none\n"
            "EnableSendfile Off\n"
            "EnableMMAP Off\n"
            "\n"
            "<IfModule mpm_winnt_module>\n"
            "    ThreadStackSize 8388608\n"
            "</IfModule>\n"
            "IncludeOptional \"" +
            root +
            "etc/apache2/alias/*.conf\"\n"
            "IncludeOptional \"" +
            root +
            "etc/apache2/sites-enabled/*.conf\"\n"
            "Include \"" +
            root +
            "etc/apache2/httpd-ssl.conf\"\n"
            "Include \"" +
            root + "etc/apache2/" + kind + ".conf\"\n";
    return text;
}

// A new QFileInfo for each call reads the time from the disk instead of a cached one. An unchanged
// time shows that a file was not written again, which equal bytes alone cannot show.
QDateTime Modified(const QString& path) {
    return QFileInfo(path).lastModified();
}

// A program tree with the shipped templates and version folders for Apache
// and Nginx; the service table is made on Start, after the test's settings.
struct TFirstUseTree {
    // Declared first, so it is made before Ui and destroyed after it. The destructor's body runs
    // before either member goes, so DestroyServices still finds the tree in place.
    TTestTree Tree;
    TRecordingUiHost Ui;

    // The two conf folders stay empty: a test that needs httpd.conf or nginx.conf writes it, and
    // the tests for missing files rely on the gap.
    TFirstUseTree() {
        Tree.CopyResources();
        QDir().mkpath(Tree.Path("bin/apache/" + ApacheVersion + "/conf"));
        QDir().mkpath(Tree.Path("bin/nginx/" + NginxVersion + "/conf"));
    }
    ~TFirstUseTree() { DestroyServices(); }
    // The project hooks are installed before the table is made. A test may leave Start out, as
    // upstreamFile does, and then the destructor runs without a table made here.
    void Start() {
        InstallProjectHooks();
        CreateServices();
    }
    // Gives a full path, as Nginx does; Httpd, NginxConf and DefaultSite give paths relative to
    // the tree, as Tree.Read, Tree.Write and Tree.Path take them.
    QString Apache(const QString& relative) const {
        return Tree.Path("bin/apache/" + ApacheVersion + "/" + relative);
    }
    QString Nginx(const QString& relative) const {
        return Tree.Path("bin/nginx/" + NginxVersion + "/" + relative);
    }
    QString Httpd() const { return "bin/apache/" + ApacheVersion + "/conf/httpd.conf"; }
    QString NginxConf() const { return "bin/nginx/" + NginxVersion + "/conf/nginx.conf"; }
    QString DefaultSite() const { return "etc/nginx/sites-enabled/00-default.conf"; }
    // The PHP handler files that SwitchApachePHPModule writes.
    bool HandlerWritten() const {
        // Either file counts, so a test can demand that the switch did not happen without knowing
        // which handler would have fitted.
        return QFileInfo::exists(Tree.Path("etc/apache2/fcgid.conf")) ||
               QFileInfo::exists(Tree.Path("etc/apache2/mod_php.conf"));
    }
};

} // namespace

// QtTest runs a slot once for each row of the _data slot with the same name. QFETCH reads a row's
// values by column name, and its type has to match the one given to addColumn.
class TestFirstUse : public QObject {
    Q_OBJECT

private slots:
    // A stock httpd.conf, whichever way its module lines are commented out,
    // comes out with every module on, the tree's paths and port, and the
    // include of the handler that fits PHP; a second run changes nothing.
    void apacheFirstUse_data() {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("crLf");
        QTest::addColumn<QString>("phpFile"); // in PHP's version folder, "" for no PHP
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("#L, no PHP") << QByteArray("#") << false << QString() << QByteArray("fcgid");
        // A libphp module in PHP's folder selects mod_php; php-cgi alone, or no PHP at all,
        // selects fcgid.
        QTest::newRow("# L, PHP with its module")
            << QByteArray("# ") << false << QString("libphp8.2.so") << QByteArray("mod_php");
        QTest::newRow("active, PHP without a module")
            << QByteArray() << false << QString("php-cgi") << QByteArray("fcgid");
        QTest::newRow("# L, CR LF") << QByteArray("# ") << true << QString() << QByteArray("fcgid");
    }
    void apacheFirstUse() {
        QFETCH(QByteArray, prefix);
        QFETCH(bool, crLf);
        QFETCH(QString, phpFile);
        QFETCH(QByteArray, kind);
        TFirstUseTree t;
        QByteArray stock = StockHttpdConf(prefix);
        // The expected text is built with LF alone for this row too, so the CR LF file has to come
        // out with its line ends converted.
        if (crLf) stock.replace("\n", "\r\n");
        t.Tree.Write(t.Httpd(), stock);
        if (!phpFile.isEmpty()) t.Tree.Write("bin/php/php-8.2.29/" + phpFile, "");
        // Differs from the stock file's Listen 80, so 8089 in the result can only come from the
        // setting.
        WriteSetting("apache", "Port", "8089");
        t.Start();

        PrepareApacheHttpdConf();

        QCOMPARE(t.Tree.Read(t.Httpd()), PreparedHttpdConf(t.Tree, 8089, kind));
        // The included handler file is there: SwitchApachePHPModule ran.
        QVERIFY(QFileInfo::exists(t.Tree.Path("etc/apache2/" + kind + ".conf")));
        QVERIFY(t.Ui.Boxes.isEmpty());
        // Taken after the first run, which has put the word "sites-enabled" into the file; that
        // word is what makes the second run leave it alone.
        const QDateTime stamp = Modified(t.Tree.Path(t.Httpd()));
        PrepareApacheHttpdConf();
        QCOMPARE(t.Tree.Read(t.Httpd()), PreparedHttpdConf(t.Tree, 8089, kind));
        QCOMPARE(Modified(t.Tree.Path(t.Httpd())), stamp);
    }

    // A file that names "sites-enabled" was prepared before (or by the user)
    // and is left alone; only one Windows build gets its modules switched on.
    void apachePreparedFileStays_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("uncommented");
        QTest::newRow("any build") << ApacheVersion << false;
        QTest::newRow("the build shipped with modules off")
            << QString("httpd-2.4.66-260107-Win64-VS18") << true;
    }
    void apachePreparedFileStays() {
        QFETCH(QString, version);
        QFETCH(bool, uncommented);
        TFirstUseTree t;
        // The include points to /old, which is not this tree, and Listen differs from the setting
        // 8089; neither may be corrected once the file names "sites-enabled".
        QByteArray text = "# LoadModule ssl_module modules/mod_ssl.so\n"
                          "#LoadModule rewrite_module modules/mod_rewrite.so\n"
                          "Listen 80\n"
                          "IncludeOptional \"/old/etc/apache2/sites-enabled/*.conf\"\n";
        const QString httpd = "bin/apache/" + version + "/conf/httpd.conf";
        t.Tree.Write(httpd, text);
        t.Tree.Write("etc/apache2/httpd-ssl.conf", "Listen 443\n");
        WriteSetting("apache", "Port", "8089");
        t.Start();
        // In the second row bin/apache holds two version folders, because the constructor made one
        // for ApacheVersion. This makes sure that the table took the row's folder before the
        // result is judged.
        QCOMPARE(Apache->Version, version);

        PrepareApacheHttpdConf();

        // For that build the ssl_module line, with a blank after its #, becomes active, while the
        // rewrite_module line without a blank stays commented.
        if (uncommented) text.replace("# LoadModule ssl_module", "LoadModule ssl_module");
        QCOMPARE(t.Tree.Read(httpd), text);
        QVERIFY(!t.HandlerWritten());
        QCOMPARE(t.Tree.Read("etc/apache2/httpd-ssl.conf"), QByteArray("Listen 443\n"));
    }

    // Apache's SSL file comes from its template when missing: the SSL port of
    // the settings, its Listen line active only while SSL is on.
    void apacheSSLConfFromTemplate_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QByteArray>("listen");
        // With SSL off the port is still filled in, but a # stands between the indent and Listen,
        // so the line has no effect.
        QTest::newRow("SSL off") << false << QByteArray("    #Listen 8449\n");
        QTest::newRow("SSL on") << true << QByteArray("    Listen 8449\n");
    }
    void apacheSSLConfFromTemplate() {
        QFETCH(bool, ssl);
        QFETCH(QByteArray, listen);
        TFirstUseTree t;
        // The main file has to exist, as PrepareApacheHttpdConf writes nothing at all without it.
        t.Tree.Write(t.Httpd(), StockHttpdConf("#"));
        WriteSetting("apache", "SSLPort", "8449");
        // The settings hold the switch as "-1" for on and "0" for off.
        WriteSetting("apache", "SSLEnabled", ssl ? "-1" : "0");
        t.Start();

        PrepareApacheHttpdConf();

        const QByteArray conf = t.Tree.Read("etc/apache2/httpd-ssl.conf");
        QVERIFY2(conf.contains(listen), conf.constData());
        // "#Listen 8449" contains the searched text as well, so a count of 1 rules out an active
        // line next to a commented one.
        QCOMPARE(conf.count("Listen 8449"), 1);
        // A commented Listen counts as no port: the getter gives 0 with SSL off and 8449 with SSL
        // on.
        QCOMPARE(GetApacheSSLListenPort(t.Tree.Path("etc/apache2/httpd-ssl.conf")), quint16(ssl ? 8449 : 0));
    }

    // Without httpd.conf nothing is written, and the box says why: a
    // distribution unpacked one level too deep, or no file at all.
    void apacheMissingHttpdConf_data() {
        QTest::addColumn<bool>("nested");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        // <d> stands for Apache's version folder, whose path is known only once the test has made
        // its tree.
        QTest::newRow("Apache24 inside")
            << true << int(TBoxKind::Warning)
            << "Wrong directory structure:\r\n<d>/Apache24/conf\r\n\r\nShould be:\r\n<d>/conf";
        QTest::newRow("nothing") << false << int(TBoxKind::Error) << "No file!\r\n<d>/conf/httpd.conf";
    }
    void apacheMissingHttpdConf() {
        QFETCH(bool, nested);
        QFETCH(int, kind);
        QFETCH(QString, text);
        TFirstUseTree t;
        if (nested) QDir().mkpath(t.Apache("Apache24/conf"));
        t.Start();

        PrepareApacheHttpdConf();

        QCOMPARE(t.Ui.Boxes.size(), 1);
        QCOMPARE(int(t.Ui.Boxes[0].Kind), kind);
        // Apache("") ends in a slash, and chopped(1) takes it off, so "<d>/conf" becomes a path
        // ending in apache-2.4.72/conf with single slashes.
        QCOMPARE(t.Ui.Boxes[0].Text, text.replace("<d>", t.Apache("").chopped(1)));
        QVERIFY(!QFileInfo::exists(t.Tree.Path(t.Httpd())));
        QVERIFY(!t.HandlerWritten());
    }

    // Nothing is written over a file that cannot be read, nor a path with a
    // line break (a folder name may hold one), which would add directives
    // of its own, into httpd.conf.
    void apacheRefusesToWrite_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("httpd.conf unreadable") << ApacheVersion << true;
        QTest::newRow("line break in the version folder") << "apache\nInclude evil.conf" << false;
    }
    void apacheRefusesToWrite() {
        QFETCH(QString, version);
        QFETCH(bool, unreadable);
        if (unreadable && RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
        TFirstUseTree t;
        // Removes the version folder that the constructor made, so that the row's folder is the
        // only one the table can find.
        QDir(t.Apache("")).removeRecursively();
        const QString httpd = "bin/apache/" + version + "/conf/httpd.conf";
        const QByteArray stock = StockHttpdConf("#");
        t.Tree.Write(httpd, stock);
        // The owner may still write but no longer read, so the file system would not stop an
        // overwrite; the code itself has to hold back.
        if (unreadable) QFile::setPermissions(t.Tree.Path(httpd), QFile::WriteOwner);
        t.Start();
        QCOMPARE(Apache->Version, version);

        PrepareApacheHttpdConf();

        // Without the right to read, the comparison on the next line could not get at the content.
        QFile::setPermissions(t.Tree.Path(httpd), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(t.Tree.Read(httpd), stock);
        QVERIFY(!t.HandlerWritten());
        // The two refusals are reported in different places: the unreadable file in a box that
        // names its path, the line break in the log.
        if (unreadable) {
            QCOMPARE(t.Ui.Boxes.size(), 1);
            QVERIFY2(t.Ui.Boxes[0].Text.contains(t.Tree.Path(httpd)), qPrintable(t.Ui.Boxes[0].Text));
        } else {
            QVERIFY(LogLines(t.Tree).join('\n').contains("Refused a path with a line break for "));
        }
    }

    // An empty tree gets everything Nginx needs from the templates; a second
    // run changes no byte.
    void nginxFromNothing_data() {
        QTest::addColumn<bool>("ssl");
        QTest::newRow("SSL off") << false;
        QTest::newRow("SSL on") << true;
    }
    void nginxFromNothing() {
        QFETCH(bool, ssl);
        TFirstUseTree t;
        WriteSetting("nginx", "Port", "8093");
        WriteSetting("nginx", "SSLPort", "8494");
        WriteSetting("nginx", "SSLEnabled", ssl ? "-1" : "0");
        t.Start();

        PrepareNginxConf();

        const QByteArray root = t.Tree.Root().toUtf8();
        const QByteArray conf = t.Tree.Read(t.NginxConf());
        QVERIFY(conf.contains("pid        logs/nginx.pid;"));
        QVERIFY(conf.contains("include \"" + root + "etc/nginx/sites-enabled/*.conf\";"));
        QVERIFY(conf.contains("include \"" + root + "etc/nginx/php_upstream.conf\";"));
        // Template placeholders are written as <<NAME>>, so a remaining << would mean that one of
        // them was not filled in.
        QVERIFY(!conf.contains("<<"));
        // The root has to be readable again from the include lines just written, with its closing
        // slash.
        QCOMPARE(GetNginxIncludeRoot(t.Tree.Path(t.NginxConf())), QString(root));
        const QByteArray site = t.Tree.Read(t.DefaultSite());
        QVERIFY(site.contains("listen 8093 default_server;"));
        QVERIFY(site.contains("root \"" + root + "www/\";"));
        // Comparing with ssl checks both rows: the line must be there with SSL on and must be
        // missing with SSL off.
        QCOMPARE(site.contains("listen 8494 ssl default_server;"), ssl);
        QCOMPARE(site.contains("ssl_certificate"), ssl);
        // The snippet is expected on disk with LF, hence the conversion of the CR LF in the
        // function's text.
        QCOMPARE(t.Tree.Read("bin/nginx/" + NginxVersion + "/conf/snippets/fastcgi-php.conf"),
                 NginxFastcgiPhpSnippet().replace("\r\n", "\n").toUtf8());
        QVERIFY(t.Tree.Read("etc/nginx/php_upstream.conf").contains("upstream php_upstream {"));
        for (const QString dir : {"etc/nginx/sites-enabled", "etc/nginx/alias"})
            QVERIFY2(QFileInfo(t.Tree.Path(dir)).isDir(), qPrintable(dir));
        for (const QString dir : {"logs", "temp"})
            QVERIFY2(QFileInfo(t.Nginx(dir)).isDir(), qPrintable(dir));
        QVERIFY(t.Ui.Boxes.isEmpty());

        const QStringList files = {t.NginxConf(), t.DefaultSite(), "etc/nginx/php_upstream.conf"};
        QList<QByteArray> before;
        for (const QString& file : files)
            before << t.Tree.Read(file);
        PrepareNginxConf();
        for (int i = 0; i < files.size(); ++i)
            QCOMPARE(t.Tree.Read(files[i]), before[i]);
    }

    // A prepared nginx.conf is the user's: it stays as it is when the
    // default site has to be made again, and the user's copy of the template
    // is what a missing nginx.conf is made from.
    void nginxKeepsTheUsersFiles() {
        TFirstUseTree t;
        t.Start();
        // This copy in usr/tpl has to win over the shipped template of the same name in
        // bin/tandril/tpl.
        t.Tree.Write("usr/tpl/nginx.conf.manifest.tpl",
                     "# mine <<TANDRIL_ROOT>>\nhttp { include sites-enabled; }\n");
        PrepareNginxConf();
        // The placeholder is filled with the root without its closing slash: a root of /x/ gives
        // "# mine /x".
        const QByteArray mine =
            "# mine " + t.Tree.Root().chopped(1).toUtf8() + "\nhttp { include sites-enabled; }\n";
        QCOMPARE(t.Tree.Read(t.NginxConf()), mine);
        // The values go into nginx.conf only; the template must keep its placeholder for the next
        // time it is used.
        QCOMPARE(t.Tree.Read("usr/tpl/nginx.conf.manifest.tpl"),
                 QByteArray("# mine <<TANDRIL_ROOT>>\nhttp { include sites-enabled; }\n"));

        const QDateTime stamp = Modified(t.Tree.Path(t.NginxConf()));
        // Removing just the default site gives the second run something to do next to a finished
        // nginx.conf; the time stamp then shows that nginx.conf was not written along with it.
        QVERIFY(QFile::remove(t.Tree.Path(t.DefaultSite())));
        PrepareNginxConf();
        QCOMPARE(t.Tree.Read(t.NginxConf()), mine);
        QCOMPARE(Modified(t.Tree.Path(t.NginxConf())), stamp);
        QVERIFY(t.Tree.Read(t.DefaultSite()).contains("default_server"));
    }

    // A template in neither folder writes nothing (an empty file would
    // never be replaced) and says which file is missing.
    void nginxMissingTemplate_data() {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("unwritten");
        QTest::newRow("nginx.conf") << "nginx.conf.manifest.tpl"
                                    << "conf";
        QTest::newRow("default site") << "nginx.sites-enabled.00-default.manifest.tpl"
                                      << "site";
    }
    void nginxMissingTemplate() {
        QFETCH(QString, templateName);
        QFETCH(QString, unwritten);
        TFirstUseTree t;
        // Takes away the shipped copy while usr/tpl holds none either. The check also fails the
        // test if the row's template name no longer exists.
        QVERIFY(QFile::remove(t.Tree.Path("bin/tandril/tpl/" + templateName)));
        t.Start();

        PrepareNginxConf();

        // The data slot has no tree to ask for paths, so it passes a short word that is turned
        // into the path here.
        const QString file = unwritten == "conf" ? t.NginxConf() : t.DefaultSite();
        QVERIFY(!QFileInfo::exists(t.Tree.Path(file)));
        QCOMPARE(t.Ui.Boxes.size(), 1);
        // The box names the path in usr/tpl, although the copy removed above was the one in
        // bin/tandril/tpl.
        QCOMPARE(t.Ui.Boxes[0].Text, "No file!\r\n" + t.Tree.Path("usr/tpl/" + templateName));
    }

    // The upstream file is written exactly when it lacks the marker word;
    // a taken 10987 moves the pool to 20987.
    void upstreamFile_data() {
        QTest::addColumn<QByteArray>("before"); // "-" for no file
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QByteArray>("serverLine"); // "" when the file stays
        QTest::newRow("missing") << QByteArray("-") << false << QByteArray("\tserver 127.0.0.1:10987;");
        QTest::newRow("missing, 10987 taken")
            << QByteArray("-") << true << QByteArray("\tserver 127.0.0.1:20987;");
        QTest::newRow("by hand without the word")
            << QByteArray("upstream php_upstream {\n server 127.0.0.1:9000;\n}\n") << false
            << QByteArray("\tserver 127.0.0.1:10987;");
        // The marker PHP_FCGI_CHILDREN counts even inside a comment, so this file stays although
        // its upstream block lists no server.
        QTest::newRow("with the word")
            << QByteArray("# PHP_FCGI_CHILDREN=4\nupstream php_upstream {}\n") << false << QByteArray();
    }
    void upstreamFile() {
        QFETCH(QByteArray, before);
        QFETCH(bool, portTaken);
        QFETCH(QByteArray, serverLine);
        TFirstUseTree t;
        if (before != "-") t.Tree.Write("etc/nginx/php_upstream.conf", before);
        QTcpServer holder;
        // Listening first finds out whether the port can be used for the test at all. In the taken
        // row holder keeps it until the test ends, and so during the call; in the others it is
        // released before the call.
        if (!holder.listen(QHostAddress::LocalHost, 10987)) QSKIP("port 10987 is taken here");
        if (!portTaken) holder.close();

        EnsureNginxPhpUpstreamConf();

        const QByteArray after = t.Tree.Read("etc/nginx/php_upstream.conf");
        if (serverLine.isEmpty()) {
            QCOMPARE(after, before);
        } else {
            QVERIFY2(after.contains(serverLine), after.constData());
            // The written file has to carry the marker itself, or the next run would take it for a
            // foreign file and write it again.
            QVERIFY(after.contains("PHP_FCGI_CHILDREN"));
        }
    }

    // A missing certificate is made only while SSL is on for a web server;
    // a present one is never remade here. Real openssl.
    void rootCertificate_data() {
        QTest::addColumn<bool>("apacheSSL");
        QTest::addColumn<bool>("nginxSSL");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("made");
        QTest::newRow("SSL off for both") << false << false << false << false;
        QTest::newRow("Apache SSL") << true << false << false << true;
        QTest::newRow("Nginx SSL") << false << true << false << true;
        QTest::newRow("both, certificate present") << true << true << true << false;
    }
    void rootCertificate() {
        QFETCH(bool, apacheSSL);
        QFETCH(bool, nginxSSL);
        QFETCH(bool, present);
        QFETCH(bool, made);
        TFirstUseTree t;
        WriteSetting("apache", "SSLEnabled", apacheSSL ? "-1" : "0");
        WriteSetting("nginx", "SSLEnabled", nginxSSL ? "-1" : "0");
        // The text is no certificate, yet it has to stay: the file's presence decides, not its
        // content.
        if (present) t.Tree.Write("etc/ssl/tandril.crt", "old");
        t.Start();

        EnsureRootCertificate();

        const QByteArray crt = t.Tree.Read("etc/ssl/tandril.crt");
        if (made)
            QVERIFY2(crt.startsWith("-----BEGIN CERTIFICATE-----"), crt.constData());
        else
            QCOMPARE(crt, QByteArray(present ? "old" : ""));
    }

    // Folders of the tree, each made only below a parent that exists.
    void supportFolders_data() {
        QTest::addColumn<QStringList>("parents");
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("tree as laid") << QStringList{} << QStringList{"tmp/xdebug", "usr/tpl"}
                                      << QStringList{"bin/notepad++", "bin/cmder/config"};
        // The row makes bin/notepad++ but not its plugins folder, so the call has to make that
        // step on the way to plugins/doc and plugins/Config.
        QTest::newRow("editor and terminal present")
            << QStringList{"bin/notepad++", "bin/cmder/config"}
            << QStringList{"bin/notepad++/updater", "bin/notepad++/plugins/doc",
                           "bin/notepad++/plugins/Config", "bin/cmder/config/profile.d"}
            << QStringList{};
        // profile.d belongs below bin/cmder/config; with only bin/cmder there, the call must not
        // make the missing config folder on its way.
        QTest::newRow("terminal without its config folder")
            << QStringList{"bin/cmder"} << QStringList{} << QStringList{"bin/cmder/config"};
    }
    void supportFolders() {
        QFETCH(QStringList, parents);
        QFETCH(QStringList, made);
        QFETCH(QStringList, absent);
        TTestTree tree;
        for (const QString& parent : parents)
            QDir().mkpath(tree.Path(parent));

        EnsureSupportFolders();

        for (const QString& dir : made)
            QVERIFY2(QFileInfo(tree.Path(dir)).isDir(), qPrintable(dir));
        for (const QString& dir : absent)
            QVERIFY2(!QFileInfo::exists(tree.Path(dir)), qPrintable(dir));
    }

    // yarnpkg is a copy of yarn, runnable like it, made once and never over
    // a file of the user's.
    void yarnPkg() {
        TTestTree tree;
        // With no yarn to copy from, the call must leave nothing behind.
        EnsureYarnPkgCmd();
        QVERIFY(!QFileInfo::exists(tree.Path("bin/yarn/bin/yarnpkg")));

        tree.Write("bin/yarn/bin/yarn", "#!/bin/sh\necho yarn\n");
        // The copy is tested for being executable, so the source needs the right to execute first.
        QFile::setPermissions(tree.Path("bin/yarn/bin/yarn"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EnsureYarnPkgCmd();
        QCOMPARE(tree.Read("bin/yarn/bin/yarnpkg"), QByteArray("#!/bin/sh\necho yarn\n"));
        QVERIFY(QFileInfo(tree.Path("bin/yarn/bin/yarnpkg")).isExecutable());

        // Content unlike yarn's tells a file left alone from one that was copied again.
        tree.Write("bin/yarn/bin/yarnpkg", "mine\n");
        EnsureYarnPkgCmd();
        QCOMPARE(tree.Read("bin/yarn/bin/yarnpkg"), QByteArray("mine\n"));
    }

    // Apache's openssl goes into the utilities folder once; a folder that
    // cannot be made is reported, a copy that fails is logged.
    void openSSLUtils_data() {
        QTest::addColumn<bool>("sourceThere");
        QTest::addColumn<QString>(
            "obstacle"); // "file": a file where the folders go; "read-only": the target folder
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("log");
        QTest::newRow("copied") << true << QString() << true << QString() << QString();
        QTest::newRow("Apache has none") << false << QString() << false << QString() << QString();
        QTest::newRow("folder cannot be made")
            << true << "file" << false << "Failed to create destination directory: <t>" << QString();
        QTest::newRow("copy fails") << true << "read-only" << false << QString()
                                    << "Failed to copy file: <a>/bin/openssl -> <t>/openssl";
    }
    void openSSLUtils() {
        QFETCH(bool, sourceThere);
        QFETCH(QString, obstacle);
        QFETCH(bool, copied);
        QFETCH(QString, box);
        QFETCH(QString, log);
        if (obstacle == "read-only" && RunningAsRoot())
            QSKIP("a read-only folder needs an unprivileged user");
        TFirstUseTree t;
        if (sourceThere) t.Tree.Write("bin/apache/" + ApacheVersion + "/bin/openssl", "ssl tool");
        // A plain file named utils stands where a folder is needed, so utils/openssl cannot be
        // made below it.
        if (obstacle == "file") t.Tree.Write("bin/tandril/utils", "");
        if (obstacle == "read-only") {
            // The folder is made before it loses the right to write, so making it cannot be what
            // fails; the copy into it does.
            QDir().mkpath(GetOpenSSLUtilsDir());
            QFile::setPermissions(GetOpenSSLUtilsDir(), QFile::ReadOwner | QFile::ExeOwner);
        }
        t.Start();
        // Fills the placeholders of the expected texts. It may only be called after Start, since
        // Apache->GetDir() needs the service table.
        const auto fill = [&](QString text) {
            return text.replace("<t>", GetOpenSSLUtilsDir()).replace("<a>", Apache->GetDir());
        };

        EnsureOpenSSLUtils();

        // Both sides are truth values, so a row without a copy demands only that the tool's
        // content is not there.
        QCOMPARE(t.Tree.Read("bin/tandril/utils/openssl/openssl") == "ssl tool", copied);
        QCOMPARE(t.Ui.Boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) QCOMPARE(t.Ui.Boxes[0].Text, fill(box));
        const QStringList lines = LogLines(t.Tree);
        // Only the end of the last log line is compared, so whatever stands before the message
        // does not matter. The check for an empty list comes first because last() needs an entry.
        if (!log.isEmpty())
            QVERIFY2(!lines.isEmpty() && lines.last().endsWith(fill(log)), qPrintable(lines.join('\n')));
        // Entries can be removed from a folder only with the right to write to it, so the right is
        // given back before the tree goes out of scope.
        QFile::setPermissions(GetOpenSSLUtilsDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // With openssl in place nothing is copied, even when Apache has a newer one.
    void openSSLUtilsOnce() {
        TFirstUseTree t;
        // The two files differ in content, so a copy over the existing one would show.
        t.Tree.Write("bin/tandril/utils/openssl/openssl", "mine");
        t.Tree.Write("bin/apache/" + ApacheVersion + "/bin/openssl", "ssl tool");
        t.Start();
        EnsureOpenSSLUtils();
        QCOMPARE(t.Tree.Read("bin/tandril/utils/openssl/openssl"), QByteArray("mine"));
    }
};

// A QCoreApplication is enough, as TRecordingUiHost keeps the message boxes as data for the tests
// to compare.
QTEST_GUILESS_MAIN(TestFirstUse)
#include "tst_first_use.moc"
