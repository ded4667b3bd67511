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
