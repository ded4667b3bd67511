/*
 * Finds the external programs to run or open, preferring copies in the application's tree to those
 * on PATH. The tool lookups give a path even when nothing was found, so a non-empty result does
 * not prove that the tool exists. The editor lookup instead gives an empty string when it finds no
 * file, and GetEditorName builds its label on that result.
 */
#include "core/tool_locator.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/service_facts.h"
#include "core/settings.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

QString UtilsDir() {
    return GetAppDir() + QStringLiteral("bin/tandril/utils/");
}

} // namespace

QString LocateTool(const QString& name) {
    const QString inTree = UtilsDir() + name;
    if (IsFile(inTree)) return inTree;
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? inTree : onPath;
}

QString GetSedExe() {
    return LocateTool(QStringLiteral("sed"));
}

QString GetOpenSSLExe() {
    const QString first = UtilsDir() + QStringLiteral("openssl/openssl");
    QStringList candidates{first};
    const QString apacheDir = ServiceFacts().Fact(QStringLiteral("apache")).Dir;
    // With an empty folder the candidate would be the relative "bin/openssl", looked up in the
    // working folder. Dir must end in a slash, as the parts are simply joined.
    if (!apacheDir.isEmpty()) candidates << apacheDir + QStringLiteral("bin/openssl");
    // A file, not the folder of the first candidate, which has the same name.
    candidates << UtilsDir() + QStringLiteral("openssl");
    for (const QString& candidate : candidates)
        if (IsFile(candidate)) return candidate;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    return onPath.isEmpty() ? first : onPath;
}

TToolCommand GetCurlCommand() {
    TToolCommand command{LocateTool(QStringLiteral("curl")), {}};
    const QString proxy = ReadProxy().trimmed();
    // Two list entries, because no shell splits them: "-x proxy" in one string would reach curl as
    // a single argument.
    if (!proxy.isEmpty()) command.Arguments << QStringLiteral("-x") << proxy;
    return command;
}

QString GetEditorPath() {
    QString editor = ReadPref(QStringLiteral("Editor"), QString()).trimmed();
    if (!editor.isEmpty() && !editor.startsWith('/')) {
        const QString name = editor;
        if (IsFile(GetAppDir() + name))
            editor = GetAppDir() + name;
        else
            editor = GetAppDir() + QStringLiteral("bin/") + name;
        // Only a bare name is searched on PATH. When that fails too, editor keeps the path under
        // bin/, which is what the log line then shows.
        if (!IsFile(editor) && !name.contains('/')) {
            const QString onPath = QStandardPaths::findExecutable(name);
            if (!onPath.isEmpty()) editor = onPath;
        }
    }
    if (editor.isEmpty() || !IsFile(editor)) {
        if (!editor.isEmpty()) WriteLog(QStringLiteral("Editor Path does not exist: ") + editor);
        editor = GetSublimeExe();
        if (!IsFile(editor)) editor.clear();
    }
    return editor;
}

QString GetEditorName() {
    // Runs the whole lookup again, so a preference that names no file is logged by this call as
    // well.
    const QString path = GetEditorPath();
    if (path.isEmpty()) return QString();
    // Must come before the base name is used: "/opt/atom/cli.js" would otherwise be shown as
    // "Cli".
    if (path.contains(QStringLiteral("atom"), Qt::CaseInsensitive) &&
        path.contains(QStringLiteral("cli"), Qt::CaseInsensitive))
        return QStringLiteral("Atom");
    const QString name = QFileInfo(path).completeBaseName();
    if (name == QStringLiteral("sublime_text")) return QStringLiteral("Sublime Text");
    QString shown = name.toLower().trimmed();
    // The base name of a file such as ".ed" is empty, and an empty string has no first character
    // to change.
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    return shown;
}
