/*
 * Checks the two step tables that fix the order in which Start All starts and Stop All stops the
 * servers, and the function that decides whether a server counts as alive. The steps reach their
 * service object through a call, so the tables are of use only once init has created the services
 * over a fresh tree. The last test works with real child processes, because the answer depends on
 * the process id as well as on the flag.
 */
#include "services/start_all_order.h"

#include "services/service_table.h"
#include "tests/support/test_child.h"
#include "tests/support/test_tree.h"

#include <QtTest>

#include <memory>

class TestStartAllOrder : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        CreateServices();
    }
    void cleanup() {
        DestroyServices();
        Tree.reset();
    }

    // Start All's servers in their order; the pool is not one of them.
    void StartOrder() {
        QStringList keys;
        for (const TStartAllStep& step : StartAllOrder()) {
            QVERIFY(step.Service() && step.Start);
            keys << step.Service()->Key;
        }
        QCOMPARE(keys, (QStringList{"apache", "nginx", "mysql", "memcached", "php", "redis", "mongodb",
                                    "postgresql", "mailpit"}));
    }

    // Stop All's servers in their order, each named on the Stop button
    // before its stop or after it.
    void StopOrder_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("nameBefore");
        QTest::newRow("1 MySQL") << "mysql" << true;
        QTest::newRow("2 Apache") << "apache" << false;
        QTest::newRow("3 MongoDB") << "mongodb" << true;
        QTest::newRow("4 PostgreSQL") << "postgresql" << true;
        QTest::newRow("5 Mailpit") << "mailpit" << true;
        QTest::newRow("6 PHP server") << "php" << false;
        QTest::newRow("7 Memcached") << "memcached" << false;
        QTest::newRow("8 Redis") << "redis" << false;
        QTest::newRow("9 Nginx") << "nginx" << true;
    }
    void StopOrder() {
        QFETCH(QString, key);
        QFETCH(bool, nameBefore);
        // The number that opens the row's tag is its position counted from one: "3 MongoDB" gives
        // 3 and so index 2. A new or moved row needs its number kept in step.
        const int index = QString(QTest::currentDataTag()).section(' ', 0, 0).toInt() - 1;
        // Compared before the table is indexed: a failure returns here, which keeps index 0 to 8
        // inside it.
        QCOMPARE(StopAllOrder().size(), 9);
        const TStopAllStep& step = StopAllOrder()[index];
        QVERIFY(step.Service() && step.Stop);
        QCOMPARE(step.Service()->Key, key);
        QCOMPARE(step.Shown == TNameShown::Before, nameBefore);
    }

    // Start All leaves a server alone only while its process really lives.
    void RunningAlive_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("pid"); // "live", "gone" or "none"
        QTest::addColumn<bool>("alive");
        QTest::newRow("idle") << false << "none" << false;
        QTest::newRow("idle, a live process id left") << false << "live" << false;
        QTest::newRow("running") << true << "live" << true;
        QTest::newRow("running, its process gone") << true << "gone" << false;
        QTest::newRow("running, no process id yet") << true << "none" << false;
    }
    void RunningAlive() {
        QFETCH(bool, running);
        QFETCH(QString, pid);
        QFETCH(bool, alive);
        TTestChild child("/bin/sleep", {"30"});
        QVERIFY(child.Started());
        // Stays 0 for "none".
        qint64 id = 0;
        if (pid == "live") id = child.Pid;
        if (pid == "gone") {
            // The id is taken after the process has ended, so it is a real number that no longer
            // stands for a running child.
            TTestChild ended("/bin/true", {});
            QVERIFY(ended.WaitEnded(5000));
            id = ended.Pid;
        }
        // No Redis runs here: the two fields are set by hand, and the sleeping child plays the
        // server's process.
        Redis->Running = running;
        Redis->PID = qint32(id);
        QCOMPARE(IsRunningAlive(*Redis), alive);
    }
};

QTEST_GUILESS_MAIN(TestStartAllOrder)
#include "tst_start_all_order.moc"
