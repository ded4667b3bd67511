#include "core/text_files.h"

#include "core/file_io.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString LoadTextFile(const QString& path)
{
    QString text = QString::fromUtf8(ReadFileStrict(path));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QString out;
    for (const QString& l : lines) out += l + QStringLiteral("\r\n");
    return out;
}

bool WriteTextFile(const QString& path, const QString& text)
{
    if (path.isEmpty()) return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return WriteFileAtomic(path, t.toUtf8());
}

bool IsFileReadOnly(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return true;
    return !(st.st_mode & S_IWUSR);
}

bool CanOpenForWrite(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}
