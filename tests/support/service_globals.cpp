#include "service_globals.h"

#include "services/service_table.h"

QList<TService*> AllServiceGlobals() {
    return {Apache, MySQL,     MongoDB, PostgreSQL, Python, Ruby,  Java,
            Go,     Memcached, PHP,     NodeJS,     Nginx,  Redis, Mailpit};
}

TService* ServiceByKey(const QString& key) {
    for (TService* s : AllServiceGlobals())
        if (s && s->Key == key) return s;
    return nullptr;
}
