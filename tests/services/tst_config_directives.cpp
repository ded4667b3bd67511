/*
 * Checks the functions that read and rewrite single directives in the configuration files of
 * Apache, Nginx, PostgreSQL, MongoDB, Redis, MySQL and two PHP web tools. Table-driven tests write
 * a small file into a temporary tree, call one function and compare its answer or the file's
 * bytes, so indentation, line ends and neighbouring lines are checked as well. The tests of the
 * Sync, Apply and Fix functions mostly also build the service table, whose Apache and Nginx
 * objects are shared globals: folders must exist before CreateServices(), and DestroyServices()
 * must run before the next test. Calls out to other modules go through DirectiveHooks, which tests
 * fill with recording lambdas and cleanup() resets.
 */
#include "services/config_directives.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "services/server_ports.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

using TReader = std::function<QString(const QString& path)>;

// Gives every reader one signature, so a table row can pick it by name. Ports are turned into
// decimal text, which lets port and path readers share one "expected" column; a port of 0
// therefore shows as "0", not as empty text.
const std::map<QString, TReader>& Readers() {
    // Built on the first call and kept until the program ends. The lambdas capture nothing, so
    // sharing them between rows carries no state over.
    static const std::map<QString, TReader> readers = {
        {"apache listen", [](const QString& p) { return QString::number(GetApacheListenPort(p)); }},
        {"apache ssl listen", [](const QString& p) { return QString::number(GetApacheSSLListenPort(p)); }},
        {"apache document root", [](const QString& p) { return GetApacheDocumentRoot(p); }},
        {"nginx include root", [](const QString& p) { return GetNginxIncludeRoot(p); }},
        {"nginx listen", [](const QString& p) { return QString::number(GetNginxListenPort(p)); }},
        {"postgresql port", [](const QString& p) { return QString::number(GetPostgreSQLPort(p)); }},
        {"mongodb port", [](const QString& p) { return QString::number(GetMongoDBPort(p)); }},
        {"redis port", [](const QString& p) { return QString::number(GetRedisPort(p)); }},
        {"my.ini port", [](const QString& p) { return QString::number(GetMySQLIniPort(p)); }},
    };
    // Handed out as const, so callers look up with at(): a misspelt name in a row throws instead
    // of adding an empty reader.
    return readers;
}

// Tells a replaced file from one left alone: a new file renamed over the old one has another
// inode, while an untouched file keeps its own. Gives 0 when stat() fails.
ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
// file's 0100640 becomes 0640. Gives 0 when stat() fails.
unsigned Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A log that cannot be opened reads as empty text, so a test that expects no warning also passes
// when nothing was ever logged.
QString LogText() {
    QFile log(GetLogFilePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// A tree with Apache and Nginx version folders, so the service table makes
// both servers usable.
struct TWebTree {
    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the folders are there for both CreateServices() and DestroyServices().
    TTestTree Tree;
    // The folders come first because CreateServices() has to find the version folders. The
    // configuration files themselves are written later by each test, before the function under
    // test is called.
    TWebTree() {
        QDir().mkpath(Tree.Path("bin/apache/2.4/conf"));
        QDir().mkpath(Tree.Path("bin/nginx/1.22/conf"));
        QDir().mkpath(Tree.Path("etc/apache2/sites-enabled"));
        QDir().mkpath(Tree.Path("etc/nginx/sites-enabled"));
        CreateServices();
    }
    // A failed QCOMPARE returns from the test at once; doing the teardown here means the global
    // service objects go away on that path too.
    ~TWebTree() { DestroyServices(); }
};

} // namespace

// Qt Test runs each private slot as a test, except the reserved cleanup() and the slots ending in
// _data. Those fill the table for the slot of the same name, which then runs once per row.
class TestConfigDirectives : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each row, failed ones included. Several hooks capture locals of
    // their test by reference, so one left in place would point at dead variables when a later
    // test triggers it.
    void cleanup() { DirectiveHooks = TDirectiveHooks(); }

    // Readers over one-line (and a few two-line) files; the numbers differ
    // from every default so a value read and a default never look alike.
    void readers_data() {
        // The name must be a key of Readers(). A null text, QByteArray(), means that no file is
        // written at all.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Listen") << "apache listen" << QByteArray("Listen 8081\n") << "8081";
        // Indentation, keyword case, quotes and the CR before the LF must all be taken off before
        // "8082" parses as a number.
        QTest::newRow("Listen any case, quoted, CR LF, tab")
            << "apache listen" << QByteArray("\t listen \"8082\"\r\n") << "8082";
        QTest::newRow("Listen after a commented one")
            << "apache listen" << QByteArray("#Listen 80\nListen 8083\n") << "8083";
        QTest::newRow("Listen first hit only")
            << "apache listen" << QByteArray("Listen 8084\nListen 8085\n") << "8084";
        // Only a bare number counts as a port; with an address in front the answer is 0, which
        // ApplyApachePorts() takes as "leave the setting alone".
        QTest::newRow("Listen with an address")
            << "apache listen" << QByteArray("Listen 0.0.0.0:80\n") << "0";
        // 70000 does not fit in 16 bits. The answer has to be 0 and not the wrapped value 70000 -
        // 65536 = 4464.
        QTest::newRow("Listen past 65535") << "apache listen" << QByteArray("Listen 70000\n") << "0";
        QTest::newRow("Listen without a file") << "apache listen" << QByteArray() << "0";
        QTest::newRow("SSL Listen") << "apache ssl listen" << QByteArray("Listen \"4433\"\n") << "4433";
        // The SSL reader is stricter than the plain one: "listen" in lower case gives 0 here,
        // while "apache listen" accepts it.
        QTest::newRow("SSL Listen drops the keyword with case")
            << "apache ssl listen" << QByteArray("listen 4433\n") << "0";
        QTest::newRow("DocumentRoot")
            << "apache document root" << QByteArray("DocumentRoot \"/srv/www\"\n") << "/srv/www";
        QTest::newRow("DocumentRoot none")
            << "apache document root" << QByteArray("# DocumentRoot \"/srv\"\n") << "";
        // The answer is what stands before "etc/nginx/sites-enabled", with its closing slash and
        // without the opening quote.
        QTest::newRow("include root")
            << "nginx include root"
            << QByteArray("    include \"/old/tree/etc/nginx/sites-enabled/*.conf\";\n") << "/old/tree/";
        QTest::newRow("include root single quotes")
            << "nginx include root" << QByteArray("include '/o/etc/nginx/sites-enabled/*.conf';\n") << "/o/";
        // The folder part is matched with its case, so "ETC" is no hit and the answer is empty.
        QTest::newRow("include root, key in other case")
            << "nginx include root" << QByteArray("include /o/ETC/nginx/sites-enabled/*.conf;\n") << "";
        QTest::newRow("listen default_server")
            << "nginx listen" << QByteArray("listen 8081 default_server;\n") << "8081";
        QTest::newRow("listen with tabs") << "nginx listen" << QByteArray("\tlisten\t8082;\n") << "8082";
        // The first listen line decides. "[::]:8083" is not a plain port, so the default 8080
        // comes back and the 8084 on the next line is not considered.
        QTest::newRow("listen IPv6 first")
            << "nginx listen" << QByteArray("listen [::]:8083;\nlisten 8084;\n") << "8080";
        QTest::newRow("listen with address")
            << "nginx listen" << QByteArray("listen 127.0.0.1:8085;\n") << "8080";
        QTest::newRow("listen without a file") << "nginx listen" << QByteArray() << "8080";
        QTest::newRow("port =") << "postgresql port" << QByteArray("port = 5433\n") << "5433";
        QTest::newRow("port = quoted") << "postgresql port" << QByteArray("  port = '5434'\n") << "5434";
        // A remark behind the number means the value is not a plain number, so the default 5432 is
        // returned and not 5433. The MongoDB row with a remark follows the same rule with 27017.
        QTest::newRow("port = with a remark")
            << "postgresql port" << QByteArray("port = 5433\t\t# (change requires restart)\n") << "5432";
        QTest::newRow("port = commented") << "postgresql port" << QByteArray("#port = 5433\n") << "5432";
        QTest::newRow("Port = begins with case")
            << "postgresql port" << QByteArray("Port = 5433\n") << "5432";
        QTest::newRow("port:") << "mongodb port" << QByteArray("net:\n  port: 27018\n") << "27018";
        QTest::newRow("port: with a remark")
            << "mongodb port" << QByteArray("  port: 27018 # local\n") << "27017";
        QTest::newRow("redis port") << "redis port" << QByteArray("port 6380\n") << "6380";
        QTest::newRow("redis port any case, indented")
            << "redis port" << QByteArray("bind 127.0.0.1\n  PORT 6381\n") << "6381";
        QTest::newRow("redis port commented") << "redis port" << QByteArray("# port 6380\n") << "0";
        // The port is taken from the [mysqld] section; the 1 under [client] comes first in the
        // file but is passed over.
        QTest::newRow("my.ini port") << "my.ini port"
                                     << QByteArray("[client]\nport=1\n[mysqld]\nport = 3307\n") << "3307";
        // The value holds the letter o. It is rejected as a whole and gives the default 3306, not
        // the leading 33.
        QTest::newRow("my.ini port not a number")
            << "my.ini port" << QByteArray("[mysqld]\nport=33o7\n") << "3306";
        QTest::newRow("my.ini without a file") << "my.ini port" << QByteArray() << "3306";
    }
    void readers() {
        QFETCH(QString, reader);
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        TTestTree tree;
        const QString path = tree.Path("conf/file.conf");
        // isNull() tells "no file" from an empty file: QByteArray() is null, while QByteArray("")
        // is empty but not null and would still be written.
        if (!text.isNull()) tree.Write("conf/file.conf", text);
        QCOMPARE(Readers().at(reader)(path), expected);
    }

    // The ServerRoot line names the old tree; it is pointed at the current one.
    void serverRoot_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // The part before "bin/apache" is the old tree's root, returned with its closing slash so
        // that it can serve as a path prefix.
        QTest::newRow("old tree") << "ServerRoot \"/old/tree/bin/apache/httpd-2.4\""
                                  << "/old/tree/";
        // A path that does not lead through a tree's bin/apache comes back as it stands, in its
        // own case as the next row shows.
        QTest::newRow("stock") << "ServerRoot \"c:/Apache24\""
                               << "c:/Apache24";
        QTest::newRow("stock, other case") << "ServerRoot \"C:/APACHE24\""
                                           << "C:/APACHE24";
        // A variable names no folder, so the answer is empty; the line is still replaced by the
        // real path, as the file comparison in serverRoot() demands.
        QTest::newRow("variable") << "ServerRoot \"${SRVROOT}\""
                                  << "";
    }
    void serverRoot() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        TTestTree tree;
        // The commented line stands first on purpose: a search that ignored the "#" would hit it,
        // return the wrong root and change the wrong line.
        const QByteArray rest = "# ServerRoot \"/x/bin/apache\"\n";
        tree.Write("httpd.conf", rest + "  " + line.toUtf8() + "\nListen 80\n");
        const QString apacheDir = tree.Path("bin/apache/2.4");
        // One call does both jobs: it returns the root the line named before and rewrites the
        // line. The old value is gone from the file afterwards, so a caller has to keep the
        // answer.
        QCOMPARE(GetApacheServerRoot(tree.Path("httpd.conf"), apacheDir), expected);
        QCOMPARE(tree.Read("httpd.conf"), rest + "  ServerRoot \"" + apacheDir.toUtf8() + "\"\nListen 80\n");

        // Already current: the tree itself is the answer, and nothing is written.
        const ino_t before = Inode(tree.Path("httpd.conf"));
        QCOMPARE(GetApacheServerRoot(tree.Path("httpd.conf"), apacheDir), tree.Root());
        QCOMPARE(Inode(tree.Path("httpd.conf")), before);
    }

    // Only the DocumentRoot and <Directory lines of the old root change: not
    // "/srv/www2", not "/srv/WWW", not the Alias line.
    void documentRootLinesOnly() {
        TWebTree web;
        // The old root matches as a whole path or as a leading folder. "/srv/www/blog" goes on
        // with a slash and becomes "/home/u/sites/blog"; "/srv/www2" merely begins with the same
        // letters and stays.
        const QByteArray httpd = "DocumentRoot \"/srv/www\"\n"
                                 "<Directory \"/srv/www\">\n"
                                 "    Options Indexes\n"
                                 "</Directory>\n"
                                 "<Directory \"/srv/www/blog\">\n"
                                 "<Directory \"/srv/www2\">\n"
                                 "<Directory \"/srv/WWW\">\n"
                                 "Alias /tools \"/srv/www/tools\"\n"
                                 "# DocumentRoot \"/srv/www\"\n";
        web.Tree.Write("bin/apache/2.4/conf/httpd.conf", httpd);
        web.Tree.Write("etc/apache2/sites-enabled/00-default.conf",
                       "<VirtualHost *:80>\r\n    DocumentRoot \"/srv/www/\"\r\n</VirtualHost>\r\n");
        // This site's root differs from Apache's old one, yet its root line is replaced as well:
        // the default site takes the new root whatever it held. The location line with the same
        // path is no root line and stays.
        web.Tree.Write(
            "etc/nginx/sites-enabled/00-default.conf",
            "server {\n    listen 8080;\n    root \"/srv/nginx\";\n    location /srv/nginx { }\n}\n");
        // The caller sets the Apache object's root first, so the document root in use is Dir.
        Apache->DocumentRoot = "/home/u/sites";

        // A single call has to bring three files in line: httpd.conf, Apache's default site and
        // Nginx's default site.
        SetApacheDocumentRoot("/home/u/sites");

        QCOMPARE(web.Tree.Read("bin/apache/2.4/conf/httpd.conf"),
                 QByteArray("DocumentRoot \"/home/u/sites\"\n"
                            "<Directory \"/home/u/sites\">\n"
                            "    Options Indexes\n"
                            "</Directory>\n"
                            "<Directory \"/home/u/sites/blog\">\n"
                            "<Directory \"/srv/www2\">\n"
                            "<Directory \"/srv/WWW\">\n"
                            "Alias /tools \"/srv/www/tools\"\n"
                            "# DocumentRoot \"/srv/www\"\n"));
        // The site's "/srv/www/" is the same folder and keeps its "/"; line ends stay.
        QCOMPARE(
            web.Tree.Read("etc/apache2/sites-enabled/00-default.conf"),
            QByteArray("<VirtualHost *:80>\r\n    DocumentRoot \"/home/u/sites/\"\r\n</VirtualHost>\r\n"));
        QCOMPARE(web.Tree.Read("etc/nginx/sites-enabled/00-default.conf"),
                 QByteArray("server {\n    listen 8080;\n    root \"/home/u/sites\";\n"
                            "    location /srv/nginx { }\n}\n"));
    }

    // Reloads bring the files in line with the objects: httpd.conf with
    // Apache's root, the default site with the root in use, nginx.conf's copy
    // of the default site's old root with Nginx's.
    void syncRootsFromObjects() {
        TWebTree web;
        web.Tree.Write("bin/apache/2.4/conf/httpd.conf", "DocumentRoot \"/old\"\n<Directory \"/old/x\">\n");
        // The root line here equals the one in the default site below, and that match marks it as
        // the copy to be changed. The include line shows that other paths stay.
        web.Tree.Write("bin/nginx/1.22/conf/nginx.conf",
                       "http {\n  root /old/www;\n  include /x/*.conf;\n}\n");
        web.Tree.Write("etc/nginx/sites-enabled/00-default.conf", "server {\n  root /old/www;\n}\n");
        Apache->DocumentRoot = "/new";
        // The blanks around the path must not reach the file; nginx.conf is expected to hold
        // "/new/nginx" without them.
        Nginx->DocumentRoot = " /new/nginx ";
        SyncApacheDocumentRoot();
        SyncNginxRoot();
        QCOMPARE(web.Tree.Read("bin/apache/2.4/conf/httpd.conf"),
                 QByteArray("DocumentRoot \"/new\"\n<Directory \"/new/x\">\n"));
        // The default site gets "/new", the root in use from the Apache object, while nginx.conf
        // gets the Nginx object's own root.
        QCOMPARE(web.Tree.Read("etc/nginx/sites-enabled/00-default.conf"),
                 QByteArray("server {\n  root /new;\n}\n"));
        QCOMPARE(web.Tree.Read("bin/nginx/1.22/conf/nginx.conf"),
                 QByteArray("http {\n  root /new/nginx;\n  include /x/*.conf;\n}\n"));
    }

    // A root of "/" rewrites nothing but its own lines.
    void rootOfSlash() {
        TTestTree tree;
        tree.Write("httpd.conf",
                   "DocumentRoot /\n<Directory />\n<Directory /srv/www>\nLoadModule x /usr/lib/x.so\n");
        // "/" is a prefix of every absolute path, so treating it as a leading folder would also
        // hit "/srv/www" and the LoadModule path. With this root only lines whose path is exactly
        // "/" may change.
        QVERIFY(RewriteRootLines(tree.Path("httpd.conf"), "/", "/srv/new"));
        QCOMPARE(tree.Read("httpd.conf"),
                 QByteArray("DocumentRoot /srv/new\n<Directory /srv/new>\n<Directory /srv/www>\n"
                            "LoadModule x /usr/lib/x.so\n"));
    }

    void syncNginxDefaultRoot_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected"); // "<root>" stands for the program folder
        QTest::addColumn<QByteArray>("after"); // "" for a deleted file
        const QByteArray docRoot = "/home/u/www";
        // The answer is the root the file held before, without quotes; the file itself gets the
        // new root inside the quotes it already had.
        QTest::newRow("other root") << QByteArray("  root '/srv/old';\n") << "/srv/old"
                                    << QByteArray("  root '/home/u/www';\n");
        // The two paths differ only by the closing slash and count as the same folder, so the file
        // stays as it is and the answer keeps the slash.
        QTest::newRow("same root, trailing slash")
            << QByteArray("root /home/u/www/;\n") << "/home/u/www/" << QByteArray("root /home/u/www/;\n");
        // A site that serves the whole disk is not repaired but deleted, and the answer is the
        // tree's own www folder in place of "/".
        QTest::newRow("whole disk") << QByteArray("root /;\n") << "<root>www" << QByteArray();
        // After C++ escaping the file holds a single backslash between double quotes, which counts
        // as the whole disk just like "/".
        QTest::newRow("whole disk, backslash") << QByteArray("root \"\\\";\n") << "<root>www" << QByteArray();
        QTest::newRow("no root line") << QByteArray("listen 80;\n") << "" << QByteArray("listen 80;\n");
    }
    void syncNginxDefaultRoot() {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QFETCH(QByteArray, after);
        TTestTree tree;
        tree.Write("site.conf", text);
        // The tree's path is known only at run time, so the table holds a placeholder. Root() ends
        // in a slash, which is why the rows write "<root>www" without one.
        expected.replace("<root>", tree.Root());
        QCOMPARE(SyncNginxDefaultRoot(tree.Path("site.conf"), "/home/u/www"), expected);
        // An empty "after" doubles as the mark for a deleted file, so no row can expect a file
        // that is present but empty.
        QCOMPARE(QFileInfo::exists(tree.Path("site.conf")), !after.isEmpty());
        if (!after.isEmpty()) QCOMPARE(tree.Read("site.conf"), after);
    }

    // Enable gives the line, else "#" + the line; repeated calls change nothing.
    void setApacheListen_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("warned");
        QTest::newRow("off") << QByteArray("Listen 443\n") << false << QByteArray("#Listen 443\n") << false;
        QTest::newRow("on") << QByteArray("#Listen 443\n") << true << QByteArray("Listen 443\n") << false;
        // The line is written anew in its plain form, not merely stripped of the "#", so the extra
        // blanks vanish.
        QTest::newRow("on, blanks collapsed")
            << QByteArray("#  Listen    443\n") << true << QByteArray("Listen 443\n") << false;
        QTest::newRow("on already") << QByteArray("Listen 443\n") << true << QByteArray("Listen 443\n")
                                    << false;
        // The "#" goes behind the indentation, directly before the keyword, and the block's other
        // lines stay.
        QTest::newRow("indented, in a block")
            << QByteArray("<IfModule ssl_module>\n    Listen 443\n</IfModule>\n") << false
            << QByteArray("<IfModule ssl_module>\n    #Listen 443\n</IfModule>\n") << false;
        // "Listen 443" is a prefix of "Listen 4433", so the number must be compared to its end or
        // the wrong line would be switched off.
        QTest::newRow("a longer port is another line") << QByteArray("Listen 4433\nListen 443\n") << false
                                                       << QByteArray("Listen 4433\n#Listen 443\n") << false;
        // With no line for port 443 the function adds none, even when asked to enable it; it
        // leaves the file alone and logs a warning.
        QTest::newRow("none") << QByteArray("Listen 8443\n") << true << QByteArray("Listen 8443\n") << true;
    }
    void setApacheListen() {
        QFETCH(QByteArray, text);
        QFETCH(bool, enable);
        QFETCH(QByteArray, expected);
        QFETCH(bool, warned);
        TTestTree tree;
        tree.Write("httpd-ssl.conf", text);
        const QString path = tree.Path("httpd-ssl.conf");
        // The second call works on the output of the first. Switching off twice must give "#Listen
        // 443" and not "##Listen 443", and switching on twice must find the active line without a
        // warning.
        for (int call = 0; call < 2; ++call) {
            SetApacheListen(path, 443, enable);
            QCOMPARE(tree.Read("httpd-ssl.conf"), expected);
        }
        QCOMPARE(LogText().contains("Warning: No Listen directive in: " + path), warned);
    }

    // At the start the files win: Listen 8081 with the setting at 80 makes the
    // setting 8081, and every site's VirtualHost on 80 follows; 8080 stays.
    void applyApachePorts() {
        TWebTree web;
        web.Tree.Write("bin/apache/2.4/conf/httpd.conf", "Listen 8081\n");
        // The SSL port comes from this file's Listen line, so 8443 replaces 443 in the sites in
        // the same way as 8081 replaces 80.
        web.Tree.Write("etc/apache2/httpd-ssl.conf", "Listen 8443\n<VirtualHost _default_:443>\n");
        // One host for each case: 80 follows to 8081, 443 follows to 8443, and 8080 stays because
        // it only begins with the old port's digits.
        web.Tree.Write("etc/apache2/sites-enabled/00-default.conf",
                       "<VirtualHost *:80>\n</VirtualHost>\n<VirtualHost *:8080>\n</VirtualHost>\n"
                       "<VirtualHost *:443>\n</VirtualHost>\n");
        // The keyword's case is kept, the blank after the colon goes, and the colon before the
        // port in "[::1]:80" is told from those inside the address. 180 merely ends in 80 and
        // stays.
        web.Tree.Write("etc/apache2/sites-enabled/auto.blog.test.conf",
                       "  <virtualhost 127.0.0.1: 80>\n  <VirtualHost [::1]:80>\n  <VirtualHost *:180>\n");
        // Not a .conf file, so it must stay even though its line would match.
        web.Tree.Write("etc/apache2/sites-enabled/notes.txt", "<VirtualHost *:80>\n");
        // The old ports are what the function looks for in the site files. Checking them first
        // makes sure that the rewrites below come from a real change of 80 and 443.
        QCOMPARE(Apache->Port, quint16(80));
        QCOMPARE(Apache->GetSSLPort(), quint16(443));

        ApplyApachePorts();

        QCOMPARE(Apache->Port, quint16(8081));
        // The new port must also reach the settings, not just the object, or the two would
        // disagree.
        QCOMPARE(ReadSetting("apache", "Port", ""), QString("8081"));
        QCOMPARE(Apache->GetSSLPort(), quint16(8443));
        QCOMPARE(web.Tree.Read("etc/apache2/sites-enabled/00-default.conf"),
                 QByteArray("<VirtualHost *:8081>\n</VirtualHost>\n<VirtualHost *:8080>\n</VirtualHost>\n"
                            "<VirtualHost *:8443>\n</VirtualHost>\n"));
        QCOMPARE(web.Tree.Read("etc/apache2/sites-enabled/auto.blog.test.conf"),
                 QByteArray(
                     "  <virtualhost 127.0.0.1:8081>\n  <VirtualHost [::1]:8081>\n  <VirtualHost *:180>\n"));
        QCOMPARE(web.Tree.Read("etc/apache2/sites-enabled/notes.txt"), QByteArray("<VirtualHost *:80>\n"));
    }

    // An address in the Listen line reads as no port: the setting stays.
    void applyApachePortsKeepsSettingWithoutPlainPort() {
        TWebTree web;
        web.Tree.Write("bin/apache/2.4/conf/httpd.conf", "Listen 0.0.0.0:8081\n");
        web.Tree.Write("etc/apache2/sites-enabled/00-default.conf", "<VirtualHost *:80>\n");
        ApplyApachePorts();
        QCOMPARE(Apache->Port, quint16(80));
        // The default "unset" comes back only when the key is missing, which proves that nothing
        // was stored, not even the old 80.
        QCOMPARE(ReadSetting("apache", "Port", "unset"), QString("unset"));
        QCOMPARE(web.Tree.Read("etc/apache2/sites-enabled/00-default.conf"),
                 QByteArray("<VirtualHost *:80>\n"));
    }

    void syncNginxListenPort_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("default_server") << QByteArray("  listen 80 default_server;\n") << false
                                        << QByteArray("  listen 8081 default_server;\n");
        // Only the first hit is changed; a second line with the same port stays at 80.
        QTest::newRow("first listen line only")
            << QByteArray("listen 80;\nlisten 80;\n") << false << QByteArray("listen 8081;\nlisten 80;\n");
        // An IPv6 address in the first listen line ends the search: the plain line after it is not
        // changed either.
        QTest::newRow("IPv6 first: nothing") << QByteArray("listen [::]:80;\nlisten 80;\n") << false
                                             << QByteArray("listen [::]:80;\nlisten 80;\n");
        // The line's present number does not matter: 8080 is replaced like 80. The commented line
        // is neither changed nor counted as the first one.
        QTest::newRow("commented line skipped") << QByteArray("# listen 80;\nlisten 8080;\n") << false
                                                << QByteArray("# listen 80;\nlisten 8081;\n");
        // With ssl set, the line that carries the ssl word is the target and the plain one before
        // it stays.
        QTest::newRow("ssl line") << QByteArray("listen 80;\nlisten 443 ssl;\n") << true
                                  << QByteArray("listen 80;\nlisten 8443 ssl;\n");
        QTest::newRow("same port") << QByteArray("listen 8081;\n") << false << QByteArray("listen 8081;\n");
        QTest::newRow("no listen line")
            << QByteArray("server_name x;\n") << false << QByteArray("server_name x;\n");
    }
    void syncNginxListenPort() {
        QFETCH(QByteArray, text);
        QFETCH(bool, ssl);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        tree.Write("site.conf", text);
        // SSL rows ask for 8443 and the others for 8081, so a wrong line would also show by its
        // number.
        SyncNginxListenPort(tree.Path("site.conf"), ssl, ssl ? 8443 : 8081);
        QCOMPARE(tree.Read("site.conf"), expected);
    }

    // The default site's listen port wins over the setting and reaches every site file.
    void applyNginxPort() {
        TWebTree web;
        web.Tree.Write("etc/nginx/sites-enabled/00-default.conf",
                       "server {\n    listen 8082 default_server;\n}\n");
        // Holds a plain and an ssl line: the plain one must follow to 8082, while the ssl line has
        // to keep 8443.
        web.Tree.Write("etc/nginx/sites-enabled/auto.blog.test.conf", "listen 8080;\nlisten 8443 ssl;\n");
        // The port before the call differs from the 8082 in the site file, so the later check can
        // only pass if the file's value was taken over.
        QCOMPARE(Nginx->Port, quint16(8080));
        ApplyNginxPort();
        QCOMPARE(Nginx->Port, quint16(8082));
        QCOMPARE(ReadSetting("nginx", "Port", ""), QString("8082"));
        QCOMPARE(web.Tree.Read("etc/nginx/sites-enabled/auto.blog.test.conf"),
                 QByteArray("listen 8082;\nlisten 8443 ssl;\n"));
    }

    void setPostgreSQLPort_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("active line") << QByteArray("port = 5432\n") << QByteArray("port = 5433\n");
        // The commented line is reused where it stands: the "#" and the remark go, so the port
        // does not end up at the end of the file.
        QTest::newRow("stock commented line, remark and all")
            << QByteArray("listen_addresses = 'localhost'\n#port = 5432\t\t\t\t# (change requires restart)\n")
            << QByteArray("listen_addresses = 'localhost'\nport = 5433\n");
        // An active line wins over a commented one even when it comes later. Its number, here
        // 6000, does not matter, and its remark is dropped.
        QTest::newRow("active line before commented one")
            << QByteArray("#port = 5432\nport = 6000 # mine\n") << QByteArray("#port = 5432\nport = 5433\n");
        QTest::newRow("CR LF kept") << QByteArray("port = 5432\r\nmax_connections = 100\r\n")
                                    << QByteArray("port = 5433\r\nmax_connections = 100\r\n");
        // With neither an active nor a commented line, the port is added at the end after one
        // blank line.
        QTest::newRow("none: appended")
            << QByteArray("max_connections = 100\n") << QByteArray("max_connections = 100\n\nport = 5433\n");
        // The missing line end is supplied first; otherwise "port" would be glued to "100". The
        // result is the same as in the row before.
        QTest::newRow("none, no last line end")
            << QByteArray("max_connections = 100") << QByteArray("max_connections = 100\n\nport = 5433\n");
    }
    void setPostgreSQLPort() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        tree.Write("postgresql.conf", text);
        SetPostgreSQLPort(tree.Path("postgresql.conf"), 5433);
        QCOMPARE(tree.Read("postgresql.conf"), expected);
        // Reading back ties writer and reader together: the reader gives 5432 for a line with a
        // remark, so the remark has to be dropped for 5433 to be seen.
        QCOMPARE(GetPostgreSQLPort(tree.Path("postgresql.conf")), quint16(5433));
    }

    // A rewrite replaces the file (new inode) and keeps its mode; no change, no write.
    void rewriteIsAtomicAndOnlyOnChange() {
        TTestTree tree;
        tree.Write("postgresql.conf", "port = 5432\n");
        const QString path = tree.Path("postgresql.conf");
        // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
        // that did not copy the mode would be noticed.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const ino_t before = Inode(path);
        SetPostgreSQLPort(path, 5433);
        // The old file still exists while its replacement is written, so the two cannot share an
        // inode; an equal number would mean a write in place.
        QVERIFY(Inode(path) != before);
        QCOMPARE(Mode(path), 0640u);
        const ino_t written = Inode(path);
        // The file already holds 5433, so this call must leave even the inode alone.
        SetPostgreSQLPort(path, 5433);
        QCOMPARE(Inode(path), written);
    }

    // A file that cannot be read is never written over.
    void unreadableFileLeftAlone() {
        // Root may read a file whatever its mode, so the failure this test needs would not happen.
        if (RunningAsRoot()) QSKIP("reading a mode-000 file needs an unprivileged user");
        TTestTree tree;
        tree.Write("postgresql.conf", "port = 5432\n");
        const QString path = tree.Path("postgresql.conf");
        // An empty permission set is mode 000, so opening the file for reading fails for its owner
        // too.
        QFile::setPermissions(path, QFile::Permissions());
        SetPostgreSQLPort(path, 5433);
        // The same file serves for a second writer. The read fails before the content matters, so
        // it need not be an Apache file.
        SetApacheListen(path, 443, true);
        // Read access has to be back before the content can be compared.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(tree.Read("postgresql.conf"), QByteArray("port = 5432\n"));
        QVERIFY(LogText().contains("Cannot read file: " + path));
    }

    // MongoDB has no Debian package, so its rules run on a stand-in mongod.conf
    // shaped like the shipped one.
    void mongodConf() {
        TTestTree tree;
        // A second temporary folder that really exists but lies outside the tree, for the last
        // step; it is removed when the test ends.
        QTemporaryDir outside;
        const QString conf = tree.Path("bin/mongodb/7.0/mongod.conf");
        // The dbPath value is quoted here and expected without quotes after the rewrite, and
        // neither old path exists on the test machine.
        const QByteArray text =
            "systemLog:\n  destination: file\n  path: /old/tree/bin/mongodb/7.0/mongod.log\n"
            "storage:\n  dbPath: \"/old/tree/data/mongodb\"\nnet:\n  port: 27017\n";
        tree.Write("bin/mongodb/7.0/mongod.conf", text);
        const QString dataDir = tree.Path("data/mongodb-7");

        // A folder that is missing is pointed at the data folder; the YAML indentation stays.
        QCOMPARE(SyncMongoDBDataPath(conf, dataDir), dataDir);
        // The folder is passed with its closing slash, and the log path is that folder plus
        // "mongod.log".
        QCOMPARE(SyncMongoDBLogPath(conf, tree.Path("bin/mongodb/7.0/")),
                 tree.Path("bin/mongodb/7.0/mongod.log"));
        // The three changes build on one another in the same file; the comparison below then
        // proves that none of them disturbed the others' lines.
        SetMongoDBPort(conf, 27018);
        QCOMPARE(GetMongoDBPort(conf), quint16(27018));
        QCOMPARE(
            tree.Read("bin/mongodb/7.0/mongod.conf"),
            "systemLog:\n  destination: file\n  path: " + tree.Path("bin/mongodb/7.0/mongod.log").toUtf8() +
                "\nstorage:\n  dbPath: " + dataDir.toUtf8() + "\nnet:\n  port: 27018\n");

        // An existing folder stays, even outside the tree.
        SetMongoDBDataPath(conf, outside.path());
        // The folder in the file exists, so it is the answer and dataDir is ignored. Moving a
        // user's existing data folder to the default would make the databases seem to vanish.
        QCOMPARE(SyncMongoDBDataPath(conf, dataDir), outside.path());
        QVERIFY(
            tree.Read("bin/mongodb/7.0/mongod.conf").contains("  dbPath: " + outside.path().toUtf8() + "\n"));
    }

    void toolPorts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        // The first line that is not commented is changed and keeps its keyword's case; the later
        // "port 6000" stays.
        QTest::newRow("redis") << "redis" << QByteArray("# port 1\nbind 127.0.0.1\nPort 6379\nport 6000\n")
                               << QByteArray("# port 1\nbind 127.0.0.1\nPort 6380\nport 6000\n");
        QTest::newRow("redis on the first line")
            << "redis" << QByteArray("port 6379\r\n") << QByteArray("port 6380\r\n");
        // Unlike SetPostgreSQLPort(), this writer does not append a missing line.
        QTest::newRow("redis without a port line")
            << "redis" << QByteArray("bind 127.0.0.1\n") << QByteArray("bind 127.0.0.1\n");
        // The quoted '3306' and the loose blanks are replaced by the plain form " = 6380;", while
        // the array indexes before them stay.
        QTest::newRow("phpMyAdmin") << "phpmyadmin"
                                    << QByteArray("<?php\n$cfg['Servers'][$i]['port']='3306' ;\n$x = 1;\n")
                                    << QByteArray("<?php\n$cfg['Servers'][$i]['port'] = 6380;\n$x = 1;\n");
        // Without the ";" on the same line it is not clear where the value ends, so the file is
        // left as it is.
        QTest::newRow("phpMyAdmin, value not ended on its line")
            << "phpmyadmin" << QByteArray("$cfg['Servers'][$i]['port'] = 3306\n$x = 1;\n")
            << QByteArray("$cfg['Servers'][$i]['port'] = 3306\n$x = 1;\n");
        // The entry ends in a comma, not a semicolon, and the blanks around "=>" shrink to one on
        // each side.
        QTest::newRow("phpRedisAdmin")
            << "phpredisadmin" << QByteArray("  'host' => '127.0.0.1',\n  'port'   =>   6379,\n")
            << QByteArray("  'host' => '127.0.0.1',\n  'port' => 6380,\n");
    }
    void toolPorts() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        tree.Write("file", text);
        const QString path = tree.Path("file");
        // One setter runs per row. All rows use 6380, a number found in none of the input texts.
        if (kind == "redis") SetRedisPort(path, 6380);
        if (kind == "phpmyadmin") SetPhpMyAdminPort(path, 6380);
        if (kind == "phpredisadmin") SetPhpRedisAdminPort(path, 6380);
        QCOMPARE(tree.Read("file"), expected);
    }

    void mySqlIniPort() {
        TTestTree tree;
        tree.Write("my.ini", "[client]\nport=3306\n[mysqld]\nport=3306\ndatadir=/x\n");
        // Both sections must change, since the client programs read [client] and the server reads
        // [mysqld]; the checks below read one of each and a neighbouring key.
        SetMySQLIniPort(tree.Path("my.ini"), 3307);
        QCOMPARE(GetMySQLIniPort(tree.Path("my.ini")), quint16(3307));
        QCOMPARE(IniReadString(tree.Path("my.ini"), "client", "port", ""), QString("3307"));
        QCOMPARE(IniReadString(tree.Path("my.ini"), "mysqld", "datadir", ""), QString("/x"));
        // A missing my.ini must not be created: a file with nothing but a port in it would look
        // like a real configuration.
        SetMySQLIniPort(tree.Path("missing.ini"), 3307);
        QVERIFY(!QFileInfo::exists(tree.Path("missing.ini")));
    }

    // phpMyAdmin's port and my.ini follow MySQL's port.
    void syncPhpMyAdminPort() {
        TTestTree tree;
        QDir().mkpath(tree.Path("bin/mysql/mariadb-10.11"));
        tree.Write("bin/mysql/mariadb-10.11/my.ini", "[mysqld]\nport=3306\n");
        tree.Write("etc/apps/phpmyadmin/config.inc.php", "$cfg['Servers'][$i]['port'] = 3306;\n");
        // The setting and the version folder are laid before CreateServices(), so the table is
        // built with MySQL on port 3310.
        WriteSetting("mysql", "Port", "3310");
        CreateServices();
        // Stands in for the web-tool helper that reads the port the configuration holds.
        int reports = 0;
        // Reports 3306, which differs from MySQL's 3310, so the configuration has to be rewritten.
        // The counter is captured by reference and read after the call.
        DirectiveHooks.EnsurePhpMyAdminConfig = [&] {
            ++reports;
            return quint16(3306);
        };
        SyncPhpMyAdminPort();
        // Called before the comparisons because a failing one returns from the test, which would
        // leave the service objects behind; there is no TWebTree here to clean up.
        DestroyServices();
        QCOMPARE(reports, 1);
        QCOMPARE(tree.Read("etc/apps/phpmyadmin/config.inc.php"),
                 QByteArray("$cfg['Servers'][$i]['port'] = 3310;\n"));
        QCOMPARE(GetMySQLIniPort(tree.Path("bin/mysql/mariadb-10.11/my.ini")), quint16(3310));
    }

    // redis.conf and phpRedisAdmin follow Redis's port; a redis.conf change
    // stops and starts Redis, whether it ran or not.
    void syncRedisPort_data() {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("calls");
        // The list is compared in order, so starting before stopping would fail: Redis has to be
        // down before it can come up on port 6390.
        QTest::newRow("other port") << QByteArray("port 6379\n") << QByteArray("port 6390\n")
                                    << QStringList{"stop", "start"};
        // With the port already right there must be no restart, yet phpRedisAdmin's file is still
        // brought from 6379 to 6390.
        QTest::newRow("same port") << QByteArray("port 6390\n") << QByteArray("port 6390\n") << QStringList{};
    }
    void syncRedisPort() {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, calls);
        TTestTree tree;
        tree.Write("bin/redis/7.0/redis.conf", conf);
        tree.Write("etc/apps/phpRedisAdmin/includes/config.inc.php", "'port' => 6379,\n");
        WriteSetting("redis", "Port", "6390");
        CreateServices();
        // The stand-in reports what the file holds; the stop and start routines are recorded.
        QStringList seen;
        // Answers 6379 in both rows, so the web tool's file needs its change whether or not
        // redis.conf does.
        DirectiveHooks.GetPhpRedisAdminPort = [] { return quint16(6379); };
        DirectiveHooks.StopRedis = [&] { seen << "stop"; };
        DirectiveHooks.StartRedis = [&] { seen << "start"; };
        SyncRedisPort();
        // Torn down before the comparisons, so that a failing one cannot leave the service objects
        // to the next row.
        DestroyServices();
        QCOMPARE(tree.Read("bin/redis/7.0/redis.conf"), expected);
        QCOMPARE(seen, calls);
        QCOMPARE(tree.Read("etc/apps/phpRedisAdmin/includes/config.inc.php"),
                 QByteArray("'port' => 6390,\n"));
    }

    // The Apache start fix-ups: the PHP handler switch, then the ports.
    void fixFcgidSystemDrive() {
        TWebTree web;
        web.Tree.Write("bin/apache/2.4/conf/httpd.conf", "Listen 8081\n");
        web.Tree.Write("etc/apache2/fcgid.conf", "FcgidInitialEnv SystemDrive \"C:\"\n");
        QStringList order;
        // Notes the port at the moment of the call. "switch:80" proves that the handler switch ran
        // before the ports were read from httpd.conf; the other order would give "switch:8081".
        DirectiveHooks.SwitchApachePHPModule = [&] { order << "switch:" + QString::number(Apache->Port); };
        FixFcgidSystemDrive();
        // The list has exactly one entry, so a second switch during the same start would fail here
        // too.
        QCOMPARE(order, QStringList{"switch:80"});
        QCOMPARE(Apache->Port, quint16(8081));
        // The SystemDrive line must come through unchanged, whatever the function's name suggests.
        QCOMPARE(web.Tree.Read("etc/apache2/fcgid.conf"), QByteArray("FcgidInitialEnv SystemDrive \"C:\"\n"));
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigDirectives)
#include "tst_config_directives.moc"
