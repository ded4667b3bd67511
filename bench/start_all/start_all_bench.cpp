// Times Start All of the whole stack (Debian's servers laid into a throwaway
// tree, the mongod and Mailpit stand-ins) against each server started alone
// by its toggle, and Stop All against each server's own clean stop.

#include "core/settings.h"
#include "services/service_table.h"
#include "services/start_all_order.h"
#include "services/stop_routines.h"
#include "platform/child_process.h"
#include "tests/support/real_servers.h"
#include "tests/support/stand_ins.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/service_row.h"
#include "ui/start_all.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <csignal>

#include <unistd.h>

namespace {

// In each run every server is started and stopped alone once, then the whole stack once.
constexpr int Runs = 5;

double Ms(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// With an odd number of values this is the middle one, with an even number the upper of the middle
// two; an empty list gives 0.
double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

bool Accepts(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(50);
}

// Polls, handling events, until every port accepts; false after 60 s.
bool WaitAccepting(const QList<int>& ports) {
    // A working copy: a port that has accepted once is dropped and not tried again. An empty list
    // is true at once.
    QList<int> left = ports;
    QElapsedTimer clock;
    clock.start();
    while (!left.isEmpty()) {
        if (clock.elapsed() > 60000) return false;
        left.erase(std::remove_if(left.begin(), left.end(), Accepts), left.end());
        // The program's own handlers run in this thread, so without this a start that depends on
        // timers or signals would stand still while the ports are polled.
        QCoreApplication::processEvents();
        QThread::usleep(1000);
    }
    return true;
}

// One server as its toggle starts and stops it; the ports that must accept.
struct TServer {
    // Item names the tray menu entry that both starts and stops the server. Start and Stop gain
    // one time in milliseconds per run, and the server counts as up only when all its Ports
    // accept.
    QString Name;
    QString Item;
    QList<int> Ports;
    QList<double> Start;
    QList<double> Stop;
};

// Nothing of the tree outlives a failed run.
void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    // Killing the group also takes the children a server has forked. A group number of 0 or 1
    // cannot be a server's own, so the process id is used instead.
    for (const TProcInfo& p : FindTreeProcesses())
        KillProcessGroup(p.Group > 1 ? p.Group : p.Pid, SIGKILL);
    // Ends the process at once without running destructors, which is why the servers are killed
    // above.
    std::_Exit(1);
}

} // namespace

// Exits with 2 when the machine or user cannot run the bench, with 1 through Fail when a step goes
// wrong, and with 0 otherwise, even if a goal is missed.
int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        std::fprintf(stderr, "run as an unprivileged user: PostgreSQL refuses root\n");
        return 2;
    }
    // Must come before QApplication, which picks its platform when constructed. A platform set by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TTestTree tree;
    TRecordingUiHost host;
    tree.CopyResources();
    const TLaidServers laid =
        LayRealServers(tree, {"apache", "nginx", "mysql", "postgresql", "redis", "memcached", "php"});
    if (!laid.SkipReason.isEmpty() || !laid.Error.isEmpty()) {
        std::fprintf(stderr, "cannot lay the servers: %s%s\n", qPrintable(laid.SkipReason),
                     qPrintable(laid.Error));
        return 2;
    }
    const int mailpitWeb = FreePort();
    if (!LayMongoDBStandIn(tree) || !LayMailpitStandIn(tree, mailpitWeb)) Fail("cannot lay the stand-ins");
    for (const char* key :
         {"apache", "nginx", "mysql", "postgresql", "mongodb", "redis", "memcached", "php", "mailpit"})
        WriteSetting(key, "Use", "-1");
    // Starting nginx brings up its PHP pool as well. The pool's port is chosen here and written
    // into the upstream file, so that the nginx entry below can wait for it.
    const int pool = FreePort();
    tree.Write("etc/nginx/php_upstream.conf",
               QStringLiteral("# PHP_FCGI_CHILDREN=10\nupstream php_upstream {\n\tserver 127.0.0.1:%1;\n}\n")
                   .arg(pool)
                   .toUtf8());
    WritePref("FirstRun", "0");
    tree.Write("www/index.php", "<?php echo PHP_SAPI;");

    InstallStartupHooks();
    TMainForm form;
    form.BtnStopAll->hide();
    CreateServices();
    Apache->DocumentRoot = tree.Path("www");
    // Each service gets a free port, so servers already running on the machine do not clash. This
    // must come before the mongod template and the table below, which both take the port numbers
    // as they stand.
    for (const TStartAllStep& step : StartAllOrder())
        step.Service()->SetPort(quint16(FreePort()));
    WriteMongodTemplate(tree, MongoDB->Port);

    QList<TServer> servers = {
        {Apache->Name, "MnuStartApache", {Apache->Port}, {}, {}},
        {Nginx->Name + " and its pool", "MnuStartNginx", {Nginx->Port, pool}, {}, {}},
        {MySQL->Name, "MnuStartMySQL", {MySQL->Port}, {}, {}},
        {Memcached->Name, "MnuStartMemcached", {Memcached->Port}, {}, {}},
        {"PHP server", "MnuStartPHPServer", {PHP->Port}, {}, {}},
        {Redis->Name, "MnuStartRedis", {Redis->Port}, {}, {}},
        {MongoDB->Name + " (stand-in)", "MnuStartMongoDB", {MongoDB->Port}, {}, {}},
        {PostgreSQL->Name, "mnuStartPostgreSQL", {PostgreSQL->Port}, {}, {}},
        {Mailpit->Name + " (stand-in)", "MnuStartMailpit", {Mailpit->Port, mailpitWeb}, {}, {}},
    };
    QList<int> allPorts;
    for (const TServer& server : servers)
        allPorts += server.Ports;

    // The click only begins the stop; it counts as finished when TimerForceClose is no longer
    // active, and that timer needs events handled to get there.
    const auto stopAll = [&form] {
        form.BtnStopAll->click();
        while (form.TimerForceClose.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // Warm-up: the data folders are made, the first-use files written.
    form.BtnStartAll->click();
    if (!WaitAccepting(allPorts)) Fail("the warm-up Start All did not bring every port up");
    // Leaves everything stopped, so the first single start does not find its server already up.
    stopAll();

    QList<double> startAll, stopAllTimes;
    for (int run = 0; run < Runs; ++run) {
        // One server at a time, each stopped again before the next starts, so no start competes
        // with another.
        for (TServer& server : servers) {
            QAction* item = TrayMenuItem(server.Item);
            QElapsedTimer timer;
            timer.start();
            item->trigger();
            if (!WaitAccepting(server.Ports)) Fail(qPrintable(server.Name + " did not come up"));
            server.Start << Ms(timer);
            // The same menu entry now stops the server. The figure is the time until trigger()
            // returns.
            timer.restart();
            item->trigger();
            server.Stop << Ms(timer);
        }
        QElapsedTimer timer;
        timer.start();
        form.BtnStartAll->click();
        if (!WaitAccepting(allPorts)) Fail("Start All did not bring every port up");
        startAll << Ms(timer);
        timer.restart();
        stopAll();
        stopAllTimes << Ms(timer);
        // Checked outside the timing: a Stop All that returned early with a server still listening
        // must not pass as a fast one.
        for (const int port : allPorts)
            if (Accepts(port)) Fail("a port still accepts after Stop All");
    }

    double sum = 0, slowest = 0, slowestStop = 0;
    std::printf("%d runs, medians (ms):\n", Runs);
    for (const TServer& server : servers) {
        const double start = Median(server.Start);
        const double stop = Median(server.Stop);
        // The sum is what starting one after another would cost; the slowest is the least that
        // starting all at once could take.
        sum += start;
        slowest = std::max(slowest, start);
        slowestStop = std::max(slowestStop, stop);
        std::printf("  %-28s alone start %8.1f   own stop %8.1f\n", qPrintable(server.Name), start, stop);
    }
    const double all = Median(startAll);
    const double stop = Median(stopAllTimes);
    std::printf("sum of alone starts %8.1f, slowest %8.1f\n", sum, slowest);
    std::printf("Start All %8.1f\n", all);
    std::printf("Start All / sum of alone %.2f\n", all / sum);
    // With a slowest start of 1000 ms, a Start All of 1250 ms gives 1.25 and meets the goal; 1400
    // ms does not.
    std::printf("Start All / slowest alone %.2f (goal <= 1.3): %s\n", all / slowest,
                all <= 1.3 * slowest ? "met" : "not met");
    // The allowance is added, not multiplied: if the slowest own stop takes 800 ms, Stop All may
    // take up to 2800 ms.
    std::printf("Stop All %8.1f, slowest own stop %8.1f (goal <= 2000 + slowest): %s\n", stop, slowestStop,
                stop <= 2000 + slowestStop ? "met" : "not met");
    DestroyServices();
    return 0;
}
