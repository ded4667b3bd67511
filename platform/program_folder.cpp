#include "platform/program_folder.h"

#include <QFileInfo>

QString ProgramFolder()
{
    // /proc/self/exe is valid before QCoreApplication exists.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}
