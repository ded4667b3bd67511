/*
 * Runs a program while blocking the caller, and returns its exit code and output together.
 */
#include "run_program.h"

#include <QProcess>

TProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Collects the killed process before the QProcess is destroyed.
        process.waitForFinished();
        return {-1, QStringLiteral("timed out")};
    }
    // An exit code means nothing after a crash, hence -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}
