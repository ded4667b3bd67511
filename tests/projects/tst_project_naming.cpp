/*
 * Checks how project names become host names, folders and URLs, and how a project's framework is
 * told from its files. Each test starts with a TTestTree of its own, before it writes a setting or
 * preference. Tests of patterns and preferences then use a local TTandril, while those that depend
 * on the document root, ports or SSL write their settings, call MakeServices and ask the global
 * TandrilInfo. That order matters, because the service objects take the settings present when they
 * are made. These objects are global and outlast a test function, so cleanup destroys them.
 */
#include "projects/project_naming.h"

#include "core/runners.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "services/service_table.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QtTest>

namespace {

// Counts lines, not occurrences: a line that holds the text twice still adds one. The match is
// case-sensitive.
int CountLinesWith(const QStringList& lines, const QString& text) {
    int n = 0;
    for (const QString& line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

// A tree whose Apache is installed (its version folder exists), with the
// service objects made from the settings written so far.
void MakeServices(const TTestTree& tree) {
    QDir().mkpath(tree.Path("bin/apache/2.4"));
    // Clears services from an earlier call, so the new ones reflect this tree's settings. On a
    // test's first call there are none left to clear.
    DestroyServices();
    InstallProjectHooks();
    CreateServices();
}

} // namespace

class TestProjectNaming : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, failed ones included. The
    // test's TTestTree is a local variable, so it is already gone when the services are destroyed
    // here.
    void cleanup() { DestroyServices(); }

    // A refused pattern does not fail the call: the name goes into the default pattern instead. So
    // "{name}.test/x" with "blog" is expected to give "blog.test", not "blog.test/x".
    void FormatHostnameByPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("refused");
        QTest::newRow("default") << "{name}.test"
                                 << "blog"
                                 << "blog.test" << false;
        QTest::newRow("capitals kept") << "{name}.test"
                                       << "Blog"
                                       << "Blog.test" << false;
        QTest::newRow("twice") << "{name}.{name}.dev"
                               << "a"
                               << "a.a.dev" << false;
        QTest::newRow("prefix") << "dev.{name}.test"
                                << "blog"
                                << "dev.blog.test" << false;
        // The placeholder is optional. A pattern without it is accepted and gives the same host
        // whatever the project's name.
        QTest::newRow("no placeholder") << "site.test"
                                        << "blog"
                                        << "site.test" << false;
        QTest::newRow("bare name") << "{name}"
                                   << "blog"
                                   << "blog" << false;
        QTest::newRow("underscore") << "{name}_x.test"
                                    << "blog"
                                    << "blog_x.test" << false;
        // "{NAME}" is not the placeholder: it stays, and a brace is no host-name character.
        QTest::newRow("capital placeholder") << "{NAME}.{name}.test"
                                             << "blog"
                                             << "blog.test" << true;
        // A blank separates names in a hosts file, so a host formed from this pattern would read
        // there as two.
        QTest::newRow("blank in pattern") << "{name}.test evil.example"
                                          << "blog"
                                          << "blog.test" << true;
        QTest::newRow("slash in pattern") << "{name}.test/x"
                                          << "blog"
                                          << "blog.test" << true;
        QTest::newRow("empty pattern") << ""
                                       << "blog"
                                       << "blog.test" << true;
    }
    void FormatHostnameByPattern() {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(bool, refused);
        TTestTree tree;
        WritePref("HostnameFormat", pattern);
        TTandril tandril;
        // The getter returns the stored pattern even when it is refused; only forming a host name
        // falls back to the default.
        QCOMPARE(tandril.GetHostnameFormat(), pattern);
        QCOMPARE(tandril.FormatHostname(name), host);
        // The second call is deliberate: after a single one, the count below could not tell one
        // log line per pattern from one per use.
        QCOMPARE(tandril.FormatHostname(name), host);
        // One log line per refused pattern, however often it is used.
        const QString logged = "Wrong format! Not a valid hostname! \"" + pattern + '"';
        QCOMPARE(CountLinesWith(LogLines(tree), logged), refused ? 1 : 0);
    }

    // Many names from one reading of the pattern, each as FormatHostname forms it.
    void FormatHostnamesByPattern_data() { FormatHostnameByPattern_data(); }
    void FormatHostnamesByPattern() {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(QString, host);
        TTestTree tree;
        WritePref("HostnameFormat", pattern);
        TTandril tandril;
        // The repeated name shows that order and duplicates are kept. For "{name}.{name}.dev" and
        // "a" the list is a.a.dev, shop.shop.dev, a.a.dev.
        QCOMPARE(tandril.FormatHostnames({name, "shop", name}),
                 QStringList({host, tandril.FormatHostname("shop"), host}));
        QCOMPARE(tandril.FormatHostnames({}), QStringList());
    }

    void DefaultPatternWithoutSetting() {
        TTestTree tree;
        TTandril tandril;
        QCOMPARE(tandril.GetHostnameFormat(), QString("{name}.test"));
        QCOMPARE(tandril.FormatHostname("shop"), QString("shop.test"));
    }

    // The same object must notice the edit: a pattern remembered from the first call would still
    // give blog.test after the file says localhost.
    void PatternEditedInFileAppliesAtNextCall() {
        TTestTree tree;
        TTandril tandril;
        tandril.SetHostnameFormat("{name}.test");
        QCOMPARE(tandril.FormatHostname("blog"), QString("blog.test"));
        tree.Write("usr/tandril.ini", "[preferences]\nHostnameFormat={name}.localhost\n");
        QCOMPARE(tandril.FormatHostname("blog"), QString("blog.localhost"));
    }

    // The setter keeps even a pattern with a blank in it, as validity is judged when a host name
    // is formed.
    void SetHostnameFormatStoresUnchecked() {
        TTestTree tree;
        TTandril tandril;
        tandril.SetHostnameFormat("{name} .bad");
        QCOMPARE(ReadPref("HostnameFormat", ""), QString("{name} .bad"));
    }

    void PublicDirPreference() {
        TTestTree tree;
        TTandril tandril;
        // QCOMPARE treats a null and an empty QString as equal, so either passes for an unset
        // preference.
        QCOMPARE(tandril.GetPublicDir(), QString());
        WritePref("PublicDir", "dist");
        QCOMPARE(tandril.GetPublicDir(), QString("dist"));
    }

    void FoldersOfTheTree() {
        TTestTree tree;
        WriteSetting("apache", "DocumentRoot", tree.Path("sites"));
        MakeServices(tree);
        QCOMPARE(TandrilInfo->BinDir, tree.Path("bin/tandril"));
        QCOMPARE(TandrilInfo->GetDocumentRoot(), tree.Path("sites"));
        QCOMPARE(TandrilInfo->GetProjectDir("blog"), tree.Path("sites/blog"));
        // Asking for a project's folder only forms the path; it must not create the folder.
        QVERIFY(!QFileInfo::exists(tree.Path("sites/blog")));
    }

    void DocumentRootIsCreated_data() {
        QTest::addColumn<QString>("root");     // relative to the tree
        QTest::addColumn<QString>("expected"); // relative to the tree; "" for the tree itself
        QTest::newRow("missing nested root is made") << "a/b/c/www"
                                                     << "a/b/c/www";
        // No folder can be made below a regular file, so the document root falls back to the
        // tree's own folder.
        QTest::newRow("root below a regular file") << "plain-file/www"
                                                   << "";
        QTest::newRow("root is a regular file") << "plain-file"
                                                << "";
    }
    void DocumentRootIsCreated() {
        QFETCH(QString, root);
        QFETCH(QString, expected);
        TTestTree tree;
        tree.Write("plain-file", "x");
        WriteSetting("apache", "DocumentRoot", tree.Path(root));
        MakeServices(tree);
        // chopped(1) drops the trailing slash of Root(), so that adding "/blog" below gives a
        // single slash.
        const QString want = expected.isEmpty() ? tree.Root().chopped(1) : tree.Path(expected);
        QCOMPARE(TandrilInfo->GetDocumentRoot(), want);
        if (!expected.isEmpty()) QVERIFY(QFileInfo(want).isDir());
        QCOMPARE(TandrilInfo->GetProjectDir("blog"), want + "/blog");
    }

    // SSL picks both the scheme and the port, and the port is left out when it is the scheme's
    // default. With SSL on and ports 8080 and 8443 the URL ends in :8443. The stopped rows show
    // that the URL does not depend on a running server.
    void ProjectURL_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("sslPort");
        QTest::addColumn<QString>("url");
        QTest::newRow("http on 80") << true << false << 80 << 443 << "http://blog.test";
        QTest::newRow("http on 8080") << true << false << 8080 << 443 << "http://blog.test:8080";
        QTest::newRow("https on 443") << true << true << 80 << 443 << "https://blog.test";
        QTest::newRow("https on 8443") << true << true << 80 << 8443 << "https://blog.test:8443";
        QTest::newRow("stopped, SSL on") << false << true << 8080 << 8443 << "https://blog.test:8443";
        QTest::newRow("stopped, SSL off") << false << false << 8080 << 8443 << "http://blog.test:8080";
    }
    void ProjectURL() {
        QFETCH(bool, running);
        QFETCH(bool, ssl);
        QFETCH(int, port);
        QFETCH(int, sslPort);
        QFETCH(QString, url);
        TTestTree tree;
        WriteSetting("apache", "Port", QString::number(port));
        WriteSetting("apache", "SSLPort", QString::number(sslPort));
        WriteSettingBool("apache", "SSLEnabled", ssl);
        MakeServices(tree);
        // The flag is set by hand after the services exist, so no Apache process has to be
        // started.
        Apache->Running = running;
        QCOMPARE(TandrilInfo->GetProjectURL("blog"), url);
    }

    void FrameworkDetection_data() {
        QTest::addColumn<QStringList>("files"); // relative to the project folder
        QTest::addColumn<bool>("makeFolder");
        QTest::addColumn<bool>("laravel");
        QTest::addColumn<bool>("lumen");
        const QString laravel = "vendor/laravel/framework/src/Illuminate/Foundation/Application.php";
        const QString lumen = "vendor/laravel/lumen-framework/src/Application.php";
        QTest::newRow("laravel") << QStringList{laravel} << true << true << false;
        QTest::newRow("lumen") << QStringList{lumen} << true << false << true;
        // The two checks are independent: a project holding both files counts as both.
        QTest::newRow("both") << QStringList{laravel, lumen} << true << true << true;
        QTest::newRow("neither") << QStringList{"index.php", "vendor/autoload.php"} << true << false << false;
        QTest::newRow("missing folder") << QStringList{} << false << false << false;
        // A folder in the file's place is no framework.
        QTest::newRow("folder named like the file") << QStringList{laravel + "/x"} << true << false << false;
    }
    void FrameworkDetection() {
        QFETCH(QStringList, files);
        QFETCH(bool, makeFolder);
        QFETCH(bool, laravel);
        QFETCH(bool, lumen);
        TTestTree tree;
        WriteSetting("apache", "DocumentRoot", tree.Path("www"));
        MakeServices(tree);
        if (makeFolder) QDir().mkpath(tree.Path("www/app"));
        // Every file gets the same content, so only its path can decide the result.
        for (const QString& file : files)
            tree.Write("www/app/" + file, "<?php\n");
        QCOMPARE(TandrilInfo->IsLaravelProject("app"), laravel);
        QCOMPARE(TandrilInfo->IsLumenProject("app"), lumen);
    }

    void CreateServicesRenewsTheProductObject() {
        TTestTree tree;
        MakeServices(tree);
        QVERIFY(TandrilInfo);
        // Kept only to compare addresses. CreateServices replaces the object, so this pointer must
        // not be dereferenced afterwards.
        const TTandril* first = TandrilInfo.get();
        TandrilInfo->SetHostnameFormat("{name}.dev");
        CreateServices();
        QVERIFY(TandrilInfo);
        QVERIFY(TandrilInfo.get() != first);
        // The new object still knows the pattern because SetHostnameFormat stored it in the
        // preferences, not just in the old object.
        QCOMPARE(TandrilInfo->FormatHostname("blog"), QString("blog.dev"));
    }

    // Each call overwrites the global LastCaptureOutput, so pieces are not joined.
    void CaptureOutputReplaces() {
        TTestTree tree;
        TTandril tandril;
        tandril.CaptureOutput("first piece");
        tandril.CaptureOutput("second");
        QCOMPARE(LastCaptureOutput, QString("second"));
    }
};

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TestProjectNaming)
#include "tst_project_naming.moc"
