#pragma once

#include "services/mysql_data.h"
#include "services/pg_mongo_data.h"
#include "services/service.h"

#include <QList>

// One object per product, made once by CreateServices and kept for the run.
extern TWebServer* Apache;
extern TWebServer* Nginx;
extern TMySQL* MySQL;
extern TPostgreSQL* PostgreSQL;
extern TMongoDB* MongoDB;
extern TService* Redis;
extern TService* Memcached;
extern TService* Mailpit;
extern TService* NodeJS;
extern TPHP* PHP;
extern TPython* Python;
extern TRuby* Ruby;
extern TJava* Java;
extern TGo* Go;

// The usable servers in row order.
extern QList<TService*> Services;

// Makes every service object that is still missing and binds its tray items;
// existing objects are left as they are. Renews the project object every time.
void CreateServices();
void BuildServiceList();
// Frees every service object and empties the table. The program never does;
// tests start each case from nothing with it.
void DestroyServices();
