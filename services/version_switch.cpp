/*
 * Finds the folders of installed product versions and turns the user's PHP hook into a script that
 * knows the chosen PHP and Apache versions. The path helpers build on each other, and
 * ListVersionFolders narrows what ListSubDirs finds down to bare folder names. For the hook,
 * WriteTriggerPhpScript reads the user's text, has TriggerPhpScriptText put the exports before it,
 * and writes the result to the tmp folder. The script is not run here: the caller gets its path,
 * or an empty string when there is nothing to run.
 */
#include "services/version_switch.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/layout.h"
#include "core/strings.h"

#include <QDir>
#include <QFileInfo>

QString GetProductDir(const QString& key) {
    return GetAppDir() + QStringLiteral("bin/") + key;
}

QString GetVersionDir(const QString& key, const QString& version) {
    return GetProductDir(key) + '/' + version;
}

const QStringList& GoSkipFolders() {
    static const QStringList names{QStringLiteral("bin"), QStringLiteral("pkg"), QStringLiteral("src")};
    return names;
}

QStringList ListVersionFolders(const QString& productDir, const QStringList& skip) {
    QStringList dirs;
    ListSubDirs(productDir, dirs);
    QStringList names;
    for (const QString& dir : dirs) {
        if (!QFileInfo(dir).isDir()) continue;
        const QString name = LastPathSegment(dir);
        if (skip.contains(name, Qt::CaseInsensitive)) continue;
        names << name;
    }
    return names;
}

QString ShellSingleQuoted(const QString& text) {
    // A single quote cannot be escaped inside single quotes, so each one closes the word, adds \'
    // and opens it again: it's becomes 'it'\''s'.
    return '\'' + QString(text).replace('\'', QStringLiteral("'\\''")) + '\'';
}

QString GetTriggerPhpHookPath() {
    return GetUsrDir() + QStringLiteral("bin/trigger-php.sh");
}

QString GetTriggerPhpScriptPath() {
    return GetTmpDir() + QStringLiteral("/trigger-php.sh");
}

QString TriggerPhpScriptText(const QString& phpVersion, const QString& apacheVersion,
                             const QString& hookText) {
    // Quoted, so a folder name can never run a command of its own.
    const QString text = QStringLiteral("export PHP_VERSION=") + ShellSingleQuoted(phpVersion) + '\n' +
                         QStringLiteral("export APACHE_VERSION=") + ShellSingleQuoted(apacheVersion) + '\n' +
                         hookText;
    return text.trimmed();
}

QString WriteTriggerPhpScript(const QString& phpVersion, const QString& apacheVersion) {
    const QString hook = QString::fromUtf8(ReadFileStrict(GetTriggerPhpHookPath()));
    if (hook.trimmed().isEmpty()) return QString();
    const QString script = GetTriggerPhpScriptPath();
    QDir().mkpath(GetTmpDir());
    QString error;
    // The script text comes back trimmed, so the newline that ends its last line is put back here.
    if (!WriteFileAtomic(script, (TriggerPhpScriptText(phpVersion, apacheVersion, hook) + '\n').toUtf8(),
                         &error))
        throw TError(QStringLiteral("Cannot write ") + script + QStringLiteral(": ") + error);
    return script;
}
