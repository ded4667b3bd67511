#pragma once

#include <QString>
#include <QStringList>

// Where the tools the program runs or opens are found.

// A program and its arguments, started without a shell.
struct TToolCommand {
    QString Program;
    QStringList Arguments;
};

// The tree's copy bin/tandril/utils/<name> when it is a file, else <name>
// on PATH, else the tree's path (so a message can name what is missing).
QString LocateTool(const QString& name);

QString GetSedExe();
// bin/tandril/utils/openssl/openssl, Apache's version folder + "bin/openssl",
// bin/tandril/utils/openssl, PATH; when none is there, the first.
QString GetOpenSSLExe();
// curl with {"-x", proxy} when the preference "Proxy" is set (trimmed).
TToolCommand GetCurlCommand();

// The preference "Editor" (trimmed): an absolute path, or relative to the
// root, else to root + "bin/", else a bare name on PATH. When it names no
// file, logs "Editor Path does not exist: " once and falls back to Sublime
// Text in the tree; "" then means the desktop's default application.
QString GetEditorPath();
// "Atom", "Sublime Text", or the editor's file name capitalised ("Code").
QString GetEditorName();
