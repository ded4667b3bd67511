/*
 * Observes servers from outside, by scanning processes and rereading their log files, and prepares
 * the nginx upstream file. Each query takes a new scan, so its result is a snapshot that may be
 * outdated by the next call.
 */
#include "tests/support/server_processes.h"

#include "platform/proc_scan.h"
#include "tests/support/test_tree.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rereads the whole file about every 50 ms. A file that does not exist yet reads as empty, so
// waiting may begin before the server creates it. At least one read happens even with ms at 0.
bool WaitLogCount(const QString& log, const QByteArray& text, int times, int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (ReadFileBytes(log).count(text) >= times) return true;
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
}

QList<qint64> ProcessesOf(const QString& program) {
    QList<qint64> pids;
    for (const TProcInfo& process : ScanProcesses())
        if (process.Running() && process.Argv0 == program) pids << process.Pid;
    return pids;
}

QList<qint64> ChildrenOf(qint64 parent) {
    QList<qint64> children;
    for (const TProcInfo& process : ScanProcesses(false))
        if (process.Running() && process.ParentPid == parent) children << process.Pid;
    return children;
}

// For pids 10, 11 and 12, where 10 is the parent of the others, only 10 is returned. Pids that
// have vanished from the scan drop out.
QList<qint64> ParentsAmong(const QList<qint64>& pids) {
    QList<qint64> parents;
    for (const TProcInfo& process : ScanProcesses(false))
        if (pids.contains(process.Pid) && !pids.contains(process.ParentPid)) parents << process.Pid;
    return parents;
}

QList<qint64> NginxMasters(const QString& nginxDir) {
    QList<qint64> masters;
    for (const TProcInfo& process : ScanProcesses())
        if (process.Running() && process.Argv0.startsWith("nginx: master process " + nginxDir))
            masters << process.Pid;
    return masters;
}

void WriteUpstreams(const TTestTree& tree, const QList<int>& ports) {
    QString text = "# PHP_FCGI_CHILDREN=10\nupstream php_upstream {\n";
    for (const int port : ports)
        text += QString("\tserver 127.0.0.1:%1;\n").arg(port);
    tree.Write("etc/nginx/php_upstream.conf", (text + "}\n").toUtf8());
}
