#pragma once

#include <QFile>
#include <QString>

// One running copy per program folder and user: an exclusive flock on a lock
// file named from the folder. The kernel frees the lock when the process
// dies, and the file is close-on-exec, so a server we start never keeps it.
class TSingleInstanceLock {
public:
    enum class TResult { Acquired, Held, Failed };

    // $XDG_RUNTIME_DIR (Qt's runtime location when unset) + "/tandril-" +
    // the first 16 hex digits of the SHA-256 of the canonical folder + ".lock".
    static QString LockFilePath(const QString& programFolder);

    // Held for the life of this object once acquired.
    TResult Acquire(const QString& programFolder);
    QString Path() const { return File.fileName(); }
    QString ErrorString() const { return Error; }

private:
    QFile File;
    QString Error;
};
