#pragma once

#include <QString>

// The folder layout of the program tree. Every path of the tree is built
// by a getter here; no other code spells one.

// The program folder with a trailing "/".
QString GetAppDir();
// Tests point the root at a throwaway tree; "" returns to the program's own.
void SetAppDirForTests(const QString& dir);

QString GetUsrDir(); // root + "usr/"
QString GetTmpDir(); // root + "tmp"
// $TANDRIL_HOSTS_FILE when set, else /etc/hosts.
QString GetHostsFilePath();
// The current version folder of that service exists.
bool PhpFolderExists();
bool RubyFolderExists();
bool NodeJsFolderExists();
bool PythonFolderExists();
bool JavaFolderExists();
bool GoFolderExists();
