#pragma once

#include "services/service.h"

#include <QString>

// PostgreSQL's data folder per major version (the 9.x versions share one),
// its first initialisation and default roles, and the start wait.
class TPostgreSQL : public TService {
public:
    using TService::TService;

    // The two characters after "postgresql-" in the short version name;
    // "9" when they are missing or no number.
    QString GetMajorVersion() const;
    // <data>/postgresql for major 9, else <data>/postgresql-<major>; not created.
    QString GetDataDir() const;
    // GetDataDir() + "/postgresql.conf".
    QString GetConfFile() const;
    // <pg>/postgesql.log (spelt so).
    QString GetLogFile() const;
    // <pg>/bin/initdb, or "NOT FOUND".
    QString GetInitDbExe() const;
    // The folder of the server's Unix socket (the tree's tmp folder).
    QString GetSocketDir() const;

    // False when postgresql.conf exists. Otherwise runs initdb (when there is
    // one), waits for it to end (at most PostgreSQLInitWaitMs), points the new
    // postgresql.conf at the socket folder, 127.0.0.1 and Port, and answers true.
    bool InitDataDir();
    // The effective user's role and database and "postgres"'s, with
    // createuser and createdb; results are ignored.
    void CreateDefaultRoles();
    // True once the postmaster of our data folder (postmaster.pid) runs; its
    // pid becomes PID (NoPid while none). Polls of 10 ms, at most polls + 1.
    bool WaitStarted(quint16 polls);
};

// How long InitDataDir waits for initdb, in milliseconds; tests shorten it.
extern int PostgreSQLInitWaitMs;

// MongoDB: executables folder and data folder per major version (4 and older share one).
class TMongoDB : public TService {
public:
    using TService::TService;

    // <mongodb>/bin when bin/mongod is there, else the version folder.
    QString GetBinDir() const;
    // The leading number after the short version name's last "-"; "4" when none.
    QString GetMajorVersion() const;
    // <data>/mongodb up to major 4, else <data>/mongodb-<major>; created.
    QString GetDataDir() const;
};
