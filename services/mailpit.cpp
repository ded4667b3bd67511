/*
 * Builds Mailpit's command line and hands it to a service worker. StartMailpit looks for the
 * program first, so a missing one ends in a warning and no worker is started.
 */
#include "services/mailpit.h"

#include "core/language.h"
#include "core/messages.h"
#include "services/service_table.h"

#include <QFileInfo>

TCommandLine MailpitCommandLine(const QString& dir, quint16 port) {
    TCommandLine commandLine;
    commandLine.Program = dir + QStringLiteral("/mailpit");
    // The loopback address keeps the SMTP port reachable from this machine only.
    commandLine.Arguments = {QStringLiteral("--smtp"), QStringLiteral("127.0.0.1:") + QString::number(port),
                             QStringLiteral("--log-file"), dir + QStringLiteral("/mailpit.log"),
                             QStringLiteral("--quiet")};
    return commandLine;
}

void StartMailpit() {
    if (!Mailpit) return;
    const TCommandLine commandLine = MailpitCommandLine(Mailpit->GetDir(), Mailpit->Port);
    if (!QFileInfo(commandLine.Program).isFile()) {
        ShowWarning(Translate(710, QStringLiteral("No file!")) + QStringLiteral("\r\n") +
                    commandLine.Program);
        return;
    }
    StartServiceThread(*Mailpit, commandLine);
}
