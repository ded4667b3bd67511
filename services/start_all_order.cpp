/*
 * Holds the start and stop sequences as tables of function pointers, built on first use, and tells
 * whether a service is already up. A step's getter reads the global when called, so the tables
 * stay right when objects are made or freed later.
 */
#include "services/start_all_order.h"

#include "core/processes.h"
#include "services/mailpit.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "services/stop_routines.h"

const QList<TStartAllStep>& StartAllOrder() {
    static const QList<TStartAllStep> steps = {
        {[]() -> TService* { return Apache; }, StartApache},
        {[]() -> TService* { return Nginx; }, StartNginx},
        {[]() -> TService* { return MySQL; }, StartMySQL},
        {[]() -> TService* { return Memcached; }, StartMemcached},
        {[]() -> TService* { return PHP; }, StartPHPServer},
        {[]() -> TService* { return Redis; }, StartRedis},
        {[]() -> TService* { return MongoDB; }, StartMongoDB},
        {[]() -> TService* { return PostgreSQL; }, StartPostgreSQL},
        {[]() -> TService* { return Mailpit; }, StartMailpit},
    };
    return steps;
}

const QList<TStopAllStep>& StopAllOrder() {
    // Several of these routines use a global without a null check, so a caller tests the step's
    // Service() first. The written return type lets each getter convert to the one function
    // pointer type.
    static const QList<TStopAllStep> steps = {
        {[]() -> TService* { return MySQL; }, [] { StopMySQL(MySQL->PID); }, TNameShown::Before},
        {[]() -> TService* { return Apache; }, [] { Apache->Stop(); }, TNameShown::After},
        {[]() -> TService* { return MongoDB; }, StopMongoDB, TNameShown::Before},
        {[]() -> TService* { return PostgreSQL; }, StopPostgreSQL, TNameShown::Before},
        {[]() -> TService* { return Mailpit; }, [] { Mailpit->Stop(); }, TNameShown::Before},
        {[]() -> TService* { return PHP; }, [] { PHP->Stop(); }, TNameShown::After},
        {[]() -> TService* { return Memcached; }, [] { Memcached->Stop(); }, TNameShown::After},
        {[]() -> TService* { return Redis; }, [] { Redis->Stop(); }, TNameShown::After},
        {[]() -> TService* { return Nginx; }, StopNginx, TNameShown::Before},
    };
    return steps;
}

// Running alone would not do: the worker sets it at the start and does not clear it when the
// process ends.
bool IsRunningAlive(const TService& service) {
    return service.Running && IsProcessRunning(service.PID);
}
