/*
 * Drives the code that runs a server on its own thread, through StartServiceThread and Terminate,
 * and checks what the user would see of it. A test lays programs into a tree, makes the services,
 * starts one and then spins the event loop until the row, the message boxes, the PID or the check
 * timer show the result. Programs are laid before the services are made, and the tests then build
 * their paths from GetDir. The services, hooks, intervals and the session flag are global, so init
 * and cleanup put them back around each test and data row.
 */
#include "core/advice.h"
#include "core/messages.h"
#include "core/processes.h"
#include "core/session.h"
#include "platform/privileges.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/service_ui.h"
#include "tests/support/real_servers.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"
#include "ui/pictures.h"
#include "ui/service_row.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <memory>

#include <csignal>
#include <unistd.h>

// Servers run on their workers: Debian's real ones laid into a throwaway
// tree, and, where a server cannot be made to print a given text, a small
// script laid as the server's program.

namespace {

// Stands in for the window's row: what Update was asked, and on which thread.
class TRecordingRow : public TServiceUI {
public:
    // The thread is noted beside the state because the caller is a worker's business: the Redis
    // test compares it with its own thread to prove that the call was handed over to the GUI
    // thread.
    void Update(int state) override {
        States << state;
        Threads << QThread::currentThread();
    }
    void HideAll() override {}
    QList<int> States;
    QList<QThread*> Threads;
};

// Opening words of the Info box for a failed start. Expected texts are this plus the reason,
// compared whole, so a change of wording or separator length shows up in nearly all tests.
QString Prefix(const QString& name) {
    return "Service " + name + " can not start. Reason: " + SeparatorLine(40);
}

// Keeps the order in which boxes were shown and leaves out other kinds, so a Warning about a
// foreign process does not upset the comparison of the Info boxes.
QStringList Boxes(const TRecordingUiHost& host, TBoxKind kind) {
    QStringList texts;
    for (const auto& box : host.Boxes)
        if (box.Kind == kind) texts << box.Text;
    return texts;
}

// Used on /proc links. For a process that has gone the result is an empty string, so the
// comparison fails with a readable message.
QString Link(const QString& path) {
    return QFile::symLinkTarget(path);
}

// A file that cannot be opened reads as empty, which lets a QTRY macro poll a console file that
// may not exist yet.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A shell script at path that prints text on standard error and then runs tail.
void LayScript(const QString& path, const QString& text, const QString& tail) {
    // Creates the missing folders too, such as the version folder and its bin, since QFile makes
    // the file but not its path.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY leaves by a plain return, so a helper using it must return void, and it leaves the
    // helper alone, not the calling test.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString script = "#!/bin/sh\n";
    // The text stands in single quotes, so it must not hold one itself. Passing it through %s
    // keeps percent signs and backslashes as they are. printf ends it with a line feed, which the
    // expected reasons count on; an empty text prints nothing at all, not even an empty line.
    if (!text.isEmpty()) script += "printf '%s\\n' '" + text + "' >&2\n";
    file.write((script + tail + '\n').toUtf8());
    // Must come before the script is run: closing flushes the text, and Linux refuses to execute a
    // file still open for writing.
    file.close();
    // The script is started directly by its path, so it needs the execute bit, which a newly
    // written file lacks.
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Milliseconds from start to check in most tests: time enough for a script to print and exit. The
// Terminate test also derives its waiting time from it.
const int StandInCheckMs = 1500;

} // namespace

class TestServiceThread : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    // Borrowed: the service's UI pointer holds the same object and cleanup deletes it there. It
    // stays null until Make has given a service its row.
    TRecordingRow* Row = nullptr;

    // Makes the services of the tree and gives the one of key a recording row.
    TService* Make(const QString& key) {
        // Has to follow the laying of the program, the order kept throughout, so that GetDir leads
        // to the folder just filled.
        CreateServices();
        TService* service = ServiceByKey(key);
        // An unknown key gives null, which callers may check. A service that already has a UI
        // keeps it, and Row is then left as it was.
        if (service && !service->UI) service->UI = Row = new TRecordingRow;
        return service;
    }

    TService* LayStandIn(const QString& key, const QString& version, const QString& exe, const QString& text,
                         const QString& tail = "exit 1") {
        // For key redis, version redis-7.0.15 and exe redis-server the script lands at
        // bin/redis/redis-7.0.15/redis-server in the tree. The default tail makes it fail at once,
        // after printing.
        LayScript(Tree->Path("bin/" + key + '/' + version + '/' + exe), text, tail);
        return Make(key);
    }

    TCommandLine StandInLine(const TService& service, const QString& exe) {
        // Takes the folder from the service rather than from the tree, so the start works only if
        // the service has settled on the version folder that was laid.
        return {service.GetDir() + '/' + exe, {}, {}, {}};
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Host = std::make_unique<TRecordingUiHost>();
        // Set anew for each row, which also undoes the longer StartCheck of the tests that wait
        // for real servers.
        ServiceThreadIntervals() = {StandInCheckMs, 200};
        Row = nullptr;
    }

    // Runs after failed and skipped tests as well, so it cannot assume that a thread has ended or
    // that a row was made.
    void cleanup() {
        for (TService* s : AllServiceGlobals()) {
            if (!s) continue;
            if (s->Thread) {
                // Terminate merely asks for the end, as the tests that poll after it show. The
                // wait is needed because destroying a QThread that still runs aborts the program.
                s->Thread->Terminate();
                s->Thread->wait();
                delete s->Thread;
                s->Thread = nullptr;
            }
            // Comes after the thread is gone, so no worker is left that could report to a deleted
            // row.
            delete s->UI;
            s->UI = nullptr;
        }
        // Follows the loop, which still reads the services through their pointers.
        DestroyServices();
        // A hook may capture a test's local by reference, as the one counting cleanings does, and
        // must not outlive that test.
        ServiceHooks = {};
        EndingSession = false;
        Host.reset();
        // The tree goes last, once the threads running programs from it have ended.
        Tree.reset();
    }

    // Redis runs on its worker: the row hears of it on the GUI thread, the
    // child is set up as every server is, and the check finds it alive.
    void RealRedisRunsOnItsWorker() {
        const TLaidServers laid = LayRealServers(*Tree, {"redis"});
        REQUIRE_LAID_SERVERS(laid);
        const int port = FreePort();
        TService* redis = Make("redis");
        QVERIFY(redis);
        const QString d = redis->GetDir();
        QCOMPARE(d, laid.Dir("redis"));
        QVERIFY(QDir().mkpath(Tree->Path("data/redis")));
        // Write takes a path below the root, so the root is cut off the service's folder: with
        // root /tmp/t, /tmp/t/bin/redis/x becomes /bin/redis/x.
        Tree->Write(
            d.mid(Tree->Root().size()) + "/redis.conf",
            QString("port %1\nbind 127.0.0.1\ndir %2\n").arg(port).arg(Tree->Path("data/redis")).toUtf8());

        StartServiceThread(*redis, {d + "/redis-server", {d + "/redis.conf"}, {}, {}});
        TServiceThread* thread = redis->Thread;
        QVERIFY(thread);
        // 4194304 bytes are 4 MiB (4 * 1024 * 1024). The u suffix matches the unsigned type of
        // stackSize, since QCOMPARE wants both sides of one type.
        QCOMPARE(thread->stackSize(), 4194304u);
        // Attached right after the start, well within the interval, so that the check's timeout is
        // counted.
        QSignalSpy checks(thread->Timer, &QTimer::timeout);
        // The QTRY macros keep processing events while they wait; without that, calls queued from
        // the worker would not reach this thread.
        QTRY_VERIFY(redis->Running);
        QVERIFY(WaitForPort(port, 20000));

        const qint64 pid = redis->PID;
        QCOMPARE(GetPidByExePath("redis-server", Tree->Root()), pid);
        // The child leads a process group of its own, numbered by its PID. That is why the PID can
        // later be handed to GroupAlive.
        QCOMPARE(::getpgid(pid_t(pid)), pid_t(pid));
        QCOMPARE(Link(QString("/proc/%1/fd/0").arg(pid)), QString("/dev/null"));
        QTRY_VERIFY(ReadAll(GetServiceConsoleFile(*redis)).contains("Ready to accept connections"));
        QTRY_COMPARE(Row->States, QList<int>{0x808080});
        QCOMPARE(Row->Threads, QList<QThread*>{QThread::currentThread()});

        // Alive at the check: nothing to report, whatever it printed.
        QTRY_COMPARE(checks.count(), 1);
        // Looked at after the timeout has been counted: before it, an empty list would prove
        // nothing.
        QVERIFY(Host->Boxes.isEmpty());
        QVERIFY(redis->Running);
        QCOMPARE(Row->States, QList<int>{0x808080});
        QCOMPARE(redis->PID, pid);

        thread->Terminate();
        // The end is asynchronous, so both the group and the thread are polled rather than checked
        // once.
        QTRY_VERIFY(!GroupAlive(pid));
        QTRY_VERIFY(thread->isFinished());
    }

    void ReasonOfAFailedStart_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>(
            "reason"); // "privileged", "port80", "redis", "mysql", "unknown" or the text

        // Holds both a refusal and port 80, so two rules could claim it. The expected tag says
        // that the refusal wins.
        const QString refused =
            "(13)Permission denied: AH00072: make_sock: could not bind to address 0.0.0.0:80";
        QTest::newRow("Apache refused a low port before the port-80 rule")
            << "apache"
            << "apache-2.4.62"
            << "bin/httpd" << refused << "privileged";
        const QString taken =
            "(98)Address already in use: AH00072: make_sock: could not bind to address 0.0.0.0:80";
        QTest::newRow("Apache port 80 taken") << "apache"
                                              << "apache-2.4.62"
                                              << "bin/httpd" << taken << "port80";
        // Differs from the port 80 text by its address and port 81, and is expected back
        // unchanged: for Apache the advice hangs on the port number.
        const QString other =
            "(98)Address already in use: AH00072: make_sock: could not bind to address 127.0.0.1:81";
        QTest::newRow("Apache another port taken") << "apache"
                                                   << "apache-2.4.62"
                                                   << "bin/httpd" << other << other;
        const QString modSsl = "httpd: Syntax error on line 3: Cannot load modules/mod_ssl.so into server";
        QTest::newRow("Apache mod_ssl error shown as printed") << "apache"
                                                               << "apache-2.4.62"
                                                               << "bin/httpd" << modSsl << modSsl;
        QTest::newRow("Nginx refused a low port")
            << "nginx"
            << "nginx-1.22.1"
            << "nginx"
            << "nginx: [emerg] bind() to 0.0.0.0:80 failed (13: Permission denied)"
            << "privileged";
        QTest::newRow("Nginx port taken")
            << "nginx"
            << "nginx-1.22.1"
            << "nginx"
            << "nginx: [emerg] bind() to 0.0.0.0:80 failed (98: Address already in use)"
            << "port80";
        const QString winsock = "An attempt was made to access a socket in a way forbidden";
        QTest::newRow("Nginx Windows socket text shown as printed") << "nginx"
                                                                    << "nginx-1.22.1"
                                                                    << "nginx" << winsock << winsock;
        // The very text that earns Apache the privileged advice. From Memcached it stays plain, so
        // the rules depend on the service as well as on the words.
        QTest::newRow("web-server text from Memcached shown as printed") << "memcached"
                                                                         << "memcached-1.6.18"
                                                                         << "memcached" << refused << refused;
        QTest::newRow("Redis out of disk space") << "redis"
                                                 << "redis-7.0.15"
                                                 << "redis-server"
                                                 << "there is insufficient disk space available"
                                                 << "redis";
        QTest::newRow("Redis printing nothing") << "redis"
                                                << "redis-7.0.15"
                                                << "redis-server"
                                                << ""
                                                << "unknown";
        // MariaDB and MySQL share the key mysql and the program bin/mysqld; the version folder is
        // what differs.
        QTest::newRow("MariaDB printing nothing") << "mysql"
                                                  << "mariadb-10.11.6"
                                                  << "bin/mysqld"
                                                  << ""
                                                  << "mysql";
        QTest::newRow("MySQL with its error") << "mysql"
                                              << "mysql-8.0.33"
                                              << "bin/mysqld"
                                              << "[ERROR] unknown variable foo=1"
                                              << "mysql";
    }

    // A server that exits at once is reported by the check with what it printed.
    void ReasonOfAFailedStart() {
        QFETCH(QString, key);
        QFETCH(QString, version);
        QFETCH(QString, exe);
        QFETCH(QString, printed);
        QFETCH(QString, reason);
        int cleanings = 0;
        // Installed before the start, so that a cleaning at any point of the run is counted.
        ServiceHooks.CleanReplicationFiles = [&] { ++cleanings; };
        TService* service = LayStandIn(key, version, exe, printed);
        QVERIFY(service);

        StartServiceThread(*service, StandInLine(*service, exe));
        QTRY_VERIFY_WITH_TIMEOUT(!Boxes(*Host, TBoxKind::Info).isEmpty(), 10000);

        // Tags from the table are replaced by their advice below; any other reason stands for
        // itself, with the line feed the script's printf added.
        QString expected = reason + '\n'; // as printed, line end and all
        if (reason == "privileged") expected = PrivilegedPortAdvice();
        if (reason == "port80") expected = Port80Advice();
        if (reason == "redis") expected = RedisDiskSpaceAdvice();
        if (reason == "unknown") expected = "Unknown. Please check " + service->Name + " log file";
        // The closing part appears with or without output. For "[ERROR] unknown variable foo=1"
        // the text and a line feed come first; with nothing printed the reason begins at the
        // separator.
        if (reason == "mysql")
            expected = (printed.isEmpty() ? "" : printed + '\n') + SeparatorLine(40) + "[ERROR] found!" +
                       SeparatorLine(40) + "\r\nPlease click \"Menu > " + service->Name +
                       " > mysqld.log\" for the root cause.";
        // Comparing the whole list also proves that the failure was reported once.
        QCOMPARE(Boxes(*Host, TBoxKind::Info), QStringList{Prefix(service->Name) + expected});
        QCOMPARE(cleanings, reason == "mysql" ? 1 : 0);
        QVERIFY(!service->Running);
        // The script did start, so the row first gets 0x808080 and the failure follows at the
        // check. The extra parentheses keep the comma in the braces from splitting the macro's
        // arguments.
        QCOMPARE(Row->States, (QList<int>{0x808080, TServiceUI::StartFailed}));
    }

    // A program that cannot be started at all is reported with the system's reason.
    void MissingProgramIsReported() {
        // The version folder exists but is empty, so the service has a folder while the program in
        // it is missing.
        QVERIFY(QDir().mkpath(Tree->Path("bin/redis/redis-7.0.15")));
        TService* redis = Make("redis");
        const QString program = redis->GetDir() + "/redis-server";
        StartServiceThread(*redis, {program, {}, {}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(!Host->Boxes.isEmpty(), 10000);
        QCOMPARE(Boxes(*Host, TBoxKind::Info),
                 QStringList{Prefix("Redis") + program + ": No such file or directory\n"});
        QVERIFY(!redis->Running);
        // No 0x808080 comes first, unlike with a script that starts and then exits: here no
        // process ever ran.
        QCOMPARE(Row->States, QList<int>{TServiceUI::StartFailed});
    }

    void RealPortTaken_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("printed"); // what the reason holds; "port80" for the advice

        QTest::newRow("Redis") << "redis"
                               << "Could not create server TCP listening socket";
        QTest::newRow("Memcached") << "memcached"
                                   << "failed to listen on one of interface(s) 127.0.0.1";
        QTest::newRow("Nginx") << "nginx"
                               << "port80";
    }

    // The test holds the port: the real server gives up, the check says why,
    // and nothing of the tree is left running.
    void RealPortTaken() {
        QFETCH(QString, key);
        QFETCH(QString, printed);
        const TLaidServers laid = LayRealServers(*Tree, {key});
        REQUIRE_LAID_SERVERS(laid);
        // Has to live until the server has given up; leaving scope would free the port. With no
        // port named, listen takes one the system picks.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        const int port = holder.serverPort();
        // nginx tries for 2.5 s before it gives up.
        ServiceThreadIntervals().StartCheck = 5000;
        TService* service = Make(key);
        const QString d = service->GetDir();
        TCommandLine line;
        if (key == "redis") {
            Tree->Write(
                d.mid(Tree->Root().size()) + "/redis.conf",
                QString("port %1\nbind 127.0.0.1\ndir %2\n").arg(port).arg(Tree->Path("tmp")).toUtf8());
            line = {d + "/redis-server", {d + "/redis.conf"}, {}, {}};
        } else if (key == "memcached") {
            // Memcached refuses to run as root unless a user is named with -u, and would then fail
            // for a reason other than the taken port.
            line = {d + "/memcached", {"-l", "127.0.0.1", "-p", QString::number(port)}, {}, {}};
            if (RunningAsRoot())
                line.Arguments << "-u"
                               << "root";
        } else {
            QVERIFY(!WritePreparedNginxConf(d, port, Tree->Path("www")).isEmpty());
            // "daemon off;" keeps nginx in the foreground; otherwise the started process would
            // exit at once and leave the server running under another PID.
            line = {d + "/nginx",
                    {"-p", d + '/', "-c", d + "/conf/nginx.conf", "-e", d + "/logs/error.log", "-g",
                     "daemon off;"},
                    {},
                    {}};
        }

        StartServiceThread(*service, line);
        QTRY_VERIFY_WITH_TIMEOUT(!Host->Boxes.isEmpty(), 20000);
        const QStringList boxes = Boxes(*Host, TBoxKind::Info);
        QCOMPARE(boxes.size(), 1);
        if (printed == "port80") {
            // Nginx gets this advice although the taken port is one the system picked, not 80. For
            // Apache the table expects the printed text in such a case.
            QCOMPARE(boxes.first(), Prefix(service->Name) + Port80Advice());
        } else {
            QVERIFY2(boxes.first().startsWith(Prefix(service->Name)), qPrintable(boxes.first()));
            QVERIFY2(boxes.first().contains(printed), qPrintable(boxes.first()));
        }
        QVERIFY(!service->Running);
        QCOMPARE(Row->States, (QList<int>{0x808080, TServiceUI::StartFailed}));
        QCOMPARE(GetPidByExePath(service->ExeName, Tree->Root()), NoPid);
    }

    // Port 80 is refused to an ordinary user: the advice says how to get it.
    void RealApacheRefusedPort80() {
        if (RunningAsRoot()) QSKIP("root may bind port 80; needs an unprivileged user");
        // The system's first port open to ordinary users may be set to 80 or lower, and then the
        // bind would succeed and there would be no refusal to test.
        if (UnprivilegedPortStart() <= 80) QSKIP("this machine lets every user bind port 80");
        const TLaidServers laid = LayRealServers(*Tree, {"apache"});
        REQUIRE_LAID_SERVERS(laid);
        TService* apache = Make("apache");
        const QString d = apache->GetDir();
        QVERIFY(!WritePreparedHttpdConf(d, 80, d + "/htdocs").isEmpty());
        // -DFOREGROUND keeps httpd attached to the process that was started, so its exit is the
        // server's exit.
        StartServiceThread(
            *apache, {d + "/bin/httpd", {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"}, {}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(!Boxes(*Host, TBoxKind::Info).isEmpty(), 10000);
        QCOMPARE(Boxes(*Host, TBoxKind::Info), QStringList{Prefix("Apache") + PrivilegedPortAdvice()});
        QVERIFY(!apache->Running);
    }

    void AdoptsAServerOfTheTree_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("Apache, found by its argv[0] in the tree") << "apache";
        QTest::newRow("Redis, retitled") << "redis";
    }

    // The tree's server already runs: the second start fails and the check
    // takes the running one for the service, without a box.
    void AdoptsAServerOfTheTree() {
        QFETCH(QString, key);
        const TLaidServers laid = LayRealServers(*Tree, {key});
        REQUIRE_LAID_SERVERS(laid);
        const int port = FreePort();
        TService* service = Make(key);
        const QString d = service->GetDir();
        TCommandLine line;
        if (key == "apache") {
            QVERIFY(!WritePreparedHttpdConf(d, port, d + "/htdocs").isEmpty());
            line = {d + "/bin/httpd", {"-d", d, "-f", d + "/conf/httpd.conf", "-DFOREGROUND"}, {}, {}};
        } else {
            Tree->Write(
                d.mid(Tree->Root().size()) + "/redis.conf",
                QString("port %1\nbind 127.0.0.1\ndir %2\n").arg(port).arg(Tree->Path("tmp")).toUtf8());
            line = {d + "/redis-server", {d + "/redis.conf"}, {}, {}};
        }
        // Started directly, without the service, so the service knows nothing of its PID until the
        // check looks for it.
        TServerProcess first;
        QVERIFY(first.Start(line.Program, line.Arguments, Tree->Path("tmp/first.out")));
        // The first server must hold the port before the second start, or the two would race for
        // it. On failure the message is what the server printed.
        QVERIFY2(WaitForPort(port, 20000), ReadAll(Tree->Path("tmp/first.out")).constData());

        // The same command line, hence the same port: the second server cannot bind and gives up.
        StartServiceThread(*service, line);
        QSignalSpy checks(service->Thread->Timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(checks.count() == 1, 10000);
        QVERIFY(Host->Boxes.isEmpty());
        // The PID of the failed second child has been replaced by that of the server already
        // running.
        QCOMPARE(qint64(service->PID), first.Pid());
        QVERIFY(service->Running);
        // 0x808080 belongs to the second start; the 0 that follows comes from taking over the
        // first server, in place of StartFailed.
        QCOMPARE(Row->States, (QList<int>{0x808080, 0}));
    }

    void ProcessOutsideTheTreeIsNotAdopted_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("warned");
        QTest::newRow("Apache warns") << "apache"
                                      << "apache-2.4.62"
                                      << "bin/httpd" << true;
        QTest::newRow("Nginx does not") << "nginx"
                                        << "nginx-1.22.1"
                                        << "nginx" << false;
    }

    // A program of the server's name runs from another folder: never taken
    // for the service; only for Apache the user is warned.
    void ProcessOutsideTheTreeIsNotAdopted() {
        QFETCH(QString, key);
        QFETCH(QString, version);
        QFETCH(QString, exe);
        QFETCH(bool, warned);
        QTemporaryDir outside;
        const QString name = QFileInfo(exe).fileName();
        // The system's sleep under the server's file name: a harmless process that looks like the
        // server by name but lies outside the tree.
        QVERIFY(LayProgram(outside.path() + '/' + name, "/bin/sleep", true));
        TTestChild other(outside.path() + '/' + name, {"60"});
        QVERIFY(other.Started());
        // The name shows once the child has executed the program, so the test waits for it before
        // the check can go looking.
        QTRY_VERIFY(IsProcessNameRunning(name));

        // Prints nothing, so the reason is the "Unknown" text and any mention of the other process
        // must come from the separate warning.
        TService* service = LayStandIn(key, version, exe, "");
        StartServiceThread(*service, StandInLine(*service, exe));
        QTRY_VERIFY_WITH_TIMEOUT(!Boxes(*Host, TBoxKind::Info).isEmpty(), 10000);
        QCOMPARE(Boxes(*Host, TBoxKind::Info),
                 QStringList{Prefix(service->Name) + "Unknown. Please check " + service->Name + " log file"});
        QVERIFY(qint64(service->PID) != other.Pid);
        QVERIFY(!service->Running);
        const QStringList warnings = Boxes(*Host, TBoxKind::Warning);
        if (warned) {
            // Another tree's Apache may be the one named: the path is any httpd outside this tree.
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith("Service Apache is running, BUT under other process.\r\n"),
                     qPrintable(warnings.first()));
            // section with index 1 gives what follows the heading, which is the path itself.
            const QString path = warnings.first().section("Path of the process:\r\n", 1);
            QVERIFY2(path.contains("httpd") && !path.startsWith(Tree->Root()), qPrintable(path));
        } else {
            QCOMPARE(warnings, QStringList());
        }
    }

    // At log-off the row shows the failure, and nothing else happens.
    void EndingSessionShowsNothing() {
        // On an ordinary day this text would bring up the port 80 advice, so a missing box is due
        // to the ending session.
        TService* nginx = LayStandIn("nginx", "nginx-1.22.1", "nginx", "(98: Address already in use)");
        StartServiceThread(*nginx, StandInLine(*nginx, "nginx"));
        // The flag is raised after the start has been shown and before the check, so the session
        // ends just between the two.
        QTRY_VERIFY(Row->States.contains(0x808080));
        EndingSession = true;
        QTRY_VERIFY_WITH_TIMEOUT(Row->States.contains(TServiceUI::StartFailed), 10000);
        QVERIFY(!nginx->Running);
        // Gives a box that might come after the row's update time to appear before the list is
        // found empty.
        QTest::qWait(200);
        QVERIFY(Host->Boxes.isEmpty());
    }

    // Terminate ends the whole group and calls the check off: a stop within
    // the interval leaves no box behind.
    void TerminateEndsTheGroupAndCallsOffTheCheck() {
        // The shell leaves one sleep in the background and waits on another, so the group holds
        // several processes and ending the shell alone would not empty it.
        TService* redis = LayStandIn("redis", "redis-7.0.15", "redis-server", "", "sleep 60 &\nsleep 60");
        StartServiceThread(*redis, StandInLine(*redis, "redis-server"));
        TServiceThread* thread = redis->Thread;
        QSignalSpy checks(thread->Timer, &QTimer::timeout);
        QTRY_VERIFY(redis->Running);
        // Read while the server runs, as the number is needed to watch the group after Terminate.
        const qint64 group = redis->PID;
        // Without a child in the group yet, the test would not show that Terminate reaches past
        // the shell.
        QTRY_VERIFY(!GetChildPids(group).isEmpty());
        // The child works in Tandril's own folder.
        QCOMPARE(Link(QString("/proc/%1/cwd").arg(group)), QDir::currentPath());

        thread->Terminate();
        QTRY_VERIFY(!GroupAlive(group));
        QTRY_VERIFY(thread->isFinished());
        // 1500 + 500 = 2000 ms, longer than the whole interval, so a check still pending would
        // have fired by the time the spy is read.
        QTest::qWait(StandInCheckMs + 500);
        QCOMPARE(checks.count(), 0);
        QVERIFY(Host->Boxes.isEmpty());
    }

    // A real Memcached with its real row: the tray item offers the stop and
    // the hint names the pid; killed before the check, the row shows the
    // failure, and the next plain refresh shows it stopped.
    void RealServerKilledShowsOnItsRow() {
        const TLaidServers laid = LayRealServers(*Tree, {"memcached"});
        REQUIRE_LAID_SERVERS(laid);
        // Leaves 4 seconds to look at the running row and kill the server before the check comes.
        ServiceThreadIntervals().StartCheck = 4000;
        // Called directly because Make would put a recording row where this test needs the real
        // one.
        CreateServices();
        QWidget panel;
        QAction start, submenu;
        AttachMenus(*Memcached, &start, nullptr, &submenu);
        CreateRowControls(*Memcached, &panel, ImageListServices24x24(), ImageListMenuTray());
        auto* row = dynamic_cast<TServiceRow*>(Memcached->UI);
        QVERIFY(row);
        const int port = FreePort();
        const QString d = Memcached->GetDir();
        QStringList args{"-l", "127.0.0.1", "-p", QString::number(port)};
        if (RunningAsRoot())
            args << "-u"
                 << "root";

        StartServiceThread(*Memcached, {d + "/memcached", args, {}, {}});
        QTRY_COMPARE(start.text(), QString("Stop Memcached"));
        QVERIFY(WaitForPort(port));
        const qint64 pid = GetPidByExePath("memcached", Tree->Root());
        QCOMPARE(qint64(Memcached->PID), pid);
        QVERIFY2(row->NameLabel->toolTip().endsWith(QString(" (PID: %1)").arg(pid)),
                 qPrintable(row->NameLabel->toolTip()));
        QVERIFY(submenu.isChecked());

        // SIGKILL cannot be caught, so the server has no chance to print a reason, and the box
        // below falls back to "Unknown".
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(row->NameLabel->text().startsWith("Failed: Memcached 1.6."), 10000);
        QVERIFY(!Memcached->Running);
        // The failure alters the label but not the menu item, which still offers the stop until
        // the next update.
        QCOMPARE(start.text(), QString("Stop Memcached"));
        QCOMPARE(Boxes(*Host, TBoxKind::Info),
                 QStringList{Prefix("Memcached") + "Unknown. Please check Memcached log file"});

        // The same value a start sends. With Running now false it leads to the stopped look, so
        // the row goes by the service's state and not by the number alone.
        Memcached->UI->Update(0x808080);
        QCOMPARE(start.text(), QString("Start Memcached"));
        QVERIFY(!submenu.isChecked());
        // 0x80 is 128, so the update's 0x808080 arrives as the label's text colour, with red,
        // green and blue at 128 each.
        QCOMPARE(row->NameLabel->palette().color(QPalette::WindowText), QColor(128, 128, 128));
        QVERIFY(!row->NameLabel->text().startsWith("Failed: "));
    }
};

// With Qt Widgets in use this creates a QApplication, which the panel and the actions need. The
// moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestServiceThread)
#include "tst_service_thread.moc"
