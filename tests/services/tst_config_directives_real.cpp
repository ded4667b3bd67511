/*
 * Lets the real PostgreSQL, Apache and Nginx programs judge configuration files after the
 * directive functions have patched them. Each test lays a server into its own tree, prepares a
 * configuration, calls the functions under test and then runs the server binary in a mode that
 * only checks or prints its settings. The Apache and Nginx tests finish their site files before
 * CreateServices and then work through the Apache and Nginx objects of the service table, which
 * cleanup drops after each test.
 */
#include "services/config_directives.h"

#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/run_program.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

using TRun = TProgramRun;

TRun Run(const QString& program, const QStringList& args) { return RunProgram(program, args); }

QStringList LinesOf(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split('\n');
}

// Replaces the first Old in the file by New.
void Edit(const QString& path, const QString& oldText, const QString& newText) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // Without this check a missing oldText would give indexOf -1 below; it also fails the test
    // when the prepared file no longer has the expected wording.
    QVERIFY2(text.contains(oldText), qPrintable(oldText));
    // Replacing at an index changes one place only, while replace(oldText, newText) would change
    // each occurrence.
    text.replace(text.indexOf(oldText), oldText.size(), newText);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

class TestConfigDirectivesReal : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after failed and skipped tests too, and after the PostgreSQL test, which
    // makes no service table.
    void cleanup() { DestroyServices(); }

    // initdb's own postgresql.conf holds only the stock commented port line;
    // after the patch the server itself reads the new port, and no other line moved.
    void postgresReadsPatchedPort() {
        if (RunningAsRoot()) QSKIP("initdb and postgres refuse to run as root; needs an unprivileged user");
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"postgresql"});
        REQUIRE_LAID_SERVERS(laid);
        const QString bin = laid.Dir("postgresql") + "/bin/";
        const QString data = tree.Path("data/postgresql-15");
        const TRun made = Run(bin + "initdb", {"-D", data, "-A", "trust", "-U", "postgres", "--no-sync"});
        QVERIFY2(made.Code == 0, qPrintable(made.Output));
        const QString conf = data + "/postgresql.conf";
        const QStringList before = LinesOf(tree.Read("data/postgresql-15/postgresql.conf"));
        // The port line is still commented here, so the getter has to answer with PostgreSQL's
        // default.
        QCOMPARE(GetPostgreSQLPort(conf), quint16(5432));

        SetPostgreSQLPort(conf, 5433);

        // With -C the server prints the value it would use and exits without serving, so
        // PostgreSQL's own parser gives the answer.
        const TRun port = Run(bin + "postgres", {"-C", "port", "-D", data});
        QVERIFY2(port.Code == 0, qPrintable(port.Output));
        QCOMPARE(port.Output.trimmed(), QString("5433"));
        QCOMPARE(GetPostgreSQLPort(conf), quint16(5433));
        const QStringList after = LinesOf(tree.Read("data/postgresql-15/postgresql.conf"));
        // Equal counts show that no line was added or dropped, and keep after[i] in range in the
        // loop.
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            // Only the start of the old line is compared, but the whole new one, so a remark
            // behind the old value has to be gone.
            QVERIFY2(before[i].startsWith("#port = 5432"), qPrintable(before[i]));
            QCOMPARE(after[i], QString("port = 5433"));
        }
        QCOMPARE(changed, 1);
    }

    // Listen 8081 in httpd.conf with the setting at 80: after the start's port
    // step and a document-root change, the tree's Apache accepts the files and
    // reports the new port and root.
    void apacheAcceptsPatchedFiles() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"apache"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("apache");
        QDir().mkpath(tree.Path("www/blog"));
        QDir().mkpath(tree.Path("sites"));
        const QString conf = WritePreparedHttpdConf(d, 8081, tree.Path("www"));
        Edit(conf, "Listen 127.0.0.1:8081", "Listen 8081");
        // Only the first closing tag gets the include, which makes the site files part of what
        // httpd checks and lists.
        Edit(conf, "</Directory>\n",
             "</Directory>\nIncludeOptional \"" + tree.Path("etc/apache2/sites-enabled/") + "*.conf\"\n");
        const QByteArray root = tree.Root().toUtf8();
        tree.Write("etc/apache2/sites-enabled/00-default.conf",
                   "<VirtualHost *:80>\n    ServerName localhost\n    DocumentRoot \"" + root +
                       "www\"\n"
                       "</VirtualHost>\n");
        // blog.test on port 80 has to move to 8081, while shop.test on 8080 has a port of its own
        // and has to stay there.
        tree.Write("etc/apache2/sites-enabled/auto.blog.test.conf",
                   "<VirtualHost *:80>\n    ServerName blog.test\n    DocumentRoot \"" + root +
                       "www/blog\"\n"
                       "</VirtualHost>\n<VirtualHost *:8080>\n    ServerName shop.test\n</VirtualHost>\n");
        CreateServices();
        QCOMPARE(Apache->GetConfPath(), conf);
        // The object still holds 80 while the file says 8081; ApplyApachePorts has to settle this
        // in favour of the file.
        QCOMPARE(Apache->Port, quint16(80));

        ApplyApachePorts();
        Apache->DocumentRoot = tree.Path("sites");
        SetApacheDocumentRoot(tree.Path("sites"));

        QCOMPARE(ReadSetting("apache", "Port", ""), QString("8081"));
        const QString httpd = d + "/bin/httpd";
        const TRun test = Run(httpd, {"-t", "-f", conf});
        QVERIFY2(test.Code == 0, qPrintable(test.Output));
        const TRun dump = Run(httpd, {"-S", "-f", conf});
        QVERIFY2(dump.Code == 0, qPrintable(dump.Output));
        // Apache prints "is a NameVirtualHost" when several hosts share an address and port, and
        // the host's name directly when there is just one.
        QVERIFY2(QRegularExpression("\\*:8081 +is a NameVirtualHost").match(dump.Output).hasMatch() ||
                     QRegularExpression("\\*:8081 +blog\\.test").match(dump.Output).hasMatch(),
                 qPrintable(dump.Output));
        QVERIFY2(QRegularExpression("\\*:8080 +shop\\.test").match(dump.Output).hasMatch(),
                 qPrintable(dump.Output));
        // The blank after 80 matters: without it the text would also match *:8080 and *:8081.
        QVERIFY2(!dump.Output.contains("*:80 "), qPrintable(dump.Output));
        QVERIFY2(dump.Output.contains("Main DocumentRoot: \"" + tree.Path("sites") + "\""),
                 qPrintable(dump.Output));
        // The default site follows; project sites are not this step's.
        QVERIFY(tree.Read("etc/apache2/sites-enabled/00-default.conf")
                    .contains("DocumentRoot \"" + tree.Path("sites").toUtf8() + "\""));
        QVERIFY(tree.Read("etc/apache2/sites-enabled/auto.blog.test.conf")
                    .contains("DocumentRoot \"" + tree.Path("www/blog").toUtf8() + "\""));
    }

    // The default site's listen port wins over the setting and reaches the
    // other site files; the tree's nginx accepts the result.
    void nginxAcceptsPatchedListen() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"nginx"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("nginx");
        const QString conf = WritePreparedNginxConf(d, FreePort(), tree.Path("www"));
        // Placed before the first server block, the include lands inside the http block, where
        // nginx accepts further server blocks.
        Edit(conf, "    server {",
             "    include \"" + tree.Path("etc/nginx/sites-enabled/") + "*.conf\";\n    server {");
        const quint16 port = quint16(FreePort());
        tree.Write("etc/nginx/sites-enabled/00-default.conf",
                   "server {\n    listen " + QByteArray::number(port) + " default_server;\n    root \"" +
                       tree.Root().toUtf8() + "www\";\n}\n");
        tree.Write("etc/nginx/sites-enabled/auto.blog.test.conf",
                   "server {\n    listen 80;\n    server_name blog.test;\n}\n");
        CreateServices();
        QCOMPARE(Nginx->GetConfPath(), conf);
        // If both ports were equal, the later comparison would hold without ApplyNginxPort doing
        // anything.
        QVERIFY(Nginx->Port != port);

        ApplyNginxPort();

        QCOMPARE(Nginx->Port, port);
        QVERIFY(tree.Read("etc/nginx/sites-enabled/auto.blog.test.conf")
                    .contains("listen " + QByteArray::number(port) + ";"));
        // Even with -t nginx tries to bind its listen ports, so a site left at port 80 could fail
        // here for an unprivileged user. -e names the log used before the configuration is read.
        const TRun test = Run(d + "/nginx", {"-t", "-p", d + "/", "-c", conf, "-e", d + "/logs/error.log"});
        QVERIFY2(test.Code == 0, qPrintable(test.Output));
    }
};

QTEST_GUILESS_MAIN(TestConfigDirectivesReal)
#include "tst_config_directives_real.moc"
