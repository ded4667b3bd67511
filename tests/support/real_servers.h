#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

class TTestTree;

// Debian's installed servers laid into a test tree by scripts/lay-servers.
struct TLaidServers {
    // Key ("apache", "php", ...) to its version folders, without a trailing "/".
    QMap<QString, QStringList> Dirs;
    // A server asked for is not installed here: the test skips with this.
    QString SkipReason;
    // Laying failed for another reason: the test fails with this.
    QString Error;

    // The last version folder laid for key, or "".
    QString Dir(const QString& key) const;
};

// Lays the servers of keys (every installed one when empty) into tree's
// bin/<key>/<version>/ and says which folders it laid.
TLaidServers LayRealServers(const TTestTree& tree, const QStringList& keys = {});

// In a test function: skips when a package is missing, fails when laying failed.
#define REQUIRE_LAID_SERVERS(laid)                                                                           \
    do {                                                                                                     \
        if (!(laid).SkipReason.isEmpty()) QSKIP(qPrintable((laid).SkipReason));                              \
        QVERIFY2((laid).Error.isEmpty(), qPrintable((laid).Error));                                          \
    } while (false)

// True once a TCP connection to 127.0.0.1:port is accepted; false after timeoutMs.
bool WaitForPort(int port, int timeoutMs = 10000);

// True when nothing accepts a connection on 127.0.0.1:port.
bool PortRefuses(int port);

// One HTTP/1.0 GET to 127.0.0.1:port; the whole answer (status line, headers,
// body), or "" when none came within timeoutMs.
QByteArray HttpGet(int port, const QByteArray& path = "/", int timeoutMs = 5000);

// The shortest configurations the laid web servers start with: listening on
// 127.0.0.1:port only, serving documentRoot, pid file, logs and temp paths in
// the version folder d. They write <d>/conf/httpd.conf and <d>/conf/nginx.conf
// and return that path.
QString WritePreparedHttpdConf(const QString& d, int port, const QString& documentRoot);
QString WritePreparedNginxConf(const QString& d, int port, const QString& documentRoot);

// A server a test runs itself: in its own session and process group, stdin
// from /dev/null, output into a file. It is ended with its group at the
// latest when the object goes.
class TServerProcess {
public:
    TServerProcess() = default;
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // False when the program could not be started.
    bool Start(const QString& program, const QStringList& arguments, const QString& outputFile);
    qint64 Pid() const;
    bool IsRunning() const { return Process.state() != QProcess::NotRunning; }
    // SIGTERM to the group, SIGKILL to what is left after graceMs. True when
    // the whole group had gone by the end of the grace.
    bool Stop(int graceMs = 5000);

private:
    QProcess Process;
    qint64 Group = 0;
};

// True while a process of the group pgid is alive.
bool GroupAlive(qint64 pgid);
