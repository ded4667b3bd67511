/*
 * Checks where the program looks for its folders, tools, scripts and logs. Each path getter is
 * called inside a temporary tree, whose files, preferences and environment decide the answer, and
 * the result is compared with the path in that tree. Besides the path itself the tests pin down
 * side effects: which getters create a folder or copy a template, and which must leave the disk
 * alone. Failures are expected to give a usable path, an empty string or a log line, not an
 * exception.
 */
#include "core/layout.h"
#include "core/settings.h"
#include "tests/core/fixtures/layout/layout_test_helpers.h"
#include "tests/support/test_tree.h"

#include <QtTest>

using TGetter = QString (*)();
using TFolderTest = bool (*)();
// QFETCH and addColumn store values by meta type, so the function pointer types have to be
// declared before a test table can hold them.
Q_DECLARE_METATYPE(TGetter)
Q_DECLARE_METATYPE(TFolderTest)

namespace {

// The files are empty because the lookups tested with them go by existence alone.
void Touch(const TTestTree& tree, const QString& relative) {
    tree.Write(relative, QByteArray());
}

} // namespace

class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void GettersOfTheTree_data() {
        QTest::addColumn<TGetter>("getter");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("creates");
        // creates is false unless a row says otherwise, so a getter that starts to make its folder
        // fails until its row is changed.
        const auto row = [](const char* name, TGetter getter, const char* relative, bool creates = false) {
            QTest::newRow(name) << getter << QString::fromLatin1(relative) << creates;
        };
        row("GetAppDir", GetAppDir, "");
        // The trailing slash is part of the contract and differs between getters: "usr/" has one,
        // "usr/go" has none. Code that appends a name depends on it.
        row("GetUsrDir", GetUsrDir, "usr/");
        row("GetProfilesDir", GetProfilesDir, "usr/profile/");
        row("GetSendmailDir", GetSendmailDir, "bin/sendmail/");
        row("GetUsrGoDir", GetUsrGoDir, "usr/go");
        row("GetProcDir", GetProcDir, "usr/proc", true);
        row("GetTmpDir", GetTmpDir, "tmp");
        row("GetCachedDir", GetCachedDir, "tmp/cached", true);
        row("GetDownloadsDir", GetDownloadsDir, "tmp/downloads", true);
        row("GetSslDir", GetSslDir, "etc/ssl", true);
        row("GetCaCertPemPath", GetCaCertPemPath, "etc/ssl/cacert.pem");
        row("GetMailCodeFile", GetMailCodeFile, "bin/tandril/mail.code");
        row("GetComposerDir", GetComposerDir, "bin/composer");
        row("GetNgrokExe", GetNgrokExe, "bin/ngrok/ngrok");
        row("GetDBeaverExe", GetDBeaverExe, "bin/dbeaver/dbeaver");
        row("GetHeidiSqlExe", GetHeidiSqlExe, "bin/heidisql/heidisql");
        // The tree has no such program here, so this is the last candidate, returned without a
        // test; RobomongoCandidates covers the others.
        row("GetRobomongoExe", GetRobomongoExe, "bin/robo3t/robo3t");
        row("GetSublimeExe", GetSublimeExe, "bin/sublime/sublime_text");
        row("GetVsCodeExe", GetVsCodeExe, "bin/code/code");
        row("GetNotepadPPExe", GetNotepadPPExe, "bin/notepad++/notepad++");
        row("GetTailBlazerExe", GetTailBlazerExe, "bin/tailblazer/tailblazer");
        row("GetWinScpExe", GetWinScpExe, "bin/winscp/winscp");
        row("GetLiteIdeExe", GetLiteIdeExe, "bin/liteide/bin/liteide");
        row("GetEclipseExe", GetEclipseExe, "bin/eclipse/eclipse");
        row("GetPhpMyAdminDir", GetPhpMyAdminDir, "etc/apps/phpmyadmin");
        row("GetPhpMyAdmin6Dir", GetPhpMyAdmin6Dir, "etc/apps/phpmyadmin6");
        row("GetPhpRedisAdminDir", GetPhpRedisAdminDir, "etc/apps/phpRedisAdmin");
        row("GetPhpMyAdminConfig", GetPhpMyAdminConfig, "etc/apps/phpmyadmin/config.inc.php");
        row("GetPhpMyAdmin6Config", GetPhpMyAdmin6Config, "etc/apps/phpmyadmin6/config.inc.php");
        row("GetPhpMyAdminSampleConfig", GetPhpMyAdminSampleConfig,
            "etc/apps/phpmyadmin/config.sample.inc.php");
        row("GetPhpMyAdmin6SampleConfig", GetPhpMyAdmin6SampleConfig,
            "etc/apps/phpmyadmin6/config.sample.inc.php");
        row("GetPhpRedisAdminConfig", GetPhpRedisAdminConfig,
            "etc/apps/phpRedisAdmin/includes/config.inc.php");
        row("GetPhpRedisAdminSampleConfig", GetPhpRedisAdminSampleConfig,
            "etc/apps/phpRedisAdmin/includes/config.sample.inc.php");
        // This getter can copy a script from a template. The row passes as not creating because a
        // fresh tree has no template.
        row("GetStopMongodBat", GetStopMongodBat, "usr/bin/stop-mongod.sh");
        row("GetDataDir", GetDataDir, "data");
    }

    void GettersOfTheTree() {
        QFETCH(TGetter, getter);
        QFETCH(QString, relative);
        QFETCH(bool, creates);
        TTestTree tree;
        const QString expected = tree.Path(relative);
        // Taken before the call, so that the last check can show that a getter not marked as
        // creating changed nothing on disk.
        const bool existed = QFileInfo::exists(expected);
        const QString path = getter();
        QCOMPARE(path, expected);
        // The root already ends in a slash, so a getter that adds another one shows up here.
        QVERIFY2(!path.contains("//"), qPrintable(path));
        if (creates)
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(QFileInfo::exists(path), existed);
    }

    void CreatingGetterAnswersWhenTheFolderCannotBeMade() {
        TTestTree tree;
        // A file where the folder should be: mkpath fails, for root too.
        const QList<QPair<TGetter, QString>> getters{{GetProcDir, "usr/proc"},
                                                     {GetCachedDir, "tmp/cached"},
                                                     {GetDownloadsDir, "tmp/downloads"},
                                                     {GetSslDir, "etc/ssl"}};
        // The path is still returned when the folder cannot be made, and the file in its place
        // must survive. A caller therefore cannot take the answer as proof that the folder exists.
        for (const auto& [getter, relative] : getters) {
            tree.Write(relative, "not a folder");
            QCOMPARE(getter(), tree.Path(relative));
            QVERIFY(QFileInfo(tree.Path(relative)).isFile());
        }
    }

    // The expected name is that of this test's own executable, so renaming the build target breaks
    // the check.
    void ExeNameIsTheProgramFileName() { QCOMPARE(GetExeName(), QStringLiteral("core_layout")); }

    void RobomongoCandidates_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // The order is robomongo/robomongo, robomongo/robo3t, robo3t/robo3t. Both files exist
        // here, so the row shows that the first one wins.
        QTest::newRow("robomongo first")
            << QStringList{"bin/robomongo/robomongo", "bin/robomongo/robo3t"} << "bin/robomongo/robomongo";
        QTest::newRow("robo3t in robomongo")
            << QStringList{"bin/robomongo/robo3t", "bin/robo3t/robo3t"} << "bin/robomongo/robo3t";
        // With no file at all the last candidate is still returned, so the caller gets a path to
        // show or test and never an empty one.
        QTest::newRow("none: last, untested") << QStringList{} << "bin/robo3t/robo3t";
    }

    void RobomongoCandidates() {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        TTestTree tree;
        for (const QString& file : files)
            Touch(tree, file);
        QCOMPARE(GetRobomongoExe(), tree.Path(expected));
    }

    void StsFolderSortedWithoutCase_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // A case-sensitive sort would put "STS-4.9" before "sts-4.1".
        QTest::newRow("without case") << QStringList{"STS-4.9", "sts-4.1", "readme"} << QStringList{}
                                      << "bin/sts-bundle/sts-4.1/SpringToolSuite4";
        // The match is "contains sts" in any letter case: Spring-Sts-4 qualifies although it does
        // not begin with it.
        QTest::newRow("contains, any case") << QStringList{"tools", "Spring-Sts-4"} << QStringList{}
                                            << "bin/sts-bundle/Spring-Sts-4/SpringToolSuite4";
        // aa-sts-1 would sort first, but it is a file, so the folder zz-sts-2 has to be chosen.
        QTest::newRow("files are not folders")
            << QStringList{"zz-sts-2"} << QStringList{"bin/sts-bundle/aa-sts-1"}
            << "bin/sts-bundle/zz-sts-2/SpringToolSuite4";
        QTest::newRow("no sts folder") << QStringList{"tools"} << QStringList{} << "";
        QTest::newRow("no bundle") << QStringList{} << QStringList{} << "";
    }

    void StsFolderSortedWithoutCase() {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        TTestTree tree;
        for (const QString& folder : folders)
            QDir().mkpath(tree.Path("bin/sts-bundle/" + folder));
        for (const QString& file : files)
            Touch(tree, file);
        // The empty case is handled apart because tree.Path("") is the root of the tree and not an
        // empty string.
        QCOMPARE(GetStsExe(), expected.isEmpty() ? QString() : tree.Path(expected));
    }

    void StopMongodScriptFromTemplate() {
        TTestTree tree;
        tree.Write("bin/tandril/tpl/stop-mongod.sh", "#!/bin/sh\nkill \"$1\"\n");
        // The template is made executable so that the copy can be checked for the same bit; a copy
        // of the content alone could not be run.
        QFile::setPermissions(tree.Path("bin/tandril/tpl/stop-mongod.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(GetStopMongodBat(), tree.Path("usr/bin/stop-mongod.sh"));
        QCOMPARE(tree.Read("usr/bin/stop-mongod.sh"), QByteArray("#!/bin/sh\nkill \"$1\"\n"));
        QVERIFY(QFileInfo(tree.Path("usr/bin/stop-mongod.sh")).isExecutable());

        // An existing script is the user's and is not overwritten, even though it differs from the
        // template.
        tree.Write("usr/bin/stop-mongod.sh", "user's own");
        GetStopMongodBat();
        QCOMPARE(tree.Read("usr/bin/stop-mongod.sh"), QByteArray("user's own"));
    }

    // Without a template the path is still answered and no empty script is left in its place.
    void StopMongodScriptWithoutTemplate() {
        TTestTree tree;
        QCOMPARE(GetStopMongodBat(), tree.Path("usr/bin/stop-mongod.sh"));
        QVERIFY(!QFileInfo::exists(tree.Path("usr/bin/stop-mongod.sh")));
    }

    void ProcfileFromTemplate_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("templ");
        QTest::addColumn<QByteArray>("expected"); // null: no file
        const QByteArray tpl("web: php -S 0.0.0.0:8000\n");
        const QByteArray user("user: sleep 1\n");
        QTest::newRow("copied") << "Procfile" << false << false << true << tpl;
        // The marker usr/Procfile.del records that the user removed the file, so it must not be
        // copied again on the next call.
        QTest::newRow("deleted by the user") << "Procfile" << false << true << true << QByteArray();
        // A file that already exists wins over the template and keeps its content.
        QTest::newRow("never over a file") << "Procfile" << true << false << true << user;
        // The marker is Procfile.del for Procfile.dev too, so one deletion stops the copying for
        // either name.
        QTest::newRow("marker whatever the name") << "Procfile.dev" << false << true << true << QByteArray();
        QTest::newRow("other name copied") << "Procfile.dev" << false << false << true << tpl;
        QTest::newRow("no template") << "Procfile" << false << false << false << QByteArray();
    }

    void ProcfileFromTemplate() {
        QFETCH(QString, name);
        QFETCH(bool, userFile);
        QFETCH(bool, marker);
        QFETCH(bool, templ);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        if (templ) tree.Write("bin/tandril/tpl/Procfile.manifest", "web: php -S 0.0.0.0:8000\n");
        if (userFile) tree.Write("usr/" + name, "user: sleep 1\n");
        if (marker) tree.Write("usr/Procfile.del", "");
        QCOMPARE(GetProcfilePath(name), tree.Path("usr/" + name));
        // isNull and not isEmpty is the test for "no file", since an existing empty file would be
        // a different result.
        QCOMPARE(QFileInfo::exists(tree.Path("usr/" + name)), !expected.isNull());
        if (!expected.isNull()) QCOMPARE(tree.Read("usr/" + name), expected);
    }

    void DeletedMarker() {
        TTestTree tree;
        QCOMPARE(GetDeletedMarker("Procfile"), tree.Path("usr/Procfile.del"));
    }

    void ProcCommandFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("expected");
        // Both files exist, and the user's own web.sh goes before the generated auto.web.sh.
        QTest::newRow("user's own") << "web" << QStringList{"usr/proc/web.sh", "usr/proc/auto.web.sh"}
                                    << "usr/proc/web.sh";
        // The generated name is returned even though no such file exists yet.
        QTest::newRow("generated") << "web" << QStringList{} << "usr/proc/auto.web.sh";
        // The name is made fit for a file: the blank becomes a dash and the apostrophe is dropped,
        // so "my app's" gives my-apps. The same form is used for the generated name.
        QTest::newRow("safe name, own")
            << "my app's" << QStringList{"usr/proc/my-apps.sh"} << "usr/proc/my-apps.sh";
        QTest::newRow("safe name, generated") << "my app's" << QStringList{} << "usr/proc/auto.my-apps.sh";
        // A .cmd file is not a candidate, so the generated name is returned as if the folder were
        // empty.
        QTest::newRow("no batch file") << "web" << QStringList{"usr/proc/web.cmd"} << "usr/proc/auto.web.sh";
    }

    void ProcCommandFile() {
        QFETCH(QString, name);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        TTestTree tree;
        for (const QString& file : files)
            Touch(tree, file);
        QCOMPARE(GetProcCmdPath(name), tree.Path(expected));
    }

    void DataDir() {
        TTestTree tree;
        QCOMPARE(GetDataDir(), tree.Path("data"));
        // Once set, the preference replaces the default and is returned as it stands, outside the
        // tree as well.
        WritePref("DataDir", "/srv/db");
        QCOMPARE(GetDataDir(), QStringLiteral("/srv/db"));
    }

    void EnsureDataDirCreates() {
        TTestTree tree;
        // Several levels are missing at once, so the whole chain has to be created, and the
        // preference must stay as it was.
        WritePref("DataDir", tree.Path("deep/a/b"));
        QVERIFY(EnsureDataDir(tree.Path("deep/a/b")));
        QVERIFY(QFileInfo(tree.Path("deep/a/b")).isDir());
        QCOMPARE(ReadPref("DataDir", ""), tree.Path("deep/a/b"));
    }

    void EnsureDataDirResetsThePreference() {
        TTestTree tree;
        // A plain file as the parent makes the folder impossible to create, for root too, so this
        // needs no skip.
        tree.Write("blocked", "a file");
        WritePref("DataDir", tree.Path("blocked/data"));
        QVERIFY(!EnsureDataDir(tree.Path("blocked/data")));
        // After a failure the preference itself is set back to the default folder, so later calls
        // to GetDataDir do not return the unusable path.
        QCOMPARE(ReadPref("DataDir", ""), tree.Path("data"));
        QCOMPARE(GetDataDir(), tree.Path("data"));
    }

    void ApacheLogPaths_data() {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("errorLog");
        QTest::addColumn<QString>("accessLog");
        // The quotes and the format name after them are dropped. ServerRoot is not used for
        // joining, so the paths stay relative.
        QTest::newRow("quoted, format name") << QByteArray("ServerRoot \"/x\"\n"
                                                           "ErrorLog \"logs/error.log\"\n"
                                                           "CustomLog \"logs/access.log\" combined\n")
                                             << "logs/error.log"
                                             << "logs/access.log";
        // A comment may be indented. TransferLog counts as an access log, just as CustomLog does.
        QTest::newRow("# lines ignored") << QByteArray("ErrorLog \"logs/error.log\"\n"
                                                       "#ErrorLog \"logs/old.log\"\n"
                                                       "   # CustomLog \"logs/old_access.log\" common\n"
                                                       "TransferLog \"logs/t.log\"\n")
                                         << "logs/error.log"
                                         << "logs/t.log";
        // Directive names are matched without regard to case. The relative error.log is joined to
        // the root, while the absolute access log is left as it is.
        QTest::newRow("LOGSROOT join") << QByteArray("LOGSROOT \"/var/log/tandril\"\n"
                                                     "ErrorLog \"error.log\"\n"
                                                     "AccessLog \"/abs/access.log\"\n")
                                       << "/var/log/tandril/error.log"
                                       << "/abs/access.log";
        // LogDir comes last and still applies to the lines above it, so joining has to wait until
        // the whole file is read. "/l/" and "e.log" give "/l/e.log" with one slash.
        QTest::newRow("LogDir after, no doubled slash") << QByteArray("errorlog \"e.log\"\n"
                                                                      "customlog \"a.log\" common\n"
                                                                      "LogDir \"/l/\"\n")
                                                        << "/l/e.log"
                                                        << "/l/a.log";
        // ErrorLog may be unquoted, and the blanks around its value are trimmed. A value with a
        // colon, such as syslog:local1, names no file and is not joined to the root.
        QTest::newRow("unquoted ErrorLog, no join of ':'")
            << QByteArray(
                   "LogsRoot \"/l\"\nErrorLog   logs/error_log  \nCustomLog \"syslog:local1\" common\n")
            << "/l/logs/error_log"
            << "syslog:local1";
        // Unlike ErrorLog, LogsRoot is read only when quoted; here it counts as empty and e.log
        // stays relative.
        QTest::newRow("unquoted LogsRoot is empty")
            << QByteArray("LogsRoot /l\nErrorLog \"e.log\"\n") << "e.log"
            << "";
        QTest::newRow("later line wins, CR LF")
            << QByteArray("ErrorLog \"a.log\"\r\nErrorLog \"b.log\"\r\n") << "b.log"
            << "";
        // The directive name has to match as a whole. Matching by prefix would let the later
        // ErrorLogFormat line replace e.log.
        QTest::newRow("ErrorLogFormat is not ErrorLog") << QByteArray("ErrorLog \"e.log\"\n"
                                                                      "ErrorLogFormat \"[%t] %M\"\n")
                                                        << "e.log"
                                                        << "";
    }

    void ApacheLogPaths() {
        QFETCH(QByteArray, conf);
        QFETCH(QString, errorLog);
        QFETCH(QString, accessLog);
        TTestTree tree;
        tree.Write("httpd.conf", conf);
        // Both start as "stale" to show that the outputs are always assigned, also when the file
        // has no such directive.
        QString e = "stale", a = "stale";
        GetApacheLogPaths(tree.Path("httpd.conf"), e, a);
        QCOMPARE(e, errorLog);
        QCOMPARE(a, accessLog);
        QVERIFY(LogLines(tree).isEmpty());
    }

    void ApacheLogPathsOfAMissingFile() {
        TTestTree tree;
        QString e = "stale", a = "stale";
        GetApacheLogPaths(tree.Path("none.conf"), e, a);
        QCOMPARE(e, QString());
        QCOMPARE(a, QString());
        const QStringList lines = LogLines(tree);
        QCOMPARE(lines.size(), 1);
        // A missing file is reported by one log line and empty outputs; nothing is raised to the
        // caller.
        QVERIFY(lines[0].endsWith(": Config file not found: " + tree.Path("none.conf")));
    }

    void ApacheLogPathsOfAnUnreadableFile() {
        if (RunningAsRoot()) QSKIP("reads any file as root; needs an unprivileged user");
        TTestTree tree;
        tree.Write("httpd.conf", "ErrorLog \"logs/error.log\"\n");
        // With all permissions removed the file exists but cannot be opened, so the message must
        // differ from the one for a missing file.
        QFile::setPermissions(tree.Path("httpd.conf"), QFile::Permissions());
        QString e = "stale", a = "stale";
        GetApacheLogPaths(tree.Path("httpd.conf"), e, a);
        QCOMPARE(e, QString());
        QCOMPARE(a, QString());
        const QStringList lines = LogLines(tree);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(": Config file not readable: " + tree.Path("httpd.conf") + " - "),
                 qPrintable(lines[0]));
    }

    void ServiceFolderExists_data() {
        QTest::addColumn<TFolderTest>("test");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("dir"); // "" none, "missing", "present"
        QTest::addColumn<bool>("expected");
        const QList<QPair<TFolderTest, const char*>> tests{
            {PhpFolderExists, "php"},       {RubyFolderExists, "ruby"}, {NodeJsFolderExists, "nodejs"},
            {PythonFolderExists, "python"}, {JavaFolderExists, "java"}, {GoFolderExists, "go"}};
        for (const auto& [test, key] : tests) {
            // Every service gets three rows: a folder that exists, one that is recorded but absent
            // from the disk, and no recorded folder at all.
            QTest::addRow("%s present", key) << test << QString(key) << "present" << true;
            QTest::addRow("%s missing", key) << test << QString(key) << "missing" << false;
            QTest::addRow("%s no version", key) << test << QString(key) << "" << false;
        }
    }

    void ServiceFolderExists() {
        QFETCH(TFolderTest, test);
        QFETCH(QString, key);
        QFETCH(QString, dir);
        QFETCH(bool, expected);
        TTestTree tree;
        TServiceFactsDouble facts;
        QDir().mkpath(tree.Path("bin/" + key + "/present"));
        // For the empty case no entry is made under the key, which stands for a service without a
        // version.
        if (!dir.isEmpty()) facts.Facts[key].Dir = tree.Path("bin/" + key + "/" + dir + "/");
        // Another service's folder never counts.
        facts.Facts["other"].Dir = tree.Path("bin/" + key + "/present/");
        QCOMPARE(test(), expected);
    }

    void PhpMyAdminNeedsItsIndex() {
        TTestTree tree;
        QDir().mkpath(tree.Path("etc/apps/phpmyadmin"));
        // The folder alone does not count as an installation; index.php has to be in it. The check
        // after that shows that phpmyadmin6 is looked up separately.
        QVERIFY(!HasPhpMyAdmin());
        Touch(tree, "etc/apps/phpmyadmin/index.php");
        QVERIFY(HasPhpMyAdmin());
        QVERIFY(!HasPhpMyAdmin6());
    }

    void UserFilesUnderHome_data() {
        QTest::addColumn<QString>("home"); // "<home>" for the tree's
        QTest::addColumn<bool>("found");
        QTest::newRow("home") << "<home>" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not absolute") << "home" << false;
    }

    void UserFilesUnderHome() {
        QFETCH(QString, home);
        QFETCH(bool, found);
        TTestTree tree;
        if (home == "<home>") home = tree.Home();
        // Must be set before the getters run, as they are expected to follow HOME.
        qputenv("HOME", home.toUtf8());
        const QString robomongo = GetRobomongoConfigPath();
        const QString cloud = GetCloudDeployConfigPath();
        if (found) {
            QCOMPARE(robomongo, tree.Home() + "/.config/robomongo/1.0/robomongo.json");
            // The getter also creates the folder for the file, so the caller can write there at
            // once.
            QVERIFY(QFileInfo(tree.Home() + "/.config/robomongo/1.0").isDir());
            QVERIFY(cloud.startsWith(tree.Home() + "/."));
            QVERIFY(cloud.endsWith(".json"));
        } else {
            QCOMPARE(robomongo, QString());
            QCOMPARE(cloud, QString());
            // With an unusable HOME the answer is empty and no folder may be made in the tree's
            // home.
            QVERIFY(!QFileInfo::exists(tree.Home() + "/.config/robomongo"));
        }
    }

    void HostsFileAndUserName() {
        TTestTree tree;
        QCOMPARE(GetHostsFilePath(), tree.Path("hosts"));
        // Without the variable the path falls back to the system's own hosts file, which the test
        // names but does not open.
        qunsetenv("TANDRIL_HOSTS_FILE");
        QCOMPARE(GetHostsFilePath(), QStringLiteral("/etc/hosts"));

        QProcess id;
        id.start("id", {"-un"});
        QVERIFY(id.waitForFinished());
        // USER is set to a wrong name on purpose: the result has to agree with "id -un", so it
        // must come from the account and not from the environment.
        qputenv("USER", "someone-else");
        QCOMPARE(GetEnvUserName(), QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed());
    }
};

QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
