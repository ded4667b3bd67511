/*
 * Checks the texts shown to the user and the boxes that carry them: plain boxes, messages filled
 * from the language table, and advice on ports, disk space, process ownership and the hosts file.
 * A TRecordingUiHost collects the boxes, so it has to exist before a call that may show one, while
 * a TTestTree supplies the program folder, language file and hosts file. The language table is
 * shared between tests, which is why some of them load or clear it before they compare wording.
 */
#include "core/advice.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/messages.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written out by hand rather than with SeparatorLine, so that the expected texts do not depend on
// the function under test. The length is 2 + 40 + 2 = 44 characters.
const QString Sep40 = "\r\n" + QString(40, '_') + "\r\n";
const QString Sep50 = "\r\n" + QString(50, '_') + "\r\n";

// The order matters: the file has to be there and its name stored as the chosen language before
// LoadLanguage, which takes no argument, can read it.
void LoadText(const TTestTree& tree, const QByteArray& bytes) {
    tree.Write("bin/tandril/lang/Test.txt", bytes);
    WriteLang("Test");
    LoadLanguage();
}

// The process search of the platform layer comes later; this small /proc scan
// stands in for it. It looks at our own children only, so that servers run
// by tests beside this one cannot be found instead.
QString FindChildPathContaining(const QString& text) {
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        // Names that are not numbers, such as self or net, turn into 0 and drop out here together
        // with the lowest process ids.
        if (pid.toInt() <= 9) continue;
        QFile stat("/proc/" + pid + "/stat");
        // A process may end between the listing and this point; that is no error, just one
        // candidate fewer.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        // The program name stands in parentheses and may itself hold spaces or a parenthesis, so
        // splitting begins two characters after the last one. From "812 (a (b) c) S 700 1" this
        // leaves S, 700, 1: fields[0] is the state and fields[1] the parent's id.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self.toLatin1()) continue;
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (exe.contains(text)) return exe;
    }
    // The null string tells CheckServiceProcessOwner that there is no such process.
    return QString();
}

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void BoxesHaveTheirKind() {
        TRecordingUiHost host;
        ShowError("e");
        ShowWarning("w");
        ShowInfo("i");
        QCOMPARE(host.Boxes.size(), 3);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Error);
        QCOMPARE(host.Boxes[1].Kind, TBoxKind::Warning);
        QCOMPARE(host.Boxes[2].Kind, TBoxKind::Info);
        QCOMPARE(host.Boxes[2].Text, QString("i"));
    }

    void PreparedMessages_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("notCreated");
        QTest::addColumn<QString>("noDatabase");
        QTest::newRow("English") << QByteArray() << "Created shop!"
                                 << "Could not create shop. Reason: disk full"
                                 << "Could not create database shop. Reason: disk full";
        // The numbers are the table keys of the three messages. Placeholders are filled in order,
        // the name first and the reason second, so a translation cannot swap them.
        QTest::newRow("translated") << QByteArray("610=%s ist da\n611=%s fehlt: %s\n717=DB %s fehlt: %s\n")
                                    << "shop ist da"
                                    << "shop fehlt: disk full"
                                    << "DB shop fehlt: disk full";
    }

    void PreparedMessages() {
        QFETCH(QByteArray, file);
        QFETCH(QString, created);
        QFETCH(QString, notCreated);
        QFETCH(QString, noDatabase);
        TTestTree tree;
        LoadText(tree, file);
        QCOMPARE(MsgCreated("shop"), created);
        QCOMPARE(MsgCouldNotCreate("shop", "disk full"), notCreated);
        QCOMPARE(MsgCouldNotCreateDatabase("shop", "disk full"), noDatabase);
    }

    // Each line breaks the fit in its own way: 610 and 611 have one placeholder too many, 717 has
    // the right number but wants a number where the name goes. The error must reach the caller,
    // and no box may appear on the way.
    void ATranslationThatDoesNotFitRaisesToTheCaller() {
        TTestTree tree;
        TRecordingUiHost host;
        LoadText(tree, "610=%s %s\n611=%s %s %s\n717=%d %s\n");
        QVERIFY_THROWS_EXCEPTION(TError, MsgCreated("shop"));
        QVERIFY_THROWS_EXCEPTION(TError, MsgCouldNotCreate("shop", "disk full"));
        QVERIFY_THROWS_EXCEPTION(TError, MsgCouldNotCreateDatabase("shop", "disk full"));
        QVERIFY(host.Boxes.isEmpty());
    }

    void SeparatorLine() {
        // The leading :: is needed because the test method of the same name hides the free
        // function inside this class.
        QCOMPARE(::SeparatorLine(40), Sep40);
        QCOMPARE(::SeparatorLine(40).size(), 44);
        QCOMPARE(::SeparatorLine(50), Sep50);
    }

    // The low port text is due only when the user is not root and 80 lies below the first
    // unprivileged port. Otherwise a failure to take the port can only mean that it is in use.
    void Port80Advice_data() {
        const QString privileged =
            "Ports below 1024 need administrator rights on Linux." + Sep40 + "Solution:\r\n" +
            "1. Choose a port of 1024 or more in Preferences\r\n" +
            "2. Or allow low ports: sudo sysctl net.ipv4.ip_unprivileged_port_start=80";
        const QString inUse = "Port 80 is in use!" + Sep40 +
                              "To find out which program is using the port:\r\n" +
                              "1. Click Menu > Tools > netstat\r\n" + "2. Search for the text \":80\"";
        QTest::addColumn<bool>("isRoot");
        QTest::addColumn<int>("portStart");
        QTest::addColumn<QString>("advice");
        QTest::newRow("user, low ports refused") << false << 1024 << privileged;
        QTest::newRow("user, low ports allowed") << false << 80 << inUse;
        // The boundary: with a start of 81, port 80 is the last one refused, while the row above
        // with 80 is the first setting that allows it.
        QTest::newRow("user, only 80 refused") << false << 81 << privileged;
        QTest::newRow("root, port start 1024") << true << 1024 << inUse;
        QTest::newRow("root, port start 80") << true << 80 << inUse;
    }

    // Rights and port start are passed in, so every case runs under any user and without touching
    // the system setting. Both kinds of advice end with the same help link.
    void Port80Advice() {
        QFETCH(bool, isRoot);
        QFETCH(int, portStart);
        QFETCH(QString, advice);
        QCOMPARE(::Port80Advice(isRoot, portStart),
                 advice + Sep40 + "Useful help link: \r\n" + MakerAddress("/troubleshooting"));
    }

    void RedisAdviceNamesTheTree() {
        TTestTree tree;
        // Takes no folder, so the tree has to be in place before the call for its root to appear
        // in the text.
        const QString text = RedisDiskSpaceAdvice();
        QVERIFY(text.contains("Redis can not continue. Exiting." + Sep40 + "Solution:\r\n"));
        QVERIFY(text.contains("moving Tandril folder (" + tree.Root() + ") to another drive"));
        QVERIFY(text.endsWith("\r\n\r\nFor more information, please visit: " + MakerAddress()));
    }

    // Finding nothing and failing to search are treated alike: the answer is true and no box is
    // shown, so a broken process list does not hold up the caller.
    void ProcessOwnerWithoutAProcess() {
        TTestTree tree;
        TRecordingUiHost host;
        QVERIFY(CheckServiceProcessOwner("Apache", "tandril-no-such-program", FindChildPathContaining));
        QVERIFY(CheckServiceProcessOwner("Apache", "httpd",
                                         [](const QString&) -> QString { throw TError("no process list"); }));
        QVERIFY(host.Boxes.isEmpty());
    }

    void ProcessOwnerOfARealProcess_data() {
        QTest::addColumn<QString>("where"); // under the test tree; <tree> stands for the program folder
        QTest::addColumn<bool>("inside");
        QTest::newRow("in the tree") << "tandril/bin/apache/2.4/httpd" << true;
        // With the program folder /t/tandril/ the path becomes /t/srv/x/t/tandril/bin/httpd. It
        // contains the folder but does not begin with it, so a mere substring test would give the
        // wrong answer.
        QTest::newRow("the tree's path further down") << "srv/x<tree>bin/httpd" << false;
        QTest::newRow("a tree differing in case") << "Tandril/bin/apache/2.4/httpd" << false;
    }

    void ProcessOwnerOfARealProcess() {
        QFETCH(QString, where);
        QFETCH(bool, inside);
        TTestTree tree;
        TRecordingUiHost host;
        // The program folder lies one level below the tree, which leaves room inside the tree for
        // programs that are outside the program folder.
        const QString programFolder = tree.Path("tandril/");
        QDir().mkpath(programFolder);
        SetAppDirForTests(programFolder);
        const QString exe = tree.Path(QString(where).replace("<tree>", programFolder));
        QVERIFY(QDir().mkpath(QFileInfo(exe).absolutePath()));
        // A copy of sleep under the service's path gives a real process whose /proc link shows
        // that path.
        QVERIFY(QFile::copy("/usr/bin/sleep", exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);

        QProcess process;
        process.start(exe, {"30"});
        QVERIFY(process.waitForStarted());
        // Not finding the process also gives true, as the test above shows. Without this check the
        // row inside the tree could pass although the child was never seen.
        QCOMPARE(FindChildPathContaining("httpd"), exe);
        // The answer is kept and the child ended before the comparisons, because a failed QCOMPARE
        // leaves the function at once.
        const bool answer = CheckServiceProcessOwner("Apache", "httpd", FindChildPathContaining);
        process.kill();
        process.waitForFinished();

        QCOMPARE(answer, inside);
        if (inside) {
            QVERIFY(host.Boxes.isEmpty());
        } else {
            QCOMPARE(host.Boxes.size(), 1);
            QCOMPARE(host.Boxes[0].Kind, TBoxKind::Warning);
            QCOMPARE(host.Boxes[0].Text,
                     "Service Apache is running, BUT under other process.\r\n"
                     "Please stop your current WAMP stack or Tandril will run unexpectedly." +
                         Sep40 + "Path of the process:\r\n" + exe);
        }
    }

    void HostsAdviceShowsThePermissions_data() {
        QTest::addColumn<int>("mode"); // -1: no hosts file
        QTest::addColumn<QString>("status");
        QTest::newRow("read-only file")
            << 0444 << "**Not Writable: Read-only : Yes\r\n**Not Writable: Security > Write: No";
        // A file that is not there cannot be written either, so it gets the same two lines as a
        // read-only one.
        QTest::newRow("missing file")
            << -1 << "**Not Writable: Read-only : Yes\r\n**Not Writable: Security > Write: No";
        QTest::newRow("writable file") << 0644 << "**OK: Read-only: No\r\n**OK: Security > Write: Yes";
    }

    void HostsAdviceShowsThePermissions() {
        QFETCH(int, mode);
        QFETCH(QString, status);
        // Root may write whatever the mode says, so the file would count as writable.
        if (mode == 0444 && RunningAsRoot()) QSKIP("a read-only hosts file needs an unprivileged user");
        TTestTree tree;
        TRecordingUiHost host;
        // Translations left by an earlier test would change the text; an empty table gives the
        // built-in English.
        LanguageTable.clear();
        const QString hosts = qEnvironmentVariable("TANDRIL_HOSTS_FILE");
        // Makes sure that the variable names the file in the tree before anything is written or
        // has its mode changed, so the machine's own hosts file stays out of it.
        QCOMPARE(hosts, tree.Path("hosts"));
        if (mode >= 0) {
            tree.Write("hosts", "127.0.0.1 localhost\n");
            // The mode is set after writing, since a read-only file could not be filled any more.
            QCOMPARE(::chmod(QFile::encodeName(hosts).constData(), mode), 0);
        }
        HostsNotWritableAdvice();
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Warning);
        QCOMPARE(host.Boxes[0].Text,
                 "Oops! Your system prevents changing hosts file.\r\n"
                 "Please check the permissions of the hosts file or check if the file is Read-only\r\n"
                 "Tandril will temporarily disable \"Auto virtual hosts\" feature!" +
                     Sep50 +
                     "To make this feature effective, you can try:\r\n1. Go to: " + tree.Root().chopped(1) +
                     "\r\n2. Give the hosts file its owner's write permission (sudo chmod u+w hosts)" +
                     Sep50 + "Note: Current permissions on hosts file:\r\n" + status + "\r\n\r\nRef: → " +
                     MakerAddress("/docs/pretty-urls"));
        // The advice may only look at the file, even when it is writable.
        if (mode >= 0) QCOMPARE(tree.Read("hosts"), QByteArray("127.0.0.1 localhost\n"));
    }
};

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
