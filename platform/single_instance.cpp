/*
 * Names a lock file after the program folder and tries once, without waiting, to lock it, telling
 * a lock held elsewhere from a real failure.
 */
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>

QString TSingleInstanceLock::LockFilePath(const QString& programFolder) {
    QString folder = QFileInfo(programFolder).canonicalFilePath();
    // The canonical path is empty for a folder that does not exist; the cleaned absolute path then
    // gives the name.
    if (folder.isEmpty()) folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex();
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime + QStringLiteral("/tandril-") + QString::fromLatin1(digest.left(16)) +
           QStringLiteral(".lock");
}

TSingleInstanceLock::TResult TSingleInstanceLock::Acquire(const QString& programFolder) {
    // A repeated call gives up the earlier lock first, even if the new attempt fails.
    File.close();
    Error.clear();
    File.setFileName(LockFilePath(programFolder));
    if (!File.open(QIODevice::ReadWrite)) {
        Error = File.errorString();
        return TResult::Failed;
    }
    // QFile 6.4 leaves the descriptor inheritable: a server we start would
    // keep the lock past our end.
    ::fcntl(File.handle(), F_SETFD, ::fcntl(File.handle(), F_GETFD) | FD_CLOEXEC);
    if (::flock(File.handle(), LOCK_EX | LOCK_NB) == 0) return TResult::Acquired;
    // Closing the file may change errno, so it is kept for the test below.
    const int err = errno;
    File.close();
    if (err == EWOULDBLOCK) return TResult::Held;
    Error = QString::fromLocal8Bit(std::strerror(err));
    return TResult::Failed;
}
