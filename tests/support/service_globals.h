#pragma once

#include <QList>
#include <QString>

class TService;

// Every service global in the table's order (null where not made yet).
QList<TService*> AllServiceGlobals();
// The service global of that key, or null.
TService* ServiceByKey(const QString& key);
// Frees each service's UI (rows are owned by the service), then the
// service table, and forgets the service hooks.
void DestroyServicesAndRows();
