/*
 * Runs the command given as program parameters and turns its outcome into an exit code.
 * HandleCommandLine chooses by the first parameter; reload and create check their own parameters
 * and then call the routines in the shared CommandLineHooks table, which must be filled beforehand
 * for them to have an effect. The code is returned and also kept for CommandLineExitCode.
 */
#include "ui/command_line.h"

#include "core/language.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/web_address.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

int LastExitCode = ExitOk;

// Blocks without handling events, so that a balloon just shown stays up
// until the process ends.
void Pause() {
    QThread::msleep(1000);
}

const QString CrLf = QStringLiteral("\r\n");

// Asks for the balloon and waits after a failure too, so that the user can read either result.
int Reload(const std::function<bool(bool)>& reload) {
    const bool ok = reload(true);
    Pause();
    return ok ? ExitOk : ExitFailed;
}

int ReloadCommand(const QStringList& params) {
    TCommandLineHooks& h = CommandLineHooks();
    if (params.size() == 1) {
        // Both usable servers are tried even if the first fails, and the worse code wins: Nginx 1
        // and Apache 0 give 1. With neither usable the answer is 0.
        int code = ExitOk;
        if (h.NginxUsable()) code = qMax(code, Reload(h.ReloadNginx));
        if (h.ApacheUsable()) code = qMax(code, Reload(h.ReloadApache));
        return code;
    }
    // A server named outright is reloaded without the usability test. Names are compared with
    // case, so "Nginx" gives ExitUsage.
    const QString which = params.at(1);
    if (which == QLatin1String("nginx")) return Reload(h.ReloadNginx);
    if (which == QLatin1String("apache")) return Reload(h.ReloadApache);
    return ExitUsage;
}

int CreateCommand(const QStringList& params) {
    // The size test comes first because it guards at(1) and at(2): "create blank" has two
    // parameters and ends here. "Blank" in any case is accepted.
    if (params.size() <= 2 || params.at(1).toLower() != QLatin1String("blank")) return ExitUsage;
    const QString name = params.at(2);
    // The name becomes a folder under the document root and a database name.
    if (!IsSafeName(name)) {
        // Checked in the order the Quick app's messages come.
        if (!IsValidFileName(name) || !name.contains('_'))
            ShowError(Translate(703, QStringLiteral("The name is not valid!")) + CrLf + name);
        else
            ShowError(QStringLiteral("The name is not valid. It must not contain \"_\"!\r\n") + name);
        return ExitFailed;
    }
    const QString folder = QDir(GetDocumentRoot()).filePath(name);
    // A plain file of that name stops the creation as well as a folder.
    if (QFileInfo::exists(folder)) {
        ShowWarning(
            Translate(707, QStringLiteral("Project exists!")) + CrLf + folder + CrLf +
            Translate(708, QStringLiteral("If you really want to create the project, delete the project's "
                                          "folder and try again")) +
            QStringLiteral(": ") + SeparatorLine(40) + folder);
        return ExitFailed;
    }
    return CommandLineHooks().CreateBlankProject(name) ? ExitOk : ExitFailed;
}

} // namespace

// Built on the first call, so it can be filled at any point of start-up.
TCommandLineHooks& CommandLineHooks() {
    static TCommandLineHooks hooks;
    return hooks;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: tandril reload \r\n\r\nYou can reload a specific service:\r\ntandril reload "
        "nginx\r\ntandril reload apache");
}

int HandleCommandLine(const QStringList& params) {
    int code = ExitOk;
    if (!params.isEmpty()) {
        const QString first = params.first();
        if (first == QLatin1String("help") || first == QLatin1String("-h") ||
            first == QLatin1String("--help")) {
            ShowInfo(UsageText());
        } else if (first == QLatin1String("reload")) {
            code = ReloadCommand(params);
        } else if (first == QLatin1String("create")) {
            code = CreateCommand(params);
        } else {
            ShowWarning(QStringLiteral("Tandril: '") + first + QStringLiteral("' is not a Tandril command.") +
                        CrLf + QStringLiteral("See 'tandril help'."));
            code = ExitUsage;
        }
    }
    // Also written without parameters, which puts it back to 0.
    LastExitCode = code;
    return code;
}

int CommandLineExitCode() {
    return LastExitCode;
}
