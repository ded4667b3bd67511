// Start All on a tree of Debian's real servers, from the window's Start
// button: every port answers for real; Stop All then frees every port and
// leaves no process of the tree. MongoDB and Mailpit have no Debian package:
// their stand-ins built with the tests take their places.
#include "ui/start_all.h"

#include "core/settings.h"
#include "platform/child_process.h"
#include "services/service_table.h"
#include "services/service_thread.h"
#include "services/service_ui.h"
#include "services/start_all_order.h"
#include "services/stop_routines.h"
#include "tests/support/real_servers.h"
#include "tests/support/run_program.h"
#include "tests/support/service_globals.h"
#include "tests/support/stand_ins.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/startup_hooks.h"

#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

// Notes, for each service, the Stop button's caption at the service's first
// row update during Stop All: the moment its stop ends.
class TCaptionRow : public TServiceUI {
public:
    // The row keeps a reference to the caller's list, so the list must outlive every Update made
    // while StoppingAll is set.
    TCaptionRow(TService* service, QList<QPair<QString, QString>>& seen) : Service(service), Seen(seen) {}
    void Update(int) override {
        // Updates outside Stop All are ignored, and Noted drops a service's later ones. Each row
        // therefore adds at most one entry, and the shared list shows the order in which the stops
        // ended.
        if (!StoppingAll || Noted) return;
        Noted = true;
        Seen << qMakePair(Service->Name, MainForm->BtnStopAll->text());
    }
    void HideAll() override {}
    TService* Service;
    QList<QPair<QString, QString>>& Seen;
    bool Noted = false;
};

// One line sent to 127.0.0.1:port, and what came back until the answer holds until.
QByteArray Ask(int port, const QByteArray& line, const QByteArray& until) {
    // Returns an empty array if the connection fails, so the caller's check on the answer fails
    // too. An empty line sends nothing and just waits for the server to speak first.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000)) return {};
    socket.write(line);
    QByteArray answer;
    // The three seconds apply to each wait, not to the whole answer. On a timeout or a closed
    // connection the loop ends and the part received so far is returned.
    while (!answer.contains(until) && socket.waitForReadyRead(3000))
        answer += socket.readAll();
    return answer;
}

// Empty when the effective user has no passwd entry. The psql call uses the name both as role and
// as database.
QString UserName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

// The objects are members because a failed QVERIFY returns from the slot at once, and cleanup must
// still reach them.
class TestStartAllReal : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    std::unique_ptr<TMainForm> Form;
    // Owns the rows, as each service's UI is set from a bare pointer.
    QList<std::shared_ptr<TCaptionRow>> Rows;

private slots:
    void cleanup() {
        // Runs after a failed or skipped test too. A group id of 0 or 1 is not used as a target;
        // the process's own pid is taken instead.
        for (const TProcInfo& p : FindTreeProcesses())
            KillProcessGroup(p.Group > 1 ? p.Group : p.Pid, SIGKILL);
        for (TService* s : AllServiceGlobals())
            if (s) {
                delete s->Thread;
                s->Thread = nullptr;
                // Cleared before the services and then the rows are destroyed, so no service is
                // left pointing at a freed row.
                s->UI = nullptr; // the caption rows are the test's
            }
        Form.reset();
        DestroyServicesAndRows();
        Rows.clear();
        StartupHooks() = TStartupHooks();
        Host.reset();
        Tree.reset();
        qunsetenv("MP_UI_BIND_ADDR");
    }

    void WholeStack() {
        if (RunningAsRoot()) QSKIP("PostgreSQL refuses root and the servers run as the user");
        Tree = std::make_unique<TTestTree>();
        Tree->CopyResources();
        Host = std::make_unique<TRecordingUiHost>();
        const TLaidServers laid =
            LayRealServers(*Tree, {"apache", "nginx", "mysql", "postgresql", "redis", "memcached", "php"});
        REQUIRE_LAID_SERVERS(laid);
        const int mailpitWeb = FreePort();
        QVERIFY(LayMongoDBStandIn(*Tree));
        QVERIFY(LayMailpitStandIn(*Tree, mailpitWeb));
        for (const char* key :
             {"apache", "nginx", "mysql", "postgresql", "mongodb", "redis", "memcached", "php", "mailpit"})
            WriteSetting(key, "Use", "-1");
        const int pool = FreePort();
        Tree->Write("etc/nginx/php_upstream.conf", QStringLiteral("# PHP_FCGI_CHILDREN=4\n"
                                                                  "upstream php_upstream {\n"
                                                                  "\tserver 127.0.0.1:%1;\n"
                                                                  "}\n")
                                                       .arg(pool)
                                                       .toUtf8());
        WriteSetting("nginx", "PHP_FCGI_CHILDREN", "4");
        // Not the first run: the PHP server's first-run notice stays away.
        WritePref("FirstRun", "0");
        // PHP_SAPI names the PHP that ran the page, so the answer shows which route served it:
        // cgi-fcgi for the pool, cli-server for the PHP server.
        Tree->Write("www/index.php", "<?php echo 'served by ', PHP_SAPI;");

        InstallStartupHooks();
        Form = std::make_unique<TMainForm>();
        Form->BtnStopAll->hide();
        CreateServices();
        Apache->DocumentRoot = Tree->Path("www");
        QList<QPair<QString, TService*>> ports;
        for (const TStartAllStep& step : StartAllOrder()) {
            TService* service = step.Service();
            service->SetPort(quint16(FreePort()));
            ports << qMakePair(service->Name, service);
        }
        // Comes after the loop above because it takes MongoDB's port as it stands at this moment.
        WriteMongodTemplate(*Tree, MongoDB->Port);
        QList<QPair<QString, QString>> seen;
        for (const TStopAllStep& step : StopAllOrder()) {
            auto row = std::make_shared<TCaptionRow>(step.Service(), seen);
            step.Service()->UI = row.get();
            Rows << row;
        }

        Form->BtnStartAll->click();
        // Each port gets its own time limit, so a slow server does not use up the time of the
        // next.
        for (const auto& [name, service] : ports)
            QVERIFY2(WaitForPort(service->Port, 60000), qPrintable(name + " does not answer"));
        QVERIFY(WaitForPort(pool));
        QVERIFY(WaitForPort(mailpitWeb));
        // value(0) gives a default box when the list is empty, so building the message needs no
        // box to exist.
        QVERIFY2(Host->Boxes.isEmpty(), qPrintable(Host->Boxes.value(0).Text));

        // Apache through its PHP handler, Nginx through the php-cgi pool, the PHP server itself.
        QVERIFY(HttpGet(Apache->Port, "/index.php").contains("served by "));
        QVERIFY(HttpGet(Nginx->Port, "/index.php").endsWith("served by cgi-fcgi"));
        QVERIFY(HttpGet(PHP->Port, "/index.php").endsWith("served by cli-server"));
        // MySQL's client accepts --defaults-file only as its first option. With -N there is no
        // column header, so the output is just 42, computed by the server.
        const TProgramRun query =
            RunProgram(MySQL->GetDir() + "/bin/mysql",
                       {"--defaults-file=" + MySQL->GetConfPath(), "-uroot", "-N", "-e", "SELECT 6*7"});
        QVERIFY2(query.Code == 0 && query.Output.trimmed() == "42", qPrintable(query.Output));
        const TProgramRun pg = RunProgram(PostgreSQL->GetDir() + "/bin/psql",
                                          {"-h", "127.0.0.1", "-p", QString::number(PostgreSQL->Port), "-U",
                                           UserName(), "-d", UserName(), "-tAc", "SELECT 6*7"});
        QVERIFY2(pg.Code == 0 && pg.Output.trimmed() == "42", qPrintable(pg.Output));
        QVERIFY(Ask(Redis->Port, "PING\r\n", "\r\n").startsWith("+PONG"));
        // The statistics span many lines, so the read goes on until the closing END.
        QVERIFY(Ask(Memcached->Port, "stats\r\n", "END\r\n").contains("STAT pid "));
        QVERIFY(Ask(Mailpit->Port, "", "\r\n").startsWith("220 "));
        QVERIFY(HttpGet(mailpitWeb).startsWith("HTTP/1.0 200"));
        QCOMPARE(Form->BtnStopAll->text(), QString("Stop"));
        QCOMPARE(Form->TrayIconImage, 0);

        Form->BtnStopAll->click();
        // Each server named on the Stop button before or after its stop, in Stop All's order.
        QList<QPair<QString, QString>> expected;
        // Replays the captions step by step. If A is shown Before and B is not, A is noted under
        // "A" and B also under "A", since B's name appears only after its stop. A first step not
        // shown Before would be noted under "Stopping...".
        QString caption = "Stopping...";
        for (const TStopAllStep& step : StopAllOrder()) {
            const QString name = step.Service()->Name;
            if (step.Shown == TNameShown::Before) caption = name;
            expected << qMakePair(name, caption);
            caption = name;
        }
        // Compared straight after the click with no wait, so Stop All must have finished all its
        // stops before the click returns.
        QCOMPARE(seen, expected);
        QCOMPARE(Form->TrayIconImage, 20);
        QVERIFY(Form->BtnStopAll->isHidden());
        // The forced-close clean-up has to be over before the ports and processes are checked.
        QTRY_VERIFY(!Form->TimerForceClose.isActive());

        for (const auto& [name, service] : ports) {
            QVERIFY2(!service->Running, qPrintable(name));
            QVERIFY2(PortRefuses(service->Port), qPrintable(name + " still answers"));
        }
        QVERIFY(PortRefuses(pool));
        QVERIFY(PortRefuses(mailpitWeb));
        // Gathers pid and program of each survivor, so a failure names what was left running.
        QString left;
        for (const TProcInfo& p : FindTreeProcesses())
            left += QString::number(p.Pid) + ' ' + p.Argv0 + '\n';
        QVERIFY2(left.isEmpty(), qPrintable(left));
        QFile log(MySQL->GetDataDir() + "/mysqld.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // mysqld writes this as it ends an orderly shutdown; a server killed by SIGKILL could not
        // have logged it.
        QVERIFY(log.readAll().trimmed().endsWith("Shutdown complete"));
        QVERIFY2(Host->Boxes.isEmpty(), qPrintable(Host->Boxes.value(0).Text));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_MAIN(TestStartAllReal)
#include "tst_start_all_real.moc"
