/*
 * Appends time-stamped messages to one text file under the program folder, opening and closing it
 * for each message.
 */
#include "core/log.h"

#include "core/layout.h"

#include <QDateTime>
#include <QFile>

QString NowStr() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString GetLogFilePath()
{
    const QString path = GetAppDir() + QStringLiteral("bin/tandril/tandril.log");
    if (!QFile::exists(path)) {
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly); // a missing folder leaves it missing
    }
    return path;
}

void WriteLog(const QString& msg)
{
    QFile file(GetLogFilePath());
    // A log that cannot be opened drops the message in silence, so the caller's work goes on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QString line = NowStr() + QStringLiteral(": ") + msg;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    file.write((line + '\n').toUtf8());
}
