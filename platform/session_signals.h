#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGHUP (the session ends: log-out, shut-down) delivered into the
// event loop through a self-pipe. One instance at a time; its destruction
// gives the signals back their former handling.
class TSessionSignals : public QObject {
    Q_OBJECT
public:
    explicit TSessionSignals(QObject* parent = nullptr);
    ~TSessionSignals() override;

signals:
    void SessionEnding(int signalNumber);

private:
    void ReadPipe();
    QSocketNotifier* Notifier = nullptr;
};
