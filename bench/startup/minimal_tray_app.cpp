// The yardstick for tandril's start-up: the least a Qt Widgets tray program
// does, a shown window and a tray icon. With TANDRIL_EXIT_WHEN_IDLE=1 it quits
// with 0 on the first idle after its event loop starts, as tandril does.
#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace {

// Idle means a zero-interval probe fired twice with no other event delivered
// in between: everything queued before it, and all it caused, was handled.
class TIdleQuit : public QObject {
public:
    TIdleQuit() {
        qApp->installEventFilter(this);
        connect(&Probe, &QTimer::timeout, this, &TIdleQuit::ProbeFired);
        Probe.start(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!(watched == &Probe && event->type() == QEvent::Timer)) ++EventsSinceProbe;
        return false;
    }

private:
    void ProbeFired() {
        if (ProbedOnce && EventsSinceProbe == 0) {
            Probe.stop();
            QCoreApplication::exit(0);
            return;
        }
        ProbedOnce = true;
        EventsSinceProbe = 0;
    }

    QTimer Probe;
    bool ProbedOnce = false;
    long EventsSinceProbe = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal tray program");
    window.resize(1024, 620);
    QSystemTrayIcon tray(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.setToolTip("Minimal tray program");
    tray.show();
    window.show();
    std::unique_ptr<TIdleQuit> idleQuit;
    if (qgetenv("TANDRIL_EXIT_WHEN_IDLE") == "1") idleQuit = std::make_unique<TIdleQuit>();
    return app.exec();
}
