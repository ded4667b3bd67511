#include "test_child.h"

#include "platform/child_process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>

TTestChild::TTestChild(const QString& program, const QStringList& args, const QString& logFile) {
    PrepareChildProcess(Process);
    const QString out = logFile.isEmpty() ? QProcess::nullDevice() : logFile;
    Process.setStandardOutputFile(out, QIODevice::Append);
    Process.setStandardErrorFile(out, QIODevice::Append);
    Process.start(program, args);
    if (Process.waitForStarted(5000)) Pid = Process.processId();
}

TTestChild::~TTestChild() {
    if (Pid <= 0) return;
    KillProcessGroup(Pid, SIGKILL);
    Process.waitForFinished(5000);
}

bool TTestChild::WaitEnded(int ms) {
    if (Process.state() != QProcess::NotRunning) Process.waitForFinished(ms);
    return Process.state() == QProcess::NotRunning;
}

bool WaitForFile(const QString& path, int ms) {
    QDeadlineTimer deadline(ms);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}
