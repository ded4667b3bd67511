/*
 * Builds a temporary program tree and points the process environment and the core's program folder
 * at it, so code under test works on throwaway files. Paths are all derived from Root(), which the
 * reading, writing and installing helpers share. The file also registers a recording UI host and
 * hands out local ports.
 */
#include "test_tree.h"

#include "core/layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TTestTree::TTestTree()
{
    const QString root = Root();
    for (const char* sub : {"bin/tandril", "usr", "tmp", "home", "home/.config", "home/.local/share", "runtime"})
        QDir().mkpath(root + sub);
    // XDG asks for a runtime folder that only its owner can enter, mode 0700.
    QFile::setPermissions(root + "runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", Home().toUtf8());
    qputenv("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
    qputenv("XDG_DATA_HOME", Path("home/.local/share").toUtf8());
    qputenv("XDG_RUNTIME_DIR", Path("runtime").toUtf8());
    qputenv("TANDRIL_HOSTS_FILE", Path("hosts").toUtf8());
    SetAppDirForTests(root);
}

TTestTree::~TTestTree() { SetAppDirForTests(QString()); }

// Links in the temporary path are resolved, so paths built here compare equal to ones the program
// has resolved.
QString TTestTree::Root() const { return QFileInfo(Dir.path()).canonicalFilePath() + '/'; }

QString TTestTree::Path(const QString& relative) const { return Root() + relative; }

void TTestTree::Write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = Path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QByteArray TTestTree::Read(const QString& relative) const
{
    QFile file(Path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TTestTree::CopyResources() const
{
    QProcess::execute("cp", {"-a", QString(TANDRIL_SOURCE_DIR) + "/resources/.", Root()});
}

QString TTestTree::InstallProgram() const
{
    const QString target = Path("tandril");
    // QFile::copy refuses an existing target, so an earlier copy has to go first.
    QFile::remove(target);
    QFile::copy(TANDRIL_EXE, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return target;
}

TRecordingUiHost::TRecordingUiHost() { SetUiHost(this); }

// This sets null, not the host before it, so recording hosts are not to be nested.
TRecordingUiHost::~TRecordingUiHost() { SetUiHost(nullptr); }

// Tests run side by side: a port one test let go (its server stopped) must
// not be handed to another, or "the port is free again" checks see a
// stranger. Each port handed out is claimed by a file that every test
// process honours for a while.
int FreePort() {
    const QString claims = QDir::tempPath() + QStringLiteral("/tandril-test-ports");
    // The sticky, world-writable mode lets several users share the folder; chmod sets it because
    // mkpath is subject to the umask.
    if (QDir().mkpath(claims)) ::chmod(QFile::encodeName(claims).constData(), 01777);
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) continue;
        const int port = server.serverPort();
        const QByteArray claim = QFile::encodeName(claims + QLatin1Char('/') + QString::number(port));
        struct stat st {};
        // A claim 1799 seconds old still blocks its port; at 1800 it counts as stale.
        if (::stat(claim.constData(), &st) == 0 && ::time(nullptr) - st.st_mtime < 1800) continue;
        ::unlink(claim.constData()); // a stale claim, possibly another user's: ends in EPERM, then skip
        // The server still listens here, so the port is not released before its claim stands.
        const int fd = ::open(claim.constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd < 0) continue;
        ::close(fd);
        return port;
    }
    // After 50 failed attempts a port is handed out without a claim.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool RunningAsRoot() { return ::geteuid() == 0; }
