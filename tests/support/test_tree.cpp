#include "test_tree.h"

#include "core/layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <unistd.h>

TTestTree::TTestTree()
{
    const QString root = Root();
    for (const char* sub : {"bin/tandril", "usr", "tmp", "home", "home/.config", "home/.local/share", "runtime"})
        QDir().mkpath(root + sub);
    QFile::setPermissions(root + "runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", Home().toUtf8());
    qputenv("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
    qputenv("XDG_DATA_HOME", Path("home/.local/share").toUtf8());
    qputenv("XDG_RUNTIME_DIR", Path("runtime").toUtf8());
    qputenv("TANDRIL_HOSTS_FILE", Path("hosts").toUtf8());
    SetAppDirForTests(root);
}

TTestTree::~TTestTree() { SetAppDirForTests(QString()); }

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
    QFile::remove(target);
    QFile::copy(TANDRIL_EXE, target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return target;
}

TRecordingUiHost::TRecordingUiHost() { SetUiHost(this); }

TRecordingUiHost::~TRecordingUiHost() { SetUiHost(nullptr); }

int FreePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool RunningAsRoot() { return ::geteuid() == 0; }
