/*
 * Checks that Delay handles events while it waits, leaves them alone when there is nothing to wait
 * for, and survives handlers that throw or wait themselves. Each test queues timers that write to
 * its local variables, calls Delay and then looks at what ran and how long it took. The
 * application object must be a TWaitingApp, because an exception from a handler passes through its
 * notify, which asks DelayDepth whether a wait is going on.
 */
#include "core/delay.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// Stands in for the application's notify override, which is built with the
// main window: while a Delay waits, what a handler throws is swallowed.
class TWaitingApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception&) {
            if (DelayDepth() == 0) throw;
            ++Swallowed;
            return false;
        }
    }
    int Swallowed = 0;
};

TWaitingApp* App() {
    // The cast holds because main creates the application as a TWaitingApp.
    return static_cast<TWaitingApp*>(QCoreApplication::instance());
}

} // namespace

class TestDelay : public QObject {
    Q_OBJECT
private slots:
    void NothingHandledWithoutAWait_data() {
        QTest::addColumn<int>("ms");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }
    void NothingHandledWithoutAWait() {
        QFETCH(int, ms);
        bool timerRan = false, queuedRan = false;
        QTimer::singleShot(0, this, [&] { timerRan = true; });
        QMetaObject::invokeMethod(
            this, [&] { queuedRan = true; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        Delay(ms);
        QVERIFY(clock.elapsed() < 50);
        QVERIFY(!timerRan);
        QVERIFY(!queuedRan);
        // Shows that both calls were pending all along, and runs them while the variables they
        // refer to still exist.
        QCoreApplication::processEvents();
        QVERIFY(timerRan && queuedRan);
    }

    void WaitGoesOnPastAThrowingHandler() {
        int depthInHandler = -1;
        bool laterRan = false;
        App()->Swallowed = 0;
        // Throws at 10 ms, well inside the wait of 60, so the timer at 20 ms can run only if the
        // wait goes on.
        QTimer::singleShot(10, this, [&] {
            depthInHandler = DelayDepth();
            throw std::runtime_error("handler failed");
        });
        QTimer::singleShot(20, this, [&] { laterRan = true; });
        QElapsedTimer clock;
        clock.start();
        Delay(60);
        QVERIFY2(clock.elapsed() >= 60, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(depthInHandler, 1);
        QCOMPARE(App()->Swallowed, 1);
        QVERIFY(laterRan);
        QCOMPARE(DelayDepth(), 0);
    }

    void HandlersReenterAndTheDepthCounts() {
        int innerDepth = -1;
        QElapsedTimer inner;
        // The inner wait starts at about 5 ms and lasts 30, so the outer one, due at 10 ms, cannot
        // return before about 35.
        QTimer::singleShot(5, this, [&] {
            QTimer::singleShot(1, this, [&] { innerDepth = DelayDepth(); });
            inner.start();
            Delay(30);
        });
        QElapsedTimer clock;
        clock.start();
        Delay(10);
        // The outer wait ends only when the inner one it holds has ended.
        QVERIFY(inner.isValid() && inner.elapsed() >= 30);
        QVERIFY(clock.elapsed() >= 35);
        QCOMPARE(innerDepth, 2);
        QCOMPARE(DelayDepth(), 0);
    }
};

// Written by hand because the usual test macros would create a plain application without the
// notify override.
int main(int argc, char** argv) {
    TWaitingApp app(argc, argv);
    TestDelay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_delay.moc"
