#pragma once

#include <QString>

#include <atomic>
#include <functional>

class TServiceThread;
class TServiceUI;
class TService;
class TWebServer;

// The common state of every managed server and runtime.
class TCommonService {
public:
    virtual ~TCommonService() = default;

    // Written by the service's worker thread too, without a lock.
    std::atomic<bool> Running{false};
    std::atomic<qint32> PID{0};
    quint16 Port = 0;
    QString Name;
    QString Key;     // folder bin/<Key> and the settings section
    QString ExeName; // "httpd", "mysqld", ...
    QString Version; // folder name under bin/<Key>/, empty when none
    QString ConfFile;
    bool Use = false;
    bool ConfInDataDir = false;
    QString LastOutput;
};

class TService : public TCommonService {
public:
    TService(const QString& name, const QString& key, const QString& exeName, quint16 defaultPort,
             const QString& version, const QString& confFile, bool defaultUse);

    TServiceThread* Thread = nullptr; // the current worker; null until the first start
    TServiceUI* UI = nullptr;         // row and tray items; null for services without them

    QString ReadSetting(const QString& name, const QString& def) const;
    void WriteSetting(const QString& name, const QString& value) const;
    void SetPort(quint16 port);
    void SetUse(bool use);
    // <root>bin/<Key>/<Version>, or <root>bin/<Key> while Version is empty; no trailing "/".
    QString GetDir() const;
    QString GetConfPath() const;
    QString GetVersion();
    void SetVersion(const QString& version);
    bool IsUsable() const;
    QString GetPidFile() const;
    void CaptureOutput(const QString& text);
    // A graceful restart request (SIGUSR1) to PID.
    void SendBreak() const;
    // Ctrl+C, the grace, the kill of what is left, the end of the worker (stop_routines.cpp).
    void Stop();
    void WaitPidFileGone();
    // Hands the tray items of the service table to the window ("" where there is none).
    void AttachMenus(const QString& startItem, const QString& reloadItem, const QString& submenuItem);
};

// TMySQL, TPostgreSQL and TMongoDB: services/mysql_data.h, services/pg_mongo_data.h.
class TMySQL;
class TPostgreSQL;
class TMongoDB;

class TPHP : public TService {
public:
    using TService::TService;
};

class TPython : public TService {
public:
    using TService::TService;
};

class TRuby : public TService {
public:
    using TService::TService;
};

class TJava : public TService {
public:
    using TService::TService;
};

class TGo : public TService {
public:
    using TService::TService;
};

class TWebServer : public TService {
public:
    using TService::TService;

    QString DocumentRoot;
    quint16 SSLPort = 0;
    bool SSLEnabled = false;
    QString ConfDirName; // "apache2" or "nginx": the folder under etc/

    // Re-reads the ports (Nginx's Port from LoadPort), then the web-project part.
    void Init();
    quint16 LoadPort() const;
    quint16 GetSSLPort() const;
    void SetSSLPort(quint16 port);
    bool GetSSLEnabled() const;
    QString GetAliasDir() const;        // <root>etc/<ConfDirName>/alias/
    QString GetSitesEnabledDir() const; // <root>etc/<ConfDirName>/sites-enabled/
};

// What the window and the project layer plug into the service objects.
// Every member may stay empty; then that step does nothing.
struct TServiceHooks {
    // Binds the named tray items to the service's row.
    std::function<void(TService&, const QString& startItem, const QString& reloadItem,
                       const QString& submenuItem)>
        AttachMenus;
    // Hides the row of a service that is not usable.
    std::function<void(TService&)> HideAll;
    // Hides the window's MySQL output memo; a MySQL start runs it.
    std::function<void()> HideMySQLOutputMemo;
    // Stop All, as the window's Stop button runs it.
    std::function<void()> StopAll;
    // The web-project part of TWebServer::Init (document root, templates, SSL switch).
    std::function<void(TWebServer&)> InitWebServer;
    // Replaces the global project object; run on every CreateServices.
    std::function<void()> RenewTandrilInfo;
    // MySQL's CleanReplicationFiles, run when a MySQL start has failed.
    std::function<void()> CleanReplicationFiles;
};

extern TServiceHooks ServiceHooks;
