// HTTPS from end to end: two projects in the document root of a tree that
// holds Debian's Apache, nginx and PHP. The web servers' starts, as Start
// All runs them, write the site files, the hosts lines and one certificate,
// and trust it; then headless Chromium, which trusts only the NSS database
// under HOME, and curl reach each project over HTTPS from both servers and
// get the page PHP made. A certificate error fails the test: Chromium is
// never told to ignore one.
//
// Stand-in: pkexec (polkit needs a desktop agent). It runs the system-store
// step as the user, on a store laid in temporary folders.

#include "core/layout.h"
#include "core/settings.h"
#include "projects/auto_virtual_hosts.h"
#include "projects/certificate.h"
#include "projects/hosts_file.h"
#include "services/first_use.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"
#include "tests/projects/fixtures/trust_fixtures.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"
#include "ui/startup_hooks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QStringList ProjectNames{"blog", "shop"};
// Not a project: the certificate does not name it.
const QString NamelessHost = QStringLiteral("nameless.example");
const QByteArray UserHostsLines = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n";

// The project's page. Its text, "page of <name> by <PHP's interface>", is
// only there when PHP ran the file: the source spells the name backwards.
QByteArray ProjectPage(const QString& name) {
    QString reversed = name;
    std::reverse(reversed.begin(), reversed.end());
    return "<?php echo 'page of ', strrev('" + reversed.toUtf8() + "'), ' by ', PHP_SAPI;\n";
}
QString PageText(const QString& name) {
    return "page of " + name + " by ";
}

struct TPageLoad {
    QString Dom; // what --dump-dom printed: empty when the load failed
    QString Log; // Chromium's own messages, the failed load's error among them
};

// One headless Chromium run with its own new profile, reading the NSS
// database under home.
TPageLoad LoadInChromium(const QString& home, const QString& resolverRules, const QString& url) {
    QTemporaryDir profile;
    QStringList args{"--headless",
                     "--disable-gpu",
                     "--disable-quic",
                     "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--user-data-dir=" + profile.path(),
                     "--host-resolver-rules=" + resolverRules,
                     "--dump-dom",
                     url};
    if (RunningAsRoot()) args.prepend("--no-sandbox");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    QProcess chromium;
    chromium.setProcessEnvironment(env);
    chromium.setStandardInputFile(QProcess::nullDevice());
    chromium.start("chromium", args);
    if (!chromium.waitForFinished(120000)) {
        chromium.kill();
        chromium.waitForFinished();
        return {QString(), "chromium did not finish"};
    }
    return {QString::fromUtf8(chromium.readAllStandardOutput()),
            QString::fromUtf8(chromium.readAllStandardError())};
}

struct TCurlAnswer {
    int ExitCode = -1; // 60: the certificate was refused
    int Status = 0;
    QString Body;
};

TCurlAnswer CurlHttps(const QString& host, int port, const QString& caFile) {
    const QString p = QString::number(port);
    int code = -1;
    const QString out =
        RunProgram("curl",
                   {"-sS", "--max-time", "20", "--cacert", caFile, "--resolve", host + ':' + p + ":127.0.0.1",
                    "-o", "-", "-w", "\n%{http_code}", "https://" + host + ':' + p + '/'},
                   &code);
    const qsizetype cut = out.lastIndexOf('\n');
    return {code, out.mid(cut + 1).toInt(), out.left(cut)};
}

// The hosts the refresh's lines map, as Chromium's resolver rules (one
// "MAP <host> <address>" per line), then the nameless host, and every other
// name unresolved: Chromium reaches nothing but this machine.
QString ResolverRules(const QString& hostsText) {
    QStringList rules;
    for (const QString& line : hostsText.split('\n')) {
        if (!line.contains(HostsMagic)) continue;
        const QStringList fields = line.simplified().split(' ');
        rules << "MAP " + fields.value(1) + ' ' + fields.value(0);
    }
    rules << "MAP " + NamelessHost + " 127.0.0.1"
          << "MAP * ~NOTFOUND";
    return rules.join(',');
}

TWebServer* ServerByKey(const QString& key) {
    return key == "apache" ? Apache : Nginx;
}

QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the one line of the file that reads oldLine (blanks around it
// ignored) by newLine, keeping its indent: a user's edit.
bool EditLine(const QString& path, const QString& oldLine, const QString& newLine) {
    QStringList lines = ReadText(path).split('\n');
    int hits = 0;
    for (QString& line : lines) {
        if (line.trimmed() != oldLine) continue;
        line = line.left(line.indexOf(oldLine)) + newLine;
        ++hits;
    }
    QFile file(path);
    if (hits != 1 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(lines.join('\n').toUtf8()) >= 0;
}

// A configuration test of the tree's Apache or nginx on the files in place.
QString ConfigTest(const QString& key) {
    TWebServer* server = key == "apache" ? Apache : Nginx;
    const QString d = server->GetDir();
    const QStringList args =
        key == "apache"
            ? QStringList{"-t", "-d", d, "-f", server->GetConfPath()}
            : QStringList{"-t", "-p", d + '/', "-c", server->GetConfPath(), "-e", d + "/logs/error.log"};
    int code = -1;
    const QString out = RunProgram(d + (key == "apache" ? "/bin/httpd" : "/nginx"), args, &code);
    return code == 0 ? QString() : out;
}

} // namespace

// A helper's failed check ends the calling test too.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed()) return;                                                              \
    } while (false)

class TestHttpsEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TTrustFixture> F;
    TLaidServers Laid;
    QList<int> Ports; // every port a server of the tree listens on
    int UpstreamPort = 0;
    bool Stopped = false;

    QString Crt() const { return GetSslCrtPath(); }
    QString NssDb() const { return F->Tree.Home() + "/.pki/nssdb"; }

    // Four distinct free ports for the web servers, one for php-cgi.
    void PickPorts() {
        while (Ports.size() < 5) {
            const int port = FreePort();
            if (!Ports.contains(port)) Ports << port;
        }
        UpstreamPort = Ports.takeLast();
    }

    // The servers' own error logs, for a failure message.
    QString ErrorLogs() const {
        return ReadText(Laid.Dir("apache") + "/logs/error.log") +
               ReadText(Laid.Dir("nginx") + "/logs/error.log");
    }

    // The web-server part of Start All.
    void StartServers() {
        Stopped = false;
        StartApache();
        StartNginx();
        StartNginxPHPUpstream();
        QTRY_VERIFY_WITH_TIMEOUT(!AutoVirtualHostsBusy(), 60000);
        for (const int port : Ports + QList<int>{UpstreamPort})
            QVERIFY2(WaitForPort(port, 30000),
                     qPrintable("nothing answers on " + QString::number(port) + "\n" + ErrorLogs()));
    }

    void StopServers() {
        if (Stopped) return;
        Stopped = true;
        if (Apache) Apache->Stop();
        StopNginx();
    }

    void CheckNothingRunning() {
        QTRY_VERIFY_WITH_TIMEOUT(FindTreeProcesses().isEmpty(), 15000);
        for (const int port : Ports + QList<int>{UpstreamPort})
            QVERIFY2(PortRefuses(port), qPrintable(QString::number(port)));
        QVERIFY(!Apache->Running);
        QVERIFY(!Nginx->Running);
    }

    QString ApacheSslConf() const { return F->Tree.Path("etc/apache2/httpd-ssl.conf"); }

    // The lines of every file the program wrote for the servers, and of the hosts file.
    using TFileLines = QMap<QString, QStringList>;
    TFileLines SnapshotFiles() const {
        QStringList files{Apache->GetConfPath(), ApacheSslConf(), Nginx->GetConfPath(), GetHostsFilePath(),
                          GetNginxPhpUpstreamConfPath()};
        for (TWebServer* server : {Apache, Nginx})
            for (const QString& name : QDir(server->GetSitesEnabledDir()).entryList({"*.conf"}, QDir::Files))
                files << server->GetSitesEnabledDir() + name;
        TFileLines lines;
        for (const QString& file : files)
            lines[file] = ReadText(file).split('\n');
        return lines;
    }

    // Each file has as many lines as before, and a line that changed is a
    // directive line that now reads what substituted makes of its old text.
    void CheckOnlyDirectiveLinesChanged(const TFileLines& before,
                                        const std::function<QString(QString)>& substituted) const {
        static const QRegularExpression directive(
            "^\\s*(Listen|<VirtualHost|DocumentRoot|<Directory|listen|root)\\s");
        for (auto file = before.cbegin(); file != before.cend(); ++file) {
            const QStringList after = ReadText(file.key()).split('\n');
            QVERIFY2(after.size() == file->size(), qPrintable(file.key()));
            for (int i = 0; i < after.size(); ++i) {
                const QString& old = file->at(i);
                if (after[i] == old) continue;
                QVERIFY2(directive.match(old).hasMatch() && after[i] == substituted(old),
                         qPrintable(file.key() + ":\n-" + old + "\n+" + after[i]));
            }
        }
    }

    void CheckConfigTests() const {
        for (const QString server : {"apache", "nginx"}) {
            const QString failure = ConfigTest(server);
            QVERIFY2(failure.isEmpty(), qPrintable(server + ": " + failure));
        }
    }

    // Each project's page over HTTPS from both servers, trusting the certificate.
    void CheckServedOverHttps() const {
        for (const QString server : {"apache", "nginx"})
            for (const QString& project : ProjectNames) {
                const TCurlAnswer answer =
                    CurlHttps(project + ".test", ServerByKey(server)->GetSSLPort(), Crt());
                QVERIFY2(answer.ExitCode == 0 && answer.Status == 200 &&
                             answer.Body.contains(PageText(project)),
                         qPrintable(server + ' ' + project + ": " + answer.Body));
            }
    }

private slots:
    void initTestCase() {
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        if (QStandardPaths::findExecutable("chromium").isEmpty()) QSKIP("chromium is not installed");
        F = std::make_unique<TTrustFixture>();
        Laid = LayRealServers(F->Tree, {"apache", "nginx", "php"});
        REQUIRE_LAID_SERVERS(Laid);

        for (const QString& name : ProjectNames)
            F->Tree.Write("www/" + name + "/index.php", ProjectPage(name));
        F->Tree.Write("hosts", UserHostsLines);
        PickPorts();
        for (const QString key : {"apache", "nginx", "php"})
            WriteSetting(key, "Use", "-1");
        for (const QString key : {"apache", "nginx"}) {
            WriteSetting(key, "DocumentRoot", F->Tree.Path("www"));
            WriteSettingBool(key, "SSLEnabled", true);
        }
        WriteSetting("apache", "Port", QString::number(Ports[0]));
        WriteSetting("apache", "SSLPort", QString::number(Ports[1]));
        WriteSetting("nginx", "Port", QString::number(Ports[2]));
        WriteSetting("nginx", "SSLPort", QString::number(Ports[3]));
        // The php-cgi pool on a free port (the shipped list names fixed ones).
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "3");
        F->Tree.Write("etc/nginx/php_upstream.conf", QStringLiteral("# PHP_FCGI_CHILDREN=3\n"
                                                                    "upstream php_upstream {\n"
                                                                    "\tserver 127.0.0.1:%1;\n"
                                                                    "}\n")
                                                         .arg(UpstreamPort)
                                                         .toUtf8());

        // As start-up wires the layers, then Start All's web-server part.
        InstallStartupHooks();
        ResetAutoVirtualHostsForTests();
        CreateServices();
        CHECKED(StartServers());
        // The files win at start: the settings still hold the ports written.
        QCOMPARE(int(Apache->Port), Ports[0]);
        QCOMPARE(int(Apache->GetSSLPort()), Ports[1]);
        QCOMPARE(int(Nginx->Port), Ports[2]);
        QCOMPARE(int(Nginx->GetSSLPort()), Ports[3]);
    }

    void cleanupTestCase() {
        if (!F) return;
        StopServers();
        DestroyServices();
        F.reset();
    }

    // The starts wrote each project's site files for both servers, its line
    // in the hosts file under the user's lines, one certificate that names
    // both projects and that both servers use, and trusted it in the user's
    // NSS database.
    void startsWroteSitesHostsAndCertificate() {
        for (TWebServer* server : {Apache, Nginx}) {
            for (const QString& name : ProjectNames) {
                const QString site = server->GetSitesEnabledDir() + "auto." + name + ".test.conf";
                QVERIFY2(QFileInfo::exists(site), qPrintable(site));
                QVERIFY2(ReadText(site).contains('"' + Crt() + '"'),
                         qPrintable(site + " names another certificate"));
            }
        }
        QString expectedHosts = QString::fromUtf8(UserHostsLines);
        for (const QString& name : ProjectNames)
            expectedHosts += HostsMarkerLine(name + ".test").replace("\r\n", "\n");
        QCOMPARE(QString::fromUtf8(F->Tree.Read("hosts")), expectedHosts);

        int code = -1;
        const QString names =
            RunProgram("openssl", {"x509", "-noout", "-ext", "subjectAltName", "-in", Crt()}, &code);
        QCOMPARE(code, 0);
        for (const QString& name : ProjectNames)
            for (const QString& host : {name + ".test", "*." + name + ".test"})
                QVERIFY2(names.contains("DNS:" + host + ','), qPrintable(names));
        QCOMPARE(NssEntries(NssDb()), QStringList{"tandril P,,"});
        // One elevated step, the system store's, for both starts.
        QCOMPARE(F->Pkexec.Calls().size(), 1);
        QVERIFY(F->Host.Boxes.isEmpty());
    }

    void chromiumShowsEachProject_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("project");
        for (const QString server : {"apache", "nginx"})
            for (const QString& project : ProjectNames)
                QTest::newRow(qPrintable(server + ' ' + project)) << server << project;
    }
    void chromiumShowsEachProject() {
        QFETCH(QString, server);
        QFETCH(QString, project);
        const QString url =
            "https://" + project + ".test:" + QString::number(ServerByKey(server)->GetSSLPort()) + '/';
        const TPageLoad load =
            LoadInChromium(F->Tree.Home(), ResolverRules(ReadText(GetHostsFilePath())), url);
        QVERIFY2(!load.Log.contains("net::ERR_"), qPrintable(url + "\n" + load.Log));
        QVERIFY2(load.Dom.contains(PageText(project)), qPrintable(url + "\n" + load.Dom + load.Log));
    }

    // curl trusts what it is given: the certificate itself, or the system
    // bundle the elevated step rebuilt with it.
    void curlGetsEachProject_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("ca");
        for (const QString server : {"apache", "nginx"})
            for (const QString& project : ProjectNames)
                for (const QString ca : {"certificate", "system bundle"})
                    QTest::newRow(qPrintable(server + ' ' + project + ", " + ca)) << server << project << ca;
    }
    void curlGetsEachProject() {
        QFETCH(QString, server);
        QFETCH(QString, project);
        QFETCH(QString, ca);
        const TCurlAnswer answer = CurlHttps(project + ".test", ServerByKey(server)->GetSSLPort(),
                                             ca == "certificate" ? Crt() : F->System.Bundle);
        QVERIFY2(answer.ExitCode == 0, qPrintable(answer.Body));
        QCOMPARE(answer.Status, 200);
        QVERIFY2(answer.Body.contains(PageText(project)), qPrintable(answer.Body));
    }

    // The loads above succeed because of the trust and the names, not in
    // spite of them: a name the certificate lacks, and a browser whose NSS
    // database does not hold the certificate, both get a certificate error.
    void certificateErrorsRemain_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("error");
        for (const QString server : {"apache", "nginx"}) {
            QTest::newRow(qPrintable("chromium, name not in the certificate, " + server))
                << "chromium" << server << NamelessHost << true << "net::ERR_CERT_COMMON_NAME_INVALID";
            QTest::newRow(qPrintable("chromium, certificate not trusted, " + server))
                << "chromium" << server << "blog.test" << false << "net::ERR_CERT_AUTHORITY_INVALID";
            QTest::newRow(qPrintable("curl, name not in the certificate, " + server))
                << "curl" << server << NamelessHost << true << "curl: (60)";
        }
    }
    void certificateErrorsRemain() {
        QFETCH(QString, client);
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        QFETCH(QString, error);
        const int port = ServerByKey(server)->GetSSLPort();
        if (client == "curl") {
            const TCurlAnswer answer = CurlHttps(host, port, Crt());
            QCOMPARE(answer.ExitCode, 60);
            QVERIFY2(answer.Body.contains(error), qPrintable(answer.Body));
            return;
        }
        // Untrusted: a HOME of its own, whose NSS database Chromium makes empty.
        QTemporaryDir otherHome;
        const QString home = trusted ? F->Tree.Home() : otherHome.path();
        const QString url = "https://" + host + ':' + QString::number(port) + '/';
        const TPageLoad load = LoadInChromium(home, ResolverRules(ReadText(GetHostsFilePath())), url);
        QVERIFY2(load.Log.contains(error), qPrintable(url + "\n" + load.Log));
        QVERIFY2(!load.Dom.contains("page of "), qPrintable(load.Dom));
    }

    // The stop routines end both servers and the php-cgi pool: no process of
    // the tree is left, and nothing answers on their ports.
    void stopsLeaveNothingRunning() {
        StopServers();
        CheckNothingRunning();
    }

    // With the servers stopped, the document root moves; later the user
    // edits the Listen lines. Each time the next starts rewrite only the
    // lines that carry the old root or port, both servers serve the projects
    // from the new root on the new ports, and both accept every file.
    // The edits come after the move: moving the root remakes the default
    // sites from their templates, nginx's listen line among them.
    void rootThenPortChangeKeepEveryFileValid() {
        QVERIFY(Stopped);
        const QString oldRoot = F->Tree.Path("www");
        const QString newRoot = F->Tree.Path("sites");
        TFileLines lines = SnapshotFiles();
        QVERIFY(QDir().rename(oldRoot, newRoot));
        ChangeDocumentRoot(newRoot);
        CHECKED(StartServers());
        CHECKED(CheckServedOverHttps());
        StopServers();
        CHECKED(CheckNothingRunning());
        CHECKED(CheckOnlyDirectiveLinesChanged(lines,
                                               [&](QString line) { return line.replace(oldRoot, newRoot); }));
        CHECKED(CheckConfigTests());

        const QList<int> oldPorts = Ports.mid(0, 3); // Apache, Apache SSL, nginx
        QList<int> newPorts;
        while (newPorts.size() < 3) {
            const int port = FreePort();
            if (!Ports.contains(port) && !newPorts.contains(port) && port != UpstreamPort) newPorts << port;
        }
        const QString nginxDefault = Nginx->GetSitesEnabledDir() + "00-default.conf";
        QVERIFY(EditLine(Apache->GetConfPath(), "Listen " + QString::number(oldPorts[0]),
                         "Listen " + QString::number(newPorts[0])));
        QVERIFY(EditLine(ApacheSslConf(), "Listen " + QString::number(oldPorts[1]),
                         "Listen " + QString::number(newPorts[1])));
        QVERIFY(EditLine(nginxDefault, "listen " + QString::number(oldPorts[2]) + " default_server;",
                         "listen " + QString::number(newPorts[2]) + " default_server;"));
        lines = SnapshotFiles();
        for (int i = 0; i < 3; ++i)
            Ports[i] = newPorts[i];
        CHECKED(StartServers());
        // The files win at start.
        QCOMPARE(int(Apache->Port), newPorts[0]);
        QCOMPARE(int(Apache->GetSSLPort()), newPorts[1]);
        QCOMPARE(int(Nginx->Port), newPorts[2]);
        CHECKED(CheckServedOverHttps());
        StopServers();
        CHECKED(CheckNothingRunning());
        CHECKED(CheckOnlyDirectiveLinesChanged(lines, [&](QString line) {
            for (int i = 0; i < 3; ++i)
                line.replace(QRegularExpression("\\b" + QString::number(oldPorts[i]) + "\\b"),
                             QString::number(newPorts[i]));
            return line;
        }));
        CHECKED(CheckConfigTests());
        // The same names and certificate: no start asked for root again.
        QCOMPARE(F->Pkexec.Calls().size(), 1);
        QCOMPARE(NssEntries(NssDb()), QStringList{"tandril P,,"});
    }
};

QTEST_MAIN(TestHttpsEndToEnd)
#include "tst_https_end_to_end.moc"
