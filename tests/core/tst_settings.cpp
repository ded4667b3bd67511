/*
 * Checks the settings getters and writers, the move of version keys into the default profile, and
 * the reading of the MySQL port. Each test builds its own TTestTree, puts files with exact bytes
 * into it, calls the functions, and then compares return values, file bytes or permission modes.
 * Most of the functions find their file without being given a path, so the tree must exist first.
 * The tests in which a file or folder refuses access take permissions away through TModeGuard and
 * are skipped for root.
 */
#include "core/errors.h"
#include "core/settings.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <functional>

#include <sys/stat.h>

using TGetter = std::function<QString()>;
// Test tables keep their cells through Qt's meta-type system, which has to know the type before
// addColumn and QFETCH can use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TGetter)

namespace {

// If stat fails the mode is 0, so a missing file looks like one without permissions and fails a
// comparison with 0600 or 0400.
struct stat StatOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) st.st_mode = 0;
    return st;
}

int ModeOf(const QString& path) {
    // The mask drops the file type, so a regular file with st_mode 0100600 gives 0600.
    return int(StatOf(path).st_mode & 0777);
}

void SetMode(const QString& path, int mode) {
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

// Turns a flag into text so that getters of both kinds fit the one QString column.
QString Bool(bool value) {
    return value ? "true" : "false";
}

// Gives folders and files their modes back, so the tree can be removed.
struct TModeGuard {
    // Newest first, so the modes are undone in reverse order and a path set twice ends with the
    // mode it had before the first call.
    QList<QPair<QString, int>> Saved;
    void Set(const QString& path, int mode) {
        Saved.prepend({path, ModeOf(path)});
        SetMode(path, mode);
    }
    // Runs on an early return as well, which is how a failing QVERIFY or QCOMPARE leaves a test.
    ~TModeGuard() {
        for (const auto& [path, mode] : Saved)
            SetMode(path, mode);
    }
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Every getter's default with no settings file, and with a file that
    // holds other keys only.
    void DefaultsWithoutKeys_data() {
        QTest::addColumn<TGetter>("getter");
        QTest::addColumn<QString>("expected"); // "%r" stands for the program folder

        QTest::newRow("AutoStart") << TGetter([] { return Bool(IsAutoStart()); }) << "false";
        QTest::newRow("MinimizeWhenRun") << TGetter([] { return Bool(IsMinimizeWhenRun()); }) << "false";
        QTest::newRow("RunAtStartup") << TGetter([] { return Bool(IsRunAtStartup()); }) << "false";
        QTest::newRow("AutoVirtualHosts") << TGetter([] { return Bool(IsAutoVirtualHosts()); }) << "true";
        QTest::newRow("AutoUpdate") << TGetter([] { return Bool(IsAutoUpdate()); }) << "true";
        QTest::newRow("AutoBackup") << TGetter([] { return Bool(IsAutoBackup()); }) << "true";
        QTest::newRow("BackupInterval") << TGetter(ReadBackupInterval) << "8";
        // A missing key means that the program has not run yet; ClearFirstRun later stores 0.
        QTest::newRow("FirstRun") << TGetter([] { return Bool(IsFirstRun()); }) << "true";
        QTest::newRow("AutoRunLogsViewer") << TGetter([] { return Bool(IsAutoRunLogsViewer()); }) << "false";
        QTest::newRow("UseHotKey") << TGetter([] { return Bool(IsUseHotKey()); }) << "false";
        QTest::newRow("AutoCheck") << TGetter([] { return Bool(IsAutoCheck()); }) << "false";
        QTest::newRow("NgrokAutoQRCode") << TGetter([] { return Bool(IsNgrokAutoQRCode()); }) << "false";
        QTest::newRow("NgrokRegion") << TGetter(ReadNgrokRegion) << "eu";
        QTest::newRow("NgrokQRUrl") << TGetter(ReadNgrokQRUrl)
                                    << "https://quickchart.io/chart?cht=qr&chs=300x300&chl=http://%s";
        QTest::newRow("Packages") << TGetter(ReadPackagesUrl) << "https://tandril.dev/packages.conf";
        QTest::newRow("DownloadMethod")
            << TGetter([] { return QString::number(GetDownloadMethod()); }) << "1";
        QTest::newRow("Proxy") << TGetter(ReadProxy) << "";
        QTest::newRow("CloneList") << TGetter(ReadCloneList) << "";
        QTest::newRow("IgnoreList") << TGetter(ReadIgnoreList) << "";
        // No slash follows %r, so the expected paths rely on tree.Root() ending in one.
        QTest::newRow("DocumentRootList") << TGetter(ReadDocumentRootList) << "%rwww";
        QTest::newRow("Profile") << TGetter(GetProfileName) << "default";
        QTest::newRow("ProfileFile") << TGetter(ProfileFile) << "%rusr/profile/default.ini";
        QTest::newRow("[php] QuickSettings")
            << TGetter([] { return ReadSetting("php", "QuickSettings", "x"); }) << "x";
    }

    void DefaultsWithoutKeys() {
        QFETCH(TGetter, getter);
        QFETCH(QString, expected);
        TTestTree tree;
        // The root is known only once the tree exists, which is after the data rows were built, so
        // the placeholder is filled in here.
        expected.replace("%r", tree.Root());
        QCOMPARE(getter(), expected);
        // Now the file and its [preferences] section exist and only the key is missing, which must
        // give the same default as having no file.
        tree.Write("usr/tandril.ini", "[preferences]\nOther=1\n\n[apache]\nPort=80\n");
        QCOMPARE(getter(), expected);
    }

    void FirstBooleanWriteCreatesTheFile() {
        TTestTree tree;
        // Without the folder, the first write has to create both it and the file.
        QVERIFY(QDir(tree.Path("usr")).removeRecursively());
        WritePrefBool("AutoStart", true);
        // True is stored as -1, false as 0.
        QCOMPARE(tree.Read("usr/tandril.ini"), QByteArray("[preferences]\nAutoStart=-1\n"));
        QVERIFY(IsAutoStart());
        ClearFirstRun();
        // A new key goes to the end of its section and the keys already there keep their place.
        QCOMPARE(tree.Read("usr/tandril.ini"), QByteArray("[preferences]\nAutoStart=-1\nFirstRun=0\n"));
        QVERIFY(!IsFirstRun());
    }

    void DownloadMethod_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("2") << QByteArray("2") << 2;
        QTest::newRow("letter") << QByteArray("a") << 1;
        QTest::newRow("empty") << QByteArray("") << 1;
        // This is a valid integer and still gives 1, so being a number is not enough: the value
        // must also be in range.
        QTest::newRow("negative") << QByteArray("-2") << 1;
        // The value is above 2147483647, the largest int, so it cannot be converted and the
        // default applies.
        QTest::newRow("too large for int") << QByteArray("99999999999") << 1;
    }

    void DownloadMethod() {
        QFETCH(QByteArray, stored);
        QFETCH(int, expected);
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nDownloadMethod=" + stored + "\n");
        QCOMPARE(GetDownloadMethod(), expected);
    }

    void AddToCloneList_data() {
        QTest::addColumn<QByteArray>("stored"); // null: no key
        QTest::addColumn<QString>("expected");
        // QByteArray() is null while QByteArray("") is only empty. The test writes no file for the
        // first and a key without a value for the second.
        QTest::newRow("no key") << QByteArray() << "blog";
        QTest::newRow("empty list") << QByteArray("") << "blog";
        // The separator is added even if the list already ends in one, which leaves an empty entry
        // between the two.
        QTest::newRow("after a separator") << QByteArray("shop|") << "shop||blog";
        // The search for a duplicate compares text, not whole names: here "|blog" is found within
        // "|blogs", and in the next row "blog" within "myblog". Both lists stay as they are.
        QTest::newRow("| followed by a longer name") << QByteArray("shop|blogs") << "shop|blogs";
        QTest::newRow("no | and a name holding it") << QByteArray("myblog") << "myblog";
        QTest::newRow("case counts") << QByteArray("shop|Blog|") << "shop|Blog||blog";
    }

    // The slot has the name of the function it tests, so the call below needs the leading ::.
    // Without it the lookup would stop at this member, which takes no argument.
    void AddToCloneList() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        TTestTree tree;
        if (!stored.isNull()) tree.Write("usr/tandril.ini", "[preferences]\nCloneList=" + stored + "\n");
        ::AddToCloneList("blog");
        QCOMPARE(ReadCloneList(), expected);
    }

    void AddDocumentRootNeverTestsForDuplicates() {
        TTestTree tree;
        AddDocumentRoot("/srv/a");
        // With no key stored, the new folder is appended to the default list, so the default www
        // folder gets written to the file along with it.
        QCOMPARE(ReadDocumentRootList(), tree.Root() + "www|/srv/a");
        AddDocumentRoot("/srv/a");
        QCOMPARE(ReadDocumentRootList(), tree.Root() + "www|/srv/a|/srv/a");
    }

    void ProfileNameLosesOneLeadingAmpersand() {
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nProfile=&work\n");
        QCOMPARE(GetProfileName(), QString("work"));
        QCOMPARE(ProfileFile(), tree.Path("usr/profile/work.ini"));
        // One ampersand is dropped on writing, which leaves "&x" in the file. Reading drops one as
        // well, as the lines above show for "&work".
        SetProfileName("&&x");
        QCOMPARE(tree.Read("usr/tandril.ini"), QByteArray("[preferences]\nProfile=&x\n"));
        // An ampersand that is not in front is part of the name and stays.
        SetProfileName("a&b");
        QCOMPARE(GetProfileName(), QString("a&b"));
    }

    // The one-time move of "Version" keys into the default profile.
    void MigratesVersions_data() {
        QTest::addColumn<QByteArray>("settings"); // null: no file, and no usr folder
        QTest::addColumn<QByteArray>("profile");  // null: no default.ini
        QTest::addColumn<QByteArray>("settingsAfter");
        QTest::addColumn<QByteArray>("profileAfter");

        // The key is found without regard to case, loses its quotes and is written as "Version".
        // The [php] header stays although nothing is left under it, and the empty [mysql] version
        // is not copied to the profile.
        QTest::newRow("keys moved, an empty one stays")
            << QByteArray("[preferences]\nAutoStart=0\n\n[apache]\nPort=80\nVersion=httpd-2.4\n\n"
                          "[mysql]\nVersion=\n\n[php]\nVERSION=\"php-8.2\"\n")
            << QByteArray()
            << QByteArray("[preferences]\nAutoStart=0\n\n[apache]\nPort=80\n\n[mysql]\nVersion=\n\n[php]\n")
            << QByteArray("[apache]\nVersion=httpd-2.4\n\n[php]\nVersion=php-8.2\n");
        // An existing default.ini means that the move is over, so even a different version in the
        // settings is neither copied nor deleted.
        QTest::newRow("default profile there: nothing moves")
            << QByteArray("[apache]\nVersion=httpd-2.4\n") << QByteArray("[apache]\nVersion=other\n")
            << QByteArray("[apache]\nVersion=httpd-2.4\n") << QByteArray("[apache]\nVersion=other\n");
        QTest::newRow("no settings file") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        // The CR LF line ends show that the file keeps its exact bytes when there is nothing to
        // move.
        QTest::newRow("nothing to move: no profile file")
            << QByteArray("[apache]\r\nPort=80\r\n[mysql]\r\nVersion=\r\n") << QByteArray()
            << QByteArray("[apache]\r\nPort=80\r\n[mysql]\r\nVersion=\r\n") << QByteArray();
    }

    void MigratesVersions() {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, profile);
        QFETCH(QByteArray, settingsAfter);
        QFETCH(QByteArray, profileAfter);
        TTestTree tree;
        QVERIFY(QDir(tree.Path("usr")).removeRecursively());
        if (!settings.isNull()) tree.Write("usr/tandril.ini", settings);
        if (!profile.isNull()) tree.Write("usr/profile/default.ini", profile);

        EnsureDefaultProfile();
        // The profile folder is made in each case, even when no profile file follows.
        QVERIFY(QFileInfo(tree.Path("usr/profile")).isDir());
        // Existence is compared separately because a null and an empty QByteArray are equal, so
        // comparing contents would not tell a missing file from an empty one.
        QCOMPARE(QFileInfo::exists(tree.Path("usr/tandril.ini")), !settingsAfter.isNull());
        QCOMPARE(tree.Read("usr/tandril.ini"), settingsAfter);
        QCOMPARE(QFileInfo::exists(tree.Path("usr/profile/default.ini")), !profileAfter.isNull());
        QCOMPARE(tree.Read("usr/profile/default.ini"), profileAfter);
    }

    void FilesAreOwnerOnly() {
        TTestTree tree;
        const QString settings = tree.Path("usr/tandril.ini");
        WritePref("AutoStart", "0");
        QCOMPARE(ModeOf(settings), 0600);
        // A new file moved over the old one has another inode number, while writing in place would
        // keep the number.
        const ino_t inode = StatOf(settings).st_ino;
        WritePref("AutoStart", "-1");
        QVERIFY(StatOf(settings).st_ino != inode); // replaced, not written in place
        QCOMPARE(ModeOf(settings), 0600);

        // A file that others could read loses that at its next rewrite.
        SetMode(settings, 0644);
        WritePref("AutoStart", "0");
        QCOMPARE(ModeOf(settings), 0600);

        // The value comes first, then the file, the section and the key.
        IniWriteString("httpd-2.4", ProfileFile(), "apache", "Version");
        QCOMPARE(ModeOf(tree.Path("usr/profile/default.ini")), 0600);
        WriteSendmailIni("auth_password", "0A1B");
        QCOMPARE(tree.Read("bin/sendmail/sendmail.ini"), QByteArray("[sendmail]\nauth_password=0A1B\n"));
        QCOMPARE(ModeOf(tree.Path("bin/sendmail/sendmail.ini")), 0600);
    }

    void UnreadableFileRaisesAndKeepsItsBytes() {
        // Root may open a file whatever its mode, so nothing would be refused.
        if (RunningAsRoot()) QSKIP("file permissions need an unprivileged user");
        TTestTree tree;
        // The CR LF line ends and the comment line would give away a rewrite that kept only the
        // key.
        const QByteArray bytes = "[preferences]\r\nAutoStart=-1\r\n; mine\r\n";
        tree.Write("usr/tandril.ini", bytes);
        // Declared after the tree and so destroyed before it: the modes are back when the tree is
        // removed.
        TModeGuard guard;
        guard.Set(tree.Path("usr/tandril.ini"), 0);
        const QString message = "Permission denied: " + tree.Path("usr/tandril.ini");
        try {
            // A write has to read the other keys first. Taking an unreadable file for an empty one
            // would lose them, so it must raise instead.
            WritePref("Lang", "English");
            QFAIL("the write did not raise");
        } catch (const TError& e) {
            QCOMPARE(e.Message(), message);
        }
        try {
            // Reading must raise too; returning the default false would hide that the file holds
            // -1.
            IsAutoStart();
            QFAIL("the read did not raise");
        } catch (const TError& e) {
            QCOMPARE(e.Message(), message);
        }
        SetMode(tree.Path("usr/tandril.ini"), 0600);
        QCOMPARE(tree.Read("usr/tandril.ini"), bytes);
    }

    void UnwritableFileRaises() {
        if (RunningAsRoot()) QSKIP("file permissions need an unprivileged user");
        TTestTree tree;
        tree.Write("usr/tandril.ini", "[preferences]\nAutoStart=-1\n");
        TModeGuard guard;
        // Mode 0400 stops writing in place, and 0555 on the folder stops a new file from taking
        // its place, so both ways are closed.
        guard.Set(tree.Path("usr/tandril.ini"), 0400);
        guard.Set(tree.Path("usr"), 0555);
        QVERIFY_THROWS_EXCEPTION(TError, WritePref("AutoStart", "0"));
        QVERIFY(IsAutoStart());
        // The failed write must not have changed the permissions either.
        QCOMPARE(ModeOf(tree.Path("usr/tandril.ini")), 0400);
    }

    // Whichever file refuses, the version is in one of them at least.
    void MigrationNeverLosesAKey_data() {
        QTest::addColumn<bool>("settingsLocked");     // else the profile folder is
        QTest::addColumn<QByteArray>("profileAfter"); // null: no default.ini
        // The profile is written before the key is deleted from the settings. If the delete fails
        // the version is in both files; if the profile cannot be written, as in the next row, the
        // settings still hold it.
        QTest::newRow("settings file refuses the delete")
            << true << QByteArray("[apache]\nVersion=httpd-2.4\n");
        QTest::newRow("profile folder refuses the write") << false << QByteArray();
    }

    void MigrationNeverLosesAKey() {
        if (RunningAsRoot()) QSKIP("file permissions need an unprivileged user");
        QFETCH(bool, settingsLocked);
        QFETCH(QByteArray, profileAfter);
        TTestTree tree;
        const QByteArray settings = "[apache]\nVersion=httpd-2.4\n";
        tree.Write("usr/tandril.ini", settings);
        // Made beforehand, because it could not be created in a locked usr folder and the second
        // row needs it there to lock it.
        QVERIFY(QDir().mkpath(tree.Path("usr/profile")));
        TModeGuard guard;
        if (settingsLocked) {
            // A read-only folder alone would let the file be written in place.
            guard.Set(tree.Path("usr/tandril.ini"), 0400);
            guard.Set(tree.Path("usr"), 0555);
        } else {
            guard.Set(tree.Path("usr/profile"), 0555);
        }

        QVERIFY_THROWS_EXCEPTION(TError, EnsureDefaultProfile());
        // Whichever side refuses, the settings file keeps its exact bytes.
        QCOMPARE(tree.Read("usr/tandril.ini"), settings);
        QCOMPARE(QFileInfo::exists(tree.Path("usr/profile/default.ini")), !profileAfter.isNull());
        QCOMPARE(tree.Read("usr/profile/default.ini"), profileAfter);
    }

    void MySQLPortFromConf_data() {
        QTest::addColumn<QByteArray>("conf"); // null: no file
        QTest::addColumn<int>("defaultPort");
        QTest::addColumn<int>("expected");
        // The caller's default is used if the file or the key is missing. A key that is there but
        // unusable gives 3306 instead, whatever the default.
        QTest::newRow("no file") << QByteArray() << 3307 << 3307;
        // The port under [client] must not be taken for that of the server.
        QTest::newRow("no key") << QByteArray("[client]\nport=1\n[mysqld]\n") << 3307 << 3307;
        QTest::newRow("port") << QByteArray("[mysqld]\nport=3310\n") << 3307 << 3310;
        QTest::newRow("names without case") << QByteArray("[MySQLd]\r\nPort = 3311\r\n") << 3307 << 3311;
        QTest::newRow("not an integer") << QByteArray("[mysqld]\nport=abc\n") << 3307 << 3306;
        QTest::newRow("empty") << QByteArray("[mysqld]\nport=\n") << 3307 << 3306;
        // Cut to 16 bits, 70000 would turn into 4464, so the range has to be checked before the
        // value is narrowed.
        QTest::newRow("above 65535") << QByteArray("[mysqld]\nport=70000\n") << 3307 << 3306;
        QTest::newRow("zero") << QByteArray("[mysqld]\nport=0\n") << 3307 << 3306;
        // The default goes through the same range check, so 70000 ends as 3306 here too.
        QTest::newRow("default out of range") << QByteArray() << 70000 << 3306;
    }

    void MySQLPortFromConf() {
        QFETCH(QByteArray, conf);
        QFETCH(int, defaultPort);
        QFETCH(int, expected);
        TTestTree tree;
        if (!conf.isNull()) tree.Write("bin/mysql/m/my.ini", conf);
        // The cast gives both sides the type int, as QCOMPARE wants two values of one type.
        QCOMPARE(int(GetMySQLPortFromConf(tree.Path("bin/mysql/m/my.ini"), defaultPort)), expected);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
