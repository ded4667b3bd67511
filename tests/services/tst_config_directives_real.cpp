#include "services/config_directives.h"

#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Debian's servers: apache2, nginx and postgresql (scripts/packages.txt).
const QString Apache2 = QStringLiteral("/usr/sbin/apache2");
const QString ApacheModules = QStringLiteral("/usr/lib/apache2/modules");
const QString NginxExe = QStringLiteral("/usr/sbin/nginx");

struct TRun {
    int Exit = -1;
    QString Out;
};

TRun Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The newest PostgreSQL of Debian's versioned folders, else one on PATH.
QString PostgresBin(const QString& name) {
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList names = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : names) {
        const QString exe = versions.filePath(v + "/bin/" + name);
        if (QFileInfo(exe).isExecutable()) return exe;
    }
    return QStandardPaths::findExecutable(name);
}

QStringList LinesOf(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split('\n');
}

} // namespace

class TestConfigDirectivesReal : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { DestroyServices(); }

    // initdb's own postgresql.conf holds only the stock commented port line;
    // after the patch the server itself reads the new port, and no other line moved.
    void postgresReadsPatchedPort() {
        if (RunningAsRoot()) QSKIP("initdb and postgres refuse to run as root; needs an unprivileged user");
        const QString initdb = PostgresBin("initdb");
        const QString postgres = PostgresBin("postgres");
        if (initdb.isEmpty() || postgres.isEmpty())
            QSKIP("PostgreSQL is missing: scripts/install-deps installs it");
        TTestTree tree;
        const QString data = tree.Path("data/postgresql-15");
        const TRun made = Run(initdb, {"-D", data, "-A", "trust", "-U", "postgres", "--no-sync"});
        QVERIFY2(made.Exit == 0, qPrintable(made.Out));
        const QString conf = data + "/postgresql.conf";
        const QStringList before = LinesOf(tree.Read("data/postgresql-15/postgresql.conf"));
        QCOMPARE(GetPostgreSQLPort(conf), quint16(5432));

        SetPostgreSQLPort(conf, 5433);

        const TRun port = Run(postgres, {"-C", "port", "-D", data});
        QVERIFY2(port.Exit == 0, qPrintable(port.Out));
        QCOMPARE(port.Out.trimmed(), QString("5433"));
        QCOMPARE(GetPostgreSQLPort(conf), quint16(5433));
        const QStringList after = LinesOf(tree.Read("data/postgresql-15/postgresql.conf"));
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (int i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            QVERIFY2(before[i].startsWith("#port = 5432"), qPrintable(before[i]));
            QCOMPARE(after[i], QString("port = 5433"));
        }
        QCOMPARE(changed, 1);
    }

    // Listen 8081 in httpd.conf with the setting at 80: after the start's port
    // step and a document-root change, real Apache accepts the files and
    // reports the new port and root.
    void apacheAcceptsPatchedFiles() {
        if (!QFileInfo(Apache2).isExecutable()) QSKIP("apache2 is missing: scripts/install-deps installs it");
        TTestTree tree;
        const QString dir = tree.Path("bin/apache/2.4");
        QDir().mkpath(dir + "/logs");
        QDir().mkpath(tree.Path("tmp/apache-run"));
        QDir().mkpath(tree.Path("www/blog"));
        QDir().mkpath(tree.Path("sites"));
        const QByteArray root = tree.Root().toUtf8();
        tree.Write("bin/apache/2.4/conf/httpd.conf", "ServerRoot \"" + dir.toUtf8() +
                                                         "\"\n"
                                                         "Listen 8081\n"
                                                         "LoadModule mpm_prefork_module " +
                                                         ApacheModules.toUtf8() +
                                                         "/mod_mpm_prefork.so\n"
                                                         "LoadModule authz_core_module " +
                                                         ApacheModules.toUtf8() +
                                                         "/mod_authz_core.so\n"
                                                         "PidFile \"logs/httpd.pid\"\n"
                                                         "ErrorLog \"" +
                                                         dir.toUtf8() +
                                                         "/logs/error.log\"\n"
                                                         "DefaultRuntimeDir \"" +
                                                         root +
                                                         "tmp/apache-run\"\n"
                                                         "ServerName localhost\n"
                                                         "DocumentRoot \"" +
                                                         root +
                                                         "www\"\n"
                                                         "<Directory \"" +
                                                         root +
                                                         "www\">\n"
                                                         "    Require all granted\n"
                                                         "</Directory>\n"
                                                         "IncludeOptional \"" +
                                                         root + "etc/apache2/sites-enabled/*.conf\"\n");
        tree.Write("etc/apache2/sites-enabled/00-default.conf",
                   "<VirtualHost *:80>\n    ServerName localhost\n    DocumentRoot \"" + root +
                       "www\"\n"
                       "</VirtualHost>\n");
        tree.Write("etc/apache2/sites-enabled/auto.blog.test.conf",
                   "<VirtualHost *:80>\n    ServerName blog.test\n    DocumentRoot \"" + root +
                       "www/blog\"\n"
                       "</VirtualHost>\n<VirtualHost *:8080>\n    ServerName shop.test\n</VirtualHost>\n");
        CreateServices();
        QCOMPARE(Apache->Port, quint16(80));

        ApplyApachePorts();
        Apache->DocumentRoot = tree.Path("sites");
        SetApacheDocumentRoot(tree.Path("sites"));

        QCOMPARE(ReadSetting("apache", "Port", ""), QString("8081"));
        const QString conf = Apache->GetConfPath();
        const TRun test = Run(Apache2, {"-t", "-f", conf});
        QVERIFY2(test.Exit == 0, qPrintable(test.Out));
        const TRun dump = Run(Apache2, {"-S", "-f", conf});
        QVERIFY2(dump.Exit == 0, qPrintable(dump.Out));
        QVERIFY2(QRegularExpression("\\*:8081 +is a NameVirtualHost").match(dump.Out).hasMatch() ||
                     QRegularExpression("\\*:8081 +blog\\.test").match(dump.Out).hasMatch(),
                 qPrintable(dump.Out));
        QVERIFY2(QRegularExpression("\\*:8080 +shop\\.test").match(dump.Out).hasMatch(),
                 qPrintable(dump.Out));
        QVERIFY2(!dump.Out.contains("*:80 "), qPrintable(dump.Out));
        QVERIFY2(dump.Out.contains("Main DocumentRoot: \"" + tree.Path("sites") + "\""),
                 qPrintable(dump.Out));
        // The default site follows; project sites are not this step's.
        QVERIFY(tree.Read("etc/apache2/sites-enabled/00-default.conf")
                    .contains("DocumentRoot \"" + tree.Path("sites").toUtf8() + "\""));
        QVERIFY(tree.Read("etc/apache2/sites-enabled/auto.blog.test.conf")
                    .contains("DocumentRoot \"" + tree.Path("www/blog").toUtf8() + "\""));
    }

    // A listen patch over every site file, then real nginx accepts the configuration.
    void nginxAcceptsPatchedListen() {
        if (!QFileInfo(NginxExe).isExecutable()) QSKIP("nginx is missing: scripts/install-deps installs it");
        TTestTree tree;
        const QString prefix = tree.Path("bin/nginx/1.22/");
        QDir().mkpath(prefix + "logs");
        QDir().mkpath(prefix + "temp");
        const QByteArray sites = tree.Path("etc/nginx/sites-enabled/").toUtf8();
        tree.Write("bin/nginx/1.22/conf/nginx.conf", "pid logs/nginx.pid;\n"
                                                     "error_log logs/error.log;\n"
                                                     "events { worker_connections 64; }\n"
                                                     "http {\n"
                                                     "    client_body_temp_path temp/body;\n"
                                                     "    proxy_temp_path temp/proxy;\n"
                                                     "    fastcgi_temp_path temp/fastcgi;\n"
                                                     "    uwsgi_temp_path temp/uwsgi;\n"
                                                     "    scgi_temp_path temp/scgi;\n"
                                                     "    access_log off;\n"
                                                     "    include \"" +
                                                         sites +
                                                         "*.conf\";\n"
                                                         "}\n");
        tree.Write("etc/nginx/sites-enabled/00-default.conf",
                   "server {\n    listen 80 default_server;\n    root \"" + tree.Root().toUtf8() +
                       "www\";\n}\n");
        tree.Write("etc/nginx/sites-enabled/auto.blog.test.conf",
                   "server {\n    listen 80;\n    server_name blog.test;\n}\n");
        const quint16 port = quint16(FreePort());

        UpdateNginxVhostPorts(tree.Path("etc/nginx/sites-enabled/"), false, port);

        const QString listen = "listen " + QString::number(port);
        QVERIFY(tree.Read("etc/nginx/sites-enabled/00-default.conf")
                    .contains((listen + " default_server;").toUtf8()));
        QVERIFY(tree.Read("etc/nginx/sites-enabled/auto.blog.test.conf").contains((listen + ";").toUtf8()));
        const TRun test = Run(NginxExe, {"-t", "-p", prefix, "-c", prefix + "conf/nginx.conf", "-e",
                                         prefix + "logs/error.log"});
        QVERIFY2(test.Exit == 0, qPrintable(test.Out));
        QCOMPARE(GetNginxListenPort(tree.Path("etc/nginx/sites-enabled/00-default.conf")), port);
    }
};

QTEST_GUILESS_MAIN(TestConfigDirectivesReal)
#include "tst_config_directives_real.moc"
