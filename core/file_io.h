#pragma once

#include <QByteArray>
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
bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr, int createMode = -1);
