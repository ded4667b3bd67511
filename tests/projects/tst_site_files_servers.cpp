// The site files as Debian's real Apache 2.4 and nginx read them: both
// servers must accept every file written, and serve each project under its
// host names while hidden files stay private.

#include "core/layout.h"
#include "core/network.h"
#include "core/settings.h"
#include "platform/child_process.h"
#include "projects/virtual_hosts.h"
#include "tests/projects/web_server_fixture.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

namespace {

const QString ApacheModules = "/usr/lib/apache2/modules/";

// Document root with a blank, a quote and a backslash: every quoted
// directive must carry it escaped.
const QString DocRootName = "doc \"root\\x";

struct TRun {
    int Code = -1;
    QString Output;
};

TRun Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    PrepareChildProcess(process);
    process.start(program, args);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {-1, "timed out"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool PortAnswers(int port) {
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(port));
    return socket.waitForConnected(200);
}

// A server in the foreground in its own process group; stopped with the group.
class TServerProcess {
public:
    bool Start(const QString& program, const QStringList& args, int port) {
        Process.setProcessChannelMode(QProcess::MergedChannels);
        PrepareChildProcess(Process);
        Process.start(program, args);
        if (!Process.waitForStarted(5000)) return false;
        for (int i = 0; i < 100; ++i) {
            if (PortAnswers(port)) return true;
            if (Process.waitForFinished(100)) return false;
        }
        return false;
    }
    QString Output() { return QString::fromUtf8(Process.readAll()); }
    ~TServerProcess() {
        if (Process.state() == QProcess::NotRunning) return;
        KillProcessGroup(Process.processId(), SIGTERM);
        if (!Process.waitForFinished(5000)) {
            KillProcessGroup(Process.processId(), SIGKILL);
            Process.waitForFinished(2000);
        }
    }

private:
    QProcess Process;
};

struct TResponse {
    int Status = 0;
    QString Body;
};

// One request for host:port/path, the name resolved to 127.0.0.1 by curl itself.
TResponse Get(const QString& scheme, const QString& host, int port, const QString& path = "/") {
    const QString p = QString::number(port);
    const TRun run = Run("curl", {"-sk", "--max-time", "10", "--resolve", host + ':' + p + ":127.0.0.1", "-o",
                                  "-", "-w", "\n%{http_code}", scheme + "://" + host + ':' + p + path});
    const qsizetype cut = run.Output.lastIndexOf('\n');
    return {run.Output.mid(cut + 1).toInt(), run.Output.left(cut)};
}

QString Program(const char* name) {
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

// The project tree, the certificate and the servers' own configuration files.
class TSitesTree {
public:
    TSitesTree() {
        Tree.CopyResources();
        DocRoot = Tree.Path(DocRootName);
        Tree.Write(DocRootName + "/index.html", "default page\n");
        Tree.Write(DocRootName + "/blog/index.html", "blog page\n");
        Tree.Write(DocRootName + "/blog/.env", "DB_PASSWORD=secret\n");
        Tree.Write(DocRootName + "/shop/public/index.php", "<?php echo 'php';\n");
        Tree.Write(DocRootName + "/shop/public/index.html", "shop page\n");
        for (const char* dir : {"tmp/nginx", "etc/nginx/alias"})
            QDir().mkpath(Tree.Path(dir));
        WritePref("WildcardDNS", "nip.io");
        LanIp = "10.0.0.5";
        for (const QString key : {"apache", "nginx"}) {
            WriteSetting(key, "DocumentRoot", DocRoot);
            const int port = FreePort();
            int sslPort = FreePort();
            while (sslPort == port)
                sslPort = FreePort();
            WriteSetting(key, "Port", QString::number(port));
            WriteSetting(key, "SSLPort", QString::number(sslPort));
        }
    }

    bool MakeCertificate() {
        const QString ssl = GetSslDir();
        const TRun run =
            Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=tandril", "-keyout", ssl + "/tandril.key", "-out", ssl + "/tandril.crt",
                            "-addext", "subjectAltName=DNS:localhost,DNS:*.test"});
        if (run.Code != 0) qWarning().noquote() << run.Output;
        return run.Code == 0;
    }

    QString ApacheConf(const TWebServer& apache) const {
        const QString tmp = Tree.Path("tmp");
        QString text = "ServerRoot \"" + Tree.Path("bin/apache/2.4") + "\"\n" + "ServerName localhost\n" +
                       "Listen 127.0.0.1:" + QString::number(apache.Port) + "\n" +
                       "Listen 127.0.0.1:" + QString::number(apache.GetSSLPort()) + "\n";
        for (const char* module :
             {"mpm_prefork", "authz_core", "alias", "dir", "mime", "ssl", "socache_shmcb"})
            text += QString("LoadModule %1_module %2mod_%1.so\n").arg(module, ApacheModules);
        text += "PidFile \"" + tmp + "/httpd.pid\"\n" + "ErrorLog \"" + tmp + "/apache-error.log\"\n" +
                "DefaultRuntimeDir \"" + tmp + "\"\n" + "TypesConfig /etc/mime.types\n" +
                "DirectoryIndex index.html\n" + "DocumentRoot \"" + QuotedConfText(DocRoot) + "\"\n" +
                "IncludeOptional \"" + apache.GetSitesEnabledDir() + "*.conf\"\n";
        return text;
    }

    QString NginxConf(const TWebServer& nginx) const {
        const QString tmp = Tree.Path("tmp/nginx/");
        QString text = "pid \"" + tmp + "nginx.pid\";\n" + "error_log \"" + tmp + "error.log\";\n" +
                       "events {}\n" + "http {\n" + "    include /etc/nginx/mime.types;\n" +
                       "    access_log off;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            text += QString("    %1_temp_path \"%2%1\";\n").arg(temp, tmp);
        text += "    upstream php_upstream { server 127.0.0.1:10987; }\n";
        text += "    include \"" + nginx.GetSitesEnabledDir() + "*.conf\";\n}\n";
        return text;
    }

    // Nginx's default site from its shipped template (first-use preparation does this in the program).
    void WriteNginxDefaultSite(TVirtualHosts& nginx) const {
        const QString name = nginx.Server.SSLEnabled ? "nginx.sites-enabled.00-default.SSL.manifest.tpl"
                                                     : "nginx.sites-enabled.00-default.manifest.tpl";
        QString text = QString::fromUtf8(Tree.Read("bin/tandril/tpl/" + name));
        nginx.ExpandPlaceholders(text);
        Tree.Write("etc/nginx/sites-enabled/00-default.conf", text.toUtf8());
    }

    QString NginxPrefix() const { return Tree.Path("bin/nginx/1.22/"); }

    QStringList NginxArgs() const {
        return {"-p", NginxPrefix(),
                "-c", NginxPrefix() + "conf/nginx.conf",
                "-e", Tree.Path("tmp/nginx/error.log")};
    }

    void LayNginxConf(const TWebServer& nginx) const {
        Tree.Write("bin/nginx/1.22/conf/nginx.conf", NginxConf(nginx).toUtf8());
        Tree.Write("bin/nginx/1.22/conf/snippets/fastcgi-php.conf",
                   "fastcgi_split_path_info ^(.+\\.php)(/.+)$;\n"
                   "try_files $fastcgi_script_name =404;\n"
                   "include /etc/nginx/fastcgi.conf;\n");
    }

    TTestTree Tree;
    QString DocRoot;
};

// Writes both projects' files (and the default site) from the template in use.
void WriteSites(TVirtualHosts& sites) {
    sites.DeleteAutoVHosts(true);
    sites.EnsureVHostTemplate();
    sites.LoadVHostTemplate();
    QVERIFY(!sites.WildcardDNSChanged());
    sites.WriteAllProjectVHosts();
    if (!sites.IsNginx()) sites.EnsureDefaultVHosts();
    QVERIFY(QFileInfo::exists(sites.GetAutoConfPath("blog")));
    QVERIFY(QFileInfo::exists(sites.GetAutoConfPath("shop")));
}

void CheckServed(int port, int sslPort, bool lanAlias) {
    const struct {
        QString Scheme;
        QString Host;
        int Port;
        QString Page;
    } rows[] = {
        {"http", "blog.test", port, "blog page"},     {"http", "sub.blog.test", port, "blog page"},
        {"http", "shop.test", port, "shop page"},     {"http", "localhost", port, "default page"},
        {"https", "blog.test", sslPort, "blog page"}, {"https", "www.shop.test", sslPort, "shop page"},
    };
    for (const auto& row : rows) {
        const TResponse response = Get(row.Scheme, row.Host, row.Port);
        QVERIFY2(response.Status == 200 && response.Body.trimmed() == row.Page,
                 qPrintable(row.Scheme + "://" + row.Host + ": " + QString::number(response.Status) + " " +
                            response.Body));
    }
    if (lanAlias) {
        const TResponse lan = Get("http", "blog.10.0.0.5.nip.io", port);
        QCOMPARE(lan.Body.trimmed(), QString("blog page"));
    }
    for (const QString host : {"blog.test", "localhost"}) {
        const TResponse env = Get("http", host, port, "/.env");
        QVERIFY2(env.Status == 403 || env.Status == 404,
                 qPrintable(host + ": " + QString::number(env.Status)));
        QVERIFY(!env.Body.contains("secret"));
    }
}

} // namespace

class TestSiteFilesServers : public QObject {
    Q_OBJECT

private slots:
    void init() {
        LanIp.clear();
        CurrentPublicDir.clear();
    }

    void ApacheAcceptsAndServesTheSites() {
        const QString apache2 = Program("apache2");
        if (apache2.isEmpty()) QSKIP("apache2 is not installed (Debian package apache2)");
        TSitesTree sites;
        QVERIFY(sites.MakeCertificate());
        QDir().mkpath(sites.Tree.Path("bin/apache/2.4"));
        for (const bool ssl : {false, true}) {
            WriteSettingBool("apache", "SSLEnabled", ssl);
            TWebServerFixture apache("apache");
            apache.Web->SSLPort = apache.Web->GetSSLPort();
            WriteSites(*apache.Sites);
            const QString conf = sites.Tree.Path("bin/apache/2.4/httpd.conf");
            sites.Tree.Write("bin/apache/2.4/httpd.conf", sites.ApacheConf(*apache.Web).toUtf8());
            const QStringList args{"-d", sites.Tree.Path("bin/apache/2.4"), "-f", conf};
            const TRun check = Run(apache2, args + QStringList{"-t"});
            QVERIFY2(check.Code == 0 && check.Output.trimmed() == "Syntax OK", qPrintable(check.Output));
            if (!ssl) continue;

            if (RunningAsRoot()) QSKIP("serving the sites needs an unprivileged user (Apache drops root)");
            TServerProcess server;
            QVERIFY2(server.Start(apache2, args + QStringList{"-DFOREGROUND"}, apache.Web->Port),
                     qPrintable(server.Output() + sites.Tree.Read("tmp/apache-error.log")));
            QVERIFY(PortAnswers(apache.Web->GetSSLPort()));
            CheckServed(apache.Web->Port, apache.Web->GetSSLPort(), true);
        }
    }

    void NginxAcceptsAndServesTheSites() {
        const QString nginx = Program("nginx");
        if (nginx.isEmpty()) QSKIP("nginx is not installed (Debian package nginx)");
        TSitesTree sites;
        QVERIFY(sites.MakeCertificate());
        for (const bool ssl : {false, true}) {
            WriteSettingBool("nginx", "SSLEnabled", ssl);
            TWebServerFixture server("nginx");
            WriteSites(*server.Sites);
            sites.WriteNginxDefaultSite(*server.Sites);
            sites.LayNginxConf(*server.Web);
            const TRun check = Run(nginx, sites.NginxArgs() + QStringList{"-t"});
            QVERIFY2(check.Code == 0 && !check.Output.contains("[warn]"), qPrintable(check.Output));
            if (!ssl) continue;

            if (RunningAsRoot())
                QSKIP("serving the sites needs an unprivileged user (nginx workers drop root)");
            TServerProcess process;
            QVERIFY2(
                process.Start(nginx, sites.NginxArgs() + QStringList{"-g", "daemon off;"}, server.Web->Port),
                qPrintable(process.Output()));
            QVERIFY(PortAnswers(server.Web->GetSSLPort()));
            CheckServed(server.Web->Port, server.Web->GetSSLPort(), true);
        }
    }
};

QTEST_GUILESS_MAIN(TestSiteFilesServers)
#include "tst_site_files_servers.moc"
