/*
 * Lays the installed servers into one temporary tree and checks that the result can really be
 * used: folder names, program versions, PHP extensions, the stock Apache configuration, and web
 * servers that start, answer and stop. initTestCase fills Tree and Laid, and the later tests work
 * on that one tree. Qt Test runs the slots in the order they are declared, which matters here: the
 * stock configuration is examined before a prepared one is written, and the test that edits and
 * deletes laid files comes after those that need them intact.
 */
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

const QStringList AllKeys = {"apache", "nginx", "mysql", "postgresql", "redis", "memcached", "php"};

// ExitCode stays -1 when there is no normal exit to report, so it cannot be mistaken for the
// status 0 or 1 that the tests expect.
struct TRun {
    int ExitCode = -1;
    QString Output;
};

// Runs a program to its end and returns its exit status with stdout and stderr in one text. A
// program that cannot start, crashes or exceeds the time limit gives -1. Standard input is the
// null device, so a program that asks a question reads end of file and does not wait for an
// answer.
TRun Run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.setWorkingDirectory("/");
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits again after the kill so that the process is gone before the QProcess object is
        // destroyed.
        process.waitForFinished();
        return {-1, "did not finish: " + process.errorString()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// "mariadb-10.11.19" gives "10.11.19".
QString VersionOfFolder(const QString& dir) {
    return QFileInfo(dir).fileName().section('-', 1);
}

// A file that cannot be opened reads as empty, which lets callers poll for a file that does not
// exist yet.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TLayServersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void laysOneVersionFolderPerKey();
    void laidProgramAnswers_data();
    void laidProgramAnswers();
    void phpExtensionsLoadFromTheFolder();
    void stockHttpdConfPassesOnceRooted();
    void preparedWebServerServesAndStops_data();
    void preparedWebServerServesAndStops();
    void layingAgainKeepsWhatIsThere();
    void badUseIsRefused_data();
    void badUseIsRefused();

private:
    // Held by pointer so that the tree is built in initTestCase, where a failure can be reported,
    // and then lives as long as the test object.
    std::unique_ptr<TTestTree> Tree;
    TLaidServers Laid;
};

void TLayServersTest::initTestCase() {
    Tree = std::make_unique<TTestTree>();
    QVERIFY(Tree->IsValid());
    Laid = LayRealServers(*Tree, AllKeys);
    REQUIRE_LAID_SERVERS(Laid);
}

void TLayServersTest::laysOneVersionFolderPerKey() {
    // The start routines read flavour and major version from these names.
    const QMap<QString, QString> pattern = {
        {"apache", "apache-\\d+\\.\\d+\\.\\d+"}, {"nginx", "nginx-\\d+\\.\\d+\\.\\d+"},
        {"mysql", "mariadb-\\d+\\.\\d+\\.\\d+"}, {"postgresql", "postgresql-\\d+\\.\\d+"},
        {"redis", "redis-\\d+\\.\\d+\\.\\d+"},   {"memcached", "memcached-\\d+\\.\\d+\\.\\d+"},
        {"php", "php-\\d+\\.\\d+\\.\\d+"},
    };
    for (const QString& key : AllKeys) {
        const QString dir = Laid.Dir(key);
        // The version folder must sit directly below bin/<key>.
        QCOMPARE(QFileInfo(dir).absolutePath(), Tree->Path("bin/" + key));
        // The anchors make the whole name count, so a suffix after the version fails. Note that
        // the key mysql expects a mariadb folder.
        QVERIFY2(QRegularExpression("^" + pattern[key] + "$").match(QFileInfo(dir).fileName()).hasMatch(),
                 qPrintable(dir));
        QVERIFY(QFileInfo(dir).isDir());
    }
}

void TLayServersTest::laidProgramAnswers_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // "%1" is the version in the folder's name.
    QTest::addColumn<QString>("expected");

    QTest::newRow("httpd") << "apache"
                           << "bin/httpd" << QStringList{"-v"} << 0 << "Apache/%1";
    QTest::newRow("nginx") << "nginx"
                           << "nginx" << QStringList{"-v"} << 0 << "nginx/%1";
    // The folder name supplies the version: for mariadb-10.11.19 each of these programs must print
    // "10.11.19-MariaDB".
    for (const char* program : {"mysqld", "mysql", "mysqladmin", "mysqldump"})
        QTest::newRow(program) << "mysql" << QString("bin/") + program << QStringList{"--version"} << 0
                               << "%1-MariaDB";
    // The initialiser has no version query; its usage ends with status 1.
    for (const char* program : {"mysql_install_db", "mariadb-install-db"})
        QTest::newRow(program) << "mysql" << QString("bin/") + program << QStringList{"--help"} << 1
                               << "--auth-root-authentication-method";
    for (const char* program : {"pg_ctl", "initdb", "postgres", "createuser", "createdb", "psql"})
        QTest::newRow(program) << "postgresql" << QString("bin/") + program << QStringList{"--version"} << 0
                               << "(PostgreSQL) %1";
    // The blank after %1 ends the version, so 7.0.1 would not be satisfied by a server that prints
    // 7.0.15.
    QTest::newRow("redis-server") << "redis"
                                  << "redis-server" << QStringList{"--version"} << 0 << "v=%1 ";
    QTest::newRow("redis-cli") << "redis"
                               << "redis-cli" << QStringList{"--version"} << 0 << "redis-cli %1";
    QTest::newRow("memcached") << "memcached"
                               << "memcached" << QStringList{"-V"} << 0 << "memcached %1";
    // -n leaves php.ini unread, so the answer does not depend on any configuration. The name in
    // brackets tells the command line program from the CGI one, which share a version.
    QTest::newRow("php") << "php"
                         << "php" << QStringList{"-n", "-v"} << 0 << "PHP %1 (cli)";
    QTest::newRow("php-cgi") << "php"
                             << "php-cgi" << QStringList{"-n", "-v"} << 0 << "PHP %1 (cgi-fcgi)";
}

void TLayServersTest::laidProgramAnswers() {
    QFETCH(QString, key);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expected);
    const QString dir = Laid.Dir(key);
    const TRun run = Run(dir + "/" + program, arguments);
    QVERIFY2(run.ExitCode == status, qPrintable(run.Output));
    // The %1 is filled in here and not in the data rows, so a program is always compared with the
    // folder it was started from.
    QVERIFY2(run.Output.contains(expected.replace("%1", VersionOfFolder(dir))), qPrintable(run.Output));
}

void TLayServersTest::phpExtensionsLoadFromTheFolder() {
    // The extensions the tests use, in the order their dependencies need.
    const QStringList extensions = {"mysqlnd",   "mysqli",    "pdo",       "pdo_mysql", "pdo_sqlite",
                                    "sqlite3",   "pgsql",     "pdo_pgsql", "curl",      "gd",
                                    "intl",      "mbstring",  "dom",       "xml",       "simplexml",
                                    "xmlreader", "xmlwriter", "xsl"};
    const QString php = Laid.Dir("php");
    // With -n no ini file adds extensions or another directory; what gets loaded comes from the -d
    // options built here, in list order.
    QStringList arguments = {"-n", "-d", "extension_dir=" + php + "/ext"};
    for (const QString& name : extensions)
        arguments << "-d"
                  << "extension=" + name;
    arguments << "-m";
    const TRun run = Run(php + "/php", arguments);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Output));
    // PHP reports an extension it cannot load as a warning and may still exit with 0, so the
    // status alone is not enough.
    QVERIFY2(!run.Output.contains("Warning"), qPrintable(run.Output));
    const QStringList modules = run.Output.split('\n', Qt::SkipEmptyParts);
    // Case is ignored because PHP prints some modules under names such as PDO and SimpleXML.
    for (const QString& name : extensions)
        QVERIFY2(modules.contains(name, Qt::CaseInsensitive),
                 qPrintable(name + " not loaded:\n" + run.Output));
    QVERIFY(QFileInfo(php + "/php.ini-development").size() > 0);
    // value(0) gives an empty name when nothing matches, and the next check then reports it.
    const QString module = QDir(php).entryList({"libphp*.so"}).value(0);
    QVERIFY2(!module.isEmpty(), "no Apache PHP module in the PHP folder");
    // exists() follows links, so a link whose target is gone fails here.
    QVERIFY(QFileInfo(php + "/" + module).exists());
    QVERIFY(QFileInfo(Tree->Path("etc/apache2/modules/mod_fcgid.so")).exists());
}

void TLayServersTest::stockHttpdConfPassesOnceRooted() {
    const QString d = Laid.Dir("apache");
    const QByteArray stock = ReadAll(d + "/conf/httpd.conf");
    // What the first-use preparation edits must be there to edit.
    for (const char* anchor :
         {"Define SRVROOT \"c:/Apache24\"", "#ServerName www.example.com:80",
          "Options Indexes FollowSymLinks", "DirectoryIndex index.html", "LogLevel warn",
          "\"${SRVROOT}/htdocs\"", "PidFile \"logs/httpd.pid\"",
          "#LoadModule rewrite_module modules/mod_rewrite.so", "#LoadModule ssl_module modules/mod_ssl.so",
          "LoadModule mpm_prefork_module modules/mod_mpm_prefork.so"})
        QVERIFY2(stock.contains(anchor), anchor);
    QByteArray rooted = stock;
    rooted.replace("c:/Apache24", d.toUtf8());
    // The line breaks on both sides make the pattern match the active directive and not a
    // commented "#Listen 80". Loopback and a free port take its place.
    rooted.replace("\nListen 80\n", "\nListen 127.0.0.1:" + QByteArray::number(FreePort()) + "\n");
    Tree->Write("rooted-httpd.conf", rooted);
    // -t parses the configuration and exits without serving. Its "Syntax OK" goes to stderr, which
    // Run merges into the output.
    const TRun run = Run(d + "/bin/httpd", {"-d", d, "-f", Tree->Path("rooted-httpd.conf"), "-t"});
    QVERIFY2(run.ExitCode == 0 && run.Output.contains("Syntax OK"), qPrintable(run.Output));
}

void TLayServersTest::preparedWebServerServesAndStops_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("apache") << "apache";
    QTest::newRow("nginx") << "nginx";
}

void TLayServersTest::preparedWebServerServesAndStops() {
    if (RunningAsRoot()) QSKIP("real servers run as an unprivileged user here");
    QFETCH(QString, key);
    const QString d = Laid.Dir(key);
    const int port = FreePort();
    // Key and port are part of the page, so an answer from some other server on this machine would
    // not pass.
    const QByteArray marker = "served from " + key.toUtf8() + " " + QByteArray::number(port);
    Tree->Write("www/" + key + "/index.html", marker + "\n");
    const QString root = Tree->Path("www/" + key);

    QString program, pidFile;
    QStringList arguments;
    if (key == "apache") {
        const QString conf = WritePreparedHttpdConf(d, port, root);
        QVERIFY(!conf.isEmpty());
        program = d + "/bin/httpd";
        // -DFOREGROUND keeps httpd attached. If it detached, the process started here would end
        // and its id would no longer be the server's.
        arguments = {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"};
        pidFile = d + "/logs/httpd.pid";
    } else {
        const QString conf = WritePreparedNginxConf(d, port, root);
        QVERIFY(!conf.isEmpty());
        program = d + "/nginx";
        // "daemon off;" does for nginx what -DFOREGROUND does for httpd. -e names the error log
        // for messages written before the configuration is read.
        arguments = {"-p", d + "/",      "-c", d + "/conf/nginx.conf", "-e", d + "/logs/error.log",
                     "-g", "daemon off;"};
        pidFile = d + "/logs/nginx.pid";
    }

    TServerProcess server;
    const QString output = Tree->Path("tmp/" + key + ".out");
    QVERIFY(server.Start(program, arguments, output));
    const bool up = WaitForPort(port);
    QVERIFY2(up, (ReadAll(output) + ReadAll(d + "/logs/error.log")).constData());
    const QByteArray answer = HttpGet(port);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    QVERIFY2(answer.endsWith(marker + "\n"), answer.constData());
    // The pid file is polled because it need not be complete when the port opens; while missing it
    // reads as empty, which converts to 0. Equality with Pid also shows that the server did not
    // detach.
    QTRY_COMPARE(ReadAll(pidFile).trimmed().toLongLong(), server.Pid());

    // Kept before Stop because the group is asked about afterwards; the id of the started process
    // also names its group.
    const qint64 group = server.Pid();
    QVERIFY2(server.Stop(), "the group outlived its grace");
    QVERIFY(!GroupAlive(group));
    QVERIFY(PortRefuses(port));
    QVERIFY2(!QFile::exists(pidFile), "the pid file was left behind");
}

void TLayServersTest::layingAgainKeepsWhatIsThere() {
    const QString apache = Laid.Dir("apache"), php = Laid.Dir("php"), redis = Laid.Dir("redis");
    const QByteArray conf = ReadAll(apache + "/conf/httpd.conf") + "# edited after laying\n";
    // Write takes a path relative to the root, so the root is cut off: with root "/t/",
    // "/t/bin/apache/x" becomes "bin/apache/x".
    Tree->Write(apache.mid(Tree->Root().size()) + "/conf/httpd.conf", conf);
    QVERIFY(QFile::remove(php + "/ext/curl.so"));
    // The old entry is removed first, because writing through a link would change the file it
    // points to.
    QVERIFY(QFile::remove(redis + "/redis-benchmark"));
    Tree->Write(redis.mid(Tree->Root().size()) + "/redis-benchmark", "a file of the user's\n");

    // Laying again has three cases to get right: an edited file is kept, a deleted entry comes
    // back, and a user's file in place of a laid one is left alone.
    const TLaidServers again = LayRealServers(*Tree, AllKeys);
    QVERIFY2(again.Error.isEmpty() && again.SkipReason.isEmpty(), qPrintable(again.Error + again.SkipReason));
    QCOMPARE(again.Dirs, Laid.Dirs);
    QCOMPARE(ReadAll(apache + "/conf/httpd.conf"), conf);
    const QFileInfo curl(php + "/ext/curl.so");
    // isFile follows the link, so both together mean a link that leads to an existing file.
    QVERIFY(curl.isSymLink() && curl.isFile());
    QCOMPARE(QFileInfo(curl.symLinkTarget()).fileName(), QString("curl.so"));
    QCOMPARE(ReadAll(redis + "/redis-benchmark"), QByteArray("a file of the user's\n"));
}

void TLayServersTest::badUseIsRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no tree") << QStringList{} << "usage:";
    QTest::newRow("an option for a tree") << QStringList{"--all"} << "usage:";
    // A valid key comes before the unknown one, so the script must check all keys before it lays
    // any. "<tree>" is replaced in the test, where the scratch folder is known.
    QTest::newRow("unknown key") << QStringList{"<tree>", "apache", "mongodb"} << "unknown key: mongodb";
}

void TLayServersTest::badUseIsRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir scratch;
    arguments.replaceInStrings("<tree>", scratch.path() + "/tree");
    const TRun run = Run(TANDRIL_SOURCE_DIR "/scripts/lay-servers", arguments);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Output.contains(message), qPrintable(run.Output));
    // Refusal has to leave nothing behind, not even the folder of the valid key.
    QVERIFY(!QFileInfo::exists(scratch.path() + "/tree/bin/apache"));
}

QTEST_GUILESS_MAIN(TLayServersTest)
#include "tst_lay_servers.moc"
