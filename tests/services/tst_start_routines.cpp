/*
 * Tests the routines that start the servers: first the functions that build command lines and read
 * ports, paths and settings, then the start routines themselves with running processes. A test
 * that runs servers lays them in the tree, calls CreateAll, sets a free port, starts through the
 * routine and then looks from outside, at the port, /proc, the written files, the message boxes
 * and the row states. The routines work on global service objects and hooks, so init and cleanup
 * build and reset these around each test, and processes are ended before their tree is removed.
 */
#include "services/start_routines.h"

#include "core/errors.h"
#include "core/layout.h"
#include "core/settings.h"
#include "projects/virtual_hosts.h"
#include "platform/child_process.h"
#include "services/config_directives.h"
#include "services/service_table.h"
#include "services/service_ui.h"
#include "tests/support/real_servers.h"
#include "tests/support/service_globals.h"
#include "tests/support/stand_ins.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// The row of a service as the start routines drive it.
class TRecordingRow : public TServiceUI {
public:
    // States are appended and not merged, so a test can compare the whole sequence, repeats
    // included: {0, 0} is different from {0}. A test that looks at a second start has to clear the
    // list first.
    void Update(int state) override { States << state; }
    void HideAll() override {}
    QList<int> States;
};

// Gives an empty list when the process is gone or its file cannot be opened, so callers check for
// that before they read args[0].
QStringList ProcCmdline(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    // The kernel ends each argument with a zero byte, the last one too. Without the chop, split
    // would add an empty argument at the end; taking off just one byte keeps a last argument that
    // is really empty.
    if (bytes.endsWith('\0')) bytes.chop(1);
    QStringList args;
    for (const QByteArray& arg : bytes.split('\0'))
        args << QString::fromLocal8Bit(arg);
    return args;
}

// Shows the environment the process was started with, as "NAME=value" entries. Empty pieces are
// dropped here because the one after the final zero byte is no variable.
QStringList ProcEnviron(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList vars;
    for (const QByteArray& var : file.readAll().split('\0'))
        if (!var.isEmpty()) vars << QString::fromLocal8Bit(var);
    return vars;
}

// Answers 0 for a process that is gone and for a zombie, which ProcessesOf uses to leave out
// processes that have ended but still have an entry in /proc.
qint64 ParentOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = file.readAll();
    // The name in parentheses may hold blanks: the fields follow its last ")".
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the ")" and its blank, the first field is the state and the second the parent: "12 (a
    // b) S 7 12" leaves "S", "7", "12" and gives 7.
    return fields.size() > 1 && fields[0] != "Z" ? fields[1].toLongLong() : 0;
}

// Names in /proc that are not numbers fail the conversion and are skipped. The list is a snapshot:
// a process may end before its files are read, and the readers above then answer with an empty
// list or 0.
QList<qint64> AllPids() {
    QList<qint64> pids;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok) pids << pid;
    }
    return pids;
}

// Running processes whose argv[0] is program, parents before children.
QList<qint64> ProcessesOf(const QString& program) {
    // The whole argv[0] has to match, path included, so a program of the same name from another
    // installation is not counted. A server that rewrites its command line may not be found this
    // way.
    QList<qint64> pids;
    for (const qint64 pid : AllPids()) {
        const QStringList args = ProcCmdline(pid);
        if (!args.isEmpty() && args[0] == program && ParentOf(pid) != 0) pids << pid;
    }
    return pids;
}

// The members of pids whose parent is not one of them.
QList<qint64> Parents(const QList<qint64>& pids) {
    // For the pool this finds the main php-cgi processes: their own parent runs another program
    // and so is not in pids, while the parent of each worker is.
    QList<qint64> parents;
    for (const qint64 pid : pids)
        if (!pids.contains(ParentOf(pid))) parents << pid;
    return parents;
}

// Counts direct children only; each comparison adds 1 or 0.
int ChildCount(qint64 parent, const QList<qint64>& pids) {
    int n = 0;
    for (const qint64 pid : pids)
        n += ParentOf(pid) == parent;
    return n;
}

QString LinkTarget(const QString& path) {
    return QFile::symLinkTarget(path);
}

QStringList Texts(const TRecordingUiHost& host, TBoxKind kind) {
    QStringList texts;
    for (const auto& box : host.Boxes)
        if (box.Kind == kind) texts << box.Text;
    return texts;
}

// A file that cannot be opened reads as empty, so a test can poll a log before the server has
// created it.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The request lines of an access log in the common format.
QStringList RequestLines(const QString& log) {
    QStringList lines;
    // Takes the quoted request out of a log line: one that holds "GET /adminer HTTP/1.1" between
    // quotes gives just that text. Lines without such a part are skipped.
    static const QRegularExpression request(QStringLiteral("\"([A-Z]+ \\S+ HTTP/[0-9.]+)\""));
    for (const QString& line : ReadAll(log).split('\n', Qt::SkipEmptyParts))
        if (const QRegularExpressionMatch m = request.match(line); m.hasMatch()) lines << m.captured(1);
    return lines;
}

// True only if pg_ctl started, ended by itself within 60 seconds and returned 0. Its input is the
// null device, so it cannot wait for an answer.
bool RunPgCtl(const QString& pgDir, const QStringList& args) {
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(pgDir + "/bin/pg_ctl", args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestStartRoutines : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    // Collects the message boxes of the start routines, which tests read through Texts.
    std::unique_ptr<TRecordingUiHost> Host;
    TLaidServers Laid;
    // Owns the rows. The services hold bare pointers to them, so this list is cleared only after
    // DestroyServices.
    QList<std::shared_ptr<TRecordingRow>> Rows;

    // The service objects of the laid tree, every one in use, each with a recording row.
    void CreateAll() {
        // The servers' folders have to be in the tree before this is called, and the Use settings
        // are written before CreateServices. ServiceByKey is used without a null check, so each
        // key here must have a service object.
        const QStringList keys{"apache",  "nginx", "mysql",     "postgresql",
                               "mongodb", "redis", "memcached", "php"};
        for (const QString& key : keys)
            WriteSetting(key, "Use", "-1");
        CreateServices();
        for (const QString& key : keys) {
            auto row = std::make_shared<TRecordingRow>();
            Rows << row;
            ServiceByKey(key)->UI = row.get();
        }
        // The pages that tests write below www are served from here, so nothing outside the tree
        // is read as a site.
        Apache->DocumentRoot = Tree->Path("www");
        QDir().mkpath(Apache->DocumentRoot);
    }

    // The cast holds only for services that got their row in CreateAll; for any other the pointer
    // is null or of another type.
    TRecordingRow& RowOf(const TService& service) { return *static_cast<TRecordingRow*>(service.UI); }

    // A free port in the settings, which the first-use preparation writes into the configuration.
    static int FreePortOf(TService& service) {
        const int port = FreePort();
        service.SetPort(quint16(port));
        return port;
    }

    // PostgreSQL is started by pg_ctl and is stopped through it as well. A postmaster.pid in the
    // data folder is the sign that a server may be up. The immediate mode skips the orderly
    // shutdown, which is enough for data that is thrown away with the tree, and "-w" waits until
    // the server is down.
    void StopPostgreSQLIfUp() {
        if (!PostgreSQL) return;
        if (QFileInfo::exists(PostgreSQL->GetDataDir() + "/postmaster.pid"))
            RunPgCtl(PostgreSQL->GetDir(), {"-D", PostgreSQL->GetDataDir(), "-m", "immediate", "-w", "stop"});
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        // As start-up does: the site templates of the first-use preparation get their values.
        InstallProjectHooks();
        // These times are shared by all tests; WarmUp shortens one of them, and the reset keeps
        // that from reaching the test after it.
        StartTimes() = TStartTimes();
    }

    // The order matters. PostgreSQL goes first, while its service object can still name its
    // folders; then the workers and the processes left over; then the services, the rows they
    // point to, and at last the tree. A test that fails early comes through here as well, so each
    // step copes with things that were never made.
    void cleanup() {
        StopPostgreSQLIfUp();
        for (TService* s : AllServiceGlobals()) {
            if (!s) continue;
            // The service object lives on until DestroyServices, so the pointer is cleared at once
            // and does not stay behind on a deleted worker.
            delete s->Thread; // ends the server's whole group
            s->Thread = nullptr;
        }
        // The pool runs without a worker; what is left of the tree goes with its group.
        for (const qint64 pid : AllPids()) {
            // Two conditions pick what is killed: the program lies below this test's tree, which
            // leaves the system's own processes alone, and the process leads its group, so that
            // one signal reaches its children too. For a php-cgi pool this means one kill per main
            // process.
            const QStringList args = ProcCmdline(pid);
            if (Tree && !args.isEmpty() && args[0].startsWith(Tree->Root()) && ::getpgid(pid_t(pid)) == pid)
                KillProcessGroup(pid, SIGKILL);
        }
        DestroyServices();
        Rows.clear();
        // The hooks set by tests hold references to lists that were local to the test and are gone
        // by now. They are replaced before another test can call them.
        WebServerPreparation = TWebServerPreparation();
        Host.reset();
        Tree.reset();
    }

    // The exact argument lists the servers are started with.
    void CommandLines_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // The folders below /t are made up: the expected lists follow from the arguments alone,
        // whatever is installed on the machine.
        const QString a = "/t/bin/apache/apache-2.4.62";
        const QString n = "/t/bin/nginx/nginx-1.22.1";
        const QString m = "/t/bin/mysql/mariadb-10.11.6";
        const QString mc = "/t/bin/memcached/memcached-1.6.18";
        const QString php = "/t/bin/php/php-8.2.7";
        const QString r = "/t/bin/redis/redis-7.0.15";
        const QString pg = "/t/bin/postgresql/postgresql-15.8";
        // "-DFOREGROUND" keeps httpd from detaching, so the process that was started remains the
        // server; for Nginx "daemon off;" does the same.
        QTest::newRow("Apache") << "apache" << false << a + "/bin/httpd"
                                << QStringList{"-d", a, "-f", a + "/conf/httpd.conf", "-DFOREGROUND"};
        // "-p" ends in a slash, and "-e" names the error log for the time before the configuration
        // is read. Without it Nginx would first try the log path it was built with.
        QTest::newRow("Nginx") << "nginx" << false << n + "/nginx"
                               << QStringList{"-p", n + "/",
                                              "-c", n + "/conf/nginx.conf",
                                              "-e", n + "/logs/error.log",
                                              "-g", "daemon off;"};
        QTest::newRow("MySQL") << "mysql" << false << m + "/bin/mysqld"
                               << QStringList{"--defaults-file=" + m + "/my.ini",
                                              "--log-error=/t/data/mariadb-10.11/mysqld.log"};
        // mysqld refuses to run as root unless it is told so by "--user=root". Memcached has the
        // same rule with "-u root" further down.
        QTest::newRow("MySQL as root")
            << "mysql" << true << m + "/bin/mysqld"
            << QStringList{"--defaults-file=" + m + "/my.ini", "--log-error=/t/data/mariadb-10.11/mysqld.log",
                           "--user=root"};
        QTest::newRow("Memcached") << "memcached" << false << mc + "/memcached"
                                   << QStringList{"-l", "127.0.0.1", "-p", "11311"};
        QTest::newRow("Memcached as root") << "memcached" << true << mc + "/memcached"
                                           << QStringList{"-l", "127.0.0.1", "-p", "11311", "-u", "root"};
        QTest::newRow("PHP server") << "php" << false << php + "/php"
                                    << QStringList{"-c", php + "/php.ini", "-S", "localhost:8001",
                                                   "-t", "/t/www"};
        QTest::newRow("Redis") << "redis" << false << r + "/redis-server" << QStringList{r + "/redis.conf"};
        QTest::newRow("MongoDB") << "mongodb" << false << "/t/bin/mongodb/m/bin/mongod"
                                 << QStringList{"-f", "/t/bin/mongodb/m/mongod.conf"};
        // The program is pg_ctl and not the server: "-l" sends the server's output to the log
        // file, and "-w" lets pg_ctl return only when the start has succeeded or failed.
        QTest::newRow("PostgreSQL") << "postgresql" << false << pg + "/bin/pg_ctl"
                                    << QStringList{"-D", "/t/data/postgresql-15",
                                                   "-l", pg + "/postgesql.log",
                                                   "-w", "start"};
        QTest::newRow("php-cgi") << "php-cgi" << false << php + "/php-cgi"
                                 << QStringList{"-b", "127.0.0.1:10987", "-c", php + "/php.ini"};
    }
    void CommandLines() {
        QFETCH(QString, server);
        QFETCH(bool, asRoot);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const QString php = "/t/bin/php/php-8.2.7";
        TCommandLine c;
        if (server == "apache") c = ApacheCommandLine("/t/bin/apache/apache-2.4.62");
        if (server == "nginx") c = NginxCommandLine("/t/bin/nginx/nginx-1.22.1");
        if (server == "mysql")
            c = MySQLCommandLine("/t/bin/mysql/mariadb-10.11.6", "/t/data/mariadb-10.11/mysqld.log", asRoot);
        if (server == "memcached")
            c = MemcachedCommandLine("/t/bin/memcached/memcached-1.6.18", 11311, asRoot);
        if (server == "php") c = PHPServerCommandLine(php, 8001, "/t/www");
        if (server == "redis")
            c = RedisCommandLine("/t/bin/redis/redis-7.0.15", "/t/bin/redis/redis-7.0.15/redis.conf");
        // This function is given the bin folder itself, while those for the other servers get the
        // folder above it.
        if (server == "mongodb")
            c = MongoDBCommandLine("/t/bin/mongodb/m/bin", "/t/bin/mongodb/m/mongod.conf");
        if (server == "postgresql")
            c = PostgreSQLStartCommandLine("/t/bin/postgresql/postgresql-15.8", "/t/data/postgresql-15",
                                           "/t/bin/postgresql/postgresql-15.8/postgesql.log");
        // The 9 children and the request limit 0 do not appear among the arguments: php-cgi takes
        // them from its environment, which Environments checks.
        if (server == "php-cgi") c = PhpCgiCommandLine(php, 10987, 9, 0);
        QCOMPARE(c.Program, program);
        QCOMPARE(c.Arguments, arguments);
        QVERIFY(c.WorkDir.isEmpty());
    }

    // PHP reads the tree's php.ini and nothing of the system's; the pool's
    // php-cgi gets its children and request limit.
    void Environments_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "-" for not set
        // Set but empty is meant, not missing: with an empty PHP_INI_SCAN_DIR PHP scans no folder
        // for further ini files, while without the variable it falls back to the folder it was
        // built with.
        QTest::newRow("Apache scan dir") << "apache"
                                         << "PHP_INI_SCAN_DIR"
                                         << "";
        // Shows that the given environment is added to and not replaced: PATH comes through
        // unchanged.
        QTest::newRow("Apache keeps PATH") << "apache"
                                           << "PATH"
                                           << "/usr/bin:/bin";
        QTest::newRow("PHP server PHPRC") << "php"
                                          << "PHPRC"
                                          << "/t/php";
        QTest::newRow("PHP server scan dir") << "php"
                                             << "PHP_INI_SCAN_DIR"
                                             << "";
        QTest::newRow("php-cgi PHPRC") << "php-cgi"
                                       << "PHPRC"
                                       << "/t/php";
        QTest::newRow("php-cgi scan dir") << "php-cgi"
                                          << "PHP_INI_SCAN_DIR"
                                          << "";
        QTest::newRow("php-cgi children") << "php-cgi"
                                          << "PHP_FCGI_CHILDREN"
                                          << "9";
        QTest::newRow("php-cgi max requests") << "php-cgi"
                                              << "PHP_FCGI_MAX_REQUESTS"
                                              << "500";
        QTest::newRow("Nginx: Tandril's own") << "nginx"
                                              << "PHPRC"
                                              << "-";
    }
    void Environments() {
        QFETCH(QString, server);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QProcessEnvironment base;
        base.insert("PATH", "/usr/bin:/bin");
        // A folder of the system's PHP is put in beforehand, so the rows that expect an empty
        // value prove that it was overwritten.
        base.insert("PHP_INI_SCAN_DIR", "/etc/php/8.2/cli/conf.d");
        TCommandLine c;
        if (server == "apache") c = ApacheCommandLine("/t/apache", base);
        if (server == "php") c = PHPServerCommandLine("/t/php", 8000, "/t/www", base);
        if (server == "php-cgi") c = PhpCgiCommandLine("/t/php", 9001, 9, 500, base);
        if (server == "nginx") c = NginxCommandLine("/t/nginx");
        if (value == "-") {
            QVERIFY(!c.Environment.contains(name));
        } else {
            // Needed beside the comparison, because value() also returns an empty string for a
            // variable that is missing, and the rows that expect "" would pass without it.
            QVERIFY(c.Environment.contains(name));
            QCOMPARE(c.Environment.value(name), value);
        }
    }

    void UpstreamPort_data() {
        // A port of 0 means that the line names none. To count, "server" has to begin at the first
        // or second character, which lets one tab stand before it; in "# server" it is the third,
        // so that line is passed over.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("port");
        QTest::newRow("with weight") << "server 127.0.0.1:9001 weight=2;" << 9001;
        QTest::newRow("tab before") << "\tserver 127.0.0.1:10987;" << 10987;
        QTest::newRow("commented") << "# server 127.0.0.1:9001 weight=2;" << 0;
        // Five digits are read, but 99999 is above 65535, the highest port.
        QTest::newRow("too large") << "server 127.0.0.1:99999;" << 0;
        // Refused for its length, although the number would be 9001.
        QTest::newRow("six digits") << "server 127.0.0.1:009001;" << 0;
        QTest::newRow("zero") << "server 127.0.0.1:0;" << 0;
        // The port follows the last colon; taking the first would cut into the IPv6 address.
        QTest::newRow("IPv6, last colon") << "server [::1]:9002;" << 9002;
        QTest::newRow("no port") << "server localhost;" << 0;
        QTest::newRow("socket") << "server unix:/run/php.sock;" << 0;
        QTest::newRow("server at second character") << "xserver 127.0.0.1:9003;" << 9003;
        QTest::newRow("server further on") << "upstream server 127.0.0.1:9004;" << 0;
        QTest::newRow("block line") << "upstream php_upstream {" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void UpstreamPort() {
        QFETCH(QString, line);
        QFETCH(int, port);
        QCOMPARE(int(ParseUpstreamPort(line)), port);
    }

    void CygwinPath_data() {
        // The drive letter becomes a lower-case folder below /cygdrive, and backslashes become
        // slashes even where there is no drive.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drive") << "C:\\tools\\redis\\redis.conf"
                               << "/cygdrive/c/tools/redis/redis.conf";
        QTest::newRow("forward slashes") << "D:/x/y"
                                         << "/cygdrive/d/x/y";
        // A drive with no path behind it is returned unchanged.
        QTest::newRow("drive alone") << "C:"
                                     << "C:";
        QTest::newRow("no drive") << "tools\\redis.conf"
                                  << "tools/redis.conf";
        QTest::newRow("already Unix") << "/usr/local/redis.conf"
                                      << "/usr/local/redis.conf";
    }
    void CygwinPath() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(ToCygwinPath(path), expected);
    }

    // The setting of section nginx, as a php-cgi of the pool gets it.
    void PoolChildrenFromSetting_data() {
        // One less than the setting, but at least 3: "10" gives 9, "5" gives 4, "4" gives 3, and
        // "2" is raised to 3. A negative number is not raised to 3: like "x" and a missing setting
        // it gives 9, the same as "10".
        QTest::addColumn<QString>("setting"); // "-" for none
        QTest::addColumn<int>("children");
        QTest::newRow("2") << "2" << 3;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("4") << "4" << 3;
        QTest::newRow("5") << "5" << 4;
        QTest::newRow("10") << "10" << 9;
        QTest::newRow("x") << "x" << 9;
        QTest::newRow("negative") << "-4" << 9;
        QTest::newRow("none") << "-" << 9;
    }
    void PoolChildrenFromSetting() {
        QFETCH(QString, setting);
        QFETCH(int, children);
        if (setting != "-") WriteSetting("nginx", "PHP_FCGI_CHILDREN", setting);
        QCOMPARE(PoolChildren(GetNginxFcgiChildren()), children);
    }

    void PoolMaxRequests_data() {
        // The result is held between 0 and 65535, and text that is no number counts as 0. php-cgi
        // takes 0 as no limit, so its workers are then not replaced after a number of requests.
        QTest::addColumn<QString>("setting"); // "-" for none
        QTest::addColumn<int>("max");
        QTest::newRow("none") << "-" << 0;
        QTest::newRow("500") << "500" << 500;
        QTest::newRow("below 0") << "-3" << 0;
        QTest::newRow("above 65535") << "70000" << 65535;
        QTest::newRow("no number") << "abc" << 0;
    }
    void PoolMaxRequests() {
        QFETCH(QString, setting);
        QFETCH(int, max);
        if (setting != "-") WriteSetting("nginx", "PHP_FCGI_MAX_REQUESTS", setting);
        QCOMPARE(int(GetNginxFcgiMaxRequests()), max);
    }

    // What is missing is said, and only Memcached and Redis stay unstarted.
    void MissingPieces_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text"); // @ROOT@ for the tree
        // Compared only for servers that have a service object; the two rows for the pool leave
        // service null, and their value is not looked at.
        QTest::addColumn<bool>("started");
        QTest::newRow("Memcached") << "memcached" << int(TBoxKind::Warning)
                                   << "No file!\r\n@ROOT@bin/memcached/memcached-1.6/memcached" << false;
        QTest::newRow("Redis") << "redis" << int(TBoxKind::Warning)
                               << "No file!\r\n@ROOT@bin/redis/redis-7.0/redis-server" << false;
        QTest::newRow("MongoDB template")
            << "mongodb" << int(TBoxKind::Error) << "mongod.conf.tpl file does not exist!" << true;
        QTest::newRow("upstream list")
            << "pool" << int(TBoxKind::Warning) << "No file!\r\n@ROOT@etc/nginx/php_upstream.conf" << false;
        QTest::newRow("php-cgi") << "php-cgi" << int(TBoxKind::Error)
                                 << "No php-cgi in: @ROOT@bin/php/php-8.2" << false;
        QTest::newRow("my.ini template")
            << "mysql" << int(TBoxKind::Error) << "File does not exist!\r\n@ROOT@usr/tpl/MariaDB.my.ini.tpl"
            << true;
    }
    void MissingPieces() {
        QFETCH(QString, server);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, started);
        // Version folders without programs: the services can be created for them, and each start
        // routine then meets the missing piece.
        for (const char* dir : {"bin/memcached/memcached-1.6", "bin/redis/redis-7.0", "bin/php/php-8.2",
                                "bin/mysql/mariadb-10.11.6"})
            QDir().mkpath(Tree->Path(dir));
        QDir().mkpath(Tree->Path("bin/mongodb/" + MongoDBStandInVersion));
        Tree->Write("etc/nginx/sites-enabled/.keep", "");
        CreateServices();
        TService* service = nullptr;
        if (server == "memcached") StartMemcached(), service = Memcached;
        if (server == "redis") StartRedis(), service = Redis;
        if (server == "mongodb") StartMongoDB(), service = MongoDB;
        if (server == "mysql") {
            // Removes each my.ini template, for whichever server it is meant, so that the start
            // has none to make the configuration from.
            for (const QString& tpl : QDir(Tree->Path("bin/tandril/tpl")).entryList({"*my.ini*"}))
                QFile::remove(Tree->Path("bin/tandril/tpl/" + tpl));
            StartMySQL(), service = MySQL;
        }
        if (server == "pool") StartNginxPHPUpstream();
        if (server == "php-cgi") {
            // With the list in place and one usable server line, the start gets past the check of
            // the row before and comes to the missing program.
            Tree->Write("etc/nginx/php_upstream.conf",
                        "upstream php_upstream {\n\tserver 127.0.0.1:10987;\n}\n");
            StartNginxPHPUpstream();
        }
        text.replace("@ROOT@", Tree->Root());
        // A MySQL without programs goes on to complain of its missing initialiser too.
        const QStringList texts = Texts(*Host, TBoxKind(kind));
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), text);
        if (server != "mysql") QCOMPARE(texts.size(), 1);
        // Thread tells whether a worker was created, not whether a server came up: the MongoDB and
        // MySQL folders hold no program here, and a worker is still expected for both.
        if (service) QCOMPARE(service->Thread != nullptr, started);
    }

    // The real servers of the tree, each through its start routine: the port
    // accepts, the process got exactly its list, leads its own session and
    // group, and reads nothing but /dev/null.
    void RealStart_data() {
        QTest::addColumn<QString>("server");
        // For these two the comparison with /proc is left out; the command line kept by the worker
        // is compared all the same.
        QTest::addColumn<bool>("retitles"); // nginx and Redis rewrite their /proc cmdline
        QTest::newRow("Apache") << "apache" << false;
        QTest::newRow("Nginx") << "nginx" << true;
        QTest::newRow("MariaDB") << "mysql" << false;
        QTest::newRow("Memcached") << "memcached" << false;
        QTest::newRow("PHP server") << "php" << false;
        QTest::newRow("Redis") << "redis" << true;
        QTest::newRow("MongoDB stand-in") << "mongodb" << false;
        QTest::newRow("PostgreSQL") << "postgresql" << false;
    }
    void RealStart() {
        QFETCH(QString, server);
        QFETCH(bool, retitles);
        // As root the lists would differ too: MySQL and Memcached then get an extra argument that
        // the expected lists below do not have.
        if (RunningAsRoot()) QSKIP("the servers run as the user; this needs an unprivileged user");
        if (server == "mongodb") {
            // MongoDB has no Debian package: the stand-in built with the tests.
            QVERIFY(LayMongoDBStandIn(*Tree));
        } else {
            // Apache's start makes PHP's php.ini.
            Laid = LayRealServers(*Tree,
                                  server == "apache" ? QStringList{"apache", "php"} : QStringList{server});
            REQUIRE_LAID_SERVERS(Laid);
        }
        CreateAll();

        // Apache and Nginx replace this port through FreePortOf. The others are given it as it is,
        // MongoDB by way of its template.
        int port = FreePort();
        TService* service = nullptr;
        QStringList expected;
        if (server == "apache") {
            port = FreePortOf(*Apache);
            Tree->Write("www/index.php", "<?php echo 'served by ', PHP_SAPI;");
            service = Apache;
            StartApache();
            const QString d = Apache->GetDir();
            expected = {d + "/bin/httpd", "-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"};
        } else if (server == "nginx") {
            const QString d = Nginx->GetDir();
            port = FreePortOf(*Nginx);
            service = Nginx;
            StartNginx();
            expected = {d + "/nginx",          "-p", d + "/",      "-c", d + "/conf/nginx.conf", "-e",
                        d + "/logs/error.log", "-g", "daemon off;"};
        } else if (server == "mysql") {
            MySQL->SetPort(quint16(port));
            service = MySQL;
            StartMySQL();
            const QString d = MySQL->GetDir();
            expected = {d + "/bin/mysqld", "--defaults-file=" + d + "/my.ini",
                        "--log-error=" + MySQL->GetDataDir() + "/mysqld.log"};
        } else if (server == "memcached") {
            Memcached->SetPort(quint16(port));
            service = Memcached;
            StartMemcached();
            expected = {Memcached->GetDir() + "/memcached", "-l", "127.0.0.1", "-p", QString::number(port)};
        } else if (server == "php") {
            PHP->SetPort(quint16(port));
            Tree->Write("www/index.php", "<?php echo 'served by ', PHP_SAPI;");
            service = PHP;
            StartPHPServer();
            const QString d = PHP->GetDir();
            expected = {
                d + "/php",       "-c", d + "/php.ini", "-S", "localhost:" + QString::number(port), "-t",
                Tree->Path("www")};
        } else if (server == "redis") {
            Redis->SetPort(quint16(port));
            service = Redis;
            StartRedis();
            expected = {Redis->GetDir() + "/redis-server", Redis->GetDir() + "/redis.conf"};
        } else if (server == "mongodb") {
            // MongoDB's port goes into the template for mongod.conf and not through SetPort. The
            // template has to be there before the start, which complains if it is missing.
            WriteMongodTemplate(*Tree, port);
            service = MongoDB;
            StartMongoDB();
            const QString d = MongoDB->GetDir();
            expected = {d + "/bin/mongod", "-f", d + "/mongod.conf"};
        } else if (server == "postgresql") {
            // No expected list is set: pg_ctl brings the server up, and the branch below checks
            // the row and the service's fields instead.
            PostgreSQL->SetPort(quint16(port));
            service = PostgreSQL;
            StartPostgreSQL();
        }
        QVERIFY(service);
        // A minute leaves room for a first start that has to create its data before the port
        // opens, as with MySQL and PostgreSQL.
        QVERIFY2(WaitForPort(port, 60000), qPrintable(server + " does not answer on its port"));

        if (server == "postgresql") {
            // Waits for two states and then compares the whole list, so a failed state or one too
            // many is caught as well.
            QTRY_VERIFY_WITH_TIMEOUT(RowOf(*service).States.size() >= 2, 10000);
            QCOMPARE(RowOf(*service).States, (QList<int>{0, 0}));
            QVERIFY(service->Running);
            QCOMPARE(int(service->Port), port);
            QVERIFY(Texts(*Host, TBoxKind::Error).isEmpty());
        } else {
            QVERIFY(service->Thread);
            // The expected list starts with the program, as argv does, so it is split here for the
            // worker's two fields and used whole against /proc.
            QCOMPARE(service->Thread->CommandLine.Program, expected.first());
            QCOMPARE(service->Thread->CommandLine.Arguments, expected.mid(1));
            QTRY_VERIFY(service->PID > 0);
            if (!retitles) QCOMPARE(ProcCmdline(service->PID), expected);
        }
        const qint64 pid = service->PID;
        // The process has to lead its own group and session. Ending a server signals the group by
        // this number, and only then does the signal reach the children as well.
        QCOMPARE(qint64(::getpgid(pid_t(pid))), pid);
        QCOMPARE(qint64(::getsid(pid_t(pid))), pid);
        QCOMPARE(LinkTarget(QStringLiteral("/proc/%1/fd/0").arg(pid)), QString("/dev/null"));

        // Only the fixed start of the page is looked for, since the name that PHP_SAPI gives
        // depends on how Apache runs PHP. For PHP's own server it is known to be "cli-server".
        if (server == "apache") QVERIFY(HttpGet(port, "/index.php").contains("served by "));
        if (server == "php") {
            QVERIFY(HttpGet(port).endsWith("served by cli-server"));
            QCOMPARE(Texts(*Host, TBoxKind::Info),
                     QStringList{"You have no Laravel project, so PHP Server Document Root will be: " +
                                 Tree->Path("www")});
        }
        if (server == "redis") {
            // Made by the start: local addresses, the service's port, the data below DataDir.
            QCOMPARE(ReadAll(Redis->GetDir() + "/redis.conf"),
                     QString("bind 127.0.0.1 -::1\nport %1\ndir %2data/redis\n").arg(port).arg(Tree->Root()));
            QVERIFY(QFileInfo(Tree->Path("data/redis")).isDir());
        }
        if (server == "mongodb") {
            const QString conf = ReadAll(MongoDB->GetDir() + "/mongod.conf");
            QVERIFY2(conf.contains("dbPath: " + Tree->Root() + "data/mongodb-7\n"), qPrintable(conf));
            QVERIFY(QFileInfo(Tree->Path("data/mongodb-7")).isDir());
            // Polled, because the line may reach the log only after the port has begun to answer.
            QTRY_VERIFY(ReadAll(MongoDB->GetDir() + "/mongod.log").contains("Waiting for connections"));
        }
        if (server == "apache" || server == "nginx") QVERIFY(QFileInfo(Tree->Path("tmp/xdebug")).isDir());
    }

    // The pool: one php-cgi per upstream line, each with one child less than
    // the setting; a php-cgi of another installation is left alone, and a new
    // start replaces the whole pool.
    void PhpCgiPool() {
        if (RunningAsRoot()) QSKIP("process ownership checks need an unprivileged user");
        Laid = LayRealServers(*Tree, {"php"});
        REQUIRE_LAID_SERVERS(Laid);
        CreateAll();
        const int p1 = FreePort();
        const int p2 = FreePort();
        // The port for a php-cgi that does not belong to the pool; it is not in the upstream list.
        const int outside = FreePort();
        // Of the three server lines two count. The one for port 9999 is commented out and must not
        // get a php-cgi.
        Tree->Write("etc/nginx/php_upstream.conf", QStringLiteral("# PHP_FCGI_CHILDREN=10\n"
                                                                  "upstream php_upstream {\n"
                                                                  "\tserver 127.0.0.1:%1 weight=1;\n"
                                                                  "#\tserver 127.0.0.1:9999;\n"
                                                                  "\tserver 127.0.0.1:%2;\n"
                                                                  "}\n")
                                                       .arg(p1)
                                                       .arg(p2)
                                                       .toUtf8());
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "10");
        // Started straight from the system's path, so its argv[0] differs from that of the tree's
        // php-cgi. ProcessesOf does not count it, and the second start below must not end it.
        TTestChild other("/usr/bin/php-cgi8.2", {"-b", "127.0.0.1:" + QString::number(outside)});
        QVERIFY(other.Started());
        QVERIFY(WaitForPort(outside));

        const QString program = PHP->GetDir() + "/php-cgi";
        QElapsedTimer clock;
        clock.start();
        StartNginxPHPUpstream();
        // Each line waits only until its port is taken.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(WaitForPort(p1));
        QVERIFY(WaitForPort(p2));
        QList<qint64> first;
        // Two server lines, each with one main process and 9 children (the setting of 10 less
        // one), make 2 * 10 = 20. The children appear after the port opens, so the count is
        // polled.
        QTRY_COMPARE((first = ProcessesOf(program)).size(), 20);
        const QList<qint64> parents = Parents(first);
        QCOMPARE(parents.size(), 2);
        for (const qint64 parent : parents) {
            QCOMPARE(ChildCount(parent, first), 9);
            // Read from the running process, which shows that the values really reached php-cgi.
            // The limit is 0 because the setting for it was not written.
            QVERIFY(ProcEnviron(parent).contains("PHP_FCGI_CHILDREN=9"));
            QVERIFY(ProcEnviron(parent).contains("PHP_FCGI_MAX_REQUESTS=0"));
            // Each main process leads its own group; cleanup relies on this to find and end the
            // pool.
            QCOMPARE(qint64(::getpgid(pid_t(parent))), parent);
            QCOMPARE(LinkTarget(QStringLiteral("/proc/%1/fd/0").arg(parent)), QString("/dev/null"));
        }
        QVERIFY(Texts(*Host, TBoxKind::Error).isEmpty());

        // The first pool still runs and holds both ports, so this start has to end it before the
        // new processes can listen.
        StartNginxPHPUpstream();
        QList<qint64> second;
        // The count is 20 again and not 40, and no id of the first pool may be among them:
        // replaced processes are wanted, not kept ones.
        QTRY_COMPARE((second = ProcessesOf(program)).size(), 20);
        for (const qint64 pid : first)
            QVERIFY(!second.contains(pid));
        QCOMPARE(Parents(second).size(), 2);
        // The outside php-cgi has to be alive and also still answering on its port.
        QVERIFY(other.Process.state() == QProcess::Running);
        QVERIFY(WaitForPort(outside, 1000));
    }

    // A failing preparation switches the automatic virtual hosts off; Apache starts anyway.
    void ApacheStartsAfterFailedPreparation() {
        if (RunningAsRoot()) QSKIP("Apache runs as the user; this needs an unprivileged user");
        Laid = LayRealServers(*Tree, {"apache", "php"});
        REQUIRE_LAID_SERVERS(Laid);
        CreateAll();
        // The preparation does not run: the tree's configuration stands.
        const int port = FreePortOf(*Apache);
        // The hook below throws before anything is written, so the configuration with the port and
        // the document root has to be complete beforehand.
        WritePreparedHttpdConf(Apache->GetDir(), port, Apache->DocumentRoot);
        Tree->Write("www/index.html", "up");
        QStringList calls;
        // Stands in for the first preparation step and fails. The other hooks only record their
        // names, which shows the steps that still run after the exception.
        WebServerPreparation.PrepareApacheHttpdConf = [&] {
            calls << "PrepareApacheHttpdConf";
            throw TError("httpd.conf cannot be read");
        };
        WebServerPreparation.UpdateSendmailPath = [&] { calls << "UpdateSendmailPath"; };
        WebServerPreparation.UpdateAutoVirtualHosts = [&](bool) { calls << "UpdateAutoVirtualHosts"; };
        WebServerPreparation.DisableAutoVirtualHosts = [&] { calls << "DisableAutoVirtualHosts"; };
        StartApache();
        // The exception skips UpdateSendmailPath and UpdateAutoVirtualHosts, and the switching off
        // follows as the only further call. The error must not leave StartApache, or the test
        // would end here.
        QCOMPARE(calls, (QStringList{"PrepareApacheHttpdConf", "DisableAutoVirtualHosts"}));
        QVERIFY(WaitForPort(port));
        QVERIFY(HttpGet(port, "/index.html").endsWith("up"));
    }

    // Which preparations each web server runs, in their order.
    void WebServerPreparations_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("apacheUsable");
        QTest::addColumn<bool>("autoVirtualHosts");
        QTest::addColumn<QStringList>("calls");
        // The 0 is the argument of UpdateAutoVirtualHosts written as a number: the start passes
        // false.
        QTest::newRow("Apache") << "apache" << true << true
                                << QStringList{"PrepareApacheHttpdConf", "UpdateSendmailPath",
                                               "UpdateAutoVirtualHosts 0"};
        QTest::newRow("Apache, no automatic hosts")
            << "apache" << true << false << QStringList{"PrepareApacheHttpdConf", "UpdateSendmailPath"};
        // The mail path and the virtual hosts are Apache's part when Apache is usable, so Nginx
        // leaves them out here and takes them over only in the rows where it is alone.
        QTest::newRow("Nginx beside Apache")
            << "nginx" << true << true << QStringList{"PrepareNginxConf", "EnsureNginxPhpUpstreamConf"};
        QTest::newRow("Nginx alone") << "nginx" << false << true
                                     << QStringList{"PrepareNginxConf", "EnsureNginxPhpUpstreamConf",
                                                    "UpdateSendmailPath", "UpdateAutoVirtualHosts 0"};
        QTest::newRow("Nginx alone, no automatic hosts")
            << "nginx" << false << false
            << QStringList{"PrepareNginxConf", "EnsureNginxPhpUpstreamConf", "UpdateSendmailPath"};
    }
    void WebServerPreparations() {
        QFETCH(QString, server);
        QFETCH(bool, apacheUsable);
        QFETCH(bool, autoVirtualHosts);
        QFETCH(QStringList, calls);
        // Programs that are not there: the worker's start fails, which is not looked at here.
        QDir().mkpath(Tree->Path("bin/apache/apache-2.4.62"));
        QDir().mkpath(Tree->Path("bin/nginx/nginx-1.22.1"));
        // The Apache folder exists in every row, so only this setting makes Apache usable or not.
        // The settings are written before CreateServices.
        WriteSetting("apache", "Use", apacheUsable ? "-1" : "0");
        WriteSetting("nginx", "Use", "-1");
        WritePref("AutoVirtualHosts", autoVirtualHosts ? "-1" : "0");
        CreateServices();
        QStringList recorded;
        WebServerPreparation.PrepareApacheHttpdConf = [&] { recorded << "PrepareApacheHttpdConf"; };
        WebServerPreparation.PrepareNginxConf = [&] { recorded << "PrepareNginxConf"; };
        WebServerPreparation.EnsureNginxPhpUpstreamConf = [&] { recorded << "EnsureNginxPhpUpstreamConf"; };
        WebServerPreparation.UpdateSendmailPath = [&] { recorded << "UpdateSendmailPath"; };
        WebServerPreparation.UpdateAutoVirtualHosts = [&](bool force) {
            recorded << "UpdateAutoVirtualHosts " + QString::number(force);
        };
        WebServerPreparation.DisableAutoVirtualHosts = [&] { recorded << "DisableAutoVirtualHosts"; };
        if (server == "apache") StartApache();
        if (server == "nginx") StartNginx();
        // Compared at once and without waiting: the preparations have to be finished when the
        // start routine returns.
        QCOMPARE(recorded, calls);
        QVERIFY(QFileInfo(Tree->Path("tmp/xdebug")).isDir());
    }

    // The warm-up asks Apache once for the first page that exists.
    void WarmUp_data() {
        QTest::addColumn<QStringList>("pages");
        // The rows fix the order of choice: the site's index.php is asked for as "/", then
        // phpMyAdmin, then Adminer. An index.html alone leads to no request, as it would not get
        // PHP going.
        QTest::addColumn<QString>("path"); // "" for no request
        QTest::newRow("all three") << QStringList{"www/index.php", "etc/apps/phpmyadmin/index.php",
                                                  "etc/apps/adminer/index.php"}
                                   << "/";
        QTest::newRow("phpMyAdmin and Adminer")
            << QStringList{"etc/apps/phpmyadmin/index.php", "etc/apps/adminer/index.php"} << "/phpmyadmin";
        QTest::newRow("Adminer") << QStringList{"etc/apps/adminer/index.php"} << "/adminer";
        QTest::newRow("only index.html") << QStringList{"www/index.html"} << "";
    }
    void WarmUp() {
        QFETCH(QStringList, pages);
        QFETCH(QString, path);
        if (RunningAsRoot()) QSKIP("Apache runs as the user; this needs an unprivileged user");
        Laid = LayRealServers(*Tree, {"apache", "php"});
        REQUIRE_LAID_SERVERS(Laid);
        CreateAll();
        for (const QString& page : pages)
            Tree->Write(page, "<?php echo 'x';");
        const int port = FreePortOf(*Apache);
        // Shortened before the start, so that the warm-up falls well within the waits below.
        StartTimes().WarmUpDelay = 200;
        StartApache();
        QVERIFY(WaitForPort(port));
        // The stock configuration logs in the common format.
        const QString log = Apache->GetDir() + "/logs/access.log";
        if (path.isEmpty()) {
            // That nothing happens cannot be polled for, so the test waits clearly longer than the
            // shortened delay before it looks at the log.
            QTest::qWait(1500);
            QCOMPARE(RequestLines(log), QStringList());
        } else {
            const QString request = "GET " + path + " HTTP/1.1";
            // Polled, since Apache writes the log line when the request is done. The full list is
            // compared, so any other request would show up too.
            QTRY_COMPARE(RequestLines(log), QStringList{request});
            // Called again, it asks once more.
            WarmUpApache();
            QTRY_COMPARE(RequestLines(log), (QStringList{request, request}));
        }
    }

    // An x.0 MySQL build gets its own folder: the 5.x folder would be upgraded in place.
    void DataDirOfMySQL_data() {
        QTest::addColumn<QString>("version");
        // The first number is added to the folder only for 8.0 and 9.0: mysql-8.0.33 gives
        // mysql-8, while 5.7.44 and 8.4.0 both give plain mysql. MariaDB has a folder of its own
        // name without a number.
        QTest::addColumn<QString>("folder");
        QTest::newRow("MySQL 5.7") << "mysql-5.7.44"
                                   << "/d/mysql";
        QTest::newRow("MySQL 8.0") << "mysql-8.0.33"
                                   << "/d/mysql-8";
        QTest::newRow("MySQL 9.0") << "mysql-9.0.1"
                                   << "/d/mysql-9";
        QTest::newRow("MySQL 8.4") << "mysql-8.4.0"
                                   << "/d/mysql";
        QTest::newRow("MariaDB") << "mariadb-10.11.6"
                                 << "/d/mariadb";
    }
    void DataDirOfMySQL() {
        QFETCH(QString, version);
        QFETCH(QString, folder);
        // Two sections with a port each surround the line that is to change, so the comparison
        // below shows that the rest of the file is kept byte for byte.
        Tree->Write("bin/mysql/" + version + "/my.ini",
                    "[client]\nport=3306\n[mysqld]\nport=3306\ndatadir=\"/old\"\n");
        Tree->Write("bin/mongodb/" + MongoDBStandInVersion + "/mongod.conf",
                    "storage:\n  dbPath: /old/mongodb\n");
        WriteSetting("mongodb", "Use", "-1");
        CreateServices();
        // The folder /d/ is not created here: what is checked is the stored preference and the
        // text of the two configurations.
        ApplyDataDir("/d/");
        QCOMPARE(ReadPref("DataDir", ""), QString("/d/"));
        QCOMPARE(Tree->Read("bin/mysql/" + version + "/my.ini"),
                 "[client]\nport=3306\n[mysqld]\nport=3306\ndatadir=\"" + folder.toUtf8() + "\"\n");
        QCOMPARE(Tree->Read("bin/mongodb/" + MongoDBStandInVersion + "/mongod.conf"),
                 "storage:\n  dbPath: /d/mongodb\n");
    }

    // A start that fails shows pg_ctl's answer: a first one as a failed
    // initialisation (and the window goes back to idle), a later one through
    // the start check, which marks the row failed.
    void PostgreSQLOnTakenPort_data() {
        // For a first start no row state is expected, but one call of StopAll; a later start gives
        // the states 0 and 255 and no such call.
        QTest::addColumn<bool>("firstStart");
        QTest::addColumn<QString>("boxStart");
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("stopAll");
        QTest::newRow("first start") << true << "Cannot initialize data, please try again!\r\n"
                                     << QList<int>{} << 1;
        // Every text starts with an empty string, so for this row only pg_ctl's message inside the
        // box is really checked.
        QTest::newRow("later start") << false << "" << QList<int>{0, 255} << 0;
    }
    void PostgreSQLOnTakenPort() {
        QFETCH(bool, firstStart);
        QFETCH(QString, boxStart);
        QFETCH(QList<int>, states);
        QFETCH(int, stopAll);
        if (RunningAsRoot()) QSKIP("PostgreSQL refuses root; this needs an unprivileged user");
        Laid = LayRealServers(*Tree, {"postgresql"});
        REQUIRE_LAID_SERVERS(Laid);
        CreateAll();
        int stops = 0;
        ServiceHooks.StopAll = [&] { ++stops; };
        QTcpServer holder;
        // Holds the port for the whole test, so PostgreSQL cannot listen on it.
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        if (firstStart) {
            // There is no cluster yet, so the port is set on the service and the first start
            // carries it into the new configuration.
            PostgreSQL->SetPort(holder.serverPort());
        } else {
            // A first start on a free port makes the cluster.
            PostgreSQL->SetPort(quint16(FreePort()));
            StartPostgreSQL();
            QVERIFY(WaitForPort(PostgreSQL->Port, 60000));
            QTRY_COMPARE(RowOf(*PostgreSQL).States, (QList<int>{0, 0}));
            // Waits until the server is down, so that the next call is a real start on the
            // existing cluster.
            QVERIFY(
                RunPgCtl(PostgreSQL->GetDir(), {"-D", PostgreSQL->GetDataDir(), "-m", "fast", "-w", "stop"}));
            // The stop went past the service object, which still counts as running. The flag and
            // the recorded states are set back by hand, so that what is compared below comes from
            // the second start alone.
            PostgreSQL->Running = false;
            RowOf(*PostgreSQL).States.clear();
            // The cluster has its configuration by now, so the taken port is written into that
            // file.
            SetPostgreSQLPort(PostgreSQL->GetConfFile(), holder.serverPort());
        }
        StartPostgreSQL();
        QTRY_COMPARE_WITH_TIMEOUT(Texts(*Host, TBoxKind::Error).size(), 1, 20000);
        const QString box = Texts(*Host, TBoxKind::Error).first();
        QVERIFY2(box.startsWith(boxStart) && box.contains("pg_ctl: could not start server"), qPrintable(box));
        // Gives a late row state or a late call of StopAll time to arrive before both are compared
        // exactly.
        QTest::qWait(100);
        QCOMPARE(RowOf(*PostgreSQL).States, states);
        QVERIFY(!PostgreSQL->Running);
        QCOMPARE(stops, stopAll);
        // The server's own log confirms that the start failed because of the taken port and not
        // for another reason.
        QVERIFY(ReadAll(PostgreSQL->GetLogFile()).contains("Address already in use"));
        ServiceHooks.StopAll = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestStartRoutines)
#include "tst_start_routines.moc"
