#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class QTimer;
class TService;

// A server's command line: program and arguments, never a shell string.
struct TCommandLine {
    QString Program;
    QStringList Arguments;
    QString WorkDir;                 // empty: Tandril's own current folder
    QProcessEnvironment Environment; // empty: Tandril's own environment
    // "program arg ..." for logs and messages only.
    QString Display() const;
};

// The waits of the workers (ms), in one place so that tests can shorten them
// before a worker is made.
struct TServiceThreadIntervals {
    int StartCheck = 20000;
    int Slice = 200;
};
TServiceThreadIntervals& ServiceThreadIntervals();

// Where a server's output goes: <tmp>/<key>-console.log, emptied at each
// start. A pipe would kill a server that outlives Tandril.
QString GetServiceConsoleFile(const TService& service);

// The reason shown when a web server is refused a port below 1024.
QString PrivilegedPortAdvice();

// Runs one server's command line until its process ends, on its own thread
// with a 4 MB stack; a one-shot start check on the GUI thread looks at the
// process once the interval after the run began has passed.
class TServiceThread : public QThread {
    Q_OBJECT
public:
    // Made on the GUI thread; the start check lives there.
    explicit TServiceThread(TService* service);
    ~TServiceThread() override;

    TService* Service;
    TCommandLine CommandLine;
    QTimer* Timer; // the start check

    // Ends the process (its whole group) and returns at once; the start
    // check is called off.
    void Terminate();
    // The start check's handler (GUI thread); runs at most once.
    void WatchdogTimer();

protected:
    void run() override;

private:
    void AppStarted(qint64 pid);
    void ArmStartCheck();

    // The group of the process started, led by it (0 before the start).
    std::atomic<qint64> Group{0};
    std::atomic<bool> Terminated{false};
    bool Checked = false;
    int Slice;
};

// Makes a new worker for the service, sets its command line and starts it;
// the service's Thread becomes the new worker (an older one is left alone).
void StartServiceThread(TService& service, const TCommandLine& commandLine);
