/*
 * Drives the certificate code from template to trust store, running the real openssl and curl
 * programs against a scratch folder tree. A typical test writes a template, a setting or a damaged
 * file, calls one function, then compares the files left in the tree with the boxes and balloons
 * the fixture's host recorded. The functions share global state (LanIp, CertificateHooks, Apache,
 * Nginx), so init() sets it up afresh and cleanup() takes it down around each test. Later tests
 * build on earlier steps: the configuration lists the names, the certificate carries them, and the
 * trust stores and a live TLS server then prove them.
 */
#include "core/network.h"
#include "core/settings.h"
#include "projects/certificate.h"
#include "projects/trust_store.h"
#include "services/service.h"
#include "services/service_table.h"
#include "tests/projects/fixtures/trust_fixtures.h"
#include "tests/support/test_tree.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Pairs a folder with its host by adding ".test", so "blog" becomes {"blog", "blog.test"}. Nothing
// is filtered here: names such as "New folder" and "a;b" must reach the code under test unchanged.
QList<TProjectHost> Projects(const QStringList& folders) {
    QList<TProjectHost> projects;
    for (const QString& folder : folders)
        projects << TProjectHost{folder, folder + ".test"};
    return projects;
}

// Reads the template from the source tree, whose path is a compile-time macro, and not from the
// fixture's tree, so tests that alter or delete the copy there still have the original to compare
// with. A file that cannot be opened gives an empty array.
QByteArray ShippedTemplate() {
    QFile file(QStringLiteral(TANDRIL_SOURCE_DIR) + "/resources/bin/tandril/tpl/openssl.conf.tpl");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pass status where success itself matters; without it a caller has just the printed text to judge
// by.
QString Openssl(const QStringList& args, int* status = nullptr) {
    return RunProgram("openssl", args, status);
}

// The alternative names as openssl reads them from the certificate.
QString SubjectAltNames(const QString& crt) {
    // openssl prints a heading and then the names on one line below it, so the last line is the
    // one wanted. The output is trimmed before the split because its final line end would
    // otherwise make the last element empty. Empty output still splits into one empty string,
    // which keeps last() valid.
    const QStringList lines =
        Openssl({"x509", "-noout", "-ext", "subjectAltName", "-in", crt}).trimmed().split('\n');
    return lines.last().trimmed();
}

// Returns the permission bits together with set-user, set-group and sticky bits, to be compared
// with octal values such as 0600. A failed stat gives -1, which equals no real mode.
int Mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// 2592000 seconds is 30 * 24 * 3600. With -checkend openssl exits with 0 if the certificate is
// still valid at that time, so a non-zero status means it runs out sooner. A missing or unreadable
// certificate also gives non-zero and counts as expiring.
bool ExpiresWithin30Days(const QString& crt) {
    int status = 0;
    Openssl({"x509", "-checkend", "2592000", "-noout", "-in", crt}, &status);
    return status != 0;
}

// openssl s_server on 127.0.0.1 with the certificate: a real TLS peer.
class TTlsPeer {
public:
    // Waits until the port accepts a TCP connection, so a Fetch right afterwards does not race the
    // server's start. The wait ends early when openssl exits, and after 100 tries at the latest.
    TTlsPeer(const QString& crt, const QString& key) : Port(FreePort()) {
        Server.setStandardInputFile(QProcess::nullDevice());
        Server.setProcessChannelMode(QProcess::MergedChannels);
        // -www makes s_server answer a request with an HTTP status page, which is where curl's
        // code 200 comes from.
        Server.start("openssl", {"s_server", "-cert", crt, "-key", key, "-accept",
                                 QStringLiteral("127.0.0.1:%1").arg(Port), "-www", "-quiet"});
        Server.waitForStarted(5000);
        for (int i = 0; i < 100 && Server.state() == QProcess::Running; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, Port);
            if (probe.waitForConnected(100)) return;
            // qWait runs the event loop, which lets QProcess notice that the server has exited;
            // the loop condition reads that through state().
            QTest::qWait(50);
        }
    }
    ~TTlsPeer() {
        // s_server runs until it is stopped. Waiting after the kill lets the process end before
        // the QProcess member is destroyed.
        Server.kill();
        Server.waitForFinished(3000);
    }
    // curl --cacert caFile to https://name:Port/ through 127.0.0.1; true on status 200.
    bool Fetch(const QString& name, const QString& caFile) const {
        int status = 0;
        const QString url = QStringLiteral("https://%1:%2/").arg(name).arg(Port);
        const QString code =
            RunProgram("curl",
                       {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", caFile, "--resolve",
                        QStringLiteral("%1:%2:127.0.0.1").arg(name).arg(Port), url},
                       &status);
        // curl exits with a non-zero status when it cannot verify the certificate, so a refused
        // name ends here as false.
        return status == 0 && code == "200";
    }
    const int Port;

private:
    QProcess Server;
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row, with init() before it and cleanup() after it.
class TestCertificate : public QObject {
    Q_OBJECT

    std::unique_ptr<TTrustFixture> F;
    QStringList Steps; // the hooks the menu logic called

    // These three helpers go through F, so they may be called just between init() and cleanup().
    QString Crt() const { return F->Tree.Path("etc/ssl/tandril.crt"); }
    QString Key() const { return F->Tree.Path("etc/ssl/tandril.key"); }
    QByteArray AutoConf() const { return F->Tree.Read("etc/ssl/auto.openssl.conf"); }

private slots:
    // The order matters: the fixture comes first and CreateServices() last, so the services are
    // created with the test tree, the LAN address and empty hooks in place.
    void init() {
        F = std::make_unique<TTrustFixture>();
        LanIp = "10.0.0.5";
        // One test object serves the whole run, so steps recorded for one row would otherwise
        // still be in the list for the next.
        Steps.clear();
        CertificateHooks = {};
        CreateServices();
    }

    void cleanup() {
        DestroyServices();
        // The hooks hold lambdas that refer to local variables of a finished test, such as the
        // reload counter, and to services just destroyed. They must not outlive either.
        CertificateHooks = {};
        F.reset();
        LanIp.clear();
    }

    // The appended column holds what must follow the template in the result. The order is the LAN
    // address, a plain and a wildcard name for each project, the names for the wildcard domain,
    // then *.localhost, *.test and an empty line.
    void configurationText_data() {
        QTest::addColumn<QByteArray>("tpl");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("ignoreList");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<QByteArray>("appended");

        QTest::newRow("shipped template, blog and shop")
            << ShippedTemplate() << QStringList{"blog", "shop"} << ""
            << ""
            << "10.0.0.5"
            << QByteArray("IP.2 = 10.0.0.5\n"
                          "DNS.2 = blog.test\nDNS.3 = *.blog.test\nDNS.4 = shop.test\nDNS.5 = *.shop.test\n"
                          "DNS.6 = *.localhost\nDNS.7 = *.test\n\n");
        // The highest number in the section is 3, from IP.3, so the new names start at DNS.4
        // although the highest DNS entry is 2. No IP line is added, since the template already
        // lists 10.0.0.5.
        QTest::newRow("entries up to 3, LAN address in the template")
            << QByteArray("[alt_names]\nDNS.1 = a.example\nIP.3 = 10.0.0.5\nDNS.2 = b.example\n")
            << QStringList{"blog"} << ""
            << ""
            << "10.0.0.5"
            << QByteArray("DNS.4 = blog.test\nDNS.5 = *.blog.test\nDNS.6 = *.localhost\nDNS.7 = *.test\n\n");
        // The 7 in the comment is not taken as a used number, or the names would start at DNS.8.
        // They start at DNS.2, one higher than in the empty section below.
        QTest::newRow("comment lines only")
            << QByteArray("[alt_names]\n# DNS.7 = old.example\n") << QStringList{} << ""
            << ""
            << "10.0.0.5" << QByteArray("IP.2 = 10.0.0.5\nDNS.2 = *.localhost\nDNS.3 = *.test\n\n");
        QTest::newRow("empty section")
            << QByteArray("[req]\nprompt = no\n[alt_names]\n") << QStringList{} << ""
            << ""
            << "10.0.0.5" << QByteArray("IP.2 = 10.0.0.5\nDNS.1 = *.localhost\nDNS.2 = *.test\n\n");
        // The addition starts with a line end of its own; without it "prompt = no" and "IP.2"
        // would run together on one line.
        QTest::newRow("no section, no last line end")
            << QByteArray("[req]\nprompt = no") << QStringList{} << ""
            << ""
            << "10.0.0.5" << QByteArray("\nIP.2 = 10.0.0.5\nDNS.1 = *.localhost\nDNS.2 = *.test\n\n");
        QTest::newRow("wildcard domain")
            << ShippedTemplate() << QStringList{"blog"} << ""
            << "nip.io"
            << "10.0.0.5"
            << QByteArray("IP.2 = 10.0.0.5\n"
                          "DNS.2 = blog.test\nDNS.3 = *.blog.test\n"
                          "DNS.4 = blog.10.0.0.5.nip.io\nDNS.5 = *.blog.10.0.0.5.nip.io\n"
                          "DNS.6 = 10.0.0.5.nip.io\nDNS.7 = *.nip.io\n"
                          "DNS.8 = *.localhost\nDNS.9 = *.test\n\n");
        // The ignore list is split at "|" and the blanks around an entry do not count, so "x | old
        // " leaves out "old". Folders left out use up no number: DNS.3 is followed directly by
        // DNS.4.
        QTest::newRow("invalid and ignored folders left out")
            << ShippedTemplate() << QStringList{"blog", "New folder", "old", "a;b"} << "x | old "
            << ""
            << "10.0.0.5"
            << QByteArray("IP.2 = 10.0.0.5\nDNS.2 = blog.test\nDNS.3 = *.blog.test\n"
                          "DNS.4 = *.localhost\nDNS.5 = *.test\n\n");
        // Without an address the IP line is dropped altogether, and the DNS numbers stay as they
        // would be with it.
        QTest::newRow("no LAN address")
            << ShippedTemplate() << QStringList{"blog"} << ""
            << ""
            << ""
            << QByteArray("DNS.2 = blog.test\nDNS.3 = *.blog.test\nDNS.4 = *.localhost\nDNS.5 = *.test\n\n");
    }

    void configurationText() {
        QFETCH(QByteArray, tpl);
        QFETCH(QStringList, folders);
        QFETCH(QString, ignoreList);
        QFETCH(QString, domain);
        QFETCH(QString, lanIp);
        QFETCH(QByteArray, appended);
        // Written before the build, so the user's template already exists and is used in place of
        // the shipped one.
        F->Tree.Write("usr/tpl/openssl.conf.tpl", tpl);
        WritePref("WildcardDNS", domain);
        WritePref("IgnoreList", ignoreList);
        LanIp = lanIp;
        QVERIFY(BuildOpenSSLConf(false, Projects(folders)));
        // The template must come through byte for byte with the additions at its very end. The
        // names therefore fall into whichever section the template ends with.
        QCOMPARE(AutoConf(), tpl + appended);
    }

    // The tree starts without a user template; the first call makes it as a copy of the shipped
    // one and returns its path. The second call is made for its effect on the file, so its result
    // is not looked at.
    void userTemplateComesFromTheShippedOne() {
        QVERIFY(!QFile::exists(F->Tree.Path("usr/tpl/openssl.conf.tpl")));
        QCOMPARE(GetOpenSSLConfTemplate(), F->Tree.Path("usr/tpl/openssl.conf.tpl"));
        QCOMPARE(F->Tree.Read("usr/tpl/openssl.conf.tpl"), ShippedTemplate());
        // The user's edits are never overwritten.
        F->Tree.Write("usr/tpl/openssl.conf.tpl", "[alt_names]\nDNS.1 = mine.example\n");
        GetOpenSSLConfTemplate();
        QCOMPARE(F->Tree.Read("usr/tpl/openssl.conf.tpl"), QByteArray("[alt_names]\nDNS.1 = mine.example\n"));
    }

    // The stale column is the expected result of a second build after one change. A wanted project
    // or template name that the file lacks causes a rebuild. Surplus names do not, and neither
    // does a new LAN address or wildcard domain by itself.
    void stale_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stale");
        QTest::newRow("a second call right after a rebuild") << "" << false;
        QTest::newRow("forced") << "force" << true;
        QTest::newRow("file missing") << "delete" << true;
        QTest::newRow("alt_names emptied") << "empty section" << true;
        QTest::newRow("template name added") << "template name" << true;
        QTest::newRow("project added") << "add project" << true;
        QTest::newRow("project removed") << "remove project" << false;
        QTest::newRow("ignored project added") << "add ignored" << false;
        QTest::newRow("invalid folder added") << "add invalid" << false;
        QTest::newRow("LAN address changed") << "lan" << false;
        QTest::newRow("wildcard domain switched on") << "domain" << false;
        // Names are compared without regard to case or to the blanks around them.
        QTest::newRow("names respaced and in other case") << "respace" << false;
    }

    void stale() {
        QFETCH(QString, change);
        QFETCH(bool, stale);
        QStringList folders{"blog", "shop"};
        // This first build is the baseline, with names for blog and shop; the branches below then
        // change a single thing before the second call.
        QVERIFY(BuildOpenSSLConf(false, Projects(folders)));
        bool force = false;
        if (change == "force") {
            force = true;
        } else if (change == "delete") {
            QFile::remove(F->Tree.Path("etc/ssl/auto.openssl.conf"));
        } else if (change == "empty section") {
            F->Tree.Write("etc/ssl/auto.openssl.conf", "[req]\nprompt = no\n[alt_names]\n");
        } else if (change == "template name") {
            // With two projects the built file ends at DNS.7, so extra.example is a name it does
            // not yet contain.
            F->Tree.Write("usr/tpl/openssl.conf.tpl", ShippedTemplate() + "DNS.9 = extra.example\n");
        } else if (change == "add project") {
            folders << "new";
        } else if (change == "remove project") {
            // Drops "shop", whose names stay in the built file as surplus.
            folders.removeLast();
        } else if (change == "add ignored") {
            WritePref("IgnoreList", "old");
            folders << "old";
        } else if (change == "add invalid") {
            folders << "New folder";
        } else if (change == "lan") {
            LanIp = "10.0.0.6";
        } else if (change == "domain") {
            WritePref("WildcardDNS", "nip.io");
        } else if (change == "respace") {
            QByteArray text = AutoConf();
            // replace() does nothing when the text is not found, so the search text has to match
            // what the shipped template and the first project yield: blog.test as DNS.2.
            text.replace("DNS.2 = blog.test\n", "DNS.2   =   BLOG.TEST   \n");
            F->Tree.Write("etc/ssl/auto.openssl.conf", text);
        }
        // Taken after the change, so the rows that expect no rebuild also show that the altered
        // file, such as the respaced one, is left as it is.
        const QByteArray before = AutoConf();
        QCOMPARE(BuildOpenSSLConf(force, Projects(folders)), stale);
        if (!stale) QCOMPARE(AutoConf(), before);
    }

    // With the shipped template gone and no user copy made yet, there is nothing to build from.
    // The warning names the user's path, not the shipped one. The builds are forced, so the false
    // results cannot come from an up-to-date file.
    void missingTemplateMakesNothing() {
        QFile::remove(F->Tree.Path("bin/tandril/tpl/openssl.conf.tpl"));
        const QString tpl = F->Tree.Path("usr/tpl/openssl.conf.tpl");
        QVERIFY(!BuildOpenSSLConf(true, Projects({"blog"})));
        QCOMPARE(F->Host.Boxes.size(), 1);
        QCOMPARE(F->Host.Boxes[0].Kind, TBoxKind::Warning);
        QCOMPARE(F->Host.Boxes[0].Text,
                 "No file: \r\n" + tpl + "\r\nYou should disable SSL to avoid problems!");
        QString error;
        QVERIFY(!GenerateSSLCertificate(true, Projects({"blog"}), &error));
        QVERIFY(!QFile::exists(Crt()));
        QVERIFY(!QFile::exists(F->Tree.Path("etc/ssl/auto.openssl.conf")));
    }

    void missingOpensslShowsTheHint() {
        const QByteArray path = qgetenv("PATH");
        QDir().mkpath(F->Tree.Path("empty"));
        // An empty folder as the whole search path hides an installed openssl from the code under
        // test.
        qputenv("PATH", F->Tree.Path("empty").toUtf8());
        QString error;
        const bool made = GenerateSSLCertificate(true, Projects({"blog"}), &error);
        // Restored before the first check, because a failed QVERIFY leaves the function at once
        // and the later tests would then run without openssl.
        qputenv("PATH", path);
        QVERIFY(!made);
        QCOMPARE(F->Host.Balloons.size(), 1);
        QCOMPARE(F->Host.Balloons[0].Text,
                 "No file:\r\n" + F->Tree.Path("bin/tandril/utils/openssl/openssl") +
                     "\r\nYou can install the package \"openssl\" to add it then try again!");
        QCOMPARE(F->Host.Balloons[0].Kind, 2);
        QCOMPARE(F->Host.Balloons[0].Ms, 3000);
        QVERIFY(!QFile::exists(Crt()));
    }

    void realCertificateNamesEveryProject() {
        // A key left readable by an older run must not stay so.
        F->Tree.Write("etc/ssl/tandril.key", "old");
        QFile::setPermissions(Key(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QString error;
        QVERIFY(GenerateSSLCertificate(true, Projects({"blog", "shop"}), &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(SubjectAltNames(Crt()),
                 "DNS:localhost, IP Address:127.0.0.1, IP Address:10.0.0.5, DNS:blog.test, "
                 "DNS:*.blog.test, DNS:shop.test, DNS:*.shop.test, DNS:*.localhost, "
                 "DNS:*.test");
        QVERIFY(Openssl({"x509", "-noout", "-subject", "-in", Crt()}).contains("CN = tandril"));
        QCOMPARE(Mode(Key()), 0600);
        QVERIFY(QFile::exists(F->Tree.Path("etc/ssl/tandril.csr")));
        // Files ending in .new must not be left behind after a successful run.
        QCOMPARE(QDir(F->Tree.Path("etc/ssl")).entryList({"*.new"}, QDir::Files), QStringList());

        // Nothing changed: no new certificate.
        const QByteArray crt = F->Tree.Read("etc/ssl/tandril.crt");
        // False with an empty error means that nothing had to be done, which callers must tell
        // apart from a failure.
        QVERIFY(!GenerateSSLCertificate(false, Projects({"blog", "shop"}), &error));
        QVERIFY(error.isEmpty());
        QCOMPARE(F->Tree.Read("etc/ssl/tandril.crt"), crt);
    }

    // The remade column is the expected result of a call without force. The names stay the same
    // throughout, so the state of the certificate file alone decides.
    void renewal_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("remade");
        QTest::newRow("valid for 365 days") << "365" << false;
        QTest::newRow("made with -days 1") << "1" << true;
        QTest::newRow("missing") << "missing" << true;
        QTest::newRow("does not parse") << "garbage" << true;
    }

    void renewal() {
        QFETCH(QString, certificate);
        QFETCH(bool, remade);
        QVERIFY(GenerateSSLCertificate(true, Projects({"blog"})));
        if (certificate == "1") {
            int status = 0;
            // Signs the existing request again with the same key and configuration but for one
            // day. The names and the key still fit, which leaves the near expiry as the reason to
            // renew.
            Openssl({"x509", "-req", "-extfile", F->Tree.Path("etc/ssl/auto.openssl.conf"), "-days", "1",
                     "-in", F->Tree.Path("etc/ssl/tandril.csr"), "-signkey", Key(), "-out", Crt(),
                     "-extensions", "v3_req"},
                    &status);
            QCOMPARE(status, 0);
            // Confirms the starting point: one day of validity lies inside the 30-day limit.
            QVERIFY(ExpiresWithin30Days(Crt()));
        } else if (certificate == "missing") {
            QFile::remove(Crt());
        } else if (certificate == "garbage") {
            F->Tree.Write("etc/ssl/tandril.crt", "not a certificate");
        }
        const QByteArray before = F->Tree.Read("etc/ssl/tandril.crt");
        QCOMPARE(GenerateSSLCertificate(false, Projects({"blog"})), remade);
        // Holds for both outcomes, since a certificate that was kept must also be good for more
        // than 30 days.
        QVERIFY(!ExpiresWithin30Days(Crt()));
        if (!remade) QCOMPARE(F->Tree.Read("etc/ssl/tandril.crt"), before);
    }

    void brokenTemplateKeepsOldFilesAndTrustsNothing() {
        QVERIFY(GenerateSSLCertificate(true, Projects({"blog"})));
        const QByteArray crt = F->Tree.Read("etc/ssl/tandril.crt");
        const QByteArray key = F->Tree.Read("etc/ssl/tandril.key");
        // With prompt = no and an empty [dn] section the request has no subject, so openssl req
        // stops with the error looked for in the log below.
        F->Tree.Write("usr/tpl/openssl.conf.tpl", "[req]\nprompt = no\ndistinguished_name = dn\n[dn]\n\n"
                                                  "[alt_names]\nDNS.1 = localhost\n");

        QVERIFY(!AddCertificateToTrustStoreClick(*Apache));
        QCOMPARE(F->Host.Boxes.size(), 1);
        QCOMPARE(F->Host.Boxes[0].Kind, TBoxKind::Error);
        QVERIFY(F->Host.Boxes[0].Text.contains("openssl req"));
        QVERIFY(F->Host.Balloons.isEmpty());
        QVERIFY(F->Tree.Read("bin/tandril/tandril.log").contains("No objects specified in config file"));
        // Both old files have to survive together, because a new key beside the old certificate
        // would be a pair no server can load.
        QCOMPARE(F->Tree.Read("etc/ssl/tandril.crt"), crt);
        QCOMPARE(F->Tree.Read("etc/ssl/tandril.key"), key);
        QCOMPARE(QDir(F->Tree.Path("etc/ssl")).entryList({"*.new"}, QDir::Files), QStringList());
        // No trust-store step ran: certutil would have made the database folder.
        QVERIFY(!QFile::exists(F->Tree.Path("home/.pki/nssdb")));
        QVERIFY(!QFile::exists(F->System.Store.AnchorPath));
        QVERIFY(F->Pkexec.Calls().isEmpty());
    }

    void trustStoreItem_data() {
        QTest::addColumn<bool>("running");
        QTest::newRow("server stopped: balloon") << false;
        QTest::newRow("server running: reload") << true;
    }

    // Adds the certificate from the menu item and follows it into the browser and system stores. A
    // running server is reloaded and no balloon appears; a stopped one gives the "Done!" balloon
    // and no reload.
    void trustStoreItem() {
        QFETCH(bool, running);
        int reloads = 0;
        CertificateHooks.Projects = [] { return Projects({"blog"}); };
        // A failed QCOMPARE in here leaves just the lambda, before the counter goes up, so the
        // count below then differs too.
        CertificateHooks.Reload = [&reloads](TWebServer& server) {
            QCOMPARE(&server, Nginx);
            ++reloads;
        };
        // Setting the field picks the branch without starting a real server.
        Nginx->Running = running;
        QVERIFY(AddCertificateToTrustStoreClick(*Nginx));
        QVERIFY(F->Host.Boxes.isEmpty());
        QCOMPARE(reloads, running ? 1 : 0);
        if (running) {
            QVERIFY(F->Host.Balloons.isEmpty());
        } else {
            QCOMPARE(F->Host.Balloons.size(), 1);
            QCOMPARE(F->Host.Balloons[0].Text,
                     "Done!\r\nAdded the Tandril certificate to the browser and system certificate stores.");
            QCOMPARE(F->Host.Balloons[0].Kind, 1);
            QCOMPARE(F->Host.Balloons[0].Ms, 1000);
        }
        QVERIFY(SubjectAltNames(Crt()).contains("DNS:blog.test"));
        // In the NSS trust flags P marks a trusted peer for TLS, as opposed to a trusted
        // authority. The empty fields after the commas give no trust for mail or code signing.
        QCOMPARE(NssEntries(F->Tree.Path("home/.pki/nssdb")), QStringList{"tandril P,,"});
        QCOMPARE(F->Tree.Read("system/local/tandril.crt"), F->Tree.Read("etc/ssl/tandril.crt"));
    }

    void failedTrustStepIsNoDone() {
        if (RunningAsRoot()) QSKIP("runs the elevated step directly as root; needs an unprivileged user");
        // pkexec exits with 126 when the user dismisses the password dialog, which is why the box
        // must say "dismissed".
        F->Pkexec.FailWith(126);
        QVERIFY(!AddCertificateToTrustStoreClick(*Apache));
        QVERIFY(F->Host.Balloons.isEmpty());
        QCOMPARE(F->Host.Boxes.size(), 1);
        QCOMPARE(F->Host.Boxes[0].Kind, TBoxKind::Error);
        QVERIFY(F->Host.Boxes[0].Text.contains("dismissed"));
    }

    // wasOn is the state before the click, so the "on" rows start from false. Both directions
    // delete, choose the template and update the label, in that order; the reload is expected just
    // when SSL is switched on, though the server counts as running in all four rows.
    void sslSwitch_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("sslConf"); // Apache's SSL Listen line afterwards
        QTest::newRow("Apache on") << "apache" << false
                                   << QStringList{"delete", "template", "label", "reload"}
                                   << QByteArray("Listen 443\n");
        QTest::newRow("Apache off") << "apache" << true << QStringList{"delete", "template", "label"}
                                    << QByteArray("#Listen 443\n");
        QTest::newRow("Nginx on: Apache's file untouched")
            << "nginx" << false << QStringList{"delete", "template", "label", "reload"}
            << QByteArray("#Listen 443\n");
        QTest::newRow("Nginx off: Apache's file untouched")
            << "nginx" << true << QStringList{"delete", "template", "label"} << QByteArray("Listen 443\n");
    }

    void sslSwitch() {
        QFETCH(QString, server);
        QFETCH(bool, wasOn);
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, sslConf);
        // The Listen line starts out matching wasOn. The Apache rows must flip it, while the Nginx
        // rows expect this same text back.
        F->Tree.Write("etc/apache2/httpd-ssl.conf", wasOn ? "Listen 443\n" : "#Listen 443\n");
        TWebServer& web = server == "apache" ? *Apache : *Nginx;
        web.WriteSetting("SSLEnabled", BoolToText(wasOn));
        web.Init();
        // The stored setting and the field must agree before the click, since the test compares
        // both with the new state afterwards.
        web.SSLEnabled = wasOn;
        web.Running = true;
        CertificateHooks.Projects = [] { return Projects({"blog"}); };
        CertificateHooks.DeleteAutoVHosts = [this](TWebServer&) { Steps << "delete"; };
        CertificateHooks.EnsureVHostTemplate = [this, &web](TWebServer& s) {
            QCOMPARE(&s, &web);
            // The template is chosen from the new setting.
            QCOMPARE(s.SSLEnabled, s.GetSSLEnabled());
            Steps << "template";
        };
        CertificateHooks.UpdatePortLabel = [this](TWebServer&) { Steps << "label"; };
        CertificateHooks.Reload = [this](TWebServer&) { Steps << "reload"; };

        QCOMPARE(SwitchSSLClick(web), !wasOn);
        QCOMPARE(web.GetSSLEnabled(), !wasOn);
        // True is stored as "-1" and false as "0".
        QCOMPARE(ReadSetting(server, "SSLEnabled", ""), wasOn ? "0" : "-1");
        QCOMPARE(Steps, steps);
        QCOMPARE(F->Tree.Read("etc/apache2/httpd-ssl.conf"), sslConf);
        // Switching off makes and trusts nothing.
        QCOMPARE(QFile::exists(Crt()), !wasOn);
        QCOMPARE(QFile::exists(F->Tree.Path("home/.pki/nssdb")), !wasOn);
        QVERIFY(F->Host.Boxes.isEmpty());
    }

    // "crt" gives curl the certificate itself as the authority to trust, while "bundle" gives it
    // the system bundle, which shows that the trust step reached it.
    void curlTrustsCoveredNamesOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("project host") << "blog.test"
                                      << "crt" << true;
        QTest::newRow("project sub-domain") << "sub.blog.test"
                                            << "crt" << true;
        QTest::newRow("second project") << "shop.test"
                                        << "crt" << true;
        QTest::newRow("localhost") << "localhost"
                                   << "crt" << true;
        // The certificate lists *.test, yet curl must refuse other.test: it does not accept a
        // wildcard directly above a top-level name. This is why a project needs its own entries.
        QTest::newRow("no project") << "other.test"
                                    << "crt" << false;
        QTest::newRow("outside name") << "www.example.org"
                                      << "crt" << false;
        QTest::newRow("system bundle, project host") << "blog.test"
                                                     << "bundle" << true;
        QTest::newRow("system bundle, no project") << "other.test"
                                                   << "bundle" << false;
    }

    void curlTrustsCoveredNamesOnly() {
        QFETCH(QString, name);
        QFETCH(QString, caFile);
        QFETCH(bool, trusted);
        QVERIFY(GenerateSSLCertificate(true, Projects({"blog", "shop"})));
        QString error;
        // Must come before the fetches, as the bundle rows depend on the certificate being in the
        // system store.
        QVERIFY2(AddCertificateToTrustStore(Crt(), &error), qPrintable(error));
        const TTlsPeer peer(Crt(), Key());
        QCOMPARE(peer.Fetch(name, caFile == "crt" ? Crt() : F->System.Bundle), trusted);
    }
};

QTEST_GUILESS_MAIN(TestCertificate)
#include "tst_certificate.moc"
