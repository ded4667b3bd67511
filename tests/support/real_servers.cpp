/*
 * Lays installed servers into a test tree through a script, writes small configurations for them,
 * runs them and probes their ports. A test can go from LayRealServers to a configuration in the
 * laid folder, then to TServerProcess::Start, WaitForPort and HttpGet. The network helpers block
 * on their own sockets and need no running event loop. Start records the process group that Stop
 * later signals and polls, so that workers end together with the process that started them.
 */
#include "real_servers.h"

#include "test_tree.h"

#include "platform/child_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

// value() gives an empty list for an unknown key without adding that key to Dirs.
QString TLaidServers::Dir(const QString& key) const {
    const QStringList dirs = Dirs.value(key);
    return dirs.isEmpty() ? QString() : dirs.last();
}

// The script's exit decides the outcome: a crash or code 1 fills Error, code 3 fills SkipReason,
// and otherwise its output lines are read into Dirs.
TLaidServers LayRealServers(const TTestTree& tree, const QStringList& keys) {
    TLaidServers laid;
    const QString script = QStringLiteral(TANDRIL_SOURCE_DIR "/scripts/lay-servers");
    QProcess run;
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(script, QStringList{tree.Root()} + keys);
    // A script that cannot be started lands here too, as waitForFinished returns false for it.
    if (!run.waitForFinished(120000)) {
        run.kill();
        run.waitForFinished();
        laid.Error = script + " did not finish: " + run.errorString();
        return laid;
    }
    const QString err = QString::fromUtf8(run.readAllStandardError()).trimmed();
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() == 1) {
        laid.Error = script + " failed: " + err;
        return laid;
    }
    if (run.exitCode() == 3) {
        laid.SkipReason = err;
        return laid;
    }
    for (const QString& line :
         QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // Splits at the first blank, so a folder may itself contain blanks: "php /t/bin/php/8.2"
        // files "/t/bin/php/8.2" under "php". Lines without a key before a blank are skipped.
        const qsizetype blank = line.indexOf(' ');
        if (blank > 0) laid.Dirs[line.left(blank)].append(line.mid(blank + 1));
    }
    // Collects every missing key into one message. With no keys asked for, nothing is checked, so
    // an empty result is no error.
    for (const QString& key : keys)
        if (!laid.Dirs.contains(key)) laid.Error += key + " was not laid. ";
    return laid;
}

// Each try uses a fresh socket and waits at most 500 ms, or less near the deadline: with 200 ms
// left it waits 200. The lower bound of 1 keeps the wait positive. The check comes last, so even a
// timeout of 0 makes one try.
bool WaitForPort(int port, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(qBound(1, int(deadline.remainingTime()), 500))) return true;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

// Silence for two seconds counts as refusal too, not just a rejected connection.
bool PortRefuses(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return !socket.waitForConnected(2000);
}

// One deadline covers connecting and reading. With HTTP/1.0 and "Connection: close" the server's
// closing ends the answer; if time runs out first, the part received so far is returned.
QByteArray HttpGet(int port, const QByteArray& path, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) return {};
    socket.write("GET " + path + " HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!deadline.hasExpired()) {
        // Buffered bytes are checked first because waitForReadyRead waits for new data and would
        // ignore what is already there.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        answer += socket.readAll();
    }
    return answer;
}

namespace {

// Creates the folder when needed and replaces an existing file. An empty result means that it
// could not be opened or written, and both callers pass that on.
QString WriteConf(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) return {};
    return path;
}

} // namespace

// Each arg() fills every occurrence of its marker, so d sets the server root, pid file and logs
// alike. The relative module and mime.types paths resolve against ServerRoot.
QString WritePreparedHttpdConf(const QString& d, int port, const QString& documentRoot) {
    // Debian's compiled-in pid file and run folder are the system's; mime.types
    // and the modules come from the version folder.
    const QString text = QStringLiteral("ServerRoot \"%1\"\n"
                                        "PidFile \"%1/logs/httpd.pid\"\n"
                                        "ErrorLog \"%1/logs/error.log\"\n"
                                        "DefaultRuntimeDir \"%1/logs\"\n"
                                        "Listen 127.0.0.1:%2\n"
                                        "ServerName localhost\n"
                                        "LoadModule mpm_prefork_module modules/mod_mpm_prefork.so\n"
                                        "LoadModule authz_core_module modules/mod_authz_core.so\n"
                                        "LoadModule mime_module modules/mod_mime.so\n"
                                        "LoadModule dir_module modules/mod_dir.so\n"
                                        "TypesConfig conf/mime.types\n"
                                        "DirectoryIndex index.html\n"
                                        "DocumentRoot \"%3\"\n"
                                        "<Directory \"%3\">\n"
                                        "    Require all granted\n"
                                        "</Directory>\n")
                             .arg(d)
                             .arg(port)
                             .arg(documentRoot);
    return WriteConf(d + "/conf/httpd.conf", text);
}

// The relative mime.types is looked up beside the configuration file, in d's conf folder.
QString WritePreparedNginxConf(const QString& d, int port, const QString& documentRoot) {
    // Debian's compiled-in pid and temp paths lie under /run and /var/lib.
    const QString text = QStringLiteral("worker_processes 1;\n"
                                        "pid %1/logs/nginx.pid;\n"
                                        "error_log %1/logs/error.log;\n"
                                        "events {\n"
                                        "    worker_connections 64;\n"
                                        "}\n"
                                        "http {\n"
                                        "    include mime.types;\n"
                                        "    access_log %1/logs/access.log;\n"
                                        "    client_body_temp_path %1/temp/client_body_temp;\n"
                                        "    proxy_temp_path %1/temp/proxy_temp;\n"
                                        "    fastcgi_temp_path %1/temp/fastcgi_temp;\n"
                                        "    uwsgi_temp_path %1/temp/uwsgi_temp;\n"
                                        "    scgi_temp_path %1/temp/scgi_temp;\n"
                                        "    server {\n"
                                        "        listen 127.0.0.1:%2;\n"
                                        "        root %3;\n"
                                        "        index index.html;\n"
                                        "    }\n"
                                        "}\n")
                             .arg(d)
                             .arg(port)
                             .arg(documentRoot);
    return WriteConf(d + "/conf/nginx.conf", text);
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that a process exists but
// may not be signalled. The guard matters because kill with 0 would address the caller's own
// group.
bool GroupAlive(qint64 pgid) {
    return pgid > 0 && (::kill(pid_t(-pgid), 0) == 0 || errno == EPERM);
}

TServerProcess::~TServerProcess() {
    Stop(2000);
}

bool TServerProcess::Start(const QString& program, const QStringList& arguments, const QString& outputFile) {
    Process.setProgram(program);
    Process.setArguments(arguments);
    // As Tandril starts its servers: own session, every signal at its default.
    PrepareChildProcess(Process);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.setStandardOutputFile(outputFile);
    Process.start();
    // On failure Group stays 0, so a later Stop has nothing to signal.
    if (!Process.waitForStarted()) return false;
    // As leader of its own session the child's pid is also its group id. It is stored because
    // processId() becomes 0 once the process ends, while its workers may live on.
    Group = Process.processId();
    return true;
}

qint64 TServerProcess::Pid() const {
    return Process.processId();
}

bool TServerProcess::Stop(int graceMs) {
    if (Group <= 0) return true;
    ::kill(pid_t(-Group), SIGTERM);
    // Started before the first wait, so both waits share the grace: if the main process takes 3000
    // of 5000 ms, its workers have 2000 left.
    QElapsedTimer clock;
    clock.start();
    // This also reaps the main process, which as a zombie would still make the group look alive.
    Process.waitForFinished(graceMs);
    while (GroupAlive(Group) && clock.elapsed() < graceMs)
        QThread::msleep(20);
    const bool clean = !GroupAlive(Group) && Process.state() == QProcess::NotRunning;
    if (!clean) {
        ::kill(pid_t(-Group), SIGKILL);
        // Lets QProcess collect the killed process; the result stays false, since the grace was
        // not enough.
        Process.waitForFinished(5000);
    }
    // The system may reuse the number, so a second Stop or the destructor must not signal it
    // again.
    Group = 0;
    return clean;
}
