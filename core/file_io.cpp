#include "core/file_io.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QByteArray ReadFileStrict(const QString& path, bool* exists)
{
    QFile file(path);
    const bool there = file.exists();
    if (exists) *exists = there;
    if (!there) return {};
    if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString() + ": " + path);
    return file.readAll();
}

namespace {

bool WriteInPlace(const QString& path, const QByteArray& data, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() || !file.flush()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error, int createMode)
{
    struct stat old {};
    const QByteArray native = QFile::encodeName(path);
    const bool existed = ::stat(native.constData(), &old) == 0;
    const mode_t mode = existed ? (old.st_mode & 07777) : mode_t(createMode);
    // A file we may not write stays as it is, even where its folder would let
    // us rename a new one over it.
    if (existed && ::access(native.constData(), W_OK) != 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (existed || createMode != -1) ::fchmod(file.handle(), mode);
    if (file.write(data) != data.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (file.commit()) return true;
    // A rename refused over a mount point: write the ready text in place.
    if (existed && QFileInfo(path).isWritable()) return WriteInPlace(path, data, error);
    if (error) *error = file.errorString();
    return false;
}
