#pragma once

#include "services/service.h"

#include <QString>
#include <QStringList>

#include <functional>

// MySQL and MariaDB: flavour and version come from the version folder's name
// alone (mysql-8.0.33, mariadb-10.11.6, ...); from them follow the data
// folder, the datadir of <mysql>/my.ini and the way an empty folder is
// initialised. Nothing is cached: every call works it out afresh.
class TMySQL : public TService {
public:
    using TService::TService;

    // The name holds "MariaDB", without case.
    bool IsMariaDB() const;
    // The name holds "mysql-5.1" (exact case).
    bool Is51() const;
    // The name holds "mysql-8" (exact case).
    bool Is8() const;
    // After the first "-", up to the next "."; "5" without either.
    QString GetMajorVersion() const;
    // After the first "-", between the first and the second "."; "" without them.
    QString GetMinorVersion() const;
    // "mysql-" + major + "." + minor, for MariaDB too.
    QString GetVersionedName() const;
    // Name := "MariaDB" or "MySQL".
    void UpdateDisplayName();

    // The data folder (not created). Points my.ini's datadir at it, and warns
    // while a former MariaDB 10 folder lies beside it.
    QString GetDataDir();
    // Rewrites the datadir line of my.ini's [mysqld] section, or adds one
    // right after the section line; a missing my.ini stays missing.
    void SetMyIniDataDir(const QString& folder);
    // usr/tpl/<F>.my.ini.tpl, copied first from the shipped template when missing.
    QString GetMyIniTemplate() const;
    // NormalizeIniFile on my.ini.
    bool FixMyIni();
    // Deletes relay, master and binary-log files that would stop a start.
    void CleanReplicationFiles();
    // <mysql>/bin/mysql_install_db, else <mysql>/scripts/mariadb-install-db,
    // else "NOT FOUND".
    QString GetInstallDbExe() const;
    // Initialises a data folder that holds no ibdata1 yet, waiting for the
    // initialiser to end (at most MySQLInitWaitMs).
    void InitDataDir();
};

// How long InitDataDir waits for the initialiser, in milliseconds; tests shorten it.
extern int MySQLInitWaitMs;

// Lines (trimmed) that begin with "=" and hold no other "=" lose that "=".
// Written (atomically, LF) only when a line changed; answers whether it was.
bool NormalizeIniFile(const QString& file);

// Copies every entry of source into target; failures are ignored.
void CopyDirContents(const QString& source, const QString& target);

// The common data folder (preference DataDir) without a trailing "/".
QString CommonDataDir();

// How a data-folder initialiser's run ended.
enum class TInitEnd { Exited, Stopped, TimedOut, NotStarted };
// Runs an initialiser (initdb, mysql_install_db, ...) hidden, its first piece
// of output into the service's LastOutput (or the start failure), and waits
// with events handled, in polls of 100 ms, until it has exited, stopEarly
// says so, or waitMs have passed. The child is left as it is; *pid tells it.
TInitEnd RunDataInitialiser(TService& service, const QString& program, const QStringList& args, int waitMs,
                            const std::function<bool(int poll, bool running)>& stopEarly, qint64* pid);
