// The version switches with the recording UI host and every window routine
// of other modules replaced by a recorder; the PHP switch hook runs in a
// stand-in terminal (no terminal emulator is installed for the tests).
#include "ui/version_switching.h"

#include "core/layout.h"
#include "core/settings.h"
#include "platform/proc_scan.h"
#include "services/service_table.h"
#include "services/version_switch.h"
#include "tests/support/test_tree.h"
#include "ui/startup_hooks.h"
#include "ui/version_menus.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <unistd.h>

#include <memory>

namespace {

// The children of this process, by pid.
QList<qint64> Children() {
    // Direct children only; a grandchild has another parent pid. The idle tests take this list
    // before and after a switch, and equal lists mean that no child process was left running.
    QList<qint64> children;
    for (const TProcInfo& p : ScanProcesses(false))
        if (p.ParentPid == ::getpid()) children << p.Pid;
    return children;
}

} // namespace

// Each test lays version folders, sets the old version, calls one switch and then looks at four
// traces: the version in the profile, the routines noted in Calls, and the balloons and message
// boxes kept by Host. The host and the hooks are global to the program, so init and cleanup renew
// them around every data row.
class TestVersionSwitching : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    // Names of the window routines in the order they were called. Tests compare the whole list, so
    // a missing, extra or misplaced call fails.
    QStringList Calls;

    void MakeFolders(const QString& key, const QStringList& folders) {
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(Tree->Path("bin/" + key + '/' + folder)));
    }
    QString Profile(const QString& key) { return IniReadString(ProfileFile(), key, "Version", QString()); }
    // Answers the texts of all balloons. One of another kind or duration adds a second entry after
    // its text, so a plain comparison of texts checks these two values as well.
    QStringList BalloonTexts() const {
        QStringList texts;
        for (const auto& balloon : Host->Balloons) {
            texts << balloon.Text;
            if (balloon.Kind != 1 || balloon.Ms != 3000) texts << "(not information for 3 s)";
        }
        return texts;
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        Calls.clear();
        // Starts from default hooks, so a replacement made by an earlier test, such as its own
        // LaunchInConsole, doesn't remain.
        StartupHooks() = TStartupHooks();
        TStartupHooks& h = StartupHooks();
        h.UpdateButtonHints = [this] { Calls << "UpdateButtonHints"; };
        h.UpdateTrayMenu = [this] { Calls << "UpdateTrayMenu"; };
        h.UpdateCaption = [this] { Calls << "UpdateCaption"; };
        h.RefreshUserPath = [this] { Calls << "RefreshUserPath"; };
        h.CheckRelocation = [this] { Calls << "CheckRelocation"; };
        // The only recorder that notes an argument: the folder Java is prepared for is part of
        // what CommonFormInOrder compares.
        h.PrepareJava = [this](const QString& dir) { Calls << "PrepareJava " + dir; };
        h.FixPythonPip = [this] { Calls << "FixPythonPip"; };
        h.FixRubyBatFiles = [this] { Calls << "FixRubyBatFiles"; };
        // Not a recorder: the hook script has to run for HookGetsTheVersionsQuoted. Tests that
        // expect no launch replace this with a flag.
        h.LaunchInConsole = [](const QString& file, const QString& workDir) { RunInTerminal(file, workDir); };
        // Written before CreateServices, so the settings are already in the profile when the
        // services are made.
        for (const QString key : {"apache", "nginx", "mysql", "php", "mongodb"})
            WriteSetting(key, "Use", "-1");
        CreateServices();
    }
    void cleanup() {
        DestroyServices();
        // The recorders hold this test object, and some tests put in lambdas that refer to their
        // local variables, so none may stay behind.
        StartupHooks() = TStartupHooks();
        // The environment belongs to the process and would carry over to the next test. Removing a
        // variable that was not set does no harm.
        qunsetenv("TERMINAL");
        qunsetenv("MARK");
        Host.reset();
        Tree.reset();
    }

    // The common form stores the choice, then hints, balloon, tray, PATH and
    // the runtime's first-use step; nothing else.
    void CommonFormInOrder_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("balloon");
        // "<dir>" stands for the new version's folder, whose path is known only once the row has
        // its tree.
        QTest::addColumn<QStringList>("after"); // calls after RefreshUserPath
        QTest::newRow("Node.js") << "nodejs"
                                 << "Node.js Version: 2" << QStringList();
        QTest::newRow("Redis") << "redis"
                               << "Redis Version: 2" << QStringList();
        QTest::newRow("Java") << "java"
                              << "Java Version: 2" << QStringList{"PrepareJava <dir>"};
        QTest::newRow("Python") << "python"
                                << "Python Version: 2" << QStringList{"FixPythonPip"};
        QTest::newRow("Ruby") << "ruby"
                              << "Ruby Version: 2" << QStringList{"FixRubyBatFiles"};
    }
    void CommonFormInOrder() {
        QFETCH(QString, key);
        QFETCH(QString, balloon);
        QFETCH(QStringList, after);
        MakeFolders(key, {"1", "2"});
        TService* service = VersionProduct(key);
        service->SetVersion("1");

        SwitchVersionOf(key, "2");

        after.replaceInStrings("<dir>", Tree->Path("bin/" + key + "/2"));
        // The full list also proves what the common form leaves out: UpdateCaption and
        // CheckRelocation, which the web server and PHP switches call.
        QCOMPARE(Calls, QStringList({"UpdateButtonHints", "UpdateTrayMenu", "RefreshUserPath"}) + after);
        QCOMPARE(BalloonTexts(), QStringList{balloon});
        QCOMPARE(Profile(key), QString("2"));
        QVERIFY(Host->Boxes.isEmpty());
    }

    // A new MongoDB folder gets the previous version's mongod.conf; one that has its own keeps it.
    void MongoDBCarriesItsConf_data() {
        QTest::addColumn<QByteArray>("ownConf"); // "" for none
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("folder without one") << QByteArray() << QByteArray("net:\n  port: 27017\n");
        QTest::newRow("folder with one")
            << QByteArray("net:\n  port: 1\n") << QByteArray("net:\n  port: 1\n");
    }
    void MongoDBCarriesItsConf() {
        QFETCH(QByteArray, ownConf);
        QFETCH(QByteArray, expected);
        MakeFolders("mongodb", {"6", "7"});
        Tree->Write("bin/mongodb/6/mongod.conf", "net:\n  port: 27017\n");
        if (!ownConf.isEmpty()) Tree->Write("bin/mongodb/7/mongod.conf", ownConf);
        MongoDB->SetVersion("6");

        SwitchVersion(*MongoDB, "7");

        QCOMPARE(Tree->Read("bin/mongodb/7/mongod.conf"), expected);
        // The previous folder keeps its file, so the configuration is copied and not moved, and
        // switching back finds it.
        QCOMPARE(Tree->Read("bin/mongodb/6/mongod.conf"), QByteArray("net:\n  port: 27017\n"));
        QCOMPARE(Profile("mongodb"), QString("7"));
    }

    // The version in use, or a folder that went: the profile keeps its
    // bytes and its time, no balloon; Apache and Nginx warn about the folder.
    void NothingToSwitch_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("warning"); // "" for none
        for (const QString key : {"apache", "nginx", "mysql", "php", "nodejs", "mongodb", "go"})
            QTest::newRow(qPrintable(key + " current")) << key << "1" << QString();
        for (const QString key : {"mysql", "php", "nodejs", "mongodb"})
            QTest::newRow(qPrintable(key + " gone")) << key << "gone" << QString();
        QTest::newRow("apache gone") << "apache"
                                     << "gone"
                                     << "Oh! The folder doesn't exist: \r\n<root>bin/apache/gone";
        QTest::newRow("nginx gone") << "nginx"
                                    << "gone"
                                    << "Oh! The folder doesn't exist: \r\n<root>bin/nginx/gone";
        // The folder on disk is "2.4 (x)". Asking for "2.4" has to give the warning and not pick
        // the folder whose name begins that way.
        QTest::newRow("apache shortened name") << "apache"
                                               << "2.4"
                                               << "Oh! The folder doesn't exist: \r\n<root>bin/apache/2.4";
    }
    void NothingToSwitch() {
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(QString, warning);
        MakeFolders(key, {"1", "2.4 (x)"});
        Tree->Write("usr/bin/trigger-php.sh", "echo hook\n");
        TService* service = VersionProduct(key);
        service->SetVersion("1");
        // Read takes a path inside the tree, so the root is cut off the profile's full path.
        const QByteArray bytes = Tree->Read(ProfileFile().mid(Tree->Root().size()));
        QVERIFY(!bytes.isEmpty());
        {
            // The time is set 100 seconds back because a rewrite with the same bytes would pass
            // the comparison of contents; the newer time gives it away. The block closes the file
            // before the time is read.
            QFile profile(ProfileFile());
            QVERIFY(profile.open(QIODevice::ReadWrite));
            QVERIFY(profile.setFileTime(QDateTime::currentDateTime().addSecs(-100),
                                        QFileDevice::FileModificationTime));
        }
        // Read back from the file and not computed, since the file system may store the time less
        // precisely than it was given.
        const QDateTime time = QFileInfo(ProfileFile()).lastModified();

        SwitchVersionOf(key, target);

        QCOMPARE(Tree->Read(ProfileFile().mid(Tree->Root().size())), bytes);
        QCOMPARE(QFileInfo(ProfileFile()).lastModified(), time);
        QVERIFY(Host->Balloons.isEmpty());
        QVERIFY(Calls.isEmpty());
        QVERIFY(!QFileInfo::exists(GetTriggerPhpScriptPath()));
        if (warning.isEmpty()) {
            QVERIFY(Host->Boxes.isEmpty());
        } else {
            QCOMPARE(Host->Boxes.size(), 1);
            QCOMPARE(Host->Boxes[0].Kind, TBoxKind::Warning);
            // The root is put directly before "bin/", so it has to end with a slash. replace()
            // changes the fetched string itself, which isn't used again.
            QCOMPARE(Host->Boxes[0].Text, warning.replace("<root>", Tree->Root()));
        }
    }

    // MySQL is refused while it runs; otherwise it gets the name of its new folder.
    void MySQLRefusedWhileRunning() {
        MakeFolders("mysql", {"mariadb-10.11", "mysql-8.0"});
        MySQL->SetVersion("mariadb-10.11");
        // Sets the name from the current folder first, since the refusal below is expected to say
        // "MariaDB".
        MySQL->UpdateDisplayName();
        // Only the flag is set; no server is started. The refusal has to follow from this flag
        // alone.
        MySQL->Running = true;

        MySQLVersionItemClick("mysql-8.0");
        QCOMPARE(Host->Boxes.size(), 1);
        QCOMPARE(Host->Boxes[0].Kind, TBoxKind::Warning);
        // The double ampersand is part of the message as shown, unlike the escaped ones in menu
        // texts.
        QCOMPARE(Host->Boxes[0].Text, QString("Please [backup] && stop MariaDB first!"));
        QCOMPARE(Profile("mysql"), QString("mariadb-10.11"));
        QVERIFY(Calls.isEmpty());

        MySQL->Running = false;
        // The same click again, now let through. Calls was just found empty, so the list at the
        // end belongs to this click alone.
        MySQLVersionItemClick("mysql-8.0");
        QCOMPARE(Profile("mysql"), QString("mysql-8.0"));
        QCOMPARE(MySQL->Name, QString("MySQL"));
        QCOMPARE(BalloonTexts(), QStringList{"MySQL Version: mysql-8.0"});
        // No PATH refresh after a MySQL switch.
        QCOMPARE(Calls, QStringList({"UpdateButtonHints", "UpdateTrayMenu"}));
    }

    // With no server running, an Apache or Nginx switch writes the profile,
    // brings the window in step and starts nothing.
    void WebServerSwitchWhileIdle_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("balloon");
        QTest::newRow("Apache") << "apache"
                                << "Apache Version: 2";
        QTest::newRow("Nginx") << "nginx"
                               << "Nginx Version: 2";
    }
    void WebServerSwitchWhileIdle() {
        QFETCH(QString, key);
        QFETCH(QString, balloon);
        MakeFolders(key, {"1", "2"});
        MakeFolders("php", {"8.2"});
        TService* service = VersionProduct(key);
        service->SetVersion("1");
        // Taken right before the switch, so children that were already there don't count as
        // started by it.
        const QList<qint64> before = Children();

        SwitchVersionOf(key, "2");

        QCOMPARE(Profile(key), QString("2"));
        QCOMPARE(service->GetDir(), Tree->Path("bin/" + key + "/2"));
        // Differs from the common form: the PATH refresh comes before the tray menu, with the
        // relocation check and the caption in between.
        QCOMPARE(Calls, QStringList({"UpdateButtonHints", "RefreshUserPath", "CheckRelocation",
                                     "UpdateCaption", "UpdateTrayMenu"}));
        QCOMPARE(BalloonTexts(), QStringList{balloon});
        QVERIFY(Host->Boxes.isEmpty());
        QCOMPARE(Children(), before);
    }

    // A PHP switch with no server running: php.ini for the new folder, the
    // window in step, the balloon last of all, nothing started.
    void PHPSwitchWhileIdle() {
        MakeFolders("php", {"8.1", "8.2"});
        // Only the template is laid, so a php.ini found after the switch was made by it.
        Tree->Write("bin/php/8.2/php.ini-development", "memory_limit = 128M\n");
        PHP->SetVersion("8.1");
        const QList<qint64> before = Children();

        SwitchPHPVersion("8.2");

        QCOMPARE(Profile("php"), QString("8.2"));
        QVERIFY(QFileInfo::exists(Tree->Path("bin/php/8.2/php.ini")));
        // Here the relocation check comes before the PATH refresh; for Apache and Nginx it is the
        // other way round.
        QCOMPARE(Calls, QStringList({"UpdateButtonHints", "CheckRelocation", "RefreshUserPath",
                                     "UpdateCaption", "UpdateTrayMenu"}));
        QCOMPARE(BalloonTexts(), QStringList{"PHP Version: 8.2"});
        QCOMPARE(Children(), before);
    }

    // The user's hook runs in a terminal with the two versions quoted, from
    // usr/bin; a folder name with a quote and a command substitution reaches
    // it as it is and runs nothing.
    void HookGetsTheVersionsQuoted_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "8.2";
        // The quote would end a single-quoted string early, and the substitution would then leave
        // a file named x.
        QTest::newRow("quote and substitution") << "8.2 it's $(touch x)";
        // The name ends in one backslash, which would escape a closing double quote if the name
        // were put between such quotes.
        QTest::newRow("ampersand and backquotes") << "8.2 & `touch x` \\";
    }
    void HookGetsTheVersionsQuoted() {
        QFETCH(QString, folder);
        MakeFolders("apache", {"2.4"});
        MakeFolders("php", {"8.1", folder});
        // The hook needs an Apache module in the new PHP folder and a usable Apache; HookNotRun
        // takes these away in turn.
        Tree->Write("bin/php/" + folder + "/libphp8.2.so", "stand-in module");
        // Writes the PHP version, the Apache version and the working folder, one on each line, to
        // the file named by MARK.
        Tree->Write("usr/bin/trigger-php.sh",
                    "printf '%s\\n' \"$PHP_VERSION\" \"$APACHE_VERSION\" \"$PWD\" > \"$MARK\"\n");
        // The stand-in terminal runs what follows its -e, as x-terminal-emulator does.
        Tree->Write("stand-in/terminal", "#!/bin/sh\nshift\nexec \"$@\"\n");
        // The script is started as a program, so it needs the execute bit. Its shift drops the -e,
        // and exec "$@" passes the other arguments on unsplit, so the quoting under test isn't
        // changed on the way.
        QFile::setPermissions(Tree->Path("stand-in/terminal"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TERMINAL", Tree->Path("stand-in/terminal").toUtf8());
        // Reaches the hook through the environment inherited from this process, so it is set
        // before the switch.
        qputenv("MARK", Tree->Path("mark").toUtf8());
        Apache->SetVersion("2.4");
        PHP->SetVersion("8.1");

        SwitchPHPVersion(folder);

        // The script that runs is the user's hook with two export lines in front. The text is
        // compared first, then what running it gives.
        QCOMPARE(QString::fromUtf8(Tree->Read("tmp/trigger-php.sh")),
                 "export PHP_VERSION=" + ShellSingleQuoted(folder) + "\nexport APACHE_VERSION='2.4'\n" +
                     "printf '%s\\n' \"$PHP_VERSION\" \"$APACHE_VERSION\" \"$PWD\" > \"$MARK\"\n");
        // The terminal runs on its own, so the result is waited for. The shell creates the file
        // empty before printf fills it; for that reason the size is tested and not mere existence.
        QTRY_VERIFY(QFileInfo(Tree->Path("mark")).size() > 0);
        QTRY_COMPARE(QString::fromUtf8(Tree->Read("mark")),
                     folder + "\n2.4\n" + Tree->Path("usr/bin") + "\n");
        // Looks through the whole tree, hidden files included, for an x left by touch, since the
        // folder in which a substitution would have run isn't known beforehand. The check after
        // the loop covers the test's own working folder.
        QDirIterator it(Tree->Root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(it.next().section('/', -1) != "x", qPrintable(it.filePath()));
        QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/x"));
        QCOMPARE(Profile("php"), folder);
    }

    // No hook script without an Apache module in the folder, without a
    // usable Apache, or with a hook of blanks only.
    void HookNotRun_data() {
        // Each row takes away one condition and keeps the other two, so a row fails if its own
        // condition is no longer checked.
        QTest::addColumn<bool>("module");
        QTest::addColumn<bool>("apacheUsable");
        QTest::addColumn<QByteArray>("hook");
        QTest::newRow("no module") << false << true << QByteArray("echo x\n");
        QTest::newRow("Apache not usable") << true << false << QByteArray("echo x\n");
        QTest::newRow("blank hook") << true << true << QByteArray(" \n\t\n");
    }
    void HookNotRun() {
        QFETCH(bool, module);
        QFETCH(bool, apacheUsable);
        QFETCH(QByteArray, hook);
        if (apacheUsable) MakeFolders("apache", {"2.4"});
        MakeFolders("php", {"8.1", "8.2"});
        if (module) Tree->Write("bin/php/8.2/libphp8.2.so", "stand-in module");
        Tree->Write("usr/bin/trigger-php.sh", hook);
        bool launched = false;
        // Replaces the real launcher from init before the switch, so an unwanted launch sets the
        // flag and opens no terminal.
        StartupHooks().LaunchInConsole = [&launched](const QString&, const QString&) { launched = true; };
        PHP->SetVersion("8.1");

        SwitchPHPVersion("8.2");

        // Leaving out the hook must not stop the switch: the profile still gets the new version.
        QCOMPARE(Profile("php"), QString("8.2"));
        QVERIFY(!QFileInfo::exists(Tree->Path("tmp/trigger-php.sh")));
        QVERIFY(!launched);
    }

    // A hook that cannot be read is reported; the switch goes on without it.
    void UnreadableHookReported() {
        if (RunningAsRoot()) QSKIP("root reads every file; needs an unprivileged user");
        MakeFolders("apache", {"2.4"});
        MakeFolders("php", {"8.1", "8.2"});
        Tree->Write("bin/php/8.2/libphp8.2.so", "stand-in module");
        Tree->Write("usr/bin/trigger-php.sh", "echo x\n");
        // Write permission only, so opening the hook for reading fails. The module and Apache are
        // in place, which leaves the unreadable file as the one reason not to run it.
        QVERIFY(QFile::setPermissions(Tree->Path("usr/bin/trigger-php.sh"), QFileDevice::WriteOwner));
        bool launched = false;
        StartupHooks().LaunchInConsole = [&launched](const QString&, const QString&) { launched = true; };
        PHP->SetVersion("8.1");

        SwitchPHPVersion("8.2");

        QCOMPARE(Host->Boxes.size(), 1);
        QCOMPARE(Host->Boxes[0].Kind, TBoxKind::Error);
        // Only the path is looked for, so the wording around it may change.
        QVERIFY2(Host->Boxes[0].Text.contains(Tree->Path("usr/bin/trigger-php.sh")),
                 qPrintable(Host->Boxes[0].Text));
        QVERIFY(!launched);
        QVERIFY(!QFileInfo::exists(Tree->Path("tmp/trigger-php.sh")));
        QCOMPARE(Profile("php"), QString("8.2"));
        // The balloon still comes after the error box, so the switch ran to its end.
        QCOMPARE(BalloonTexts(), QStringList{"PHP Version: 8.2"});
    }
};

// Makes a main() that runs each private slot as a test, with init and cleanup around every data
// row.
QTEST_MAIN(TestVersionSwitching)
#include "tst_version_switching.moc"
