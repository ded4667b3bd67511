#pragma once

#include <QString>
#include <QStringList>

// Version folders of a product (bin/<key>/<version>/) and the PHP switch
// hook script: what the version submenus and the switches share.

// <root>bin/<key>, no trailing "/".
QString GetProductDir(const QString& key);
// <root>bin/<key>/<version>, no trailing "/".
QString GetVersionDir(const QString& key, const QString& version);

// Go keeps its workspace folders beside its versions: "bin", "pkg", "src".
const QStringList& GoSkipFolders();

// The names of the version folders under productDir, sorted without case;
// names beginning with "." and those in skip (any case) are left out.
QStringList ListVersionFolders(const QString& productDir, const QStringList& skip = {});

// Text as one word for sh: in single quotes, each "'" written as '\''.
QString ShellSingleQuoted(const QString& text);

// The user's hook usr/bin/trigger-php.sh and the script made from it, tmp/trigger-php.sh.
QString GetTriggerPhpHookPath();
QString GetTriggerPhpScriptPath();

// The script run on a PHP switch: the two versions exported, then the
// user's hook text; the whole trimmed.
QString TriggerPhpScriptText(const QString& phpVersion, const QString& apacheVersion,
                             const QString& hookText);

// Writes tmp/trigger-php.sh from the user's hook and answers its path; ""
// when the hook is missing or holds nothing but blanks. A hook that cannot be
// read, or a script that cannot be written, raises TError.
QString WriteTriggerPhpScript(const QString& phpVersion, const QString& apacheVersion);
