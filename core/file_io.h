#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The two primitives every whole-file edit stands on.

// The file's bytes. A missing file gives empty bytes and *exists = false; a
// file that exists but cannot be read raises TError with the system's text,
// so no read-modify-write ever writes over a file it could not read.
QByteArray ReadFileStrict(const QString& path, bool* exists = nullptr);

// Replaces the file atomically (write beside, then rename), keeping the mode
// of an existing file; a new file gets createMode (e.g. 0600) when it is not
// -1. Where the file cannot be renamed over (a bind mount) or its folder is
// not writable, the file is written in place once, the whole text ready.
// A file we may not write is refused, never replaced. The folder must
// exist. On failure, *error gets the system's text.
bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr,
                     int createMode = -1);

// One file of a batch for WriteFilesAtomic.
struct TFileWrite {
    QString Path;
    QByteArray Data;
    int CreateMode = -1; // as WriteFileAtomic's
};

struct TFileWriteError {
    QString Path;
    QString Error; // the system's text
};

// Writes many files as WriteFileAtomic does, but made durable together:
// every temporary file is written, then all are synced in one pass, then
// each is renamed into place, then each folder is synced once. A crash at
// any point leaves every file old or new, never empty or half-written. A
// file whose bytes would not change is left untouched (its time stamp
// too). A file that cannot go this way (its folder is not writable, a
// rename refused over a mount point) goes through WriteFileAtomic alone.
// The files that failed come back with the system's text; the others are
// written all the same. The folders must exist.
QList<TFileWriteError> WriteFilesAtomic(const QList<TFileWrite>& files);
