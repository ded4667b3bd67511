/*
 * Starts a child process whose Pid stays 0 when the start fails, which the destructor takes as
 * nothing to kill. Two helpers lay a program file and poll for a file.
 */
#include "test_child.h"

#include "platform/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

TTestChild::TTestChild(const QString& program, const QStringList& args, const QString& logFile) {
    PrepareChildProcess(Process);
    // Both streams open this file separately; in append mode each write lands at the end, so
    // neither overwrites the other.
    const QString out = logFile.isEmpty() ? QProcess::nullDevice() : logFile;
    Process.setStandardOutputFile(out, QIODevice::Append);
    Process.setStandardErrorFile(out, QIODevice::Append);
    Process.start(program, args);
    if (!Process.waitForStarted(5000)) return;
    Pid = Process.processId();
    // The start is seen before exec has laid out the new arguments; wait
    // for them, so tests read the child as it will stay.
    QDeadlineTimer deadline(2000);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(Pid));
    while (!deadline.hasExpired() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().isEmpty()) {
        cmdline.close();
        QThread::msleep(1);
    }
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

bool LayProgram(const QString& path, const QString& target, bool copy) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!copy) return QFile::link(target, path);
    // Neither QFile::copy nor QFile::link overwrites, so an existing path gives false. The mode is
    // set after the copy, which brings the target's own.
    return QFile::copy(target, path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool WaitForFile(const QString& path, int ms) {
    QDeadlineTimer deadline(ms);
    // The file is looked for before the deadline, so ms of 0 still gives one look.
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}
