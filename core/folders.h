#pragma once

#include <QString>
#include <QStringList>

// Folder listings and whole-folder copy, move and delete. Listings are
// sorted by name without regard to case, so "the last version folder" is
// the same on every file system. Nothing here asks questions.

// Empties List, then adds Dir + "/" + name for every sub-folder whose name
// does not begin with ".".
void ListSubDirs(const QString& dir, QStringList& list);
// Adds Dir + "/" + name for every file of Dir matching Mask (hidden files in,
// folders out; "*.*" means every file, other masks match with case), then
// sorts the whole list, earlier entries included.
void ListFiles(QStringList& list, const QString& dir, const QString& mask);
// Dir holds fewer than 3 files.
bool HasFewFiles(const QString& dir);

// Copies a folder (or file) recursively, links kept as links, with cp -r's
// meaning: a missing To becomes the copy, an existing folder To receives it
// inside. Existing files are replaced. False on any failure.
bool CopyDir(const QString& from, const QString& to);
// Moves a folder, with mv's meaning for To. Across file systems it copies,
// then deletes the source only after the whole copy succeeded; a failed
// copy removes what it made and answers false.
bool MoveDir(const QString& from, const QString& to);
// Deletes Dir and everything in it for good, following no link. Refuses
// "", "/", the home folder and any folder above it, and the program folder
// and any folder above it, logging "Refused to delete: " + Dir.
void DeleteDirSilent(const QString& dir);
// Copies a file; an existing folder To receives it inside, and a name that
// is taken becomes "name (2).ext", "name (3).ext", ...
bool ShellCopyFile(const QString& from, const QString& to);
