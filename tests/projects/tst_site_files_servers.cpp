// The site files as Debian's real Apache 2.4 and nginx read them: both
// servers must accept every file written, and serve each project under its
// host names while hidden files stay private.

#include "core/layout.h"
#include "core/network.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "tests/projects/web_server_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// Document root with a blank, a quote and a backslash: every quoted
// directive must carry it escaped.
const QString DocRootName = "doc \"root\\x";

using TRun = TProgramRun;

// All the command-line tools in these tests, the servers' "-t" checks included, go through here
// and share one limit argument. The long-running servers are started through TServerProcess
// instead.
TRun Run(const QString& program, const QStringList& args) { return RunProgram(program, args, 30000); }

// Status is the number curl prints last. It stays 0 when that text is not a number, and curl's
// "000" for a request without an answer also becomes 0, so a dead server fails the status checks
// without special handling.
struct TResponse {
    int Status = 0;
    QString Body;
};

// One request for host:port/path, the name resolved to 127.0.0.1 by curl itself.
TResponse Get(const QString& scheme, const QString& host, int port, const QString& path = "/") {
    const QString p = QString::number(port);
    // With --resolve the request still carries the real host name, in the Host header and in the
    // TLS handshake, so the server picks the site by name although no DNS is asked. -k accepts the
    // self-signed certificate. -w puts the status on a line of its own after the body.
    const TRun run = Run("curl", {"-sk", "--max-time", "10", "--resolve", host + ':' + p + ":127.0.0.1", "-o",
                                  "-", "-w", "\n%{http_code}", scheme + "://" + host + ':' + p + path});
    // The last newline is the one from -w, whatever the body holds. For "blog page\n\n200" the cut
    // is at 10, which gives status 200 and the body "blog page\n". The page's own newline stays,
    // so callers trim.
    const qsizetype cut = run.Output.lastIndexOf('\n');
    return {run.Output.mid(cut + 1).toInt(), run.Output.left(cut)};
}

// Debian's Apache and nginx laid into a throwaway tree, the projects, the
// certificate and the servers' own configuration files.
class TSitesTree {
public:
    // The settings are written here, before a test builds its TWebServerFixture, so the ports and
    // the document root are in place when the sites are generated.
    TSitesTree() {
        Tree.CopyResources();
        Laid = LayRealServers(Tree, {"apache", "nginx"});
        DocRoot = Tree.Path(DocRootName);
        // Each page has its own text, so an answer tells which site gave it. The shop's page lies
        // in public, not in the project folder, and its index.html allows a check without a
        // running PHP. The word "secret" in .env is what CheckServed looks for.
        Tree.Write(DocRootName + "/index.html", "default page\n");
        Tree.Write(DocRootName + "/blog/index.html", "blog page\n");
        Tree.Write(DocRootName + "/blog/.env", "DB_PASSWORD=secret\n");
        Tree.Write(DocRootName + "/shop/public/index.php", "<?php echo 'php';\n");
        Tree.Write(DocRootName + "/shop/public/index.html", "shop page\n");
        // This setting and LanIp together give the name blog.10.0.0.5.nip.io that CheckServed asks
        // for.
        WritePref("WildcardDNS", "nip.io");
        LanIp = "10.0.0.5";
        for (const QString key : {"apache", "nginx"}) {
            WriteSetting(key, "DocumentRoot", DocRoot);
            const int port = FreePort();
            // Nothing listens on the first port yet, so a second call may return the same one. The
            // loop draws again until the plain and the SSL port differ.
            int sslPort = FreePort();
            while (sslPort == port)
                sslPort = FreePort();
            WriteSetting(key, "Port", QString::number(port));
            WriteSetting(key, "SSLPort", QString::number(sslPort));
        }
    }

    // A self-signed stand-in for the program's certificate, which is made elsewhere.
    bool MakeCertificate() const {
        const QString ssl = GetSslDir();
        // -nodes leaves the key without a passphrase, which a server started unattended could not
        // be given.
        const TRun run =
            Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=tandril", "-keyout", ssl + "/tandril.key", "-out", ssl + "/tandril.crt",
                            "-addext", "subjectAltName=DNS:localhost,DNS:*.test"});
        // The caller sees just true or false, so the reason from openssl is logged here.
        if (run.Code != 0) qWarning().noquote() << run.Output;
        return run.Code == 0;
    }

    // Apache's main configuration, as first-use preparation leaves it in
    // essence: both ports, the modules the sites use, the sites included.
    QString WriteApacheConf(const TWebServer& apache) const {
        const QString d = Laid.Dir("apache");
        QString text = "ServerRoot \"" + d +
                       "\"\nServerName localhost\nListen 127.0.0.1:" + QString::number(apache.Port) +
                       "\nListen 127.0.0.1:" + QString::number(apache.GetSSLPort()) + "\n";
        // For "ssl" this gives "LoadModule ssl_module modules/mod_ssl.so", a path that Apache
        // takes relative to ServerRoot.
        for (const char* module :
             {"mpm_prefork", "authz_core", "alias", "dir", "mime", "ssl", "socache_shmcb"})
            text += QString("LoadModule %1_module modules/mod_%1.so\n").arg(module);
        // DocRoot holds a quote and a backslash, so it must pass through QuotedConfText or the
        // directive would end early. The PID file and logs stay inside the laid tree.
        text += "PidFile \"" + d + "/logs/httpd.pid\"\nErrorLog \"" + d +
                "/logs/error.log\"\nDefaultRuntimeDir \"" + d +
                "/logs\"\nTypesConfig conf/mime.types\nDirectoryIndex index.html\nDocumentRoot \"" +
                QuotedConfText(DocRoot) + "\"\nIncludeOptional \"" + apache.GetSitesEnabledDir() +
                "*.conf\"\n";
        // Tree.Write takes paths relative to the tree, so the root is cut off: with root /t and d
        // /t/apache, the file goes to /apache/conf/httpd.conf below the root.
        Tree.Write(d.mid(Tree.Root().size()) + "/conf/httpd.conf", text.toUtf8());
        return d + "/conf/httpd.conf";
    }

    // Building the arguments also writes httpd.conf, from the ports of the given server. The same
    // list then serves the syntax check and the real start.
    QStringList ApacheArgs(const TWebServer& apache) const {
        return {"-d", Laid.Dir("apache"), "-f", WriteApacheConf(apache)};
    }

    // nginx.conf with the upstream and the fastcgi snippet the sites name.
    void WriteNginxConf(const TWebServer& nginx) const {
        const QString d = Laid.Dir("nginx");
        const QString rel = d.mid(Tree.Root().size());
        QString text = "pid " + d + "/logs/nginx.pid;\nerror_log " + d +
                       "/logs/error.log;\nevents {}\nhttp {\n" +
                       "    include mime.types;\n    access_log off;\n";
        // Each kind of temporary file gets a folder in the tree, for example "proxy_temp_path
        // <d>/temp/proxy;". An unprivileged nginx may not be able to use its built-in ones.
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            text += QString("    %1_temp_path %2/temp/%1;\n").arg(temp, d);
        // nginx needs the upstream name defined when it loads the sites, but connects to it just
        // when a request is passed on. No PHP has to listen there for static pages.
        text += "    upstream php_upstream { server 127.0.0.1:10987; }\n    include \"" +
                nginx.GetSitesEnabledDir() + "*.conf\";\n}\n";
        Tree.Write(rel + "/conf/nginx.conf", text.toUtf8());
        // nginx looks up relative includes from the folder of nginx.conf, so the snippet belongs
        // under conf, and its own include finds conf/fastcgi.conf.
        Tree.Write(rel + "/conf/snippets/fastcgi-php.conf", "fastcgi_split_path_info ^(.+\\.php)(/.+)$;\n"
                                                            "try_files $fastcgi_script_name =404;\n"
                                                            "include fastcgi.conf;\n");
    }

    // This writes nginx.conf before returning the arguments. -e sends messages from before the
    // configuration is read to the tree's log as well.
    QStringList NginxArgs(const TWebServer& nginx) const {
        WriteNginxConf(nginx);
        const QString d = Laid.Dir("nginx");
        return {"-p", d + '/', "-c", d + "/conf/nginx.conf", "-e", d + "/logs/error.log"};
    }

    // Nginx's default site from its shipped template, as first-use preparation writes it.
    void WriteNginxDefaultSite(TVirtualHosts& nginx) const {
        // The template must match the pass: the SSL one is chosen by the same SSLEnabled state
        // that the fixture's server holds. ExpandPlaceholders changes the text in place.
        const QString name = nginx.Server.SSLEnabled ? "nginx.sites-enabled.00-default.SSL.manifest.tpl"
                                                     : "nginx.sites-enabled.00-default.manifest.tpl";
        QString text = QString::fromUtf8(Tree.Read("bin/tandril/tpl/" + name));
        nginx.ExpandPlaceholders(text);
        Tree.Write("etc/nginx/sites-enabled/00-default.conf", text.toUtf8());
    }

    TTestTree Tree;
    TLaidServers Laid;
    QString DocRoot;
};

// Writes both projects' files (and Apache's default site) from the template in use.
void WriteSites(TVirtualHosts& sites) {
    // Each test calls this twice on one tree, plain and then SSL, so old files are cleared first
    // and the template is ensured before it is loaded.
    sites.DeleteAutoVHosts(true);
    sites.EnsureVHostTemplate();
    sites.LoadVHostTemplate();
    QVERIFY(!sites.WildcardDNSChanged());
    sites.WriteAllProjectVHosts();
    // For nginx the test writes the default site itself, with WriteNginxDefaultSite.
    if (!sites.IsNginx()) sites.EnsureDefaultVHosts();
    // A failed QVERIFY marks the test as failed but returns from this helper alone; the calling
    // test goes on.
    QVERIFY(QFileInfo::exists(sites.GetAutoConfPath("blog")));
    QVERIFY(QFileInfo::exists(sites.GetAutoConfPath("shop")));
}

void CheckServed(int port, int sslPort) {
    const struct {
        QString Scheme;
        QString Host;
        int Port;
        QString Page;
    } rows[] = {
        {"http", "blog.test", port, "blog page"},
        {"http", "sub.blog.test", port, "blog page"},
        {"http", "blog.10.0.0.5.nip.io", port, "blog page"},
        {"http", "shop.test", port, "shop page"},
        {"http", "localhost", port, "default page"},
        {"https", "blog.test", sslPort, "blog page"},
        {"https", "www.shop.test", sslPort, "shop page"},
    };
    // Status 200 is not enough: the page text must match too, so a request answered by the wrong
    // site fails. As in WriteSites, a failure returns to the caller, which still stops its server.
    for (const auto& row : rows) {
        const TResponse response = Get(row.Scheme, row.Host, row.Port);
        QVERIFY2(response.Status == 200 && response.Body.trimmed() == row.Page,
                 qPrintable(row.Scheme + "://" + row.Host + ": " + QString::number(response.Status) + " " +
                            response.Body));
    }
    // A server may hide a file as forbidden or as missing, so both answers count. The body is
    // checked as well, in case the content came along with an error status.
    for (const QString host : {"blog.test", "localhost"}) {
        const TResponse env = Get("http", host, port, "/.env");
        QVERIFY2(env.Status == 403 || env.Status == 404,
                 qPrintable(host + ": " + QString::number(env.Status)));
        QVERIFY(!env.Body.contains("secret"));
    }
}

} // namespace

// Each test runs a plain and an SSL pass over one tree. The plain pass ends after the syntax
// check. As root the test is skipped at the start of serving, when both syntax checks are already
// done.
class TestSiteFilesServers : public QObject {
    Q_OBJECT

private slots:
    // Both are globals that outlive a test. TSitesTree sets LanIp again afterwards.
    void init() {
        LanIp.clear();
        CurrentPublicDir.clear();
    }

    // Plain and SSL templates, wildcard DNS on: "-t" passes without a
    // warning, then the SSL sites are served.
    void ApacheAcceptsAndServesTheSites() {
        TSitesTree sites;
        REQUIRE_LAID_SERVERS(sites.Laid);
        QVERIFY(sites.MakeCertificate());
        const QString httpd = sites.Laid.Dir("apache") + "/bin/httpd";
        for (const bool ssl : {false, true}) {
            // The setting comes before the fixture, and each pass builds a new fixture, so the
            // server object starts out with the mode under test.
            WriteSettingBool("apache", "SSLEnabled", ssl);
            TWebServerFixture apache("apache");
            apache.Web->SSLPort = apache.Web->GetSSLPort();
            WriteSites(*apache.Sites);
            const QStringList args = sites.ApacheArgs(*apache.Web);
            // Apache exits with 0 even when it warns. Comparing the whole output with "Syntax OK"
            // makes an extra line fail the test.
            const TRun check = Run(httpd, args + QStringList{"-t"});
            QVERIFY2(check.Code == 0 && check.Output.trimmed() == "Syntax OK", qPrintable(check.Output));
            if (!ssl) continue;

            if (RunningAsRoot()) QSKIP("serving the sites needs an unprivileged user (Apache drops root)");
            TServerProcess server;
            QVERIFY(
                server.Start(httpd, args + QStringList{"-DFOREGROUND"}, sites.Tree.Path("tmp/apache.out")));
            // Requests may start once both ports answer. If one does not, the message shows the
            // captured output and Apache's error log, where most start-up errors end up.
            QVERIFY2(WaitForPort(apache.Web->Port) && WaitForPort(apache.Web->GetSSLPort()),
                     sites.Tree.Read("tmp/apache.out") +
                         sites.Tree.Read(sites.Laid.Dir("apache").mid(sites.Tree.Root().size()) +
                                         "/logs/error.log"));
            CheckServed(apache.Web->Port, apache.Web->GetSSLPort());
            QVERIFY(server.Stop());
        }
    }

    void NginxAcceptsAndServesTheSites() {
        TSitesTree sites;
        REQUIRE_LAID_SERVERS(sites.Laid);
        // The certificate must exist before the SSL pass, because "nginx -t" already loads the
        // certificate files that the sites name.
        QVERIFY(sites.MakeCertificate());
        const QString nginx = sites.Laid.Dir("nginx") + "/nginx";
        for (const bool ssl : {false, true}) {
            WriteSettingBool("nginx", "SSLEnabled", ssl);
            TWebServerFixture server("nginx");
            WriteSites(*server.Sites);
            sites.WriteNginxDefaultSite(*server.Sites);
            const QStringList args = sites.NginxArgs(*server.Web);
            const TRun check = Run(nginx, args + QStringList{"-t"});
            // nginx prints lines even on success, so the output cannot be compared as a whole as
            // for Apache. Warnings, such as a conflicting server name, leave the exit code at 0
            // and are found by their mark.
            QVERIFY2(check.Code == 0 && !check.Output.contains("[warn]"), qPrintable(check.Output));
            if (!ssl) continue;

            if (RunningAsRoot())
                QSKIP("serving the sites needs an unprivileged user (nginx workers drop root)");
            TServerProcess process;
            // "daemon off;" keeps nginx in the foreground, so the process started here is the one
            // that Stop ends.
            QVERIFY(process.Start(nginx, args + QStringList{"-g", "daemon off;"},
                                  sites.Tree.Path("tmp/nginx.out")));
            QVERIFY2(WaitForPort(server.Web->Port) && WaitForPort(server.Web->GetSSLPort()),
                     sites.Tree.Read("tmp/nginx.out"));
            CheckServed(server.Web->Port, server.Web->GetSSLPort());
            QVERIFY(process.Stop());
        }
    }
};

QTEST_GUILESS_MAIN(TestSiteFilesServers)
#include "tst_site_files_servers.moc"
