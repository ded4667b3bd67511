#include "core/templates.h"

#include "core/layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString GetShippedTemplatePath(const QString& fileName) {
    return GetAppDir() + QStringLiteral("bin/tandril/tpl/") + fileName;
}

QString GetUserTemplatePath(const QString& fileName) {
    return GetUsrDir() + QStringLiteral("tpl/") + fileName;
}

QString EnsureUserTemplate(const QString& fileName) {
    const QString path = GetUserTemplatePath(fileName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QFile::copy never replaces an existing file. It keeps the source's
    // mode, and a shipped file may be read-only: the user's copy is for editing.
    if (!QFileInfo::exists(path) && QFile::copy(GetShippedTemplatePath(fileName), path))
        QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
    return path;
}
