/*
 * Checks how a generated certificate gets into the NSS databases in the user's home and into the
 * system's certificate store, using the real certutil and a recorded pkexec inside a throwaway
 * tree. Some tests take one step alone: finding the databases, finding the system store, or
 * building and running the elevated command. Others call AddCertificateToTrustStore, which covers
 * both the user's databases and the system store. They share the fixture F, which is made anew for
 * each test. A test that changes PATH or the store override puts it back before its first check,
 * since a failed check leaves the function at once.
 */
#include "projects/certificate.h"
#include "projects/trust_store.h"
#include "tests/projects/fixtures/trust_fixtures.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

// The certificate an NSS database holds under the nickname, as PEM.
QByteArray NssCertificate(const QString& db) {
    // simplified() turns each run of whitespace into one space, so "A\r\nB" and "A\nB" compare
    // equal. Line endings in certutil's output therefore do not matter.
    return RunProgram("certutil", {"-d", "sql:" + db, "-L", "-n", "tandril", "-a"}).toUtf8().simplified();
}

// Folds whitespace the same way as NssCertificate, so the two results can be compared directly. A
// file that cannot be opened gives an empty array.
QByteArray Pem(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().simplified() : QByteArray();
}

} // namespace

class TestTrustStore : public QObject {
    Q_OBJECT

    std::unique_ptr<TTrustFixture> F;

    // GenerateSSLCertificate writes here, and each new call replaces the file. A test that needs
    // an earlier certificate must copy it first.
    QString Crt() const { return F->Tree.Path("etc/ssl/tandril.crt"); }
    QString Home(const QString& relative) const { return F->Tree.Home() + '/' + relative; }

    // A Firefox profile with its own empty database.
    QString MakeProfile(const QString& relative) const {
        // --empty-password keeps certutil from asking for one. If it fails, the result is an empty
        // string, which the caller has to check.
        const QString dir = Home(relative);
        QDir().mkpath(dir);
        int status = 0;
        RunProgram("certutil", {"-N", "-d", "sql:" + dir, "--empty-password"}, &status);
        return status == 0 ? dir : QString();
    }

private slots:
    void init() { F = std::make_unique<TTrustFixture>(); }

    // Without this, init would build the next fixture before the assignment destroyed the old one,
    // and the two would overlap.
    void cleanup() { F.reset(); }

    // A profile counts when it holds a cert9.db, even an empty one; c.nodb has none and must be
    // left out. The expected list also fixes the order: the shared .pki/nssdb first, then the
    // profiles by place and, within a place, by name, so A.dev comes before b.default although it
    // is made later.
    void userDatabases() {
        for (const char* dir : {".mozilla/firefox/b.default", ".mozilla/firefox/A.dev",
                                ".mozilla/firefox/c.nodb", "snap/firefox/common/.mozilla/firefox/s.default",
                                ".var/app/org.mozilla.firefox/.mozilla/firefox/f.default"}) {
            QDir().mkpath(Home(dir));
            if (!QString(dir).endsWith("nodb")) F->Tree.Write(QString("home/") + dir + "/cert9.db", "");
        }
        // A plain file beside the profile folders must not be taken for a profile.
        F->Tree.Write("home/.mozilla/firefox/profiles.ini", "[General]\n");
        QCOMPARE(UserNssDatabases(),
                 (QStringList{Home(".pki/nssdb"), Home(".mozilla/firefox/A.dev"),
                              Home(".mozilla/firefox/b.default"),
                              Home("snap/firefox/common/.mozilla/firefox/s.default"),
                              Home(".var/app/org.mozilla.firefox/.mozilla/firefox/f.default")}));
    }

    void remakesLeaveOneEntry() {
        const QString profile = MakeProfile(".mozilla/firefox/x.default-release");
        QVERIFY(!profile.isEmpty());
        // An older run of a certutil without the deletion left two entries.
        QVERIFY(GenerateSSLCertificate(true, {}));
        // The next generation overwrites the certificate, so the first one is kept under another
        // name.
        QFile::copy(Crt(), F->Tree.Path("first.crt"));
        QVERIFY(GenerateSSLCertificate(true, {}));
        for (const char* crt : {"first.crt", "etc/ssl/tandril.crt"})
            RunProgram("certutil",
                       {"-d", "sql:" + profile, "-A", "-t", "C,,", "-n", "tandril", "-i", F->Tree.Path(crt)});
        // Two different certificates under one nickname make two entries. This confirms the
        // starting point, without which the rest would prove little.
        QCOMPARE(NssEntries(profile).size(), 2);

        QString error;
        // The first round has to clear two entries in the profile, the second has to replace a
        // single one.
        for (int remake = 0; remake < 2; ++remake) {
            QVERIFY(GenerateSSLCertificate(true, {}));
            QVERIFY2(UpdateUserTrustStores(Crt(), &error), qPrintable(error));
        }
        for (const QString& db : {Home(".pki/nssdb"), profile}) {
            // The old entries had the trust "C,,", so "P,," shows that they were replaced and not
            // kept. The next check shows that the entry left is the latest certificate.
            QCOMPARE(NssEntries(db), QStringList{"tandril P,,"});
            QCOMPARE(NssCertificate(db), Pem(Crt()));
        }
    }

    void missingCertutilNamesThePackage() {
        F->Tree.Write("some.crt", "x");
        // PATH belongs to the whole process, so it is saved here. Pointing it at an empty folder
        // makes certutil impossible to find.
        const QByteArray path = qgetenv("PATH");
        QDir().mkpath(F->Tree.Path("empty"));
        qputenv("PATH", F->Tree.Path("empty").toUtf8());
        QString error;
        const bool ok = UpdateUserTrustStores(F->Tree.Path("some.crt"), &error);
        // Restored before the checks: a failing QVERIFY returns at once and would leave later
        // tests without their programs.
        qputenv("PATH", path);
        QVERIFY(!ok);
        QVERIFY(error.contains("\"libnss3-tools\""));
    }

    void brokenProfileIsReported() {
        QVERIFY(GenerateSSLCertificate(true, {}));
        const QString broken = Home(".mozilla/firefox/broken.default");
        // The file name alone makes this folder count as a profile, while its content keeps
        // certutil from opening it.
        F->Tree.Write("home/.mozilla/firefox/broken.default/cert9.db", "not a database");
        QString error;
        QVERIFY(!UpdateUserTrustStores(Crt(), &error));
        // The message must name the database that failed and leave out the one that worked.
        QVERIFY(error.contains(broken));
        QVERIFY(!error.contains(Home(".pki/nssdb")));
        // The other databases still get the certificate.
        QCOMPARE(NssEntries(Home(".pki/nssdb")), QStringList{"tandril P,,"});
    }

    // Entries ending in a slash are made as folders, the others as empty files. The Debian row has
    // the update program alone. The Arch and Fedora rows share update-ca-trust and differ in their
    // anchor folder and in the trust program. Without an anchor folder those programs give None.
    void systemStoreKind_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("Debian") << QStringList{"usr/sbin/update-ca-certificates"}
                                << int(TSystemStoreKind::Debian)
                                << "usr/local/share/ca-certificates/tandril.crt";
        QTest::newRow("Fedora") << QStringList{"usr/bin/update-ca-trust", "etc/pki/ca-trust/source/anchors/"}
                                << int(TSystemStoreKind::Fedora)
                                << "etc/pki/ca-trust/source/anchors/tandril.crt";
        QTest::newRow("Arch") << QStringList{"usr/bin/trust", "usr/bin/update-ca-trust",
                                             "etc/ca-certificates/trust-source/anchors/"}
                              << int(TSystemStoreKind::Arch)
                              << "etc/ca-certificates/trust-source/anchors/tandril.crt";
        QTest::newRow("update program without its folder")
            << QStringList{"usr/bin/update-ca-trust", "usr/bin/trust"} << int(TSystemStoreKind::None) << "";
        QTest::newRow("none") << QStringList{} << int(TSystemStoreKind::None) << "";
    }

    void systemStoreKind() {
        QFETCH(QStringList, files);
        QFETCH(int, kind);
        QFETCH(QString, anchor);
        for (const QString& file : files) {
            if (file.endsWith('/'))
                QDir().mkpath(F->Tree.Path("root/" + file));
            else
                F->Tree.Write("root/" + file, "");
        }
        const TSystemTrustStore store = FindSystemTrustStore(F->Tree.Path("root"));
        QCOMPARE(int(store.Kind), kind);
        // Path("root/") would not be empty, so a row without an anchor is compared with an empty
        // string instead.
        QCOMPARE(store.AnchorPath, anchor.isEmpty() ? QString() : F->Tree.Path("root/" + anchor));
    }

    // Status 3 means that the hosts copy failed and the store was not tried; 4 means that the
    // store step failed after the hosts copy had been made.
    void elevatedCommand_data() {
        QTest::addColumn<bool>("withHosts");
        QTest::addColumn<bool>("hostsFolderMissing");
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("storeBroken");
        QTest::addColumn<int>("status");
        QTest::newRow("hosts copy and store update") << true << false << true << false << 0;
        QTest::newRow("store update only") << false << false << true << false << 0;
        QTest::newRow("hosts copy only") << true << false << false << false << 0;
        QTest::newRow("hosts copy fails: 3, store untouched") << true << true << true << false << 3;
        QTest::newRow("store update fails: 4") << true << false << true << true << 4;
    }

    void elevatedCommand() {
        QFETCH(bool, withHosts);
        QFETCH(bool, hostsFolderMissing);
        QFETCH(bool, withStore);
        QFETCH(bool, storeBroken);
        QFETCH(int, status);
        QVERIFY(GenerateSSLCertificate(true, {}));
        F->Tree.Write("hosts", "127.0.0.1 localhost\n");
        F->Tree.Write("tmp/hosts.tmp", "127.0.0.1 localhost\n127.0.0.1      blog.test #tandril magic!\n");
        // The folder "missing" is not created, so the copy has nowhere to go.
        const QString hosts = hostsFolderMissing ? F->Tree.Path("missing/hosts") : F->Tree.Path("hosts");
        TSystemTrustStore store = F->System.Store;
        // A plain file stands where the path needs a folder, so the write fails even for root. The
        // change is made to a local copy of the store, not to the fixture's.
        if (storeBroken) {
            F->Tree.Write("system/file", "");
            store.AnchorPath = F->Tree.Path("system/file/tandril.crt");
        }
        // An empty path leaves out that half of the work.
        const QString copy = withHosts ? F->Tree.Path("tmp/hosts.tmp") : QString();
        const QString crt = withStore ? Crt() : QString();

        const TToolCommand command = BuildElevatedTrustCommand(copy, hosts, crt, store);
        QCOMPARE(RunElevatedTrustCommand(command), status);

        // Left-out paths stay in the list as empty strings, so the others keep their positions.
        // For the store alone the list is "", "", the certificate, the anchor and then the update
        // arguments.
        const QStringList paths =
            QStringList{copy, withHosts ? hosts : QString(), crt, withStore ? store.AnchorPath : QString()} +
            (withStore ? store.UpdateArgs : QStringList());
        QStringList args = command.Arguments;
        // Root runs the shell directly. Otherwise pkexec is the program and the shell its first
        // argument, which is taken off here so that the checks below fit both cases.
        if (RunningAsRoot()) {
            QCOMPARE(command.Program, "/bin/sh");
            QVERIFY(F->Pkexec.Calls().isEmpty());
        } else {
            QCOMPARE(command.Program, F->Pkexec.Path);
            QCOMPARE(F->Pkexec.Calls(), QList<QStringList>{args});
            QCOMPARE(args.takeFirst(), "/bin/sh");
        }
        // The three are "-c", the script and "sh", which the shell takes as $0. The paths follow
        // as $1 onwards, so they are not part of the script text. With the hosts copy alone there
        // are 3 + 4 = 7 arguments.
        QCOMPARE(args.size(), 3 + paths.size());
        QCOMPARE(args[0], "-c");
        QCOMPARE(args[2], "sh");
        QCOMPARE(args.mid(3), paths);

        // This looks at the hosts step alone: when the store fails with 4, the hosts file has
        // already been replaced and stays so.
        const bool hostsCopied = withHosts && !hostsFolderMissing;
        QCOMPARE(F->Tree.Read("hosts"),
                 hostsCopied ? F->Tree.Read("tmp/hosts.tmp") : QByteArray("127.0.0.1 localhost\n"));
        // Any status but 0 means that the certificate is in neither the local folder nor the
        // bundle.
        const bool stored = withStore && status == 0;
        QCOMPARE(F->Tree.Read("system/local/tandril.crt"),
                 stored ? F->Tree.Read("etc/ssl/tandril.crt") : QByteArray());
        // What curl and PHP read.
        QCOMPARE(F->Tree.Read("system/etc/ca-certificates.crt")
                     .contains(F->Tree.Read("etc/ssl/tandril.crt").trimmed()),
                 stored);
    }

    void unchangedStoreCopyNeedsNoElevation() {
        QVERIFY(GenerateSSLCertificate(true, {}));
        QString error;
        QVERIFY2(AddCertificateToTrustStore(Crt(), &error), qPrintable(error));
        // With the store's copy equal to the certificate, the second call must succeed without
        // asking again, so pkexec is still recorded once. As root it is not used at all, hence the
        // condition.
        QVERIFY(!SystemStoreCopyDiffers(F->System.Store, Crt()));
        QVERIFY2(AddCertificateToTrustStore(Crt(), &error), qPrintable(error));
        if (!RunningAsRoot()) QCOMPARE(F->Pkexec.Calls().size(), 1);
        // A remade certificate differs again.
        QVERIFY(GenerateSSLCertificate(true, {}));
        QVERIFY(SystemStoreCopyDiffers(F->System.Store, Crt()));
    }

    void refusedElevationIsReported_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("dismissed") << 126;
        QTest::newRow("not authorised or no agent") << 127;
    }

    void refusedElevationIsReported() {
        QFETCH(int, status);
        if (RunningAsRoot()) QSKIP("root runs the elevated step directly; needs an unprivileged user");
        QVERIFY(GenerateSSLCertificate(true, {}));
        F->Pkexec.FailWith(status);
        QString error;
        QVERIFY(!AddCertificateToTrustStore(Crt(), &error));
        // The caller gets the text that belongs to this exit status, so 126 and 127 are each
        // checked against their own message.
        QCOMPARE(error, ElevatedTrustFailure(status));
        QVERIFY(!error.isEmpty());
        // The refusal must leave the store without the certificate, while the check below shows
        // that the user's databases were still updated.
        QVERIFY(!QFile::exists(F->System.Store.AnchorPath));
        // The user's databases need no elevation and are done.
        QCOMPARE(NssEntries(Home(".pki/nssdb")), QStringList{"tandril P,,"});
    }

    void noSystemStore() {
        QVERIFY(GenerateSSLCertificate(true, {}));
        const TSystemTrustStore none;
        // A default-made store has no kind and no anchor, which stands for a system where none was
        // found.
        SetSystemTrustStoreForTests(&none);
        QString error;
        const bool ok = AddCertificateToTrustStore(Crt(), &error);
        // The fixture's store is put back before the checks, since a failing one would return with
        // the override still set.
        SetSystemTrustStoreForTests(&F->System.Store);
        // A system without a store is no error: the call succeeds, asks for no elevation and
        // leaves a line in the log.
        QVERIFY2(ok, qPrintable(error));
        QVERIFY(F->Pkexec.Calls().isEmpty());
        QVERIFY(F->Tree.Read("bin/tandril/tandril.log").contains("No system certificate store found"));
    }
};

QTEST_GUILESS_MAIN(TestTrustStore)
#include "tst_trust_store.moc"
