/*
 * Pins how a MySQL or MariaDB version folder gets its names, data folder, my.ini and first
 * databases, using temporary trees that hold no real server. The version folder's name drives most
 * of it: it selects the flavour, the data folder and the initialiser. Where a program has to run,
 * a shell script stands in for it and leaves its traces in the tree, whose root it learns from the
 * TREE environment variable. Message boxes, progress texts and the log are recorded and compared
 * with what each row expects.
 */
#include "services/mysql_data.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/processes.h"
#include "tests/services/data_folder_fixture.h"
#include "tests/support/test_tree.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// The MySQL object of a tree whose bin/mysql holds that version folder
// (empty: Debian has no MySQL, and only the name counts here).
std::unique_ptr<TMySQL> MakeMySQL(const TTestTree& tree, const QString& version) {
    QDir().mkpath(tree.Path("bin/mysql/" + version));
    auto mysql = std::make_unique<TMySQL>("MySQL", "mysql", "mysqld", 3306, version, "my.ini", true);
    // The constructor is given the name MySQL for any version; this call sets it from the version
    // folder, so a MariaDB folder ends up as MariaDB.
    mysql->UpdateDisplayName();
    return mysql;
}

// Ends inside [mysqld] with a newline, so a datadir line appended to it belongs to the server's
// section.
const QByteArray MyIni = "[client]\nport=3306\n\n[mysqld]\nport=3306\n";

} // namespace

class TestMySQLData : public QObject {
    Q_OBJECT

private slots:
    // The bound is a global that InitialiserFailures lowers to 1500 ms for one row. Setting it
    // before each test and row keeps that from leaking into the next.
    void init() { MySQLInitWaitMs = 120000; }

    void VersionNames_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("is51");
        QTest::addColumn<bool>("is8");
        QTest::addColumn<QString>("versioned");
        QTest::newRow("mysql 8.0") << "mysql-8.0.33-winx64"
                                   << "MySQL" << false << true << "mysql-8.0";
        QTest::newRow("mysql 5.1") << "mysql-5.1.73"
                                   << "MySQL" << true << false << "mysql-5.1";
        // The flavour is found whatever the case, but the versioned name starts with mysql- for
        // MariaDB too.
        QTest::newRow("mariadb in any case") << "MariaDB-11.4.2"
                                             << "MariaDB" << false << false << "mysql-11.4";
        // The same capitals that leave the display name alone make Is8 false, so code asking Is8
        // treats this folder differently from mysql-8.0.33.
        QTest::newRow("Is8 and Is51 keep their case") << "MySQL-8.4.0"
                                                      << "MySQL" << false << false << "mysql-8.4";
        // With no dash there is no number to take: the major falls back to 5 and the minor stays
        // empty, giving "mysql-5." with its dot.
        QTest::newRow("no dash: major 5") << "mysql8"
                                          << "MySQL" << false << false << "mysql-5.";
        // The minor is taken only when a second dot closes it: 10.11 gives major 10 and an empty
        // minor, whereas 11.4.2 above gives 11.4.
        QTest::newRow("one dot: no minor") << "mariadb-10.11"
                                           << "MariaDB" << false << false << "mysql-10.";
    }
    void VersionNames() {
        QFETCH(QString, version);
        QFETCH(QString, name);
        QFETCH(bool, is51);
        QFETCH(bool, is8);
        QFETCH(QString, versioned);
        TTestTree tree;
        const auto mysql = MakeMySQL(tree, version);
        QCOMPARE(mysql->Name, name);
        QCOMPARE(mysql->Is51(), is51);
        QCOMPARE(mysql->Is8(), is8);
        QCOMPARE(mysql->GetVersionedName(), versioned);
    }

    // Folders are relative to the tree; "@" in datadir stands for the root.
    void DataFolder_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("existing"); // folders, and the user.MYI file
        QTest::addColumn<QString>("datadir");      // my.ini's datadir line, "" for none
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("warns");

        // An existing data/mysql-8 has no influence here; 5.1 keeps its data inside the version
        // folder.
        QTest::newRow("5.1: its own data folder") << "mysql-5.1.73" << QStringList{"data/mysql-8"} << ""
                                                  << "bin/mysql/mysql-5.1.73/data" << false;
        QTest::newRow("5.7: data/mysql") << "mysql-5.7.44" << QStringList{} << ""
                                         << "data/mysql" << false;
        QTest::newRow("8.0 fresh: by major") << "mysql-8.0.33" << QStringList{} << ""
                                             << "data/mysql-8" << false;
        // A datadir that exists wins over data/mysql-8, which exists as well, so a folder the user
        // has chosen is not abandoned.
        QTest::newRow("8.0: my.ini's existing folder stays")
            << "mysql-8.0.33" << QStringList{"elsewhere/db", "data/mysql-8"} << "datadir=\"@elsewhere/db\""
            << "elsewhere/db" << false;
        // A datadir naming a missing folder is passed over, and the existing data/mysql-8.0 is
        // taken before a new data/mysql-8 would be.
        QTest::newRow("8.0: my.ini's folder missing, versioned one there")
            << "mysql-8.0.33" << QStringList{"data/mysql-8.0"} << "datadir=@gone"
            << "data/mysql-8.0" << false;
        QTest::newRow("8.0: by major before versioned")
            << "mysql-8.0.33" << QStringList{"data/mysql-8.0", "data/mysql-8"} << ""
            << "data/mysql-8" << false;
        // Both my.ini and the disk offer data/mysql-8 here, and it is still refused: 8.4 must not
        // open the data of another release.
        QTest::newRow("8.4: versioned, never by major")
            << "mysql-8.4.0" << QStringList{"data/mysql-8"} << "datadir=@data/mysql-8"
            << "data/mysql-8.4" << false;
        // data/mariadb is the former shared folder. It is not used, but its presence beside 10.4
        // brings the request to move the data.
        QTest::newRow("mariadb 10.4 beside the former folder warns")
            << "mariadb-10.4.32" << QStringList{"data/mariadb"} << ""
            << "data/mariadb-10.4" << true;
        QTest::newRow("mariadb 10.4 alone") << "mariadb-10.4.32" << QStringList{} << ""
                                            << "data/mariadb-10.4" << false;
        QTest::newRow("mariadb 11.4 beside the former folder: no warning")
            << "mariadb-11.4.2" << QStringList{"data/mariadb"} << ""
            << "data/mariadb-11.4" << false;
        // A user.MYI in data/mysql means that mysql is the system database itself, so its parent,
        // data, is the data folder.
        QTest::newRow("databases directly in data: 8.4")
            << "mysql-8.4.0" << QStringList{"data/mysql/user.MYI"} << ""
            << "data" << false;
        // This layout is decided before the former folder is looked at, so data/mariadb brings no
        // warning.
        QTest::newRow("databases directly in data: mariadb, no warning")
            << "mariadb-10.4.32" << QStringList{"data/mysql/user.MYI", "data/mariadb"} << ""
            << "data" << false;
    }
    void DataFolder() {
        QFETCH(QString, version);
        QFETCH(QStringList, existing);
        QFETCH(QString, datadir);
        QFETCH(QString, folder);
        QFETCH(bool, warns);
        TTestTree tree;
        TRecordingUiHost ui;
        const auto mysql = MakeMySQL(tree, version);
        for (const QString& path : existing) {
            // The one entry that must be a file; its presence counts, so it stays empty.
            if (path.endsWith("user.MYI"))
                tree.Write(path, "");
            else
                QDir().mkpath(tree.Path(path));
        }
        const QString ini = "bin/mysql/" + version + "/my.ini";
        // The root ends with a slash, so "@elsewhere/db" becomes the root followed by
        // elsewhere/db. A row without a datadir just adds an empty line.
        const QByteArray before = MyIni + QString(datadir).replace('@', tree.Root()).toUtf8() + "\n";
        tree.Write(ini, before);
        const QString expected = tree.Path(folder);

        // Worked out twice, as one start does: the warning comes each time,
        // and my.ini keeps one datadir line.
        QCOMPARE(mysql->GetDataDir(), expected);
        QCOMPARE(mysql->GetDataDir(), expected);
        // Working out the path creates nothing: the folder exists if the row made it. The
        // exception is data, which exists as the parent of data/mysql/user.MYI.
        QCOMPARE(QFileInfo::exists(expected), existing.contains(folder) || folder == "data");

        // For 5.1 my.ini must keep its bytes; for the others the chosen folder is written back as
        // a quoted absolute path.
        if (mysql->Is51()) {
            QCOMPARE(tree.Read(ini), before);
        } else {
            const QStringList lines = Lines(tree.Read(ini));
            QCOMPARE(lines.filter("datadir").size(), 1);
            QVERIFY(lines.contains("datadir=\"" + expected + "\""));
        }
        if (!warns) {
            QVERIFY(ui.Boxes.isEmpty());
            return;
        }
        // One box for each of the two GetDataDir calls above.
        QCOMPARE(ui.Boxes.size(), 2);
        QCOMPARE(ui.Boxes[0].Kind, TBoxKind::Warning);
        QCOMPARE(ui.Boxes[0].Text, "Starting from v8.1.0, Tandril stores your MariaDB " + version +
                                       " data in the following directory:\r\n\r\n" + expected +
                                       "\r\n\r\nPlease move your data from \"" + tree.Path("data/mariadb") +
                                       "\" to the above location to prevent this warning from appearing.");
    }

    void MyIniDataDirLine_data() {
        QTest::addColumn<QByteArray>("before"); // null: no my.ini
        QTest::addColumn<QByteArray>("after");
        const QByteArray elsewhere = "[client]\nsocket=/srv/old/mysql.sock\n";
        // The new line goes directly below the section header. The old path in the [client] socket
        // line must survive, so a plain replacement of paths would fail here.
        QTest::newRow("no key: right after [mysqld]")
            << elsewhere + "[mysqld]\nport=3306\n"
            << elsewhere + "[mysqld]\ndatadir=\"/srv/new\"\nport=3306\n";
        // Values are compared without their quotes and the blanks around the equals sign, so the
        // user's spacing stays when the folder is already right.
        QTest::newRow("same folder: untouched") << elsewhere + "[mysqld]\ndatadir = \"/srv/new\"\n"
                                                << elsewhere + "[mysqld]\ndatadir = \"/srv/new\"\n";
        // The key is found in any case and its indentation is kept, while the key itself is
        // rewritten in lower case. The log-error line keeps the old path.
        QTest::newRow("different: only the datadir line")
            << elsewhere + "[mysqld]\n  DataDir = /srv/old\nlog-error=/srv/old/err.log\n"
            << elsewhere + "[mysqld]\n  datadir=\"/srv/new\"\nlog-error=/srv/old/err.log\n";
        QTest::newRow("empty value is rewritten, not doubled")
            << QByteArray("[mysqld]\ndatadir=\nport=3306\n")
            << QByteArray("[mysqld]\ndatadir=\"/srv/new\"\nport=3306\n");
        // Neither line counts as the server's datadir, so a new one is inserted under [mysqld] as
        // if there were none.
        QTest::newRow("datadir of another section and a comment stay")
            << QByteArray("[client]\ndatadir=/srv/old\n[mysqld]\n#datadir=/srv/old\n")
            << QByteArray("[client]\ndatadir=/srv/old\n[mysqld]\ndatadir=\"/srv/new\"\n#datadir=/srv/old\n");
        QTest::newRow("no [mysqld]: untouched") << elsewhere << elsewhere;
        QTest::newRow("no my.ini: stays missing") << QByteArray() << QByteArray();
    }
    void MyIniDataDirLine() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        TTestTree tree;
        const auto mysql = MakeMySQL(tree, "mariadb-10.11.6");
        const QString ini = mysql->GetConfPath();
        // A null array means no file, unlike an empty one, which would write an empty my.ini.
        if (!before.isNull()) tree.Write("bin/mysql/mariadb-10.11.6/my.ini", before);
        mysql->SetMyIniDataDir("/srv/new");
        // Null and empty byte arrays compare equal, so the content check below cannot tell a
        // missing file from an empty one; this line does.
        QCOMPARE(QFileInfo::exists(ini), !after.isNull());
        QCOMPARE(tree.Read("bin/mysql/mariadb-10.11.6/my.ini"), after);
    }

    void NormalizeIni_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("rewritten");
        // One line that needs the repair makes the whole file be written anew, which turns CRLF
        // into LF and drops the final newline.
        QTest::newRow("=value loses its =, LF, no end after the last line")
            << QByteArray("[mysqld]\r\n=skip-grant-tables\r\nport=3306\r\n")
            << QByteArray("[mysqld]\nskip-grant-tables\nport=3306") << true;
        QTest::newRow("leading blanks and tabs kept, the rest trimmed")
            << QByteArray(" \t= value \n") << QByteArray(" \tvalue") << true;
        // Left alone are a line with a second equals sign, a lone equals sign and comments. As
        // nothing changes, even the CRLF endings stay.
        QTest::newRow("nothing to do: bytes untouched")
            << QByteArray("[mysqld]\r\n=a=b\r\n=\r\n#=x\r\n;=y\r\n\r\n")
            << QByteArray("[mysqld]\r\n=a=b\r\n=\r\n#=x\r\n;=y\r\n\r\n") << false;
        QTest::newRow("missing file") << QByteArray() << QByteArray() << false;
    }
    void NormalizeIni() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, rewritten);
        TTestTree tree;
        const QString file = tree.Path("my.ini");
        if (!before.isNull()) tree.Write("my.ini", before);
        // A rewrite with equal bytes would pass the content check, so the time stamp is kept as a
        // second witness.
        const QDateTime written = QFileInfo(file).lastModified();
        QCOMPARE(NormalizeIniFile(file), rewritten);
        QCOMPARE(tree.Read("my.ini"), after);
        QCOMPARE(QFileInfo::exists(file), !before.isNull());
        if (!rewritten && !before.isNull()) QCOMPARE(QFileInfo(file).lastModified(), written);
    }

    void ReplicationFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("binary log") << "mysql-bin.000001" << true;
        QTest::newRow("binary log index") << "mysql-bin.index" << true;
        // The host's name comes first, so the match is on "-relay-bin" inside the name, not on a
        // fixed beginning.
        QTest::newRow("relay log named after the host") << "host-relay-bin.000002" << true;
        QTest::newRow("master info") << "master-info.log" << true;
        QTest::newRow("relay log info") << "relay-log.info" << true;
        QTest::newRow("multi-master info") << "multi-master.info" << true;
        QTest::newRow("relay pid file") << "pidfile-relay-bin.pid" << true;
        // Without a dash before relay-bin the name does not match, unlike host-relay-bin.000002.
        QTest::newRow("relay-bin at the start stays") << "relay-bin.index" << false;
        QTest::newRow("case counts") << "MYSQL-BIN.000001" << false;
        QTest::newRow("tablespace") << "ibdata1" << false;
    }
    void ReplicationFiles() {
        QFETCH(QString, name);
        QFETCH(bool, deleted);
        TTestTree tree;
        const auto mysql = MakeMySQL(tree, "mariadb-10.11.6");
        tree.Write("data/mariadb-10.11/" + name, "x");
        // Its name would match at the top level, so its survival shows that the cleaning does not
        // descend into subfolders.
        tree.Write("data/mariadb-10.11/mysql/mysql-bin.000001", "a database folder is not looked into");
        mysql->CleanReplicationFiles();
        QCOMPARE(QFileInfo::exists(tree.Path("data/mariadb-10.11/" + name)), !deleted);
        QVERIFY(QFileInfo::exists(tree.Path("data/mariadb-10.11/mysql/mysql-bin.000001")));
    }

    void UserTemplate_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("shipped");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("mariadb: its own") << "mariadb-10.11.6" << QStringList{"MariaDB", "MySQL", "my.ini"}
                                          << "usr/tpl/MariaDB.my.ini.tpl" << QByteArray("MariaDB");
        QTest::newRow("mysql: its own") << "mysql-8.4.0" << QStringList{"MariaDB", "MySQL", "my.ini"}
                                        << "usr/tpl/MySQL.my.ini.tpl" << QByteArray("MySQL");
        // The common text is copied under the flavour's own name, and the other flavour's template
        // is not taken as a substitute.
        QTest::newRow("the common one without a flavour's")
            << "mysql-8.4.0" << QStringList{"MariaDB", "my.ini"} << "usr/tpl/MySQL.my.ini.tpl"
            << QByteArray("my.ini");
    }
    void UserTemplate() {
        QFETCH(QString, version);
        QFETCH(QStringList, shipped);
        QFETCH(QString, target);
        QFETCH(QByteArray, text);
        TTestTree tree;
        const auto mysql = MakeMySQL(tree, version);
        for (const QString& name : shipped) {
            const QString file = name == "my.ini" ? "my.ini.manifest.tpl" : name + ".my.ini.manifest.tpl";
            // Each template holds just its own name, so the text of the user copy tells which one
            // it was made from.
            tree.Write("bin/tandril/tpl/" + file, name.toUtf8());
        }
        // The first call makes the user copy and returns its path, not that of the shipped file.
        QCOMPARE(mysql->GetMyIniTemplate(), tree.Path(target));
        QCOMPARE(tree.Read(target), text);
        // A user copy is never overwritten.
        tree.Write(target, "mine");
        QCOMPARE(mysql->GetMyIniTemplate(), tree.Path(target));
        QCOMPARE(tree.Read(target), QByteArray("mine"));
    }

    // Checks the templates as shipped, not made-up ones: a lost section, port or local bind
    // address shows up here before a user's my.ini is made from it.
    void ShippedTemplates() {
        TTestTree tree;
        tree.CopyResources();
        for (const QString& name : QStringList{"my.ini", "MySQL.my.ini", "MariaDB.my.ini"}) {
            const QByteArray text = tree.Read("bin/tandril/tpl/" + name + ".manifest.tpl");
            QVERIFY2(!text.isEmpty() && !text.contains('\r'), qPrintable(name));
            const QStringList lines = Lines(text);
            // indexOf gives -1 for a missing section. The check below needs [client] first,
            // because the slice between the two headers is taken as the client's part.
            const int client = lines.indexOf("[client]"), server = lines.indexOf("[mysqld]");
            QVERIFY(client >= 0 && server > client);
            const QStringList clientLines = lines.mid(client, server - client);
            const QStringList serverLines = lines.mid(server);
            for (const QString& line : QStringList{"host=127.0.0.1", "port=3306"})
                QVERIFY2(clientLines.contains(line), qPrintable(name + ": " + line));
            for (const QString& line : QStringList{"port=3306", "bind-address=127.0.0.1",
                                                   "socket=mysqld.sock", "pid-file=mysqld.pid"})
                QVERIFY2(serverLines.contains(line), qPrintable(name + ": " + line));
            // Anchored at the line start, so a commented-out user line is allowed and an active
            // one is not.
            QVERIFY(lines.filter(QRegularExpression("^\\s*user\\s*=")).isEmpty());
        }
    }

    // Stand-ins record their arguments and make the tablespace.
    void InitialiserArguments_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("ran");
        QTest::addColumn<QStringList>("arguments"); // "<d>" the version folder, "<D>" the data folder
        // Both programs are laid, and for MariaDB the installer must be preferred to mysqld.
        QTest::newRow("mariadb: the installer")
            << "mariadb-10.11.6" << QStringList{"bin/mysql_install_db", "bin/mysqld"}
            << "bin/mysql_install_db"
            << QStringList{"--defaults-file=<d>/my.ini", "--basedir=<d>", "--datadir=<D>",
                           "--auth-root-authentication-method=normal", "--skip-test-db"};
        QTest::newRow("mariadb tarball: scripts/mariadb-install-db")
            << "mariadb-11.4.2" << QStringList{"scripts/mariadb-install-db"} << "scripts/mariadb-install-db"
            << QStringList{"--defaults-file=<d>/my.ini", "--basedir=<d>", "--datadir=<D>",
                           "--auth-root-authentication-method=normal", "--skip-test-db"};
        QTest::newRow("mysql 8: mysqld --initialize-insecure")
            << "mysql-8.0.33" << QStringList{"bin/mysqld"} << "bin/mysqld"
            << QStringList{"--defaults-file=<d>/my.ini", "--initialize-insecure", "--datadir=<D>"};
        // The reverse of MariaDB: the installer script is there too, but 5.7 has to be initialised
        // by mysqld.
        QTest::newRow("mysql 5.7: mysqld, not its old mysql_install_db")
            << "mysql-5.7.44" << QStringList{"bin/mysqld", "bin/mysql_install_db"} << "bin/mysqld"
            << QStringList{"--defaults-file=<d>/my.ini", "--initialize-insecure", "--datadir=<D>"};
    }
    void InitialiserArguments() {
        QFETCH(QString, version);
        QFETCH(QStringList, programs);
        QFETCH(QString, ran);
        QFETCH(QStringList, arguments);
        TTestTree tree;
        TRecordingUiHost ui;
        TRecordingRow row;
        const auto mysql = MakeMySQL(tree, version);
        mysql->UI = &row;
        const QString dir = "bin/mysql/" + version + "/";
        tree.Write(dir + "my.ini", MyIni);
        for (const QString& program : programs) {
            // Writes its own path and then one argument per line to the file ran. From --datadir
            // it takes the folder and puts ibdata1 and a my.ini there. The redirection needs an
            // existing folder, so InitDataDir has to create it before running the program.
            LayScript(tree, dir + program,
                      "echo \"$0\" > \"$TREE/ran\"; for a; do echo \"$a\" >> \"$TREE/ran\"; done\n"
                      "for a; do case $a in --datadir=*) d=${a#--datadir=}; : > \"$d/ibdata1\"; : > "
                      "\"$d/my.ini\";; "
                      "esac; done\n");
        }
        // The script inherits this variable. It is not unset afterwards, so a test whose script
        // uses it must set its own root first.
        qputenv("TREE", tree.Root().toUtf8());
        const QString d = mysql->GetDir();
        const QString data = mysql->GetDataDir();

        mysql->InitDataDir();

        QStringList expected{d + "/" + ran};
        // The argument is copied because replace changes it in place. For mariadb-10.11.6,
        // "--datadir=<D>" becomes --datadir= followed by the tree's data/mariadb-10.11.
        for (QString a : arguments)
            expected << a.replace("<d>", d).replace("<D>", data);
        // mysqld refuses to run as root unless told so explicitly.
        if (RunningAsRoot()) expected << "--user=root";
        QCOMPARE(Lines(tree.Read("ran")), expected);
        QCOMPARE(BoxTexts(ui), QStringList());
        QCOMPARE(row.Shown, (QStringList{"Initializing data...", "Initializing data... " + data}));
        const bool installer = ran != "bin/mysqld";
        // The log line belongs to the mysqld way alone; the installer runs without it.
        QCOMPARE(LogText().contains("Init DataDir at: " + data), !installer);
        // What the installer leaves in the data folder goes; mysqld's is its own.
        QCOMPARE(QFileInfo::exists(data + "/my.ini"), !installer);
    }

    void InitialiserFailures_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("box"); // "" for none
        // Success is judged by ibdata1. When it is missing, what the program printed is put below
        // the message, so the user sees the reason.
        QTest::newRow("exits without ibdata1")
            << QByteArray("echo 'stand-in: no space left'; exit 1\n") << 120000
            << "Cannot initialize data, please try again!\r\nstand-in: no space left\n";
        // The script notes its process number and sleeps 60 s against a bound of 1.5 s, so the
        // wait must give up and still show the output so far.
        QTest::newRow("still running at the bound")
            << QByteArray("echo $$ > \"$TREE/pid\"; echo 'bootstrapping'; sleep 60\n") << 1500
            << "Cannot initialize data, please try again!\r\nbootstrapping\n";
        // ibdata1 appears as the bootstrap begins; the start must not race it.
        QTest::newRow("ibdata1 early, done later")
            << QByteArray("for a; do case $a in --datadir=*) : > \"${a#--datadir=}/ibdata1\";; esac; done\n"
                          "sleep 1; : > \"$TREE/done\"\n")
            << 120000 << "";
    }
    void InitialiserFailures() {
        QFETCH(QByteArray, script);
        QFETCH(int, waitMs);
        QFETCH(QString, box);
        TTestTree tree;
        TRecordingUiHost ui;
        const auto mysql = MakeMySQL(tree, "mariadb-10.11.6");
        tree.Write("bin/mysql/mariadb-10.11.6/my.ini", MyIni);
        LayScript(tree, "bin/mysql/mariadb-10.11.6/bin/mysql_install_db", script);
        qputenv("TREE", tree.Root().toUtf8());
        // Has to come after init, which sets the bound to 120000 before this row.
        MySQLInitWaitMs = waitMs;

        QElapsedTimer clock;
        clock.start();
        mysql->InitDataDir();
        // Half of the hung script's 60 s: waiting for it to end by itself would fail here.
        QVERIFY(clock.elapsed() < 30000);

        QCOMPARE(BoxTexts(ui), box.isEmpty() ? QStringList() : QStringList{box});
        if (!box.isEmpty()) QCOMPARE(ui.Boxes[0].Kind, TBoxKind::Error);
        // The file done exists only if InitDataDir waited for the script's end.
        if (box.isEmpty()) QVERIFY(QFileInfo::exists(tree.Path("done")));
        // A hung initialiser is not left running beside the server.
        if (const QByteArray pid = tree.Read("pid").trimmed(); !pid.isEmpty())
            QTRY_VERIFY(!IsProcessRunning(pid.toLongLong()));
    }

    void NothingToRun_data() {
        QTest::addColumn<QStringList>("files"); // relative to the version folder
        QTest::addColumn<bool>("oops");
        QTest::addColumn<bool>("progress");
        QTest::newRow("no initialiser, no mysqld") << QStringList{} << true << true;
        // With no program to run, a data folder inside the version folder serves as the source:
        // data/ibdata1 ends up as data/mysql-8.4/ibdata1.
        QTest::newRow("shipped data folder is copied")
            << QStringList{"data/ibdata1", "data/mysql/user.frm"} << false << true;
        // The leading "@" puts the file into the data folder itself. An ibdata1 there ends the
        // work before any progress text is shown.
        QTest::newRow("initialised already") << QStringList{"@ibdata1"} << false << false;
    }
    void NothingToRun() {
        QFETCH(QStringList, files);
        QFETCH(bool, oops);
        QFETCH(bool, progress);
        TTestTree tree;
        TRecordingUiHost ui;
        TRecordingRow row;
        const auto mysql = MakeMySQL(tree, "mysql-8.4.0");
        mysql->UI = &row;
        // Asked for while the tree is still bare, which settles on data/mysql-8.4, the folder the
        // "@" files are written to below.
        const QString data = mysql->GetDataDir();
        for (const QString& file : files) {
            if (file.startsWith('@'))
                tree.Write("data/mysql-8.4/" + file.mid(1), "x");
            else
                tree.Write("bin/mysql/mysql-8.4.0/" + file, "x");
        }
        mysql->InitDataDir();
        QCOMPARE(row.Shown.isEmpty(), !progress);
        if (oops) {
            // Names the version folder and the exact program looked for, so a wrong path can be
            // told from an incomplete one.
            const QString text = "Oops! Not a right MySQL path! Please double check!\r\n" + mysql->GetDir() +
                                 "\r\nMissing file: " + mysql->GetDir() + "/bin/mysqld";
            QCOMPARE(BoxTexts(ui), QStringList{text});
            // Only the first line of the message is looked for in the log, as the box text spans
            // several.
            QVERIFY(LogText().contains(text.split("\r\n").first()));
            // The data folder is left behind even though nothing could fill it.
            QVERIFY(QFileInfo(data).isDir());
            return;
        }
        QCOMPARE(BoxTexts(ui), QStringList());
        QVERIFY(QFileInfo::exists(data + "/ibdata1"));
        // mid(4) cuts off "data", so data/mysql/user.frm is looked for as /mysql/user.frm in the
        // data folder; this shows that subfolders are copied too.
        for (const QString& file : files)
            if (!file.startsWith('@')) QVERIFY2(QFileInfo::exists(data + file.mid(4)), qPrintable(file));
    }
};

QTEST_GUILESS_MAIN(TestMySQLData)
#include "tst_mysql_data.moc"
