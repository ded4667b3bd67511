#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

class QTimer;
class TService;

// A server's command line: program and arguments, never a shell string.
struct TCommandLine {
    QString Program;
    QStringList Arguments;
    QString WorkDir;                  // empty: the program folder
    QProcessEnvironment Environment;  // empty: Tandril's own environment
    // "program arg ..." for logs and messages only.
    QString Display() const;
};

// Runs one server's command line until its process ends, on its own thread
// with a 4 MB stack; a one-shot start check on the GUI thread looks at the
// process 20 s after the run began.
class TServiceThread : public QThread {
    Q_OBJECT
public:
    explicit TServiceThread(TService* service);
    ~TServiceThread() override;

    TService* Service;
    TCommandLine CommandLine;
    QTimer* Timer; // the start check

    // Ends the process (its whole group) and returns at once.
    void Terminate();

protected:
    void run() override;
};

// Makes a new worker for the service, sets its command line and starts it;
// the service's Thread becomes the new worker.
void StartServiceThread(TService& service, const TCommandLine& commandLine);
