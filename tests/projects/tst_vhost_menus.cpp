/*
 * Runs the menu functions for site files, wildcard DNS, the OpenSSL template and the hosts file,
 * and checks what they offer and what they do. The tests with data rows set up settings and files
 * in a fresh tree, call one menu function, then compare folder listings, stored preferences and
 * recorded calls. Nothing reaches a real window: init() points VhostMenuHooks at lambdas that fill
 * Window, and Ui collects message boxes and balloons. Settings have to be written before
 * MakeServices(), because the servers are made from them. cleanup() undoes the global state, so no
 * row sees the hooks, services or PATH of the one before.
 */
#include "projects/vhost_menus.h"

#include "core/network.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// A reset is expected to remove the first three and leave only hand.test.conf. The list is not in
// name order, so pass it through Sorted() before comparing it with a listing.
const QStringList SiteFiles{"auto.blog.test.conf", "auto.shop.test.conf", "00-default.conf",
                            "hand.test.conf"};

// What the menus asked of the window.
struct TWindowRecord {
    // Paths in the order the editor hook received them, so a second unwanted call would show up as
    // an extra element.
    QStringList Edited;
    QStringList Urls;
    // Holds server names such as "Apache", not the lower-case keys used in the data rows.
    QStringList Reloads;
    int Captions = 0;
    // One inner list per command, with its arguments kept apart, so a path containing a blank
    // still counts as one argument.
    QList<QStringList> Terminals;
};

// The switch has no default label, so a compiler that checks enum switches can report a missing
// action. A value without a case reads "?", which matches no expected line.
QString ActionName(TVhostMenuAction action) {
    switch (action) {
    case TVhostMenuAction::None:
        return "none";
    case TVhostMenuAction::EditSite:
        return "edit";
    case TVhostMenuAction::OpenFolder:
        return "folder";
    case TVhostMenuAction::DeleteAllAuto:
        return "reset";
    case TVhostMenuAction::WildcardDns:
        return "wildcard";
    }
    return "?";
}

// One line per entry, with the folder written as "@DIR@".
QStringList Describe(const QList<TVhostMenuEntry>& entries, const QString& dir = QString()) {
    QStringList lines;
    for (const TVhostMenuEntry& e : entries) {
        // A separator loses its caption and action but still gets the suffixes below, which is why
        // the expected lists contain "- (disabled)".
        QString line = e.Separator ? QString("-") : e.Caption + " " + ActionName(e.Action);
        if (!e.Data.isEmpty()) line += " " + (dir.isEmpty() ? e.Data : QString(e.Data).replace(dir, "@DIR@"));
        // The suffixes come in a fixed order, disabled, checked, image, and the expected lines in
        // the data rows must follow it.
        if (!e.Enabled) line += " (disabled)";
        if (e.Checked) line += " (checked)";
        if (!e.Image.isEmpty()) line += " image:" + e.Image;
        lines.append(line);
    }
    return lines;
}

// A folder that does not exist gives an empty list, the same as an empty folder. Hidden files and
// subfolders are left out.
QStringList Listing(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Works on its own copy, so shared lists such as SiteFiles keep their order.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// Changes the environment of the whole test process, so cleanup() has to put SavedPath back.
void SetPath(const QByteArray& path) {
    qputenv("PATH", path);
}

} // namespace

// Qt Test runs the private slots: a slot ending in _data supplies the rows for the slot of the
// same name without that ending, and init() and cleanup() run around every row.
class TestVhostMenus : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    // Must exist before the call under test, since it can only record boxes and balloons shown
    // during its lifetime.
    std::unique_ptr<TRecordingUiHost> Ui;
    TWindowRecord Window;
    // Read when the test object is built, before any row has replaced PATH.
    QByteArray SavedPath = qgetenv("PATH");

    // Any key but "nginx" gives Apache. The pointers are set by CreateServices(), so call
    // MakeServices() first.
    TWebServer& Server(const QString& key) { return key == "nginx" ? *Nginx : *Apache; }

    // Apache installed, the servers made from the settings written so far.
    void MakeServices() {
        // The folder has to be there before CreateServices() for Apache to count as installed.
        QDir().mkpath(Tree->Path("bin/apache/2.4"));
        DestroyServices();
        // Comes before CreateServices(), because the servers run the site part of their Init
        // through these hooks.
        InstallProjectHooks();
        CreateServices();
    }

    // Takes the folder from the server's ConfDirName, so the services must exist. An empty list
    // writes nothing and creates no folder, which the "nginx, no folder" row relies on.
    void WriteSites(const QString& key, const QStringList& files) {
        for (const QString& file : files)
            Tree->Write("etc/" + Server(key).ConfDirName + "/sites-enabled/" + file, "# site\n");
    }

private slots:
    // The record is blanked before the hooks are set, and the lambdas capture this, so they write
    // into the Window of the current row.
    void init() {
        Tree = std::make_unique<TTestTree>();
        Ui = std::make_unique<TRecordingUiHost>();
        Window = {};
        VhostMenuHooks.OpenFileInEditor = [this](const QString& path) { Window.Edited.append(path); };
        VhostMenuHooks.ShellOpen = [this](const QString& url) { Window.Urls.append(url); };
        // Only notes the request, so a test can mark a server as running without a process behind
        // it.
        VhostMenuHooks.Reload = [this](TWebServer& server) { Window.Reloads.append(server.Name); };
        VhostMenuHooks.UpdateCaption = [this] { ++Window.Captions; };
        VhostMenuHooks.OpenTerminal = [this](const QStringList& command, const QString&) {
            Window.Terminals.append(command);
        };
        // A fixed address makes the captions and links predictable, for example 10.0.0.5.nip.io.
        LanIp = "10.0.0.5";
    }

    // Runs after a failed row too. The services go first, while the hooks, the recorder and the
    // tree they may refer to still exist.
    void cleanup() {
        DestroyServices();
        VhostMenuHooks = {};
        LanIp.clear();
        SetPath(SavedPath);
        Ui.reset();
        Tree.reset();
    }

    void sitesEnabledEntries_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("sites"); // the entries before the fixed tail
        // The menu shows this single disabled line instead of nothing when there are no sites.
        const QString empty = "<<Empty>> none (disabled)";
        QTest::newRow("apache, empty folder") << "apache" << true << QStringList{} << QStringList{empty};
        // A missing folder has to look the same as an empty one.
        QTest::newRow("nginx, no folder") << "nginx" << false << QStringList{} << QStringList{empty};
        // notes.txt is written but not expected, since only names ending in .conf are sites. Auto,
        // default and hand-made files are listed alike.
        QTest::newRow("every kind of site file, in name order")
            << "apache" << true
            << QStringList{"auto.b.test.conf", "a.test.conf", "00-default.conf", "notes.txt"}
            << QStringList{"00-default.conf edit @DIR@00-default.conf", "a.test.conf edit @DIR@a.test.conf",
                           "auto.b.test.conf edit @DIR@auto.b.test.conf"};
        // Sorted without case; the mask is case-sensitive like the servers' include.
        QTest::newRow("nginx, capitals")
            << "nginx" << true << QStringList{"B.test.conf", "auto.b.test.conf", "a.test.conf", "old.CONF"}
            << QStringList{"a.test.conf edit @DIR@a.test.conf", "auto.b.test.conf edit @DIR@auto.b.test.conf",
                           "B.test.conf edit @DIR@B.test.conf"};
    }
    // Compares the complete menu, so an extra entry or a changed order fails as well.
    void sitesEnabledEntries() {
        QFETCH(QString, key);
        QFETCH(bool, makeFolder);
        QFETCH(QStringList, files);
        QFETCH(QStringList, sites);
        MakeServices();
        const QString dir = Server(key).GetSitesEnabledDir();
        if (makeFolder) QVERIFY(QDir().mkpath(dir));
        WriteSites(key, files);

        // The tail is the same for any set of sites. The reset entry carries the server key as its
        // data, which tells the handler whose sites to delete.
        const QStringList expected =
            sites + QStringList{"- (disabled)", "dir: sites-enabled folder @DIR@ image:MnuRoot2",
                                "- (disabled)", "Delete all [auto] reset " + key};
        QCOMPARE(Describe(SitesEnabledEntries(Server(key)), dir), expected);
    }

    // Each server appears once as the target and once as the bystander, so a mix-up of the two
    // templates fails in at least one row.
    void resetAutoSites_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("otherKey");
        QTest::addColumn<QString>("workingTemplate");
        QTest::addColumn<QString>("otherTemplate");
        QTest::newRow("apache") << "apache"
                                << "nginx"
                                << "VirtualHost.tpl"
                                << "Nginx.server.tpl";
        QTest::newRow("nginx") << "nginx"
                               << "apache"
                               << "Nginx.server.tpl"
                               << "VirtualHost.tpl";
    }
    // A reset must stay within one server: its auto sites, its default site and its working
    // template go, everything else stays.
    void resetAutoSites() {
        QFETCH(QString, key);
        QFETCH(QString, otherKey);
        QFETCH(QString, workingTemplate);
        QFETCH(QString, otherTemplate);
        MakeServices();
        WriteSites(key, SiteFiles);
        // The other server gets the same files, so deleting in the wrong folder would be noticed.
        WriteSites(otherKey, SiteFiles);
        const QStringList templates{"VirtualHost.tpl", "Nginx.server.tpl", "VirtualHost.manifest.tpl",
                                    "Nginx.server.manifest.tpl"};
        for (const QString& tpl : templates)
            Tree->Write("usr/tpl/" + tpl, "# template\n");
        // A running server keeps its loaded sites until its next reload.
        Server(key).Running = true;

        ResetAutoSites(Server(key));

        QCOMPARE(Listing(Server(key).GetSitesEnabledDir()), QStringList{"hand.test.conf"});
        QCOMPARE(Listing(Server(otherKey).GetSitesEnabledDir()), Sorted(SiteFiles));
        // Of the four templates just the working one is deleted. Both manifest files stay, and so
        // does the other server's working template.
        QStringList left = templates;
        left.removeOne(workingTemplate);
        QCOMPARE(Listing(Tree->Path("usr/tpl")), Sorted(left));
        // Checks the data row itself: a wrong otherTemplate would otherwise go unnoticed.
        QVERIFY(left.contains(otherTemplate));
        // The server is marked as running, yet the reset must not ask for a reload.
        QCOMPARE(Window.Reloads, QStringList{});
        QCOMPARE(Ui->Balloons.size(), 1);
        QCOMPARE(Ui->Balloons[0].Text, QString("Done!"));
        QCOMPARE(Ui->Balloons[0].Kind, 1);
        QCOMPARE(Ui->Balloons[0].Ms, 100);
    }

    void wildcardDnsEntries_data() {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QStringList>("entries");
        // An empty preference checks "Disabled" and leaves the last entry as the bare LAN address.
        QTest::newRow("off") << ""
                             << QStringList{"nip.io wildcard nip.io", "Disabled wildcard Disabled (checked)",
                                            "- (disabled)", "10.0.0.5 wildcard 10.0.0.5"};
        QTest::newRow("offered domain")
            << "nip.io"
            << QStringList{"nip.io wildcard nip.io (checked)", "Disabled wildcard Disabled", "- (disabled)",
                           "10.0.0.5.nip.io wildcard 10.0.0.5.nip.io"};
        // A domain the menu does not offer checks neither entry but is still used for the link.
        QTest::newRow("other domain")
            << "sslip.io"
            << QStringList{"nip.io wildcard nip.io", "Disabled wildcard Disabled", "- (disabled)",
                           "10.0.0.5.sslip.io wildcard 10.0.0.5.sslip.io"};
    }
    // Needs no services, as the entries come from the preference and LanIp alone.
    void wildcardDnsEntries() {
        QFETCH(QString, preference);
        QFETCH(QStringList, entries);
        WritePref("WildcardDNS", preference);
        QCOMPARE(Describe(WildcardDnsEntries()), entries);
    }

    // The choice is the text of the clicked entry, and its form decides the outcome: a domain is
    // stored, "Disabled" clears the preference, and an address opens a page without changing the
    // preference.
    void chooseWildcardDns_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<int>("port"); // Apache's port for the scheme
        QTest::addColumn<bool>("apacheRunning");
        QTest::addColumn<bool>("nginxRunning");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("reloads");
        const QString help = WildcardDnsHelpPage;
        QTest::newRow("offered domain") << ""
                                        << "nip.io" << false << 80 << true << false << "nip.io"
                                        << "" << QStringList{"Apache"};
        QTest::newRow("other domain") << "nip.io"
                                      << "sslip.io" << false << 80 << true << true << "sslip.io"
                                      << "" << QStringList{"Apache", "Nginx"};
        // The word itself is not stored; the preference becomes empty. With both servers stopped,
        // no reload is expected.
        QTest::newRow("disabled") << "nip.io"
                                  << "Disabled" << false << 80 << false << false << ""
                                  << "" << QStringList{};
        // Port 80 is left out of an http link, while 8080 in the next row is appended.
        QTest::newRow("link, http on 80") << "nip.io"
                                          << "10.0.0.5.nip.io" << false << 80 << true << false << "nip.io"
                                          << "http://10.0.0.5.nip.io" << QStringList{"Apache"};
        QTest::newRow("link, http on 8080") << "nip.io"
                                            << "10.0.0.5.nip.io" << false << 8080 << true << false << "nip.io"
                                            << "http://10.0.0.5.nip.io:8080" << QStringList{"Apache"};
        // An https link carries its port even when it is 443.
        QTest::newRow("link, https on 443") << "nip.io"
                                            << "10.0.0.5.nip.io" << true << 443 << true << false << "nip.io"
                                            << "https://10.0.0.5.nip.io:443" << QStringList{"Apache"};
        QTest::newRow("link, https on 8443") << "nip.io"
                                             << "10.0.0.5.nip.io" << true << 8443 << true << false << "nip.io"
                                             << "https://10.0.0.5.nip.io:8443" << QStringList{"Apache"};
        QTest::newRow("bare LAN address") << ""
                                          << "10.0.0.5" << false << 80 << false << true << ""
                                          << "http://10.0.0.5" << QStringList{"Nginx"};
        // Text that cannot be a host name opens the help page instead of a link and leaves the
        // preference as it was.
        QTest::newRow("blank in the caption")
            << "nip.io"
            << "no network" << false << 80 << false << false << "nip.io" << help << QStringList{};
        // Nothing stands before the first dot, so there is no address to open and the help page
        // comes up again.
        QTest::newRow("no LAN address")
            << "nip.io"
            << ".nip.io" << false << 80 << false << false << "nip.io" << help << QStringList{};
    }
    void chooseWildcardDns() {
        QFETCH(QString, before);
        QFETCH(QString, choice);
        QFETCH(bool, ssl);
        QFETCH(int, port);
        QFETCH(bool, apacheRunning);
        QFETCH(bool, nginxRunning);
        QFETCH(QString, after);
        QFETCH(QString, url);
        QFETCH(QStringList, reloads);
        WritePref("WildcardDNS", before);
        // Only the port of the scheme under test is set, and it must be stored before
        // MakeServices() reads it.
        WriteSetting("apache", ssl ? "SSLPort" : "Port", QString::number(port));
        WriteSettingBool("apache", "SSLEnabled", ssl);
        MakeServices();
        // Set by hand on the finished servers; these flags decide which of them should be
        // reloaded.
        Apache->Running = apacheRunning;
        Nginx->Running = nginxRunning;
        WriteSites("apache", SiteFiles);
        WriteSites("nginx", SiteFiles);

        ChooseWildcardDns(choice);

        // The fallback "unset" differs from all expected values, so a preference that was never
        // stored cannot pass for an empty one.
        QCOMPARE(ReadPref("WildcardDNS", "unset"), after);
        QCOMPARE(Window.Urls, url.isEmpty() ? QStringList{} : QStringList{url});
        // Holds for all rows, links and help page included: both servers lose their auto and
        // default sites, running or not.
        for (TWebServer* server : {Apache, Nginx})
            QCOMPARE(Listing(server->GetSitesEnabledDir()), QStringList{"hand.test.conf"});
        // The caption is refreshed exactly once per choice, even if the preference stays the same.
        QCOMPARE(Window.Captions, 1);
        // Only running servers are listed, Apache before Nginx.
        QCOMPARE(Window.Reloads, reloads);
    }

    void editOpenSSLTemplate_data() {
        QTest::addColumn<QByteArray>("userCopy"); // "" for none
        QTest::newRow("copied first") << QByteArray();
        QTest::newRow("user's copy kept") << QByteArray("# edited\n");
    }
    // The editor must open the user's copy in usr/tpl, which is made from the shipped template
    // only if it is missing.
    void editOpenSSLTemplate() {
        QFETCH(QByteArray, userCopy);
        Tree->CopyResources();
        if (!userCopy.isEmpty()) Tree->Write("usr/tpl/openssl.conf.tpl", userCopy);

        EditOpenSSLTemplate();

        QCOMPARE(Window.Edited, QStringList{Tree->Path("usr/tpl/openssl.conf.tpl")});
        const QByteArray expected =
            userCopy.isEmpty() ? Tree->Read("bin/tandril/tpl/openssl.conf.tpl") : userCopy;
        // If both files were missing or empty, the comparison below could pass without proving
        // anything.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(Tree->Read("usr/tpl/openssl.conf.tpl"), expected);
    }

    // Exactly one outcome is expected per row: the editor, a terminal, or a warning that shows the
    // command to run.
    void editHostsFile_data() {
        QTest::addColumn<QString>("hostsName"); // inside the tree
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("sudo");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("warning"); // the command it shows, @HOSTS@ for the path
        QTest::newRow("writable") << "hosts" << false << true << true << false << "";
        QTest::newRow("read-only") << "hosts" << true << true << false << true << "";
        QTest::newRow("read-only, no sudo")
            << "hosts" << true << false << false << false << "sudoedit -- @HOSTS@";
        // The blank makes the quotes necessary: without them a shell would split the path into two
        // arguments.
        QTest::newRow("read-only, no sudo, blank in the path")
            << "my etc/hosts" << true << false << false << false << "sudoedit -- '@HOSTS@'";
    }
    void editHostsFile() {
        QFETCH(QString, hostsName);
        QFETCH(bool, readOnly);
        QFETCH(bool, sudo);
        QFETCH(bool, edited);
        QFETCH(bool, terminal);
        QFETCH(QString, warning);
        const QString hosts = Tree->Path(hostsName);
        // Points the code at a file inside the tree, so the hosts file of the machine is not
        // touched.
        qputenv("TANDRIL_HOSTS_FILE", hosts.toUtf8());
        Tree->Write(hostsName, "127.0.0.1 localhost\n");
        if (readOnly)
            QVERIFY(QFile::setPermissions(hosts, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // sudo is only looked up here, never run (the terminal is the recording
        // one), so an executable file of that name stands in for it.
        QDir().mkpath(Tree->Path("path"));
        // The folder is created either way, so without sudo PATH still names a real folder that is
        // merely empty.
        if (sudo) {
            Tree->Write("path/sudoedit", "#!/bin/sh\nexit 1\n");
            // A search for a program skips files without the execute bit, so writing the file is
            // not enough.
            QFile::setPermissions(Tree->Path("path/sudoedit"), QFile::ReadOwner | QFile::ExeOwner);
        }
        // Replaces PATH instead of extending it; otherwise a sudoedit installed on the machine
        // would be found in the rows that expect none.
        SetPath(Tree->Path("path").toUtf8());

        EditHostsFile();

        QCOMPARE(Window.Edited, edited ? QStringList{hosts} : QStringList{});
        // The "--" ends the options, so the path is always taken as a file name.
        const QList<QStringList> terminals =
            terminal ? QList<QStringList>{{"sudoedit", "--", hosts}} : QList<QStringList>{};
        QCOMPARE(Window.Terminals, terminals);
        if (warning.isEmpty()) {
            QCOMPARE(Ui->Boxes.size(), 0);
        } else {
            QCOMPARE(Ui->Boxes.size(), 1);
            QCOMPARE(Ui->Boxes[0].Kind, TBoxKind::Warning);
            // Only the end of the text is compared, which leaves the wording before the command
            // free to change. Here replace() alters the row's local copy of warning.
            QVERIFY2(Ui->Boxes[0].Text.endsWith(warning.replace("@HOSTS@", hosts)),
                     qPrintable(Ui->Boxes[0].Text));
        }
        // The caption shows the path in use, whatever the outcome above was.
        QCOMPARE(HostsFileMenuCaption(), "Edit " + hosts);
    }
};

// Creates an application object without a GUI, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVhostMenus)
#include "tst_vhost_menus.moc"
