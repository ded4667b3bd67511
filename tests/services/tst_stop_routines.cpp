#include "services/stop_routines.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/processes.h"
#include "core/scramble.h"
#include "platform/child_process.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/service_ui.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

// Debian's real servers, laid into a throwaway tree, started with the
// command lines the start routines use and stopped by the stop routines.
// Where a behaviour needs a server that misbehaves on demand (ignores its
// stop signal, prints a given error), a small shell script stands in for
// it; each such test says so.

namespace {

class TRecordingRow : public TServiceUI {
public:
    void Update(int state) override { Updates << state; }
    void HideAll() override {}
    QList<int> Updates;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WaitLogContains(const QString& log, const QByteArray& text, int times, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (ReadAll(log).count(text) >= times) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
}

// Running processes of the group, by pid.
QList<qint64> GroupMembers(qint64 group) {
    QList<qint64> members;
    for (const TProcInfo& process : ScanProcesses(false))
        if (process.Group == group && process.Running()) members << process.Pid;
    return members;
}

QList<qint64> Children(qint64 parent) {
    QList<qint64> children;
    for (const TProcInfo& process : ScanProcesses(false))
        if (process.ParentPid == parent && process.Running()) children << process.Pid;
    return children;
}

// The child ended by itself (exit status or the default action of its stop
// signal), not by the forced kill.
bool EndedWithoutKill(TTestChild& child) {
    if (!child.WaitEnded(5000)) return false;
    return child.Process.exitStatus() == QProcess::NormalExit || child.Process.exitCode() != SIGKILL;
}

bool KilledBySigkill(TTestChild& child) {
    return child.WaitEnded(5000) && child.Process.exitStatus() == QProcess::CrashExit &&
           child.Process.exitCode() == SIGKILL;
}

void WriteExecutable(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A stand-in script that runs as a program of its own path: bash re-runs
// it with argv[0] set to that path, as a real program of the tree shows.
QByteArray StandIn(const QByteArray& body) {
    return "#!/bin/bash\n[ -n \"$STANDIN\" ] || STANDIN=1 exec -a \"$0\" /bin/bash \"$0\" \"$@\"\n" + body;
}

// A copy of sleep under another name: a process of that name that does nothing.
QString LaySleepAs(const QString& path) {
    if (!LayProgram(path, QStringLiteral("/bin/sleep"), true)) return QString();
    return path;
}

// One command, output merged, input from stdinText.
QString RunTool(const QString& program, const QStringList& args, const QByteArray& stdinText = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    process.waitForStarted();
    process.write(stdinText);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) process.kill();
    return QString::fromUtf8(process.readAll());
}

// Redis's inline protocol over TCP: one command, the first line of the answer.
QByteArray RedisCommand(int port, const QByteArray& command) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000)) return {};
    socket.write(command + "\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    if (answer.startsWith('$') && !answer.startsWith("$-1")) {
        while (answer.count("\r\n") < 2 && socket.waitForReadyRead(3000))
            answer += socket.readAll();
        return answer.split('\n').value(1).trimmed();
    }
    return answer.trimmed();
}

QString AsRootArg(const QString& arg) {
    return RunningAsRoot() ? arg : QString();
}

QStringList WithoutEmpty(QStringList list) {
    list.removeAll(QString());
    return list;
}

// MariaDB laid, configured (my.ini in the version folder) and its data
// folder initialised by the data-folder routines; Start runs mysqld as the
// start routine does.
struct TMariaDb {
    QString Dir, Data, Log, MyIni;
    int Port = 0;

    QString Init(const TTestTree& tree, const TLaidServers& laid) {
        Dir = laid.Dir("mysql");
        MyIni = Dir + "/my.ini";
        Port = FreePort();
        tree.Write(MyIni.mid(tree.Root().size()), QStringLiteral("[mysqld]\n"
                                                                 "port=%1\n"
                                                                 "bind-address=127.0.0.1\n"
                                                                 "socket=mysqld.sock\n"
                                                                 "pid-file=mysqld.pid\n"
                                                                 "tmpdir=%2\n"
                                                                 "innodb_buffer_pool_size=16M\n")
                                                      .arg(Port)
                                                      .arg(tree.Path("tmp"))
                                                      .toUtf8());
        CreateServices();
        if (MySQL->GetDir() != Dir) return "MySQL's folder is " + MySQL->GetDir();
        Data = MySQL->GetDataDir();
        Log = Data + "/mysqld.log";
        QDir().mkpath(Data);
        MySQL->InitDataDir();
        if (!QFileInfo::exists(Data + "/ibdata1")) return "no data folder made: " + MySQL->LastOutput;
        return QString();
    }

    std::unique_ptr<TTestChild> Start(const TTestTree& tree) const {
        const int before = ReadAll(Log).count("ready for connections");
        auto mysqld = std::make_unique<TTestChild>(
            Dir + "/bin/mysqld",
            WithoutEmpty({"--defaults-file=" + MyIni, "--log-error=" + Log, AsRootArg("--user=root")}),
            tree.Path("tmp/mysqld.out"));
        // The port can answer while InnoDB still starts; the stop waits for that start.
        if (!WaitLogContains(Log, "ready for connections", before + 1, 90000) || !WaitForPort(Port))
            return {};
        return mysqld;
    }

    // Runs SQL as root over TCP (no password yet), through stdin.
    QString Sql(const TTestTree& tree, const QByteArray& sql) const {
        tree.Write("tmp/client.cnf",
                   QStringLiteral("[client]\nuser=root\nhost=127.0.0.1\nport=%1\n").arg(Port).toUtf8());
        return RunTool(Dir + "/bin/mysql", {"--defaults-file=" + tree.Path("tmp/client.cnf")}, sql);
    }
};

// A MariaDB string literal.
QByteArray SqlString(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace("\\", "\\\\").replace("'", "\\'");
    return "'" + bytes + "'";
}

} // namespace

class TestStopRoutines : public QObject {
    Q_OBJECT

private slots:
    void init() { StopTimes() = TStopTimes(); }
    void cleanup() {
        DestroyServices();
        StopTimes() = TStopTimes();
    }

    void ServerStopsByItsOwnMeansWithinItsGrace_data();
    void ServerStopsByItsOwnMeansWithinItsGrace();
    void ServerIgnoringItsStopSignalIsKilledAfterTheGrace();
    void ApacheKilledWithItsPidFileLeftStopsAfterThePasses();
    void PidFileWaitRenewsCtrlCEveryTenthPass();
    void LeftoverCleanUpEndsOnlyTheTreesServers();
    void ProcessesOutsideTheTreeSurviveEveryStop();
    void MySQLClientGetsAPrivateOptionFile_data();
    void MySQLClientGetsAPrivateOptionFile();
    void MySQLForcedPaths_data();
    void MySQLForcedPaths();
    void RealMariaDbStopsWithTheRootPasswordAndIsForcedWithAWrongOne();
    void MongoDBStopsThroughItsScriptElseIsForced_data();
    void MongoDBStopsThroughItsScriptElseIsForced();
    void PostgreSQLCountsAsStoppedWhenPgCtlFails();
    void StopEndsTheWorkerAndItsStartCheck_data();
    void StopEndsTheWorkerAndItsStartCheck();
    void ServerProcessNames_data();
    void ServerProcessNames();
};

void TestStopRoutines::ServerStopsByItsOwnMeansWithinItsGrace_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"apache", "nginx", "redis", "memcached", "php", "postgresql"})
        QTest::newRow(kind) << QString(kind);
}

// Each real server ends on its own stop within the grace: its port is free,
// nothing of its group is left, the service reads stopped and its row idle.
void TestStopRoutines::ServerStopsByItsOwnMeansWithinItsGrace() {
    QFETCH(QString, kind);
    if (kind == "postgresql" && RunningAsRoot())
        QSKIP("pg_ctl and postgres refuse to run as root; needs an unprivileged user");
    TTestTree tree;
    TRecordingUiHost host;
    QStringList keys{kind};
    if (kind == "nginx") keys << "php";
    const TLaidServers laid = LayRealServers(tree, keys);
    REQUIRE_LAID_SERVERS(laid);
    CreateServices();
    TRecordingRow row;
    const QString d = laid.Dir(kind);
    const int port = FreePort();

    std::unique_ptr<TTestChild> server;
    QList<std::shared_ptr<TTestChild>> pool;
    QList<int> poolPorts;
    TService* service = nullptr;
    qint64 group = 0;
    std::function<void()> stop;

    if (kind == "apache") {
        QVERIFY(!WritePreparedHttpdConf(d, port, d + "/htdocs").isEmpty());
        server = std::make_unique<TTestChild>(
            d + "/bin/httpd", QStringList{"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"},
            tree.Path("tmp/httpd.out"));
        service = Apache;
        stop = [] { Apache->Stop(); };
    } else if (kind == "nginx") {
        QVERIFY(!WritePreparedNginxConf(d, port, tree.Path("www")).isEmpty());
        server = std::make_unique<TTestChild>(d + "/nginx",
                                              QStringList{"-p", d + "/", "-c", d + "/conf/nginx.conf", "-e",
                                                          d + "/logs/error.log", "-g", "daemon off;"},
                                              tree.Path("tmp/nginx.out"));
        // The pool beside it, as the start routine lays it: php-cgi parents
        // in groups of their own, each with its children.
        const QString php = laid.Dir("php");
        QVERIFY(QFile::copy(php + "/php.ini-development", php + "/php.ini"));
        qputenv("PHP_FCGI_CHILDREN", "3");
        for (int i = 0; i < 2; ++i) {
            poolPorts << FreePort();
            pool << std::make_shared<TTestChild>(
                php + "/php-cgi",
                QStringList{"-b", QString("127.0.0.1:%1").arg(poolPorts.last()), "-c", php + "/php.ini"});
            QVERIFY(WaitForPort(poolPorts.last()));
        }
        qunsetenv("PHP_FCGI_CHILDREN");
        QTRY_COMPARE(Children(pool[0]->Pid).size(), 3);
        service = Nginx;
        stop = [] { StopNginx(); };
    } else if (kind == "redis") {
        QDir().mkpath(tree.Path("data/redis"));
        tree.Write(d.mid(tree.Root().size()) + "/redis.conf",
                   QString("bind 127.0.0.1 -::1\nport %1\ndir %2\nsave 3600 1\ndaemonize no\n")
                       .arg(port)
                       .arg(tree.Path("data/redis"))
                       .toUtf8());
        server = std::make_unique<TTestChild>(d + "/redis-server", QStringList{d + "/redis.conf"},
                                              tree.Path("tmp/redis.out"));
        service = Redis;
        stop = [] { Redis->Stop(); };
    } else if (kind == "memcached") {
        server = std::make_unique<TTestChild>(d + "/memcached",
                                              WithoutEmpty({"-l", "127.0.0.1", "-p", QString::number(port),
                                                            AsRootArg("-u"), AsRootArg("root")}));
        service = Memcached;
        stop = [] { Memcached->Stop(); };
    } else if (kind == "php") {
        QVERIFY(QFile::copy(d + "/php.ini-development", d + "/php.ini"));
        tree.Write("www/index.php", "<?php echo 6 * 7;");
        server = std::make_unique<TTestChild>(d + "/php",
                                              QStringList{"-c", d + "/php.ini", "-S",
                                                          QString("localhost:%1").arg(port), "-t",
                                                          tree.Path("www")},
                                              tree.Path("tmp/php.out"));
        service = PHP;
        stop = [] { PHP->Stop(); };
    } else if (kind == "postgresql") {
        // The cluster as the first start makes it: on the tree's socket, 127.0.0.1 and the port.
        PostgreSQL->Port = quint16(port);
        QVERIFY(PostgreSQL->InitDataDir());
        const QString data = PostgreSQL->GetDataDir();
        const QString started =
            RunTool(d + "/bin/pg_ctl", {"-D", data, "-l", PostgreSQL->GetLogFile(), "-w", "start"});
        QVERIFY2(started.contains("server started"), qPrintable(started));
        QVERIFY(PostgreSQL->WaitStarted(200));
        const qint64 postmaster = PostgreSQL->PID;
        group = postmaster;
        service = PostgreSQL;
        stop = [] { StopPostgreSQL(); };
    }
    if (server) {
        QVERIFY(server->Started());
        QVERIFY2(WaitForPort(port, 20000), ReadAll(tree.Path("tmp/" + kind + ".out")).constData());
        service->PID = qint32(server->Pid);
        group = server->Pid;
    } else {
        QVERIFY(WaitForPort(port));
    }
    if (kind == "redis") QCOMPARE(RedisCommand(port, "SET tandril kept"), QByteArray("+OK"));
    if (kind == "php") QVERIFY(HttpGet(port, "/index.php").endsWith("42"));
    QVERIFY(!GroupMembers(group).isEmpty());
    service->Running = true;
    service->UI = &row;

    QElapsedTimer clock;
    clock.start();
    stop();
    const qint64 took = clock.elapsed();
    qInfo("%s stopped in %lld ms", qPrintable(kind), took);

    QVERIFY2(took < StopTimes().Grace, qPrintable(QString::number(took)));
    QVERIFY(!service->Running);
    QCOMPARE(row.Updates, QList<int>{kind == "postgresql" ? 0 : 0x808080});
    QVERIFY(PortRefuses(port));
    QTRY_COMPARE_WITH_TIMEOUT(GroupMembers(group), QList<qint64>(), 1000);
    if (server) QVERIFY(EndedWithoutKill(*server));
    for (int i = 0; i < pool.size(); ++i) {
        QCOMPARE(GroupMembers(pool[i]->Pid), QList<qint64>());
        QVERIFY(PortRefuses(poolPorts[i]));
    }
    const QByteArray log = ReadAll(GetLogFilePath());
    QVERIFY2(!log.contains("did not stop") && !log.contains("failed"), log.constData());
    QVERIFY(host.Boxes.isEmpty());
    if (kind == "apache" || kind == "nginx") QVERIFY(!QFileInfo::exists(service->GetPidFile()));

    if (kind == "redis") {
        // It saved on its clean stop: the value is there after the next start.
        TTestChild again(d + "/redis-server", {d + "/redis.conf"}, tree.Path("tmp/redis.out"));
        QVERIFY(WaitForPort(port, 20000));
        QCOMPARE(RedisCommand(port, "GET tandril"), QByteArray("kept"));
    }
}

// A stand-in memcached (a script that ignores SIGINT and SIGTERM, with a
// child of its own): no real server ignores its stop on demand.
void TestStopRoutines::ServerIgnoringItsStopSignalIsKilledAfterTheGrace() {
    TTestTree tree;
    TRecordingUiHost host;
    const QString exe = tree.Path("bin/memcached/memcached-1.6.0/memcached");
    WriteExecutable(exe, StandIn("trap '' INT TERM\nwhile :; do sleep 1; done\n"));
    CreateServices();
    QCOMPARE(Memcached->GetDir(), QFileInfo(exe).path());
    TTestChild server(exe, {});
    QVERIFY(server.Started());
    QTRY_COMPARE(GroupMembers(server.Pid).size(), 2);
    TRecordingRow row;
    Memcached->PID = qint32(server.Pid);
    Memcached->Running = true;
    Memcached->UI = &row;
    StopTimes().Grace = 1000;

    QElapsedTimer clock;
    clock.start();
    Memcached->Stop();
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= 1000 && took < 4000, qPrintable(QString::number(took)));
    QVERIFY(KilledBySigkill(server));
    QCOMPARE(GroupMembers(server.Pid), QList<qint64>());
    QVERIFY(!Memcached->Running);
    QCOMPARE(row.Updates, QList<int>{0x808080});
}

// Apache killed outright leaves httpd.pid behind: the stop waits its 100
// passes for the file (shortened here) and ends without a box.
void TestStopRoutines::ApacheKilledWithItsPidFileLeftStopsAfterThePasses() {
    TTestTree tree;
    TRecordingUiHost host;
    const TLaidServers laid = LayRealServers(tree, {"apache"});
    REQUIRE_LAID_SERVERS(laid);
    const QString d = laid.Dir("apache");
    const int port = FreePort();
    QVERIFY(!WritePreparedHttpdConf(d, port, d + "/htdocs").isEmpty());
    CreateServices();
    TTestChild httpd(d + "/bin/httpd", {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"});
    QVERIFY(WaitForPort(port, 20000));
    QVERIFY(WaitForFile(Apache->GetPidFile(), 5000));
    KillProcessGroup(httpd.Pid, SIGKILL);
    QVERIFY(httpd.WaitEnded(5000));
    QVERIFY(QFileInfo::exists(Apache->GetPidFile()));
    Apache->PID = qint32(httpd.Pid);
    Apache->Running = true;
    StopTimes().PidFilePass = 10;

    QElapsedTimer clock;
    clock.start();
    Apache->Stop();
    const qint64 took = clock.elapsed();

    QVERIFY2(took >= 900 && took < 4000, qPrintable(QString::number(took)));
    QVERIFY(!Apache->Running);
    QVERIFY(host.Boxes.isEmpty());
    QVERIFY(PortRefuses(port));
}

// A stand-in for Apache's parent (a tree script that counts its SIGINTs)
// named by a pid file written "  <pid> \r\n": one Ctrl+C in every tenth
// pass, ten in the hundred passes.
void TestStopRoutines::PidFileWaitRenewsCtrlCEveryTenthPass() {
    TTestTree tree;
    const QString d = tree.Path("bin/apache/apache-2.4.0");
    const QString count = tree.Path("tmp/sigint.count");
    WriteExecutable(d + "/bin/httpd",
                    StandIn("trap 'echo int >> \"$1\"' INT\nwhile :; do sleep 0.05; done\n"));
    CreateServices();
    TTestChild parent(d + "/bin/httpd", {count});
    QVERIFY(parent.Started());
    tree.Write("bin/apache/apache-2.4.0/logs/httpd.pid", "  " + QByteArray::number(parent.Pid) + " \r\n");
    // Signals are not queued: two that reach a stand-in the loaded machine
    // has not scheduled yet count as one, so they come well apart here.
    StopTimes().PidFilePass = 40;

    Apache->Stop();

    QTRY_COMPARE(ReadAll(count).count("int"), 10);
    QTest::qWait(200);
    QCOMPARE(ReadAll(count).count("int"), 10);
    QVERIFY(IsProcessRunning(parent.Pid));
}

// The leftover clean-up after Stop All: the tree's nginx (its master
// killed first, so its worker is an orphan), prefork Apache, Redis,
// Memcached and php-cgi pool go with their children and free their ports.
// The tree's database programs (copies of sleep named mysqld, mariadbd,
// mongod, postgres, mailpit) and Debian's memcached and php-cgi run from
// outside the tree stay.
void TestStopRoutines::LeftoverCleanUpEndsOnlyTheTreesServers() {
    TTestTree tree;
    TRecordingUiHost host;
    const TLaidServers laid = LayRealServers(tree, {"apache", "nginx", "redis", "memcached", "php"});
    REQUIRE_LAID_SERVERS(laid);
    CreateServices();
    const QString apache = laid.Dir("apache"), nginx = laid.Dir("nginx"), redis = laid.Dir("redis"),
                  memcached = laid.Dir("memcached"), php = laid.Dir("php");
    const int apachePort = FreePort(), nginxPort = FreePort(), redisPort = FreePort(),
              memcachedPort = FreePort(), poolPort = FreePort(), outsideMemcachedPort = FreePort(),
              outsidePoolPort = FreePort();
    QVERIFY(!WritePreparedHttpdConf(apache, apachePort, apache + "/htdocs").isEmpty());
    QVERIFY(!WritePreparedNginxConf(nginx, nginxPort, tree.Path("www")).isEmpty());
    QVERIFY(QFile::copy(php + "/php.ini-development", php + "/php.ini"));
    const QString memcachedAsRoot = AsRootArg("-u"), root = AsRootArg("root");

    QList<std::shared_ptr<TTestChild>> tree_;
    auto start = [&](const QString& program, const QStringList& args) {
        tree_ << std::make_shared<TTestChild>(program, args);
        return tree_.last();
    };
    auto httpd =
        start(apache + "/bin/httpd", {"-d", apache, "-f", apache + "/conf/httpd.conf", "-DFOREGROUND"});
    auto master = start(nginx + "/nginx", {"-p", nginx + "/", "-c", nginx + "/conf/nginx.conf", "-e",
                                           nginx + "/logs/error.log", "-g", "daemon off;"});
    auto redisServer = start(redis + "/redis-server", {"--port", QString::number(redisPort), "--bind",
                                                       "127.0.0.1", "--save", "", "--dir", tree.Path("tmp")});
    auto memcachedServer =
        start(memcached + "/memcached",
              WithoutEmpty({"-l", "127.0.0.1", "-p", QString::number(memcachedPort), memcachedAsRoot, root}));
    qputenv("PHP_FCGI_CHILDREN", "2");
    auto poolParent =
        start(php + "/php-cgi", {"-b", QString("127.0.0.1:%1").arg(poolPort), "-c", php + "/php.ini"});
    QList<std::shared_ptr<TTestChild>> stay;
    if (QFileInfo::exists("/usr/bin/php-cgi"))
        stay << std::make_shared<TTestChild>("/usr/bin/php-cgi",
                                             QStringList{"-b", QString("127.0.0.1:%1").arg(outsidePoolPort)});
    qunsetenv("PHP_FCGI_CHILDREN");
    stay << std::make_shared<TTestChild>(
        "/usr/bin/memcached", WithoutEmpty({"-l", "127.0.0.1", "-p", QString::number(outsideMemcachedPort),
                                            memcachedAsRoot, root}));
    for (const char* name : {"mysqld", "mariadbd", "mongod", "postgres", "mailpit"})
        stay << std::make_shared<TTestChild>(LaySleepAs(tree.Path(QString("bin/other/%1/%1").arg(name))),
                                             QStringList{"1000"});

    for (const int port : {apachePort, nginxPort, redisPort, memcachedPort, poolPort})
        QVERIFY2(WaitForPort(port, 20000), qPrintable(QString::number(port)));
    QVERIFY(WaitForPort(outsideMemcachedPort));
    for (const auto& child : stay)
        QVERIFY(child->Started());
    QVERIFY(WaitForFile(Nginx->GetPidFile(), 5000));
    QTRY_VERIFY(!Children(master->Pid).isEmpty());
    QTRY_COMPARE(Children(poolParent->Pid).size(), 2);
    QTRY_VERIFY(Children(httpd->Pid).size() >= 2);
    const QList<qint64> workers = Children(master->Pid);
    ::kill(pid_t(master->Pid), SIGKILL);
    QVERIFY(master->WaitEnded(5000));
    QVERIFY(WaitForPort(nginxPort)); // the orphaned worker still serves

    QList<qint64> groups;
    for (const auto& child : tree_)
        groups << child->Pid;
    KillLeftoverServerProcesses();

    for (const qint64 group : groups)
        QCOMPARE(GroupMembers(group), QList<qint64>());
    for (const qint64 worker : workers)
        QVERIFY(!IsProcessRunning(worker));
    for (const int port : {apachePort, nginxPort, redisPort, memcachedPort, poolPort})
        QVERIFY2(PortRefuses(port), qPrintable(QString::number(port)));
    for (const auto& child : stay)
        QVERIFY2(IsProcessRunning(child->Pid), qPrintable(child->Process.program()));
    QVERIFY(!PortRefuses(outsideMemcachedPort));
    QVERIFY(EndedWithoutKill(*httpd));
    QVERIFY(EndedWithoutKill(*redisServer));
    QVERIFY(host.Boxes.isEmpty());
}

// Copies of sleep named like every server, run from a folder outside the
// tree, as a system's own servers would run: kill by name, the forced
// paths of MySQL and MongoDB, and stops whose PID (stale) names them, all
// leave them alone.
void TestStopRoutines::ProcessesOutsideTheTreeSurviveEveryStop() {
    TTestTree tree;
    TRecordingUiHost host;
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    CreateServices();
    QMap<QString, std::shared_ptr<TTestChild>> system;
    for (const char* name : {"nginx", "httpd", "mysqld", "mariadbd", "memcached", "redis-server", "php-cgi",
                             "mongod", "postgres", "php", "mailpit"}) {
        system[name] = std::make_shared<TTestChild>(LaySleepAs(outside.filePath(name)), QStringList{"1000"});
        QVERIFY(system[name]->Started());
    }
    // The tree's own programs are missing, so the routines fall through to
    // their forced paths (no mysqladmin, no pg_ctl, no stop script).
    StopTimes().PidFilePass = 10;
    const QString data = GetDataDir() + "/postgresql";
    tree.Write(data.mid(tree.Root().size()) + "/postmaster.pid",
               QByteArray::number(system["postgres"]->Pid) + "\n" + data.toUtf8() + "\n");
    tree.Write(QString(Nginx->GetPidFile()).mid(tree.Root().size()),
               QByteArray::number(system["nginx"]->Pid) + "\n");
    for (const auto& [service, name] : QList<QPair<TService*, QString>>{{Apache, "httpd"},
                                                                        {Nginx, "nginx"},
                                                                        {MySQL, "mysqld"},
                                                                        {Memcached, "memcached"},
                                                                        {Redis, "redis-server"},
                                                                        {MongoDB, "mongod"},
                                                                        {PostgreSQL, "postgres"},
                                                                        {PHP, "php"},
                                                                        {Mailpit, "mailpit"}}) {
        service->PID = qint32(system[name]->Pid);
        service->Running = true;
    }

    QElapsedTimer clock;
    clock.start();
    KillLeftoverServerProcesses();
    KillAllPhpCgi();
    StopMySQL(MySQL->PID);
    StopMongoDB();
    StopPostgreSQL();
    StopNginx();
    for (TService* service :
         {static_cast<TService*>(Apache), Memcached, Redis, static_cast<TService*>(PHP), Mailpit})
        service->Stop();
    qInfo("all stops took %lld ms", clock.elapsed());

    for (auto it = system.cbegin(); it != system.cend(); ++it)
        QVERIFY2(IsProcessRunning(it.value()->Pid), qPrintable(it.key()));
    for (TService* service :
         {static_cast<TService*>(Apache), static_cast<TService*>(Nginx), static_cast<TService*>(MySQL),
          Memcached, Redis, static_cast<TService*>(MongoDB), static_cast<TService*>(PostgreSQL),
          static_cast<TService*>(PHP), Mailpit})
        QVERIFY2(!service->Running, qPrintable(service->Name));
    // Nothing waited out a grace on a process that is not the tree's.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

void TestStopRoutines::MySQLClientGetsAPrivateOptionFile_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("passwordLine");
    QTest::newRow("plain") << "s3cret"
                           << "password=\"s3cret\"\n";
    QTest::newRow("quotes, dollar, blanks") << "a\"b$c 'd "
                                            << "password=\"a\\\"b$c 'd \"\n";
    QTest::newRow("backslash and hash") << "x\\y#z"
                                        << "password=\"x\\\\y#z\"\n";
    QTest::newRow("no password") << ""
                                 << "";
}

// A stand-in mysqladmin (a script that records its arguments, its own
// /proc/PID/cmdline, its working folder and the option file with its mode):
// the client's login travels only in a 0600 file that is gone afterwards.
void TestStopRoutines::MySQLClientGetsAPrivateOptionFile() {
    QFETCH(QString, password);
    QFETCH(QString, passwordLine);
    TTestTree tree;
    const QString d = tree.Path("bin/mysql/mariadb-10.11.0");
    const QString rec = tree.Path("tmp/rec");
    WriteExecutable(d + "/bin/mysqladmin", QString("#!/bin/sh\n"
                                                   "f=${1#--defaults-file=}\n"
                                                   "printf '%s\\n' \"$@\" > %1.args\n"
                                                   "stat -c %a \"$f\" > %1.mode\n"
                                                   "cat \"$f\" > %1.file\n"
                                                   "tr '\\0' '\\n' < /proc/$$/cmdline > %1.cmdline\n"
                                                   "pwd > %1.cwd\n")
                                               .arg(rec)
                                               .toUtf8());
    tree.Write("bin/mysql/mariadb-10.11.0/my.ini", "[client]\nport=1234\n[mysqld]\nport=3317\n");
    CreateServices();
    WritePrefScrambled("MySQLRootPassword", password);
    QCOMPARE(GetMySQLRootPassword(), password);
    MySQL->Running = true;

    StopMySQL(MySQL->PID);

    const QStringList args = QString::fromUtf8(ReadAll(rec + ".args")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(args.size(), 2);
    QVERIFY(args[0].startsWith("--defaults-file=" + tree.Path("tmp/")));
    QCOMPARE(args[1], QString("shutdown"));
    QCOMPARE(ReadAll(rec + ".mode").trimmed(), QByteArray("600"));
    QCOMPARE(QString::fromUtf8(ReadAll(rec + ".file")),
             "[client]\nuser=root\n" + passwordLine + "host=127.0.0.1\nport=3317\n");
    QCOMPARE(ReadAll(rec + ".cwd").trimmed(), QByteArray("/"));
    QVERIFY(!QFileInfo::exists(args[0].mid(QString("--defaults-file=").size())));
    QCOMPARE(QDir(tree.Path("tmp")).entryList({"mysqladmin-*"}, QDir::Files), QStringList());
    if (!password.isEmpty()) {
        QVERIFY(!ReadAll(rec + ".cmdline").contains(password.toUtf8()));
        QVERIFY(!ReadAll(GetLogFilePath()).contains(password.toUtf8()));
    }
    QVERIFY(!MySQL->Running);
}

void TestStopRoutines::MySQLForcedPaths_data() {
    QTest::addColumn<QByteArray>("clientSays");
    QTest::addColumn<bool>("logged");
    QTest::newRow("Unknown error: forced at once") << QByteArray("error: Unknown error") << false;
    QTest::newRow("refused: logged, then forced")
        << QByteArray("mysqladmin: connect to server at '127.0.0.1' failed\nerror: 'Access denied for user "
                      "'root'@'localhost' (using password: YES)'")
        << true;
}

// Stand-ins: a tree mysqld that ignores SIGINT and SIGTERM (as no real one
// does on demand) and a mysqladmin that prints a given failure. Either way
// the server is forced down, and a mysqld outside the tree stays.
void TestStopRoutines::MySQLForcedPaths() {
    QFETCH(QByteArray, clientSays);
    QFETCH(bool, logged);
    TTestTree tree;
    QTemporaryDir outside;
    const QString d = tree.Path("bin/mysql/mariadb-10.11.0");
    WriteExecutable(d + "/bin/mysqld", StandIn("trap '' INT TERM\nwhile :; do sleep 0.2; done\n"));
    WriteExecutable(d + "/bin/mysqladmin", "#!/bin/sh\necho \"" + clientSays + "\"\n");
    CreateServices();
    TTestChild mysqld(d + "/bin/mysqld", {});
    TTestChild system(LaySleepAs(outside.filePath("mysqld")), {"1000"});
    QVERIFY(mysqld.Started() && system.Started());
    MySQL->PID = qint32(mysqld.Pid);
    MySQL->Running = true;
    TRecordingRow row;
    MySQL->UI = &row;
    StopTimes().Grace = 1000;

    QElapsedTimer clock;
    clock.start();
    StopMySQL(MySQL->PID);
    const qint64 took = clock.elapsed();

    QVERIFY(KilledBySigkill(mysqld));
    QCOMPARE(GroupMembers(mysqld.Pid), QList<qint64>());
    QVERIFY(IsProcessRunning(system.Pid));
    QVERIFY(!MySQL->Running);
    QCOMPARE(row.Updates, QList<int>{0x808080});
    const QString log = QString::fromUtf8(ReadAll(GetLogFilePath()));
    const QString line =
        "Graceful shutdown failed!!! Did you change the root's password? - trying to force it "
        "shutdown...\nERROR: " +
        QString::fromUtf8(clientSays);
    QCOMPARE(log.contains(line), logged);
    // Without the log the kill came inside the 2 s of polls; with it, after them.
    QVERIFY2(logged ? took >= 2000 && took < 6000 : took < 2500, qPrintable(QString::number(took)));
}

// Real MariaDB whose root password holds a double quote, a dollar, a single
// quote, a backslash and blanks. mysqladmin here is a recording wrapper
// round the real one (it notes its arguments and the option file's mode,
// then becomes the real client).
void TestStopRoutines::RealMariaDbStopsWithTheRootPasswordAndIsForcedWithAWrongOne() {
    TTestTree tree;
    TRecordingUiHost host;
    const TLaidServers laid = LayRealServers(tree, {"mysql"});
    REQUIRE_LAID_SERVERS(laid);
    TMariaDb db;
    const QString failure = db.Init(tree, laid);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString admin = db.Dir + "/bin/mysqladmin";
    const QString real = QFileInfo(admin).canonicalFilePath();
    QVERIFY(QFile::remove(admin));
    const QString rec = tree.Path("tmp/rec");
    WriteExecutable(admin, QString("#!/bin/bash\n"
                                   "printf '%s\\n' \"$@\" >> %1.args\n"
                                   "stat -c %a \"${1#--defaults-file=}\" >> %1.mode\n"
                                   "exec -a \"$0\" %2 \"$@\"\n")
                               .arg(rec, real)
                               .toUtf8());
    const QString password = "p\"a$s 'w\\rd ";

    {
        std::unique_ptr<TTestChild> mysqld = db.Start(tree);
        QVERIFY2(mysqld, ReadAll(db.Log).constData());
        const QByteArray by = " IDENTIFIED BY " + SqlString(password);
        const QString set = db.Sql(tree, "ALTER USER IF EXISTS 'root'@'localhost'" + by +
                                             ", 'root'@'127.0.0.1'" + by + ", 'root'@'::1'" + by + ";");
        QVERIFY2(set.trimmed().isEmpty(), qPrintable(set));
        WritePrefScrambled("MySQLRootPassword", password);
        MySQL->PID = qint32(mysqld->Pid);
        MySQL->Running = true;

        QElapsedTimer clock;
        clock.start();
        StopMySQL(MySQL->PID);
        qInfo("graceful stop in %lld ms", clock.elapsed());

        QVERIFY(EndedWithoutKill(*mysqld));
        QVERIFY(ReadAll(db.Log).contains("Shutdown complete"));
        QVERIFY(!ReadAll(GetLogFilePath()).contains("Graceful shutdown failed"));
        QVERIFY(!MySQL->Running);
        QVERIFY(PortRefuses(db.Port));
        QCOMPARE(GroupMembers(mysqld->Pid), QList<qint64>());
    }
    {
        std::unique_ptr<TTestChild> mysqld = db.Start(tree);
        QVERIFY2(mysqld, ReadAll(db.Log).constData());
        WritePrefScrambled("MySQLRootPassword", "wrong");
        MySQL->PID = qint32(mysqld->Pid);
        MySQL->Running = true;

        StopMySQL(MySQL->PID);

        const QString log = QString::fromUtf8(ReadAll(GetLogFilePath()));
        // mysqladmin rings the bell before its message, and names itself as started.
        QVERIFY2(
            log.contains("Graceful shutdown failed!!! Did you change the root's password? - trying to force "
                         "it shutdown...\nERROR: \a" +
                         admin +
                         ": connect to server at '127.0.0.1' failed\n"
                         "error: 'Access denied for user 'root'@'localhost' (using password: YES)'\n"),
            qPrintable(log));
        QVERIFY(mysqld->WaitEnded(5000));
        QVERIFY(FindTreeProcesses({"mysqld"}).isEmpty());
        QVERIFY(!MySQL->Running);
    }
    const QByteArray args = ReadAll(rec + ".args");
    QCOMPARE(args.count("shutdown"), 2);
    QVERIFY(!args.contains(password.toUtf8()) && !args.contains("wrong"));
    QCOMPARE(ReadAll(rec + ".mode"), QByteArray("600\n600\n"));
    QCOMPARE(QDir(tree.Path("tmp")).entryList({"mysqladmin-*"}, QDir::Files), QStringList());
    QVERIFY(!ReadAll(GetLogFilePath()).contains(password.toUtf8()));
    QVERIFY(host.Boxes.isEmpty());
}

void TestStopRoutines::MongoDBStopsThroughItsScriptElseIsForced_data() {
    QTest::addColumn<bool>("script");
    QTest::newRow("stop script") << true;
    QTest::newRow("no stop script") << false;
}

// A stand-in mongod (MongoDB has no Debian package): a script that takes
// mongod's -f <conf>, keeps its pid in <dbPath>/mongod.lock as mongod does,
// ends on SIGTERM and ignores SIGINT; with --shutdown it signals the server
// of that lock file. With the shipped stop script it ends by itself; without
// one it is killed after the grace.
void TestStopRoutines::MongoDBStopsThroughItsScriptElseIsForced() {
    QFETCH(bool, script);
    TTestTree tree;
    if (script) tree.CopyResources();
    const QString d = tree.Path("bin/mongodb/mongodb-linux-x86_64-debian12-7.0.5");
    WriteExecutable(
        d + "/bin/mongod",
        StandIn(
            "while [ $# -gt 0 ]; do case $1 in -f) conf=$2; shift;; --shutdown) stop=1;; esac; shift; done\n"
            "db=$(sed -n 's/^ *dbPath: *//p' \"$conf\")\n"
            "if [ -n \"$stop\" ]; then kill -TERM \"$(cat \"$db/mongod.lock\")\"; exit; fi\n"
            "echo $$ > \"$db/mongod.lock\"\n"
            "trap 'rm -f \"$db/mongod.lock\"; exit 0' TERM\n"
            "trap '' INT\n"
            "while :; do sleep 0.1; done\n"));
    const QString dbPath = tree.Path("data/mongodb-7");
    QDir().mkpath(dbPath);
    tree.Write(QString(d + "/mongod.conf").mid(tree.Root().size()),
               "storage:\n  dbPath: " + dbPath.toUtf8() + "\nnet:\n  port: 27017\n");
    CreateServices();
    QCOMPARE(MongoDB->GetConfPath(), d + "/mongod.conf");
    TTestChild mongod(d + "/bin/mongod", {"-f", d + "/mongod.conf"});
    QVERIFY(WaitForFile(dbPath + "/mongod.lock", 5000));
    MongoDB->PID = qint32(mongod.Pid);
    MongoDB->Running = true;
    TRecordingRow row;
    MongoDB->UI = &row;
    StopTimes().Grace = 1000;

    StopMongoDB();

    QCOMPARE(QFileInfo::exists(tree.Path("usr/bin/stop-mongod.sh")), script);
    if (script)
        QVERIFY(EndedWithoutKill(mongod));
    else
        QVERIFY(KilledBySigkill(mongod));
    QCOMPARE(GroupMembers(mongod.Pid), QList<qint64>());
    QVERIFY(!MongoDB->Running);
    QCOMPARE(row.Updates, QList<int>{0x808080});
}

void TestStopRoutines::StopEndsTheWorkerAndItsStartCheck_data() {
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("once it serves") << false;
    QTest::newRow("right after the start") << true;
}

// Real memcached on its worker: the stop ends the server, joins and frees
// the worker, and the start check (shortened) never speaks of it later,
// also when the stop came before the process had shown up.
void TestStopRoutines::StopEndsTheWorkerAndItsStartCheck() {
    QFETCH(bool, atOnce);
    TTestTree tree;
    TRecordingUiHost host;
    const TLaidServers laid = LayRealServers(tree, {"memcached"});
    REQUIRE_LAID_SERVERS(laid);
    CreateServices();
    TRecordingRow row;
    Memcached->UI = &row;
    const int port = FreePort();
    const TServiceThreadIntervals before = ServiceThreadIntervals();
    ServiceThreadIntervals().StartCheck = 1000;
    StartServiceThread(*Memcached, {laid.Dir("memcached") + "/memcached",
                                    WithoutEmpty({"-l", "127.0.0.1", "-p", QString::number(port),
                                                  AsRootArg("-u"), AsRootArg("root")}),
                                    QString(), QProcessEnvironment()});
    ServiceThreadIntervals() = before;
    QVERIFY(Memcached->Thread);
    if (!atOnce) {
        QVERIFY(WaitForPort(port));
        QTRY_VERIFY(Memcached->Running);
    }
    const qint64 pid = Memcached->PID;

    Memcached->Stop();

    QCOMPARE(Memcached->Thread, nullptr);
    QVERIFY(!Memcached->Running);
    if (pid > 0) QCOMPARE(GroupMembers(pid), QList<qint64>());
    QVERIFY(FindTreeProcesses({"memcached"}).isEmpty());
    QTest::qWait(1500); // past the start check
    QVERIFY(host.Boxes.isEmpty());
    QVERIFY(!Memcached->Running);
    QVERIFY(PortRefuses(port));
    QVERIFY(!row.Updates.isEmpty());
    QCOMPARE(row.Updates.last(), 0x808080);
    QVERIFY(!row.Updates.contains(TServiceUI::StartFailed));
}

// pg_ctl is missing from the version folder: the failure is logged, and
// PostgreSQL still reads stopped with its row refreshed.
void TestStopRoutines::PostgreSQLCountsAsStoppedWhenPgCtlFails() {
    TTestTree tree;
    QDir().mkpath(tree.Path("bin/postgresql/postgresql-15.0"));
    CreateServices();
    PostgreSQL->Running = true;
    TRecordingRow row;
    PostgreSQL->UI = &row;

    StopPostgreSQL();

    QVERIFY(!PostgreSQL->Running);
    QCOMPARE(row.Updates, QList<int>{0});
    QVERIFY(ReadAll(GetLogFilePath()).contains("PostgreSQL stop failed: "));
}

void TestStopRoutines::ServerProcessNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("server");
    QTest::newRow("nginx") << "/t/bin/nginx/nginx-1.22.1/nginx" << true;
    QTest::newRow("case ignored") << "/t/bin/apache/bin/HTTPD" << true;
    QTest::newRow("php-cgi") << "/t/bin/php/php-8.2.7/php-cgi" << true;
    QTest::newRow("inside a folder named httpd-2.4") << "/t/bin/httpd-2.4/bin/rotatelogs" << false;
    QTest::newRow("longer name") << "/usr/bin/php-cgi8.2" << false;
    QTest::newRow("mysqld is never a leftover") << "/t/bin/mysql/bin/mysqld" << false;
}

void TestStopRoutines::ServerProcessNames() {
    QFETCH(QString, path);
    QFETCH(bool, server);
    QCOMPARE(IsServerProcessName(path), server);
}

QTEST_GUILESS_MAIN(TestStopRoutines)
#include "tst_stop_routines.moc"
