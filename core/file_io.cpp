#include "core/file_io.h"

#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

QByteArray ReadFileStrict(const QString& path, bool* exists) {
    QFile file(path);
    const bool there = file.exists();
    if (exists) *exists = there;
    if (!there) return {};
    if (!file.open(QIODevice::ReadOnly)) throw TError(file.errorString() + ": " + path);
    return file.readAll();
}

namespace {

bool WriteInPlace(const QString& path, const QByteArray& data, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error, int createMode) {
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

namespace {

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file of the batch on its way: its temporary file beside the target.
struct TPendingWrite {
    const TFileWrite* File = nullptr;
    QByteArray Target;
    QByteArray Temp;
    int Fd = -1;
};

// A new file beside target that no one else has: 0666 less the umask, as
// QSaveFile makes it. -1 with errno set when the folder refuses it.
int CreateTemp(const QByteArray& target, QByteArray* temp) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters) - 1)];
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *temp = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, at, size_t(left));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        at += done;
        left -= done;
    }
    return true;
}

// The bytes are already there: nothing to write.
bool Unchanged(const TFileWrite& file) {
    try {
        bool exists = false;
        const QByteArray old = ReadFileStrict(file.Path, &exists);
        return exists && old == file.Data;
    } catch (const TError&) {
        return false; // unreadable: the write decides
    }
}

// Open files at once; the batch goes in groups below the descriptor limit.
constexpr int GroupSize = 128;

} // namespace

QList<TFileWriteError> WriteFilesAtomic(const QList<TFileWrite>& files) {
    QList<TFileWriteError> errors;
    QList<const TFileWrite*> alone; // the way of WriteFileAtomic
    QList<TPendingWrite> ready;     // synced, to be renamed

    QList<TPendingWrite> group;
    const auto syncGroup = [&] {
        // Writeback of the whole group starts at once, so each fdatasync
        // below finds its data mostly on the disk already.
        for (const TPendingWrite& w : group)
            ::sync_file_range(w.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        for (TPendingWrite& w : group) {
            const bool synced = ::fdatasync(w.Fd) == 0;
            const int error = errno;
            if (::close(w.Fd) != 0 || !synced) {
                ::unlink(w.Temp.constData());
                errors << TFileWriteError{w.File->Path, SystemText(synced ? errno : error)};
                continue;
            }
            w.Fd = -1;
            ready << w;
        }
        group.clear();
    };

    for (const TFileWrite& file : files) {
        if (Unchanged(file)) continue;
        TPendingWrite w{&file, QFile::encodeName(file.Path), {}, -1};
        struct stat old {};
        const bool existed = ::stat(w.Target.constData(), &old) == 0;
        // A file we may not write stays as it is, even where its folder
        // would let us rename a new one over it.
        if (existed && ::access(w.Target.constData(), W_OK) != 0) {
            errors << TFileWriteError{file.Path, SystemText(errno)};
            continue;
        }
        w.Fd = CreateTemp(w.Target, &w.Temp);
        if (w.Fd < 0) {
            alone << &file;
            continue;
        }
        const mode_t mode = existed ? (old.st_mode & 07777) : mode_t(file.CreateMode);
        if ((existed || file.CreateMode != -1) && ::fchmod(w.Fd, mode) != 0) {
            ::close(w.Fd);
            ::unlink(w.Temp.constData());
            alone << &file;
            continue;
        }
        if (!WriteAll(w.Fd, file.Data)) {
            const int error = errno;
            ::close(w.Fd);
            ::unlink(w.Temp.constData());
            errors << TFileWriteError{file.Path, SystemText(error)};
            continue;
        }
        group << w;
        if (group.size() == GroupSize) syncGroup();
    }
    syncGroup();

    QSet<QByteArray> folders;
    for (const TPendingWrite& w : ready) {
        if (::rename(w.Temp.constData(), w.Target.constData()) != 0) {
            ::unlink(w.Temp.constData());
            alone << w.File;
            continue;
        }
        folders << QFile::encodeName(QFileInfo(w.File->Path).absolutePath());
    }
    // The renames themselves reach the disk.
    for (const QByteArray& folder : folders) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
    }

    for (const TFileWrite* file : alone) {
        QString error;
        if (!WriteFileAtomic(file->Path, file->Data, &error, file->CreateMode))
            errors << TFileWriteError{file->Path, error};
    }
    return errors;
}
