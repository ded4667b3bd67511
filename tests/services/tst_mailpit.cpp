#include "services/mailpit.h"

#include "services/service_table.h"
#include "tests/support/real_servers.h"
#include "tests/support/stand_ins.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// The first line a server sends on 127.0.0.1:port, "" when none came.
QByteArray Greeting(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(3000)) return {};
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(3000)) return {};
    return socket.readLine();
}

} // namespace

class TestMailpit : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        Host = std::make_unique<TRecordingUiHost>();
    }
    void cleanup() {
        if (Mailpit) {
            delete Mailpit->Thread; // ends the process's group
            Mailpit->Thread = nullptr;
        }
        DestroyServices();
        Host.reset();
        Tree.reset();
        qunsetenv("MP_UI_BIND_ADDR");
    }

    void CommandLine() {
        const TCommandLine c = MailpitCommandLine("/t/bin/mailpit/mailpit-1.21.0", 2525);
        QCOMPARE(c.Program, QString("/t/bin/mailpit/mailpit-1.21.0/mailpit"));
        QCOMPARE(c.Arguments, (QStringList{"--smtp", "127.0.0.1:2525", "--log-file",
                                           "/t/bin/mailpit/mailpit-1.21.0/mailpit.log", "--quiet"}));
        QVERIFY(c.WorkDir.isEmpty());
    }

    // A version folder without the program: said, and nothing starts.
    void MissingProgram() {
        QVERIFY(QDir().mkpath(Tree->Path("bin/mailpit/mailpit-1.21.0")));
        CreateServices();
        StartMailpit();
        QCOMPARE(Host->Boxes.size(), 1);
        QCOMPARE(Host->Boxes[0].Kind, TBoxKind::Warning);
        QCOMPARE(Host->Boxes[0].Text, "No file!\r\n" + Tree->Path("bin/mailpit/mailpit-1.21.0/mailpit"));
        QVERIFY(!Mailpit->Thread);
    }

    // On its worker, in its own group: SMTP greets on the service's port,
    // the web interface answers; its stop frees both.
    void StartsAndStops() {
        // Mailpit has no Debian package: the stand-in built with the tests.
        const int smtp = FreePort();
        const int web = FreePort();
        QVERIFY(LayMailpitStandIn(*Tree, web));
        CreateServices();
        Mailpit->SetPort(quint16(smtp));
        StartMailpit();
        QVERIFY(Mailpit->Thread);
        QVERIFY(WaitForPort(smtp));
        QVERIFY(Greeting(smtp).startsWith("220 "));
        QVERIFY(HttpGet(web).startsWith("HTTP/1.0 200"));
        QTRY_VERIFY(Mailpit->Running && Mailpit->PID > 0);
        QCOMPARE(qint64(::getpgid(pid_t(Mailpit->PID.load()))), qint64(Mailpit->PID.load()));
        QTRY_VERIFY(Tree->Read("bin/mailpit/mailpit-1.21.0/mailpit.log").contains("accepting mail"));
        QVERIFY(Host->Boxes.isEmpty());

        Mailpit->Stop();
        QVERIFY(!Mailpit->Running);
        QVERIFY(PortRefuses(smtp));
        QVERIFY(PortRefuses(web));
        // Ended by its Ctrl+C within the grace, not killed.
        QVERIFY(Tree->Read("bin/mailpit/mailpit-1.21.0/mailpit.log").contains("received signal 2"));
    }
};

QTEST_GUILESS_MAIN(TestMailpit)
#include "tst_mailpit.moc"
