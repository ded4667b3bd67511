/*
 * Drives a refresh of the automatic virtual hosts from project folders to its results: site files,
 * marked lines in a hosts file, log entries, label colours, balloons and tray updates. A fixture
 * builds a whole tree for each test and replaces pkexec by a script, so elevation can be recorded,
 * delayed or made to fail. When the hosts file is writable the results are checked straight after
 * the call. Otherwise the refresh ends in an elevated command that finishes later, and a test has
 * to wait until AutoVirtualHostsBusy is false. Hooks and preferences are shared by the whole
 * process, so fixtures must not overlap.
 */
#include "projects/auto_virtual_hosts.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "projects/hosts_file.h"
#include "projects/trust_store.h"
#include "projects/virtual_hosts.h"
#include "services/service_table.h"
#include "tests/projects/fixtures/trust_fixtures.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Untidy on purpose: outer spaces, CRLF line ends, blank lines at the end, and a marked line for
// gone.test, which has no project. A refresh has to tidy the first three and drop the last.
const QByteArray UserLines = "  127.0.0.1   localhost  \r\n::1 ip6-localhost\r\n"
                             "127.0.0.1      gone.test            #tandril magic!   \r\n\r\n\r\n";
// What the refresh makes of UserLines with blog and shop.
const QByteArray Refreshed = "127.0.0.1   localhost\n::1 ip6-localhost\n"
                             "127.0.0.1      blog.test            #tandril magic!   \n"
                             "127.0.0.1      shop.test            #tandril magic!   \n";

// As octal modes these are 0444 and, with the owner's write bit, 0644.
const auto ReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
const auto Writable = ReadOnly | QFile::WriteOwner;

// Shows whether a file was touched, even by a write of the same bytes: replacing it by a rename
// changes the inode, and writing in place changes the time.
struct TStamp {
    qint64 Inode = 0;
    qint64 MTimeNs = 0;
    bool operator==(const TStamp&) const = default;
};

// A path that cannot be examined gives the all-zero stamp. Seconds and nanoseconds are joined into
// one 64-bit count, so two writes within the same second still differ.
TStamp Stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Permission bits including setuid, setgid and sticky, or -1 when the path cannot be examined,
// which equals no real mode.
int Mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray LogText() {
    QFile file(GetLogFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tree with PHP and Apache in place, the projects blog, shop, "New folder"
// and old (ignored), a hosts file of the user's lines, the temporary system
// store and the pkexec stand-in, which here runs its command with the hosts
// file's write bit restored (as root would write it) and clears it again.
struct TRefreshFixture {
    TRefreshFixture() {
        for (const char* dir :
             {"bin/php/8.2", "bin/apache/2.4", "www/blog", "www/shop", "www/New folder", "www/old"})
            QDir().mkpath(F.Tree.Path(dir));
        F.Tree.Write("hosts", UserLines);
        // The spaces around the parts are deliberate: www/old is ignored only if the list's parts
        // are trimmed.
        WritePref("IgnoreList", " x | old ");
        WritePrefBool("FirstRun", false); // its balloon is tested on its own
        // The script first appends its argument count and arguments to a log, each ended by a NUL
        // so that spaces and newlines survive. If pkexec.exit exists, it leaves with the status in
        // there and never runs the command; if pkexec.slow exists, it sleeps a second first.
        // Otherwise the command's own status is passed on. All paths go into one arg call, so a
        // "%" in one of them is not taken for a place marker.
        F.Tree.Write("standin/pkexec",
                     QStringLiteral("#!/bin/sh\n"
                                    "printf '%s\\0' \"$#\" \"$@\" >> '%1'\n"
                                    "[ -f '%2' ] && exit \"$(cat '%2')\"\n"
                                    "[ -f '%4' ] && sleep 1\n"
                                    "chmod u+w '%3'\n"
                                    "\"$@\"; status=$?\n"
                                    "chmod u-w '%3'\n"
                                    "exit $status\n")
                         .arg(F.Tree.Path("standin/pkexec.log"), F.Tree.Path("standin/pkexec.exit"), Hosts(),
                              F.Tree.Path("standin/pkexec.slow"))
                         .toUtf8());
        DestroyServices();
        InstallProjectHooks();
        CreateServices();
        AutoVirtualHostsHooks = {};
        AutoVirtualHostsHooks.UpdateTrayMenu = [this] { TrayUpdates << F.Pkexec.Calls().size(); };
        AutoVirtualHostsHooks.ShowHostsLabel = [this](const THostsLabel& label) { Labels << label.Colour; };
        AutoVirtualHostsHooks.DisableHostnameFormatEdit = [this] { ++FormatEditDisabled; };
        ResetAutoVirtualHostsForTests();
        // Keeps the tests short; the destructor sets 2000 again.
        HostsNoticeWaitMs = 50;
    }
    // Waiting comes first because the hooks capture this fixture and the elevated command works on
    // files in its tree. Taking either away while a command still runs would leave its completion
    // with nothing valid to report to.
    ~TRefreshFixture() {
        QTRY_VERIFY_WITH_TIMEOUT(!AutoVirtualHostsBusy(), 15000);
        AutoVirtualHostsHooks = {};
        DestroyServices();
        HostsNoticeWaitMs = 2000;
    }
    QString Hosts() const { return F.Tree.Path("hosts"); }
    QString Site(const QString& file) const { return F.Tree.Path("etc/apache2/sites-enabled/" + file); }
    // Runs a refresh and waits for its elevated command.
    void Refresh(bool force) {
        // The waiting macro runs the event loop, which lets the end of the elevated command be
        // noticed.
        UpdateAutoVirtualHosts(force);
        QTRY_VERIFY_WITH_TIMEOUT(!AutoVirtualHostsBusy(), 15000);
    }
    // Holds the temporary tree, the recorded pkexec calls, the host that collects balloons and
    // message boxes, and the temporary system store.
    TTrustFixture F;
    QList<int> TrayUpdates; // pkexec calls made by then, at each tray-menu refresh
    QStringList Labels;
    int FormatEditDisabled = 0;
};

} // namespace

class TestAutoVirtualHosts : public QObject {
    Q_OBJECT

private slots:
    // The list is split at "|", and parts and name are trimmed and then compared whole, with case.
    // An empty list ignores nothing, not even an empty name, whereas "a||b" has an empty part that
    // does match one.
    void IgnoredProject_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("trimmed parts") << " a | old "
                                       << "old" << true;
        QTest::newRow("trimmed name") << "old"
                                      << " old " << true;
        QTest::newRow("case counts") << "Old"
                                     << "old" << false;
        QTest::newRow("part of a name") << "ol|d"
                                        << "old" << false;
        QTest::newRow("empty list") << ""
                                    << "" << false;
        QTest::newRow("empty part") << "a||b"
                                    << "" << true;
    }
    void IgnoredProject() {
        QFETCH(QString, list);
        QFETCH(QString, name);
        QFETCH(bool, ignored);
        IgnoreList = list;
        // Without a list the global IgnoreList is used, so both calls must agree. It is cleared at
        // the end because it outlives the test.
        QCOMPARE(IsIgnoredProject(name), ignored);
        QCOMPARE(IsIgnoredProject(name, list), ignored);
        IgnoreList.clear();
    }

    // The direct way: the file can be written, so everything is finished when the call returns and
    // pkexec is not used.
    void WritableHostsFile() {
        TRefreshFixture r;
        UpdateAutoVirtualHosts(false);
        QCOMPARE(r.F.Tree.Read("hosts"), Refreshed);
        const QByteArray log = LogText();
        QVERIFY(log.contains(
            ": Skip creating auto virtual host for \"New folder\" because the name is invalid.\n"));
        QVERIFY(log.contains(": Skip creating auto virtual host for \"old\" because it is in IgnoreList.\n"));
        // Projects that are accepted leave no trace in the log.
        QVERIFY(!log.contains("\"blog\""));
        QStringList sites = QDir(r.Site("")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(sites, (QStringList{"00-default.conf", "auto.blog.test.conf", "auto.shop.test.conf"}));
        // One tray update, made when pkexec had been called 0 times.
        QCOMPARE(r.TrayUpdates, QList<int>{0});
        QCOMPARE(r.Labels, QStringList{"#6cb741"});
        QVERIFY(!AutoVirtualHostsBusy());

        // Nothing new: the file is left as it is, nothing is elevated.
        const TStamp before = Stamp(r.Hosts());
        UpdateAutoVirtualHosts(false);
        QCOMPARE(r.F.Tree.Read("hosts"), Refreshed);
        QCOMPARE(Stamp(r.Hosts()), before);
        QVERIFY(r.F.Pkexec.Calls().isEmpty());
        QVERIFY(r.F.Host.Boxes.isEmpty());
    }

    // Each row gives the state before a refresh and what it must leave behind. Without PHP even a
    // forced refresh does nothing, not even a tray update; the other rows end with exactly one.
    void RefreshCases_data() {
        QTest::addColumn<bool>("php");
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QStringList>("projects");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("sites");
        QTest::addColumn<int>("trayUpdates");
        QTest::newRow("no PHP: nothing at all")
            << false << true << true << QStringList{"blog"} << UserLines << UserLines << QStringList{} << 0;
        QTest::newRow("forced without projects: marker lines removed")
            << true << true << true << QStringList{} << UserLines
            << QByteArray("127.0.0.1   localhost\n::1 ip6-localhost\n") << QStringList{"00-default.conf"}
            << 1;
        // Switched off and not forced, the refresh leaves even the outdated gone.test line and the
        // CRLF ends alone.
        QTest::newRow("feature off: no site files, hosts untouched")
            << true << false << false << QStringList{"blog"} << UserLines << UserLines
            << QStringList{"00-default.conf"} << 1;
        // A user's own line for blog.test carries no marker, so it is kept and does not stand in
        // for the marked one, which is added as well.
        QTest::newRow("a user line for blog, shop new")
            << true << true << false << QStringList{"blog", "shop"} << QByteArray("127.0.0.1 blog.test\n")
            << QByteArray("127.0.0.1 blog.test\n"
                          "127.0.0.1      blog.test            #tandril magic!   \n"
                          "127.0.0.1      shop.test            #tandril magic!   \n")
            << QStringList{"00-default.conf", "auto.blog.test.conf", "auto.shop.test.conf"} << 1;
    }
    void RefreshCases() {
        QFETCH(bool, php);
        QFETCH(bool, autoOn);
        QFETCH(bool, force);
        QFETCH(QStringList, projects);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, sites);
        QFETCH(int, trayUpdates);
        TRefreshFixture r;
        // Replaces the fixture's projects by those of the row, which may be none; the www folder
        // itself is then missing too.
        QDir(r.F.Tree.Path("www")).removeRecursively();
        for (const QString& project : projects)
            QDir().mkpath(r.F.Tree.Path("www/" + project));
        if (!php) QDir(r.F.Tree.Path("bin/php")).removeRecursively();
        WritePrefBool("AutoVirtualHosts", autoOn);
        r.F.Tree.Write("hosts", before);
        UpdateAutoVirtualHosts(force);
        QCOMPARE(r.F.Tree.Read("hosts"), after);
        QCOMPARE(QDir(r.Site("")).entryList(QDir::Files, QDir::Name), sites);
        QCOMPARE(r.TrayUpdates.size(), trayUpdates);
        QVERIFY(r.F.Pkexec.Calls().isEmpty());
    }

    // Without its owner's write bit the file is changed by one elevated copy.
    void ElevatedCopy() {
        // Root may write the file whatever its mode says, so the elevated way would not be taken.
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        QFile::setPermissions(r.Hosts(), ReadOnly);
        r.Refresh(false);
        const QList<QStringList> calls = r.F.Pkexec.Calls();
        QCOMPARE(calls.size(), 1);
        // The shell script's text is copied from the call itself, so this pins only the arguments
        // around it; the comparison with BuildElevatedTrustCommand below covers the text. The two
        // empty strings stand where a certificate and its anchor path would go, as no certificate
        // is involved here.
        const QStringList expected{"/bin/sh", "-c", calls[0].value(2), "sh", GetHostsTmpPath(), r.Hosts(),
                                   "",        ""};
        QCOMPARE(calls[0], expected);
        QCOMPARE(calls[0],
                 BuildElevatedTrustCommand(GetHostsTmpPath(), r.Hosts(), "", TSystemTrustStore()).Arguments);
        QCOMPARE(r.F.Tree.Read("hosts"), Refreshed);
        QCOMPARE(r.F.Tree.Read("tmp/hosts.tmp"), Refreshed);
        QCOMPARE(Mode(r.Hosts()), 0444);
        QCOMPARE(r.F.Host.Balloons.size(), 1);
        QCOMPARE(r.F.Host.Balloons[0].Text,
                 QString("Detect new project!\r\nTandril will call pkexec to create virtual hosts for you!"));
        QCOMPARE(r.F.Host.Balloons[0].Kind, 1);
        QCOMPARE(r.F.Host.Balloons[0].Ms, 3000);
        QCOMPARE(r.Labels, QStringList{"#fb8f9a"});

        // The file now holds what the refresh wants, so being read-only is no reason to elevate
        // again.
        r.Refresh(false);
        QCOMPARE(r.F.Pkexec.Calls().size(), 1);
    }

    // pkexec itself exits with 126 when the user dismisses the prompt and with 127 when it cannot
    // get an authorisation. Neither leaves the error marker, so the feature stays on; only a
    // status from the copy itself, here 1, does.
    void ElevatedCopyFails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("dismissed") << 126 << false << QByteArray("dismissed");
        QTest::newRow("no agent") << 127 << false << QByteArray("no authentication agent");
        QTest::newRow("copy failed") << 1 << true << QByteArray("failed (exit 1)");
    }
    void ElevatedCopyFails() {
        QFETCH(int, status);
        QFETCH(bool, marker);
        QFETCH(QByteArray, logged);
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        QFile::setPermissions(r.Hosts(), ReadOnly);
        r.F.Pkexec.FailWith(status);
        r.Refresh(false);
        QCOMPARE(r.F.Pkexec.Calls().size(), 1);
        QCOMPARE(r.F.Tree.Read("hosts"), UserLines);
        QCOMPARE(QFileInfo::exists(GetHostsErrPath()), marker);
        QVERIFY(LogText().contains(logged));
        QVERIFY(r.F.Host.Boxes.isEmpty());
        // Still on in all three rows: a failed copy has left its marker, but that is acted on only
        // by the next refresh.
        QVERIFY(IsAutoVirtualHosts());
    }

    // The marker of a failed copy switches the feature off at the next refresh.
    void FailedCopySwitchesOff() {
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        QFile::setPermissions(r.Hosts(), ReadOnly);
        r.F.Pkexec.FailWith(1);
        r.Refresh(false);
        QVERIFY(QFileInfo::exists(GetHostsErrPath()));
        // Forgets what the first refresh recorded, so that the checks below see only the second.
        r.Labels.clear();
        r.TrayUpdates.clear();

        r.Refresh(false);
        QVERIFY(!IsAutoVirtualHosts());
        QVERIFY(!QFileInfo::exists(GetHostsErrPath()));
        // Still the one call from the first refresh: the marker is dealt with before another
        // elevation is tried.
        QCOMPARE(r.F.Pkexec.Calls().size(), 1);
        QCOMPARE(r.F.Tree.Read("hosts"), UserLines);
        QCOMPARE(r.F.Host.Boxes.size(), 1);
        QCOMPARE(r.F.Host.Boxes[0].Kind, TBoxKind::Warning);
        QVERIFY(r.F.Host.Boxes[0].Text.startsWith("Oops! Your system prevents changing hosts file."));
        QCOMPARE(r.Labels, QStringList{"#250222"}); // the refresh stopped after switching off
        QVERIFY(r.TrayUpdates.isEmpty());
        QCOMPARE(r.FormatEditDisabled, 1);
    }

    void UnreadableHostsFile() {
        if (RunningAsRoot()) QSKIP("an unreadable file needs an unprivileged user");
        TRefreshFixture r;
        // Taken before the mode changes, which is fine because chmod alters neither the inode nor
        // the modification time.
        const TStamp before = Stamp(r.Hosts());
        QFile::setPermissions(r.Hosts(), {});
        // Even a forced refresh may not treat an unreadable file as an empty one, since writing it
        // would lose the user's lines.
        r.Refresh(true);
        // Given back so that the test can read the file itself.
        QFile::setPermissions(r.Hosts(), Writable);
        QCOMPARE(r.F.Tree.Read("hosts"), UserLines);
        QCOMPARE(Stamp(r.Hosts()), before);
        QVERIFY(LogText().contains("Cannot read hosts file: " + r.Hosts().toUtf8()));
        QVERIFY(r.F.Pkexec.Calls().isEmpty());
        // No new contents were prepared either, so there is nothing that a later copy could pick
        // up.
        QVERIFY(!QFileInfo::exists(GetHostsTmpPath()));
        QVERIFY(QFileInfo::exists(r.Site("auto.blog.test.conf"))); // the site files go on
    }

    // A refresh asked for during the pumped wait runs once the elevated
    // command is done, and finds nothing left to elevate.
    void RefreshDuringTheWait() {
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        // The timer below fires after 300 ms and has to fall inside the notice wait, for which the
        // fixture's 50 ms would be too short.
        HostsNoticeWaitMs = 2000;
        QFile::setPermissions(r.Hosts(), ReadOnly);
        int asked = 0;
        // Fires from the event loop that the first refresh runs while it waits, so this call
        // arrives while that refresh has not returned.
        QTimer::singleShot(300, [&asked] {
            ++asked;
            UpdateAutoVirtualHosts(false);
        });
        r.Refresh(false);
        QCOMPARE(asked, 1);
        QCOMPARE(r.F.Pkexec.Calls().size(), 1);
        QCOMPARE(r.TrayUpdates, (QList<int>{0, 1})); // the second ran after the copy
        QCOMPARE(r.F.Tree.Read("hosts"), Refreshed);
    }

    // While the elevated command runs, a new project gets its site file at
    // once and its hosts line from one more elevation after the first.
    void RefreshWhileElevating() {
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        QFile::setPermissions(r.Hosts(), ReadOnly);
        r.F.Tree.Write("standin/pkexec.slow", {});
        UpdateAutoVirtualHosts(false);
        QVERIFY(AutoVirtualHostsBusy());
        QDir().mkpath(r.F.Tree.Path("www/zoo"));
        UpdateAutoVirtualHosts(false);
        QVERIFY(QFileInfo::exists(r.Site("auto.zoo.test.conf")));
        QCOMPARE(r.F.Tree.Read("tmp/hosts.tmp"), Refreshed); // the copy in use stays as it is
        // Busy must stay true until the follow-up elevation has ended as well, as both calls are
        // counted straight after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!AutoVirtualHostsBusy(), 15000);
        QCOMPARE(r.F.Pkexec.Calls().size(), 2);
        // The name zoo.test is one character shorter than blog.test and is followed by one more
        // space, so the markers stay in one column.
        QCOMPARE(r.F.Tree.Read("hosts"),
                 Refreshed + "127.0.0.1      zoo.test             #tandril magic!   \n");
    }

    // With SSL on, the new certificate's system-store update joins the hosts
    // copy: one prompt for both.
    void CertificateJoinsTheCopy() {
        if (RunningAsRoot()) QSKIP("the elevated copy needs an unprivileged user");
        TRefreshFixture r;
        WriteSetting("apache", "SSLEnabled", "-1");
        // The service is initialised again because the setting was written after the fixture had
        // created it.
        Apache->Init();
        QFile::setPermissions(r.Hosts(), ReadOnly);
        r.Refresh(false);
        const QString crt = r.F.Tree.Path("etc/ssl/tandril.crt");
        QVERIFY(QFileInfo(crt).isFile());
        const QList<QStringList> calls = r.F.Pkexec.Calls();
        QCOMPARE(calls.size(), 1);
        // Arguments 3 to 7 are the shell's name, the source and target of the hosts copy, and the
        // certificate with its anchor path. From 8 on follow the arguments of the store's update
        // command.
        QCOMPARE(calls[0].mid(3, 5),
                 (QStringList{"sh", GetHostsTmpPath(), r.Hosts(), crt, r.F.System.Store.AnchorPath}));
        QCOMPARE(calls[0].mid(8), r.F.System.Store.UpdateArgs);
        QCOMPARE(r.F.Tree.Read("hosts"), Refreshed);
        QCOMPARE(r.F.Tree.Read("system/local/tandril.crt"), r.F.Tree.Read("etc/ssl/tandril.crt"));
        // The user's own NSS database gets the certificate too; "P,," marks it as a trusted peer
        // for SSL only.
        QVERIFY(NssEntries(r.F.Tree.Home() + "/.pki/nssdb").contains("tandril P,,"));
        // One balloon, with the certificate text instead of the one about a new project, although
        // both changes are made.
        QCOMPARE(r.F.Host.Balloons.size(), 1);
        QCOMPARE(
            r.F.Host.Balloons[0].Text,
            QString("Detect changes in SSL configurations\r\nTandril will call pkexec to add to Trust Store "
                    "for you!"));
        QVERIFY(r.F.Host.Boxes.isEmpty());

        r.Refresh(false);
        QCOMPARE(r.F.Pkexec.Calls().size(), 1);
    }

    // glibc's resolver takes the written file as /etc/hosts.
    void ResolverReadsTheFile() {
        TRefreshFixture r;
        UpdateAutoVirtualHosts(false);
        int status = 0;
        // unshare makes the caller root inside new user and mount namespaces, so the bind mount
        // over /etc/hosts is visible to this command alone and the machine's own file is
        // untouched.
        const QString out =
            RunProgram("unshare",
                       {"-rm", "/bin/sh", "-c",
                        "mount --bind \"$1\" /etc/hosts && exec getent hosts blog.test", "sh", r.Hosts()},
                       &status);
        // Some systems refuse such namespaces to ordinary users. A failure without an answer for
        // blog.test is therefore skipped, whatever its cause.
        if (status != 0 && !out.contains("blog.test"))
            QSKIP(qPrintable("user namespaces are refused here: " + out.trimmed()));
        QCOMPARE(status, 0);
        // getent pads its columns, and simplified reduces each run of spaces to one.
        QCOMPARE(out.simplified(), QString("127.0.0.1 blog.test"));
    }

    void ChangeDocumentRoot() {
        TRefreshFixture r;
        UpdateAutoVirtualHosts(false);
        QDir().mkpath(r.F.Tree.Path("sites/alpha"));
        QList<TWebServer*> reloaded;
        AutoVirtualHostsHooks.ReloadServer = [&reloaded](TWebServer& server) { reloaded << &server; };
        // Set by hand, without a real server, so that the change has a running server to reload;
        // the hook above only records it.
        Apache->Running = true;
        const QByteArray hosts = r.F.Tree.Read("hosts");
        ::ChangeDocumentRoot(r.F.Tree.Path("sites"));
        QCOMPARE(ReadSetting("apache", "DocumentRoot", ""), r.F.Tree.Path("sites"));
        // The site files of the old root's projects are gone, and so is 00-default.conf, which the
        // earlier refresh had written.
        QCOMPARE(QDir(r.Site("")).entryList(QDir::Files, QDir::Name), QStringList{"auto.alpha.test.conf"});
        QFile site(r.Site("auto.alpha.test.conf"));
        QVERIFY(site.open(QIODevice::ReadOnly));
        QVERIFY(site.readAll().contains("DocumentRoot \"" + r.F.Tree.Path("sites/alpha").toUtf8() + "\""));
        QVERIFY(!QFileInfo::exists(r.F.Tree.Path("etc/nginx/sites-enabled"))); // Nginx is not used
        // Changing the root rewrites the site files only; alpha.test gets no hosts line from it.
        QCOMPARE(r.F.Tree.Read("hosts"), hosts);
        QCOMPARE(r.F.Host.Balloons.size(), 1);
        QCOMPARE(r.F.Host.Balloons[0].Text, "Document Root:\r\n" + r.F.Tree.Path("sites"));
        QCOMPARE(r.F.Host.Balloons[0].Ms, 1000);
        QCOMPARE(reloaded, QList<TWebServer*>{Apache});
        // Taken back before the fixture destroys the services, since no real server stands behind
        // the flag.
        Apache->Running = false;
    }

    // The three colours are the ones the fixture records in Labels, so a colour there tells which
    // state a refresh had shown: on and writable, on but needing pkexec, or off.
    void HostsLabel_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("first");
        QTest::newRow("on, writable") << true << true << "#6cb741"
                                      << "Auto virtual hosts: ON";
        QTest::newRow("on, not writable")
            << true << false << "#fb8f9a"
            << "Auto virtual hosts: Tandril will call pkexec to create virtual hosts for you!\r\n"
               "If you want this feature without calling pkexec:\r\nRun Tandril as root";
        QTest::newRow("off") << false << true << "#250222"
                             << "Auto virtual hosts: OFF";
    }
    void HostsLabel() {
        QFETCH(bool, on);
        QFETCH(bool, writable);
        QFETCH(QString, colour);
        QFETCH(QString, first);
        // Both states are passed in, so the texts can be checked without a tree or a hosts file.
        const THostsLabel label = HostsLabelFor(on, writable);
        QCOMPARE(label.Colour, colour);
        QCOMPARE(label.Hint,
                 first + "\r\n" + QString(50, '-') + "\r\nClick to edit hosts file as root manually.");
    }

    void FirstRunBalloonOncePerRun() {
        TRefreshFixture r;
        // Set after the fixture is built, because its constructor turns the preference off.
        WritePrefBool("FirstRun", true);
        UpdateHostsLabel();
        UpdateHostsLabel();
        // The label is shown at both calls, while the balloon below comes only with the first,
        // even though the preference was not changed in between by this test.
        QCOMPARE(r.Labels, (QStringList{"#6cb741", "#6cb741"}));
        QCOMPARE(r.F.Host.Balloons.size(), 1);
        QCOMPARE(r.F.Host.Balloons[0].Text, QString("Tandril:\r\nAuto virtual hosts: ON"));
        QCOMPARE(r.F.Host.Balloons[0].Ms, 3000);
    }
};

QTEST_GUILESS_MAIN(TestAutoVirtualHosts)
#include "tst_auto_virtual_hosts.moc"
