#pragma once

#include <QString>

// Whole-file text helpers. Text in memory ends every line with CR LF (the
// callers compose texts and patterns that way); every file written here gets
// LF line ends.

// The file's lines, each followed by CR LF, the last one too; lines end at
// CR, LF or CR LF, a UTF-8 byte-order mark is dropped, invalid UTF-8 decoded
// leniently. A missing file gives ""; one that exists but cannot be read
// raises TError.
QString LoadTextFile(const QString& path);
// Creates the folders, then replaces the file atomically (keeping its mode)
// with the UTF-8 bytes of Text, each CR LF written as LF. A failure is logged
// ("Error writing file: " + path + " - " + reason) and gives false.
bool WriteTextFile(const QString& path, const QString& text);
// Writes Text line by line (LF after every line) into an existing file; a
// missing one gets the error box "Must create file: " + path and stays
// missing. A file that cannot be written raises TError.
void SaveTextToExistingFile(const QString& path, const QString& text);
// Creates the file, or empties an existing one; failures are ignored.
void CreateEmptyFile(const QString& path);
// Appends Line and LF to an existing file; never creates one, never raises.
void AppendLine(const QString& path, const QString& line);
// Replaces OldText by NewText without regard to case in the whole text, cuts
// blanks, tabs and line breaks off its end and rewrites the file line by
// line, also when OldText does not occur. Nothing at all happens when the two
// are equal once "\" becomes "/"; an empty OldText replaces nothing. A
// missing, unreadable or unwritable file is left as it was.
void ReplaceInFile(const QString& path, const QString& oldText, const QString& newText);
// Text (exact case, not empty) occurs in LoadTextFile(path).
bool FileContainsText(const QString& path, const QString& text);
// Size in bytes; -1 when there is no such file.
qint64 GetFileByteSize(const QString& path);

// The owner's write bit is missing, or the file cannot be examined.
bool IsFileReadOnly(const QString& path);
// An existing file can be opened for writing; it is closed at once, unchanged.
bool CanOpenForWrite(const QString& path);
// CanOpenForWrite and not IsFileReadOnly.
bool CanWriteFile(const QString& path);
