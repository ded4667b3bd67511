#include "services/mysql_data.h"

#include "core/processes.h"
#include "core/strings.h"
#include "tests/support/real_servers.h"
#include "tests/support/run_program.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

class TestMySQLDataReal : public QObject {
    Q_OBJECT

private slots:
    // The first start of a version: my.ini from the shipped template, the
    // empty data folder initialised, then the real server on it.
    void FirstStartOnEmptyDataFolder() {
        TTestTree tree;
        TRecordingUiHost ui;
        tree.CopyResources();
        const TLaidServers laid = LayRealServers(tree, {"mysql"});
        REQUIRE_LAID_SERVERS(laid);
        const QString d = laid.Dir("mysql");
        TMySQL mysql("MySQL", "mysql", "mysqld", 3306, LastPathSegment(d), "my.ini", true);
        QVERIFY(mysql.IsMariaDB());
        const int port = FreePort();

        const QString data = mysql.GetDataDir();
        const QString ini = mysql.GetConfPath();
        QVERIFY(QFile::copy(mysql.GetMyIniTemplate(), ini));
        mysql.SetMyIniDataDir(data);
        // The port as Preferences would set it; a temporary folder of its own,
        // as parallel servers must not share one.
        QByteArray text = tree.Read(ini.mid(tree.Root().size()));
        text.replace("port=3306", "port=" + QByteArray::number(port));
        text.replace("[mysqld]\n", "[mysqld]\ntmpdir=" + tree.Path("tmp").toUtf8() + "\n");
        tree.Write(ini.mid(tree.Root().size()), text);

        mysql.InitDataDir();
        QVERIFY2(ui.Boxes.isEmpty(), ui.Boxes.isEmpty() ? "" : qPrintable(ui.Boxes.first().Text));
        QVERIFY(QFileInfo::exists(data + "/ibdata1"));
        QVERIFY(!QFileInfo::exists(data + "/my.ini"));

        const QString log = data + "/mysqld.log";
        QStringList args{"--defaults-file=" + ini, "--log-error=" + log};
        if (RunningAsRoot()) args << "--user=root";
        TTestChild mysqld(d + "/bin/mysqld", args, tree.Path("tmp/mysqld.out"));
        QVERIFY(mysqld.Started());
        QVERIFY2(WaitForPort(port, 60000), tree.Read(log.mid(tree.Root().size())).constData());
        // The template's relative socket and pid file land in the data folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(data + "/mysqld.pid"), 20000);
        QVERIFY(QFileInfo::exists(data + "/mysqld.sock"));

        // root over TCP without a password; no anonymous user, no test database.
        tree.Write("tmp/client.cnf",
                   "[client]\nuser=root\nhost=127.0.0.1\nport=" + QByteArray::number(port) + "\n");
        const TProgramRun query =
            RunProgram(d + "/bin/mysql", {"--defaults-file=" + tree.Path("tmp/client.cnf"), "-N", "-B", "-e",
                                          "SELECT COUNT(*) FROM mysql.user WHERE User = ''; "
                                          "SHOW DATABASES LIKE 'test'; SELECT CURRENT_USER();"});
        QVERIFY2(query.Code == 0, qPrintable(query.Output));
        const QStringList lines = query.Output.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("0"));
        QVERIFY2(lines[1].startsWith("root@"), qPrintable(lines[1]));

        QCOMPARE(StopConsoleProcess(mysqld.Pid), QString());
        QVERIFY(mysqld.WaitEnded(30000));
    }
};

QTEST_GUILESS_MAIN(TestMySQLDataReal)
#include "tst_mysql_data_real.moc"
