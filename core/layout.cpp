#include "core/layout.h"

#include "platform/program_folder.h"

namespace {
QString TestRoot;
}

QString GetAppDir()
{
    static const QString own = ProgramFolder();
    QString dir = TestRoot.isEmpty() ? own : TestRoot;
    if (!dir.endsWith('/')) dir += '/';
    return dir;
}

void SetAppDirForTests(const QString& dir) { TestRoot = dir; }

// First cut of the getters; to be completed.
#include "core/service_facts.h"

#include <QDir>

QString GetUsrDir() { return GetAppDir() + QStringLiteral("usr/"); }
QString GetTmpDir() { return GetAppDir() + QStringLiteral("tmp"); }

QString GetHostsFilePath()
{
    const QString env = qEnvironmentVariable("TANDRIL_HOSTS_FILE");
    return env.isEmpty() ? QStringLiteral("/etc/hosts") : env;
}

namespace {
bool ServiceFolderExists(const char* key)
{
    const QString dir = ServiceFacts().Fact(QString::fromLatin1(key)).Dir;
    return !dir.isEmpty() && QDir(dir).exists();
}
} // namespace

bool PhpFolderExists() { return ServiceFolderExists("php"); }
bool RubyFolderExists() { return ServiceFolderExists("ruby"); }
bool NodeJsFolderExists() { return ServiceFolderExists("nodejs"); }
bool PythonFolderExists() { return ServiceFolderExists("python"); }
bool JavaFolderExists() { return ServiceFolderExists("java"); }
bool GoFolderExists() { return ServiceFolderExists("go"); }
