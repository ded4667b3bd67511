#include "ui/startup_hooks.h"

#include "services/service_table.h"

TStartupHooks& StartupHooks() {
    static TStartupHooks hooks;
    return hooks;
}

void InstallStartupHooks() {
    TStartupHooks& h = StartupHooks();
    h.CreateServices = [] { ::CreateServices(); };
    h.MySQLPid = [] { return MySQL ? qint64(MySQL->PID.load()) : qint64(0); };
}
