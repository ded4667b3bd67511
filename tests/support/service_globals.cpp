/*
 * Gives tests one list of the service globals, to search by key and to tear down.
 */
#include "service_globals.h"

#include "services/service.h"
#include "services/service_table.h"
#include "services/service_ui.h"

// Built anew from the current pointers on each call.
QList<TService*> AllServiceGlobals() {
    return {Apache, MySQL,     MongoDB, PostgreSQL, Python, Ruby,  Java,
            Go,     Memcached, PHP,     NodeJS,     Nginx,  Redis, Mailpit};
}

TService* ServiceByKey(const QString& key) {
    for (TService* s : AllServiceGlobals())
        if (s && s->Key == key) return s;
    return nullptr;
}

void DestroyServicesAndRows() {
    for (TService* s : AllServiceGlobals())
        if (s) {
            // Must precede DestroyServices, after which the services can no longer be reached to
            // free their UI.
            delete s->UI;
            s->UI = nullptr;
        }
    DestroyServices();
    ServiceHooks = {};
}
