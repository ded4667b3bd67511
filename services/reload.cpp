#include "services/reload.h"

#include "core/language.h"
#include "core/processes.h"
#include "core/runners.h"
#include "core/session.h"
#include "core/ui_host.h"
#include "platform/child_process.h"
#include "services/config_directives.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"

#include <QScopeGuard>

#include <algorithm>
#include <csignal>

TReloadHooks ReloadHooks;

namespace {

// What every reload does first: the site files, the document root of the
// server's configuration and the relocation check.
void PrepareReload(void (*syncRoot)()) {
    if (WebServerPreparation.UpdateAutoVirtualHosts) WebServerPreparation.UpdateAutoVirtualHosts(false);
    syncRoot();
    if (ReloadHooks.CheckRelocation) ReloadHooks.CheckRelocation();
}

// The tree's processes of that name whose parent is not one of them.
QList<qint64> TreeParents(const QString& name) {
    const QList<TProcInfo> found = FindTreeProcesses({name});
    QList<qint64> parents;
    for (const TProcInfo& process : found)
        if (std::none_of(found.begin(), found.end(),
                         [&](const TProcInfo& other) { return other.Pid == process.ParentPid; }))
            parents << process.Pid;
    return parents;
}

// nginx's answer without its "signal process started" notice, trimmed.
QString NginxComplaint(const QString& output) {
    QStringList lines;
    for (const QString& line : output.split('\n'))
        if (!line.contains(QLatin1String("signal process started"))) lines << line;
    return lines.join('\n').trimmed();
}

} // namespace

TCommandLine NginxSignalCommandLine(const QString& nginxDir, const QString& confPath, const QString& signal) {
    return {nginxDir + QStringLiteral("/nginx"),
            {QStringLiteral("-p"), nginxDir + '/', QStringLiteral("-c"), confPath, QStringLiteral("-e"),
             nginxDir + QStringLiteral("/logs/error.log"), QStringLiteral("-s"), signal},
            nginxDir,
            QProcessEnvironment()};
}

void ReloadApache(bool showMessage) {
    PrepareReload([] { SyncApacheDocumentRoot(); });
    // A PID whose process has gone is no Apache to reload.
    if (Apache && Apache->Running && IsTreeProcess(Apache->PID)) {
        Apache->SendBreak();
    } else {
        const QList<qint64> parents = TreeParents(QStringLiteral("httpd"));
        if (parents.isEmpty()) {
            if (showMessage)
                UiHost().ShowBalloon(QStringLiteral("Hmm, Apache is not running!\r\nNo need to reload"), 1,
                                     10);
            return;
        }
        for (const qint64 pid : parents)
            SendSignalTo(pid);
    }
    if (showMessage) UiHost().ShowBalloon(Translate(404, QStringLiteral("Apache Reloaded!")), 1, 100);
}

bool ReloadNginx(bool showMessage) {
    PrepareReload([] { SyncNginxRoot(); });
    if (!Nginx || FindTreeProcesses({QStringLiteral("nginx")}).isEmpty()) {
        if (showMessage)
            UiHost().ShowBalloon(QStringLiteral("Oops, Nginx is not running!\r\nNo need to reload"), 1, 10);
        return true;
    }
    // Nothing is started while the session ends.
    if (EndingSession) return true;
    // The exit status decides: nginx prints notices on success too.
    const TCommandLine command =
        NginxSignalCommandLine(Nginx->GetDir(), Nginx->GetConfPath(), QStringLiteral("reload"));
    const TToolRun answer =
        RunTool(command.Program, command.Arguments, command.WorkDir, int(RunCommandTimeoutMs));
    if (!answer.Ok()) {
        UiHost().ShowBalloon(NginxComplaint(answer.Output), 3, 2000);
        return false;
    }
    StartNginxPHPUpstream();
    if (showMessage)
        UiHost().ShowBalloon(Translate(404, QStringLiteral("Apache Reloaded!"))
                                 .replace(QStringLiteral("Apache"), QStringLiteral("Nginx")),
                             1, 10);
    return true;
}

void CheckNginxPhpUpstream() {
    if (!Nginx || !Nginx->Running) {
        if (ReloadHooks.StopPoolMonitor) ReloadHooks.StopPoolMonitor();
        return;
    }
    // The pool start waits with events handled: a tick meanwhile must not start a second pool.
    static bool starting = false;
    if (starting) return;
    if (FindTreeProcesses({QStringLiteral("php-cgi")}).size() < GetNginxFcgiChildren()) {
        starting = true;
        const auto done = qScopeGuard([] { starting = false; });
        StartNginxPHPUpstream();
    }
}
