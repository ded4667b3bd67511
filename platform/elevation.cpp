/*
 * Starts a program through pkexec and hands the running process to the caller, who owns it.
 */
#include "platform/elevation.h"

#include "platform/child_process.h"

#include <QDir>
#include <QStandardPaths>

QString FindPkexec() {
    return QStandardPaths::findExecutable(QStringLiteral("pkexec"));
}

std::unique_ptr<QProcess> StartElevated(const QString& program, const QStringList& args, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return std::unique_ptr<QProcess>();
    };
    if (!QDir::isAbsolutePath(program))
        return fail(QStringLiteral("Not an absolute program path: ") + program);
    const QString pkexec = FindPkexec();
    if (pkexec.isEmpty()) return fail(QStringLiteral("pkexec not found"));
    auto process = std::make_unique<QProcess>();
    PrepareChildProcess(*process);
    // No output descriptor was passed above, so the channels are forwarded here and the child
    // prints to this program's own stdout and stderr.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(pkexec, QStringList{program} + args);
    // Waits without limit, but only until pkexec itself has started, not for the user's answer or
    // the command's end.
    if (!process->waitForStarted(-1)) return fail(StartFailureMessage(*process));
    return process;
}
