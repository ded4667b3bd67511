/*
 * Checks how site files are found, generated, renewed and deleted for Apache and Nginx, and how
 * templates, ports and wildcard DNS feed into them. The usual path is: build a tree, write
 * settings, create the server fixture, load the template, write the site of a project such as
 * "blog", then read the file back. That order matters, because the fixture reads the settings and
 * the generator needs a template text. Expected texts come from golden files, from short templates
 * set in the test, or from the builder itself. LanIp and CurrentPublicDir are globals that init()
 * clears before each row.
 */
#include "projects/virtual_hosts.h"

#include "core/network.h"
#include "core/settings.h"
#include "projects/project_naming.h"
#include "services/service_table.h"
#include "tests/projects/web_server_fixture.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>

namespace {

using TServer = TWebServerFixture;

// Reads from the source folder, not from the test tree. A missing fixture ends the whole run
// through qFatal(), as no comparison would mean anything without it.
QString Fixture(const QString& name) {
    QFile file(QString(TANDRIL_SOURCE_DIR) + "/tests/projects/fixtures/sites/" + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

// A golden text with @ROOT@ standing for the tree's root (no trailing "/").
QByteArray Golden(const QString& name, const TTestTree& tree) {
    // Root() ends in "/", so one character is cut off; otherwise "@ROOT@/www" would turn into a
    // path with "//".
    return Fixture(name).replace("@ROOT@", tree.Root().chopped(1)).toUtf8();
}

// A missing file reads as empty, so tests that care about the difference also ask
// QFileInfo::exists().
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: the test is marked as failed, but its next lines still
// run. The file is flushed and closed when the function ends, so the server sees the full content.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files are included, so a leftover file starting with a dot would be noticed. The order is
// case-sensitive and puts capitals first.
QStringList Listing(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The two fields cover both ways of writing: replacing a file by a new one changes the inode, and
// writing in place changes the time.
struct TStamp {
    qint64 Inode = 0;
    qint64 MTime = 0;
    bool operator==(const TStamp&) const = default;
};

// A file that cannot be examined gives two zeros. The time has whole seconds only, so compare
// stamps after SetOldMTime().
TStamp Stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {qint64(st.st_ino), qint64(st.st_mtime)};
}

// Moves the file's time far into the past. Without this, a rewrite within the same second would
// leave the time in TStamp unchanged and go unnoticed.
void SetOldMTime(const QString& path) {
    struct utimbuf times {
        946684800, 946684800
    }; // 2000-01-01
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

// There is no cleanup() here: trees and fixtures are locals that end with their test, and the one
// test that creates the global services destroys them itself.
class TestVirtualHosts : public QObject {
    Q_OBJECT

private slots:
    // An address left over from a wildcard row would otherwise be seen by later tests.
    void init() {
        LanIp.clear();
        CurrentPublicDir.clear();
    }

    // The rows fix which folder wins when several qualify, what counts as a web file, and when the
    // project folder itself is the answer.
    void WebFolder_data() {
        QTest::addColumn<QStringList>("files"); // relative to the project folder
        QTest::addColumn<QString>("publicDir");
        QTest::addColumn<QString>("folder"); // relative to the project folder
        QTest::addColumn<bool>("symfony");
        QTest::newRow("plain project") << QStringList{"index.php"} << ""
                                       << "" << false;
        // Both folders hold an index file, and public is preferred to web.
        QTest::newRow("public") << QStringList{"public/index.php", "web/index.php"} << ""
                                << "/public" << false;
        // A style sheet does not make public a web folder, but a lone .htaccess is enough for web.
        QTest::newRow("public without a web file") << QStringList{"public/style.css", "web/.htaccess"} << ""
                                                   << "/web" << false;
        // The flag depends on app_dev.php lying beside the index file in web.
        QTest::newRow("symfony") << QStringList{"web/index.php", "web/app_dev.php"} << ""
                                 << "/web" << true;
        // A build folder is accepted only if the project folder also contains wp-cli.yml.
        QTest::newRow("build beside wp-cli.yml") << QStringList{"build/index.php", "wp-cli.yml"} << ""
                                                 << "/build" << false;
        // public_html has an index file but is not reached: a build folder without wp-cli.yml ends
        // the search with the project folder.
        QTest::newRow("build without wp-cli.yml stops the search")
            << QStringList{"build/index.php", "public_html/index.php"} << ""
            << "" << false;
        QTest::newRow("public_html") << QStringList{"public_html/index.php", "webroot/index.php"} << ""
                                     << "/public_html" << false;
        QTest::newRow("webroot") << QStringList{"webroot/.htaccess"} << ""
                                 << "/webroot" << false;
        // The folder named by publicDir is tried before the built-in ones.
        QTest::newRow("preferred folder first") << QStringList{"dist/index.php", "public/index.php"} << "dist"
                                                << "/dist" << false;
        // A preferred folder without a web file is passed over, and the normal search goes on to
        // public.
        QTest::newRow("preferred folder without a web file")
            << QStringList{"dist/app.js", "public/index.php"} << "dist"
            << "/public" << false;
    }
    // Only the names of the files matter, so they all get the same content.
    void WebFolder() {
        QFETCH(QStringList, files);
        QFETCH(QString, publicDir);
        QFETCH(QString, folder);
        QFETCH(bool, symfony);
        TTestTree tree;
        for (const QString& file : files)
            tree.Write("www/blog/" + file, "x");
        // The folder is passed with a trailing "/", and the result must come back without one.
        const TWebFolder web = FindWebFolder(tree.Path("www/blog/"), publicDir);
        QCOMPARE(web.Dir, tree.Path("www/blog") + folder);
        QCOMPARE(web.Symfony, symfony);
    }

    // Whole site files from the shipped templates, byte for byte.
    void SiteFileGoldenText_data() {
        // Between them the rows cover both servers, SSL on and off, wildcard DNS on and off, and
        // the Symfony variant, which only the Nginx row uses.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("wildcard");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("golden");
        QTest::newRow("apache") << "apache" << false << "" << QStringList{"public/index.php"}
                                << "apache.conf";
        QTest::newRow("apache, SSL, wildcard DNS")
            << "apache" << true << "nip.io" << QStringList{"index.html"} << "apache-ssl-lan.conf";
        QTest::newRow("nginx, symfony")
            << "nginx" << false << "" << QStringList{"web/index.php", "web/app_dev.php"}
            << "nginx-symfony.conf";
        QTest::newRow("nginx, SSL, wildcard DNS")
            << "nginx" << true << "nip.io" << QStringList{"public/.htaccess"} << "nginx-ssl-lan.conf";
    }
    // A change to a shipped template or to the placeholder code shows up here, and the golden file
    // then has to be updated with it.
    void SiteFileGoldenText() {
        QFETCH(QString, key);
        QFETCH(bool, ssl);
        QFETCH(QString, wildcard);
        QFETCH(QStringList, files);
        QFETCH(QString, golden);
        TTestTree tree;
        tree.CopyResources();
        // Ports and the SSL switch are stored before the fixture is created, since it takes its
        // values from them.
        WriteSetting(key, "Port", "8081");
        WriteSetting(key, "SSLPort", "8443");
        WriteSettingBool(key, "SSLEnabled", ssl);
        WritePref("WildcardDNS", wildcard);
        for (const QString& file : files)
            tree.Write("www/blog/" + file, "x");
        LanIp = "10.0.0.5";
        TServer server(key);
        server.Sites->LoadVHostTemplate();
        // No site file exists yet, so nothing can have changed. The call is needed all the same:
        // it sets LanSuffix, to "10.0.0.5.nip.io" in the wildcard rows, and the generator uses
        // that for the LAN name.
        QVERIFY(!server.Sites->WildcardDNSChanged());
        server.Sites->WriteProjectVHost("blog");
        QCOMPARE(QString::fromUtf8(ReadBytes(server.SiteFile("auto.blog.test.conf"))),
                 QString::fromUtf8(Golden(golden, tree)));
    }

    // Paths go into double-quoted directives; the stale test reads them back.
    void QuotedPathsAreEscaped() {
        TTestTree tree;
        // On disk the folder name contains one double quote and one backslash, the two characters
        // that need escaping inside a quoted directive.
        const QString root = tree.Path("we\"ird\\root");
        WriteSetting("apache", "DocumentRoot", root);
        QVERIFY(QDir().mkpath(root + "/blog"));
        TServer server("apache");
        // Setting the text directly makes shipped templates unnecessary. Its line ends are "\r\n",
        // while the written file must have "\n".
        server.Sites->TemplateText = "DocumentRoot \"<<PROJECT_DIR>>\"\r\nDefine D \"<<DOC_ROOT>>\"\r\n";
        server.Sites->WriteProjectVHost("blog");
        // Each of the two characters gets a backslash in front: we"ird\root is written as
        // we\"ird\\root.
        const QString escaped = tree.Path("we\\\"ird\\\\root");
        // PROJECT_DIR is filled in without a trailing slash and DOC_ROOT with one.
        QCOMPARE(QString::fromUtf8(ReadBytes(server.SiteFile("auto.blog.test.conf"))),
                 "DocumentRoot \"" + escaped + "/blog\"\nDefine D \"" + escaped + "/\"\n");
        // The reader has to undo the escaping. If it kept the added backslashes, it would look for
        // a folder that does not exist and call the site stale.
        QVERIFY(!server.Sites->SiteDocRootMissing("blog"));
    }

    void PathWithLineBreakIsRefused() {
        TTestTree tree;
        WriteSetting("apache", "DocumentRoot", tree.Path("www"));
        QVERIFY(QDir().mkpath(tree.Path("www/blog")));
        TServer server("apache");
        // Replaces the valid root after the fixture is built. Written out as it is, the break
        // would end the DocumentRoot line and turn the rest into an Include directive of its own.
        server.Web->DocumentRoot = tree.Path("www\nInclude /etc/passwd\n#");
        server.Sites->TemplateText = "DocumentRoot \"<<PROJECT_DIR>>\"\r\n";
        server.Sites->WriteProjectVHost("blog");
        // The refusal must leave no file at all, not even a partial one, and has to be logged.
        QVERIFY(!QFileInfo::exists(server.SiteFile("auto.blog.test.conf")));
        QVERIFY(LogLines(tree).join('\n').contains("Refused a path with a line break"));
        // The default site uses the same root, so its text comes back empty, and an empty text
        // must not be written to disk either.
        QCOMPARE(server.Sites->BuildDefaultVHosts(), QString());
        server.Sites->EnsureDefaultVHosts();
        QVERIFY(!QFileInfo::exists(server.Sites->GetDefaultConfPath()));
    }

    // An auto file is rewritten when it is missing, names no root, or names a root or an Apache
    // certificate that is gone. In the other cases it stays as it is.
    void Generation_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("existing"); // "" for none; @ROOT@ is the tree
        QTest::addColumn<bool>("handMade");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("no file yet") << "apache" << QByteArray() << false << true;
        // handMade adds blog.test.conf, and then no auto file may be created beside it.
        QTest::newRow("hand-made site") << "apache" << QByteArray() << true << false;
        // A changed template alone is no reason to rewrite; the file stays old while its root
        // exists.
        QTest::newRow("root present, template changed since")
            << "apache" << QByteArray("DocumentRoot \"@ROOT@/www/blog\"\n# old template\n") << false << false;
        QTest::newRow("root folder gone")
            << "apache" << QByteArray("DocumentRoot \"@ROOT@/www/old\"\n") << false << true;
        // The root is fine here, but x.crt is never created; the test only writes tandril.crt,
        // which the next row uses.
        QTest::newRow("certificate gone")
            << "apache"
            << QByteArray("DocumentRoot \"@ROOT@/www/blog\"\nSSLCertificateFile \"@ROOT@/etc/ssl/x.crt\"\n")
            << false << true;
        QTest::newRow("certificate present")
            << "apache"
            << QByteArray(
                   "DocumentRoot \"@ROOT@/www/blog\"\nSSLCertificateFile \"@ROOT@/etc/ssl/tandril.crt\"\n")
            << false << false;
        // ${SRVROOT} is expanded by the server, so the path cannot be checked here and must not
        // count as missing.
        QTest::newRow("root is a server variable")
            << "apache" << QByteArray("DocumentRoot \"${SRVROOT}/gone\"\n") << false << false;
        // The path exists, but a commented line does not count, so the file is treated as having
        // no root.
        QTest::newRow("commented root only")
            << "apache" << QByteArray("# DocumentRoot \"@ROOT@/www/blog\"\n") << false << true;
        // Holds a single line break because an empty value in this column means that no file is
        // created.
        QTest::newRow("empty file") << "apache" << QByteArray("\n") << false << true;
        QTest::newRow("nginx root present")
            << "nginx" << QByteArray("    root \"@ROOT@/www/blog\";\n") << false << false;
        // The path is also read without quotes, and the closing semicolon is not part of it.
        QTest::newRow("nginx root gone")
            << "nginx" << QByteArray("    root @ROOT@/www/old;\n") << false << true;
        // Only Apache's certificate line is read.
        QTest::newRow("nginx certificate gone")
            << "nginx" << QByteArray("root \"@ROOT@/www/blog\";\nssl_certificate \"@ROOT@/x.crt\";\n")
            << false << false;
    }
    // The files on disk are prepared first, then one call of WriteProjectVHost() decides whether
    // to keep or replace them.
    void Generation() {
        QFETCH(QString, key);
        QFETCH(QByteArray, existing);
        QFETCH(bool, handMade);
        QFETCH(bool, rewritten);
        TTestTree tree;
        tree.CopyResources();
        tree.Write("www/blog/index.html", "blog");
        tree.Write("etc/ssl/tandril.crt", "crt");
        TServer server(key);
        server.Sites->LoadVHostTemplate();
        const QString path = server.SiteFile("auto.blog.test.conf");
        // replace() works in place, so it runs on a copy of the row's value.
        const QByteArray before = QByteArray(existing).replace("@ROOT@", tree.Root().chopped(1).toUtf8());
        if (!existing.isEmpty()) WriteBytes(path, before);
        if (handMade) WriteBytes(server.SiteFile("blog.test.conf"), "# mine\n");

        server.Sites->WriteProjectVHost("blog");
        // Tested first, because these rows also have rewritten set to false but expect no auto
        // file instead of an old one.
        if (handMade) {
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(ReadBytes(server.SiteFile("blog.test.conf")), QByteArray("# mine\n"));
        } else if (rewritten) {
            // The builder returns "\r\n" line ends and the writer stores "\n", so the text is
            // converted before comparing.
            QCOMPARE(ReadBytes(path), server.Sites->BuildProjectVHost("blog").replace("\r\n", "\n").toUtf8());
        } else {
            // Nothing at all may change, including comments from an older template.
            QCOMPARE(ReadBytes(path), before);
        }
    }

    // A rewrite that would write the same text leaves the file alone.
    void UnchangedFileKeepsItsStamp() {
        TTestTree tree;
        tree.CopyResources();
        tree.Write("www/blog/index.html", "blog");
        // SSL is on but the tree has no certificate, so the site stays due for a rewrite and the
        // second run really gets as far as comparing texts.
        WriteSettingBool("apache", "SSLEnabled", true);
        TServer server("apache");
        // Ensure comes before Load: it creates the working template that Load then reads.
        server.Sites->EnsureVHostTemplate();
        server.Sites->LoadVHostTemplate();
        server.Sites->WriteAllProjectVHosts();
        const QString path = server.SiteFile("auto.blog.test.conf");
        QVERIFY(server.Sites->SiteCertMissing("blog")); // no certificate: due for a rewrite each time
        // Done after the first run, so any later write would move the time away from this value.
        SetOldMTime(path);
        const TStamp before = Stamp(path);
        server.Sites->WriteAllProjectVHosts();
        // Same inode and same old time: the file was neither replaced nor written in place.
        QCOMPARE(Stamp(path), before);
    }

    void OnlyProjectFolderNamesGetSites() {
        TTestTree tree;
        tree.CopyResources();
        // Of these eleven folders only blog, my_app and Shop qualify. The others fail on a leading
        // dash or dot, a double dot, or a character that is not allowed.
        for (const char* name : {"blog", "my_app", "Shop", "-x", "New folder", "a..b", "bad$name",
                                 "semi;colon", ".hidden", "quo\"te", "back\\slash"})
            QVERIFY(QDir().mkpath(tree.Path("www/") + name));
        // A plain file in the root must not be taken for a project, whatever its name.
        tree.Write("www/notes.txt", "not a project");
        TServer server("nginx");
        server.Sites->LoadVHostTemplate();
        server.Sites->WriteAllProjectVHosts();
        // Shop comes first because the listing puts capitals before small letters.
        QCOMPARE(Listing(server.Web->GetSitesEnabledDir()),
                 (QStringList{"auto.Shop.test.conf", "auto.blog.test.conf", "auto.my_app.test.conf"}));

        // These names bypass the folder scan, so WriteProjectVHost() has to check the name itself.
        // The count below stays at three.
        server.Sites->WriteProjectVHost("../evil");
        server.Sites->WriteProjectVHost("");
        QCOMPARE(Listing(server.Web->GetSitesEnabledDir()).size(), 3);
        QVERIFY(!QFileInfo::exists(tree.Path("etc/nginx/auto.evil.test.conf")));
        QVERIFY(LogLines(tree).join('\n').contains("Refused a site file for the project name \"../evil\""));
    }

    void ProjectFolderNameCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "blog" << true;
        // Single dots and dashes inside a name are accepted, as are digits.
        QTest::newRow("dots and dashes") << "my-shop.v2" << true;
        QTest::newRow("underscore") << "my_app" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading dash") << "-rf" << false;
        QTest::newRow("leading dot") << ".git" << false;
        // Refused although no slash is involved; two dots in a row are enough.
        QTest::newRow("two dots") << "a..b" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("blank") << "a b" << false;
        // Only ASCII letters are accepted, so an accented one fails even though the file system
        // would allow it.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("caf\u00e9") << false;
    }
    // The check looks at the text alone, so no tree or server is needed and the folder does not
    // have to exist.
    void ProjectFolderNameCheck() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(IsProjectFolderName(name), accepted);
    }

    // The hand-made file wins the site's path; without any, the auto file's.
    void SiteConfPath() {
        TTestTree tree;
        TServer server("apache");
        const QString autoConf = server.SiteFile("auto.blog.test.conf");
        QCOMPARE(server.Sites->GetAutoConfPath("blog"), autoConf);
        // With neither file on disk, the path of the hand-made file is returned.
        QCOMPARE(server.Sites->GetSiteConfPath("blog"), server.SiteFile("blog.test.conf"));
        WriteBytes(autoConf, "x");
        // Now only the auto file exists, so its path is returned instead.
        QCOMPARE(server.Sites->GetSiteConfPath("blog"), autoConf);
        QCOMPARE(server.Sites->GetDefaultConfPath(), server.SiteFile("00-default.conf"));
    }

    // Follows the template chain: the shipped file is copied to a manifest in usr/tpl, and the
    // manifest to the working template that the server loads.
    void WorkingTemplate() {
        TTestTree tree;
        tree.CopyResources();
        TServer server("nginx");
        const QString manifest = tree.Path("usr/tpl/Nginx.server.manifest.tpl");
        const QString sslManifest = tree.Path("usr/tpl/Nginx.server.SSL.manifest.tpl");
        const QString working = tree.Path("usr/tpl/Nginx.server.tpl");

        server.Sites->LoadVHostTemplate(); // copies the missing files first
        QCOMPARE(ReadBytes(manifest), tree.Read("bin/tandril/tpl/Nginx.server.manifest.tpl"));
        QCOMPARE(ReadBytes(working), ReadBytes(manifest));
        QVERIFY(server.Sites->TemplateText.contains("<<PROJECT_DIR>>"));
        // Only the manifest for the current mode is copied, so the SSL one is absent while SSL is
        // off.
        QVERIFY(!QFileInfo::exists(sslManifest));

        // The user's manifest copy is never overwritten; the working template is.
        WriteBytes(manifest, "server { # mine\n");
        // Both copies are changed on purpose to show which one wins: the working file must be
        // replaced by the manifest, not the other way round.
        WriteBytes(working, "lost edit\n");
        server.Sites->EnsureVHostTemplate();
        QCOMPARE(ReadBytes(working), QByteArray("server { # mine\n"));

        WriteSettingBool("nginx", "SSLEnabled", true);
        // The new setting takes effect only through Init(), so it has to run before the template
        // is prepared again.
        server.Sites->Init();
        server.Sites->EnsureVHostTemplate();
        QCOMPARE(ReadBytes(sslManifest), tree.Read("bin/tandril/tpl/Nginx.server.SSL.manifest.tpl"));
        // The working file keeps its name when SSL is switched on, and only its content now comes
        // from the SSL manifest.
        QCOMPARE(ReadBytes(working), ReadBytes(sslManifest));
        // Switching modes must not touch the edited plain manifest, which is needed again when SSL
        // is turned off.
        QCOMPARE(ReadBytes(manifest), QByteArray("server { # mine\n"));
        server.Sites->LoadVHostTemplate();
        // The check reads the loaded TemplateText, so it needs the LoadVHostTemplate() just before
        // it.
        QVERIFY(server.Sites->TemplateUsesSSLPort());
    }

    void MissingTemplateShowsNoFile() {
        TTestTree tree; // no shipped templates
        // Created before the load, so that it receives the error box.
        TRecordingUiHost host;
        TServer server("apache");
        server.Sites->TemplateText = "old text";
        server.Sites->LoadVHostTemplate();
        // A failed load keeps the previous text instead of clearing it.
        QCOMPARE(server.Sites->TemplateText, QString("old text"));
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Error);
        // The box names the working template, the last file of the chain and the one that Load
        // tries to read.
        QCOMPARE(host.Boxes[0].Text, "No file!\r\n" + tree.Path("usr/tpl/VirtualHost.tpl"));
    }

    void DeleteAutoVHosts_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("remaining");
        // These survive even a full delete: "Auto." differs from "auto." in case, notes.txt does
        // not end in .conf, and blog.test.conf is hand-made.
        const QStringList mine{"Auto.gone.test.conf", "auto.notes.txt", "blog.test.conf"};
        QTest::newRow("all") << QStringList{"blog", "my.site"} << true << mine;
        // The project name is read up to the first dot, so auto.my.site.test.conf stands for "my".
        // There is no www/my, so the file goes even though www/my.site exists.
        QTest::newRow("stale: folder gone; a dotted name reads as its first part")
            << QStringList{"blog", "my.site"} << false
            << QStringList{"00-default.conf",     "Auto.gone.test.conf", "auto..conf",
                           "auto.blog.test.conf", "auto.notes.txt",      "blog.test.conf"};
        // With a folder www/my the same file is kept. The files for "gone" and "dev" are deleted,
        // as neither has a folder.
        QTest::newRow("stale: the first part exists")
            << QStringList{"blog", "my"} << false
            << QStringList{"00-default.conf",     "Auto.gone.test.conf",    "auto..conf",
                           "auto.blog.test.conf", "auto.my.site.test.conf", "auto.notes.txt",
                           "blog.test.conf"};
        // auto.dev.blog.test.conf is read as "dev", so it depends on www/dev and not on www/blog.
        // As in the other stale rows, auto..conf stays because its name part is empty.
        QTest::newRow("stale: a pattern with a prefix reads the prefix")
            << QStringList{"blog", "dev"} << false
            << QStringList{"00-default.conf",     "Auto.gone.test.conf",     "auto..conf",
                           "auto.blog.test.conf", "auto.dev.blog.test.conf", "auto.notes.txt",
                           "blog.test.conf"};
    }
    // Writes the same nine files in each row; only the existing project folders and the kind of
    // delete differ.
    void DeleteAutoVHosts() {
        QFETCH(QStringList, folders);
        QFETCH(bool, all);
        QFETCH(QStringList, remaining);
        TTestTree tree;
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(tree.Path("www/" + folder)));
        TServer server("apache");
        for (const char* file : {"00-default.conf", "auto.blog.test.conf", "auto.gone.test.conf",
                                 "auto.my.site.test.conf", "auto.dev.blog.test.conf", "auto..conf",
                                 "auto.notes.txt", "Auto.gone.test.conf", "blog.test.conf"})
            WriteBytes(server.SiteFile(file), "x");
        if (all)
            server.Sites->DeleteAutoVHosts(true);
        else
            server.Sites->DeleteStaleAutoVHosts();
        // The rows list the names in no special order, while Listing() returns them sorted.
        QStringList want = remaining;
        want.sort();
        QCOMPARE(Listing(server.Web->GetSitesEnabledDir()), want);
    }

    // The "written" columns apply while the site file is generated and the "now" columns when it
    // is checked. Only files that carry an outdated LAN name should count as changed.
    void WildcardDNSChanged_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("domainWritten");
        QTest::addColumn<QString>("domainNow");
        QTest::addColumn<QString>("ipWritten");
        QTest::addColumn<QString>("ipNow");
        QTest::addColumn<bool>("changed");
        QTest::newRow("apache, same address") << "apache"
                                              << "blog"
                                              << "nip.io"
                                              << "nip.io"
                                              << "10.0.0.5"
                                              << "10.0.0.5" << false;
        QTest::newRow("apache, new address") << "apache"
                                             << "blog"
                                             << "nip.io"
                                             << "nip.io"
                                             << "10.0.0.5"
                                             << "10.0.0.6" << true;
        QTest::newRow("nginx, same address") << "nginx"
                                             << "blog"
                                             << "nip.io"
                                             << "nip.io"
                                             << "10.0.0.5"
                                             << "10.0.0.5" << false;
        QTest::newRow("nginx, new address") << "nginx"
                                            << "blog"
                                            << "nip.io"
                                            << "nip.io"
                                            << "10.0.0.5"
                                            << "10.0.0.6" << true;
        // A project name with a dot gives true even though domain and address are the same as when
        // the file was written.
        QTest::newRow("apache, dotted name") << "apache"
                                             << "my.site"
                                             << "nip.io"
                                             << "nip.io"
                                             << "10.0.0.5"
                                             << "10.0.0.5" << true;
        QTest::newRow("nginx, dotted name") << "nginx"
                                            << "my.site"
                                            << "nip.io"
                                            << "nip.io"
                                            << "10.0.0.5"
                                            << "10.0.0.5" << true;
        // With wildcard DNS off the answer is false, even though the file still holds the old name
        // and the address is new.
        QTest::newRow("switched off") << "apache"
                                      << "blog"
                                      << "nip.io"
                                      << ""
                                      << "10.0.0.5"
                                      << "10.0.0.6" << false;
        // The file was written without a LAN name, so there is nothing outdated to find and the
        // answer stays false.
        QTest::newRow("switched on: files carry no alias") << "nginx"
                                                           << "blog"
                                                           << ""
                                                           << "sslip.io"
                                                           << "10.0.0.5"
                                                           << "10.0.0.6" << false;
    }
    void WildcardDNSChanged() {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, domainWritten);
        QFETCH(QString, domainNow);
        QFETCH(QString, ipWritten);
        QFETCH(QString, ipNow);
        QFETCH(bool, changed);
        TTestTree tree;
        tree.CopyResources();
        QVERIFY(QDir().mkpath(tree.Path("www/" + name)));
        TServer server(key);
        server.Sites->LoadVHostTemplate();
        WritePref("WildcardDNS", domainWritten);
        LanIp = ipWritten;
        // Also sets LanSuffix from the values just stored, which the write below needs in order to
        // put the LAN name into the file.
        QVERIFY(!server.Sites->WildcardDNSChanged()); // no files yet
        server.Sites->WriteProjectVHost(name);
        QVERIFY(QFileInfo::exists(server.Sites->GetAutoConfPath(name)));

        // From here on only the preference and the address differ; the file is left as written.
        WritePref("WildcardDNS", domainNow);
        LanIp = ipNow;
        QCOMPARE(server.Sites->WildcardDNSChanged(), changed);
        // The suffix is renewed whatever the answer was, for example to "10.0.0.6.nip.io", and is
        // empty when the domain is.
        QCOMPARE(server.Sites->LanSuffix, domainNow.isEmpty() ? QString() : ipNow + '.' + domainNow);
    }

    // A site is stale when its file and the current template disagree about SSL, in either
    // direction.
    void SSLStale_data() {
        QTest::addColumn<bool>("sslTemplate");
        QTest::addColumn<QString>("file"); // "" for none, else plain or ssl
        QTest::addColumn<bool>("stale");
        QTest::newRow("plain template, plain file") << false << "plain" << false;
        QTest::newRow("SSL template, SSL file") << true << "ssl" << false;
        QTest::newRow("SSL template, plain file") << true << "plain" << true;
        QTest::newRow("plain template, SSL file") << false << "ssl" << true;
        // Without a file there is nothing that uses the SSL port, so an SSL template counts as
        // stale and the plain one in the next row does not.
        QTest::newRow("SSL template, no file") << true << "" << true;
        QTest::newRow("plain template, no file") << false << "" << false;
    }
    void SSLStale() {
        QFETCH(bool, sslTemplate);
        QFETCH(QString, file);
        QFETCH(bool, stale);
        TTestTree tree;
        tree.CopyResources();
        QVERIFY(QDir().mkpath(tree.Path("www/blog")));
        WriteSetting("apache", "SSLPort", "8443");
        TServer server("apache");
        // First pass: the file is written in its own mode, which may differ from the mode checked
        // later.
        if (!file.isEmpty()) {
            WriteSettingBool("apache", "SSLEnabled", file == "ssl");
            // The order is fixed: Init() takes over the setting, Ensure puts the matching manifest
            // in place, and Load reads it. A skipped step would leave the template of the old
            // mode.
            server.Sites->Init();
            server.Sites->EnsureVHostTemplate();
            server.Sites->LoadVHostTemplate();
            server.Sites->WriteProjectVHost("blog");
        }
        // Second pass: switches the template to the mode under test but writes no site, so the
        // file keeps the first mode.
        WriteSettingBool("apache", "SSLEnabled", sslTemplate);
        server.Sites->Init();
        server.Sites->EnsureVHostTemplate();
        server.Sites->LoadVHostTemplate();
        // Makes sure the template really switched, as the answer below depends on it.
        QCOMPARE(server.Sites->TemplateUsesSSLPort(), sslTemplate);
        QCOMPARE(server.Sites->AutoVHostsSSLStale(), stale);
    }

    void FindFirstAutoConfSortsWithoutCase() {
        TTestTree tree;
        TServer server("apache");
        // Nothing has been written yet, and the result is an empty string rather than a path that
        // does not exist.
        QCOMPARE(server.Sites->FindFirstAutoConf(), QString());
        // 00-default.conf and a.test.conf would both sort ahead of the auto files, so the expected
        // result also shows that they are ignored.
        for (const char* file : {"auto.b.test.conf", "auto.A.test.conf", "00-default.conf", "a.test.conf"})
            WriteBytes(server.SiteFile(file), "x");
        QCOMPARE(server.Sites->FindFirstAutoConf(), server.SiteFile("auto.A.test.conf"));
    }

    void DefaultSite_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("golden");
        QTest::newRow("SSL off") << false << "apache-default.conf";
        QTest::newRow("SSL on") << true << "apache-default-ssl.conf";
    }
    // The default site is built in code, so this tree needs no shipped templates.
    void DefaultSite() {
        QFETCH(bool, ssl);
        QFETCH(QString, golden);
        TTestTree tree;
        WriteSetting("apache", "DocumentRoot", tree.Path("www/"));
        WriteSetting("apache", "Port", "8081");
        WriteSetting("apache", "SSLPort", "8443");
        WriteSettingBool("apache", "SSLEnabled", ssl);
        TServer server("apache");
        // Sets the port on the server itself, because the fixture alone does not guarantee that
        // the SSL part finds it there.
        server.Web->SSLPort = server.Web->GetSSLPort();
        QString want = QString::fromUtf8(Golden(golden, tree));
        // Protects the next step, which cuts off the last character on the assumption that it is a
        // line break.
        QVERIFY(want.endsWith("</VirtualHost>\n"));
        want.chop(1);
        // The golden file uses "\n", while the builder returns "\r\n" and no line break at the
        // end.
        want.replace("\n", "\r\n");
        const QString text = server.Sites->BuildDefaultVHosts();
        QCOMPARE(text, want);
        // Counts the line breaks ahead of the first site block, so a line added to or dropped from
        // the header is reported separately.
        QCOMPARE(text.left(text.indexOf("<VirtualHost")).count("\r\n"), 28);

        server.Sites->EnsureDefaultVHosts();
        // Converts a copy back to "\n", the form in which files are stored. The missing final line
        // break stays missing.
        QCOMPARE(ReadBytes(server.Sites->GetDefaultConfPath()), QString(want).replace("\r\n", "\n").toUtf8());
        // Once a default file exists it belongs to the user, and a second call must leave it
        // alone.
        WriteBytes(server.Sites->GetDefaultConfPath(), "# mine\n");
        server.Sites->EnsureDefaultVHosts();
        QCOMPARE(ReadBytes(server.Sites->GetDefaultConfPath()), QByteArray("# mine\n"));
    }

    // The SSL port is stored in both rows but may appear only while SSL is on.
    void PortLabel_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::newRow("SSL off") << false << "8081"
                                 << "Port: 8081";
        QTest::newRow("SSL on") << true << "8081/8443"
                                << "Port: 8081/SSL Port: 8443";
    }
    void PortLabel() {
        QFETCH(bool, ssl);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        TTestTree tree;
        WriteSetting("apache", "Port", "8081");
        WriteSetting("apache", "SSLPort", "8443");
        WriteSettingBool("apache", "SSLEnabled", ssl);
        TServer server("apache");
        const auto label = server.Sites->GetPortLabel();
        QCOMPARE(label.Caption, caption);
        QCOMPARE(label.Hint, hint);
    }

    // The service objects run the site part of their Init through the hook.
    void ServiceInitFillsTheSitePart() {
        TTestTree tree;
        WriteSettingBool("nginx", "SSLEnabled", true);
        // Not a value that reads as on or off: it has to count as off and be reported once.
        WriteSetting("apache", "SSLEnabled", "maybe");
        // Must be in place before CreateServices(), since the box appears while the servers are
        // initialised.
        TRecordingUiHost host;
        // Removes services that may still exist, then installs the hooks before the new ones are
        // created; without the hooks the site part would stay unfilled.
        DestroyServices();
        InstallProjectHooks();
        CreateServices();
        TVirtualHosts& apache = VirtualHosts(*Apache);
        TVirtualHosts& nginx = VirtualHosts(*Nginx);
        // No root was stored, so this is the default folder inside the tree.
        QCOMPARE(Apache->DocumentRoot, tree.Path("www"));
        QCOMPARE(apache.TemplateName, QString("VirtualHost"));
        QCOMPARE(apache.SSLTemplateName, QString("VirtualHost.SSL"));
        QCOMPARE(apache.DocRootDirective, QString("DocumentRoot"));
        QCOMPARE(apache.SSLConfPath, tree.Path("etc/apache2/httpd-ssl.conf"));
        QVERIFY(!Apache->SSLEnabled);
        QCOMPARE(host.Boxes.size(), 1); // the unreadable switch, reported once
        QCOMPARE(nginx.TemplateName, QString("Nginx.server"));
        QCOMPARE(nginx.SSLTemplateName, QString("Nginx.server.SSL"));
        // The blank at the end is part of the value, unlike in Apache's directive.
        QCOMPARE(nginx.DocRootDirective, QString("root "));
        QCOMPARE(nginx.SSLConfPath, tree.Path("etc/nginx/httpd-ssl.conf"));
        QVERIFY(Nginx->SSLEnabled);

        // The new root must reach both the stored setting and the live server, so no second Init
        // is needed to see it.
        apache.SetDocumentRoot(tree.Path("sites"));
        QCOMPARE(ReadSetting("apache", "DocumentRoot", ""), tree.Path("sites"));
        QCOMPARE(Apache->DocumentRoot, tree.Path("sites"));
        // The services are global while the tree and the recorder are local, so they are destroyed
        // before those go. The references above must not be used after this.
        DestroyServices();
    }
};

// Runs without a display, like the menu tests, and the moc output of the class above has to be
// included after it is defined.
QTEST_GUILESS_MAIN(TestVirtualHosts)
#include "tst_virtual_hosts.moc"
