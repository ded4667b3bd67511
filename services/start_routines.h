#pragma once

#include "services/service_thread.h"

#include <QProcessEnvironment>
#include <QString>

#include <functional>

// One start routine per server: each prepares what its server needs, then
// starts it. Every server but PostgreSQL and the php-cgi pool runs on its
// own worker (StartServiceThread); all of them are children in their own
// session and process group.

// What the web-server starts prepare: first-use configuration (by default
// the routines of services/first_use.h), and through the project layer and
// the mail catcher the automatic virtual hosts and the sendmail path, which
// start-up installs. An empty member skips its step.
struct TWebServerPreparation {
    std::function<void()> PrepareApacheHttpdConf;
    std::function<void()> PrepareNginxConf;
    std::function<void()> EnsureNginxPhpUpstreamConf;
    std::function<void(bool force)> UpdateAutoVirtualHosts;
    std::function<void()> DisableAutoVirtualHosts;
    std::function<void()> UpdateSendmailPath;

    TWebServerPreparation();
};
extern TWebServerPreparation WebServerPreparation;

// The waits of the starts (ms), in one place so that tests can shorten them.
struct TStartTimes {
    // From an Apache start to its warm-up request.
    int WarmUpDelay = 1000;
    // From a PostgreSQL start to its start check.
    int PostgreSQLCheckDelay = 1;
    // Each php-cgi of the pool gets at most PoolPasses waits of PoolPass
    // until its port is taken.
    int PoolPass = 100;
    int PoolPasses = 101;
};
TStartTimes& StartTimes();

// The command lines, from the folders and values they are made of.
// Paths are version folders without a trailing "/".
TCommandLine ApacheCommandLine(const QString& apacheDir,
                               QProcessEnvironment base = QProcessEnvironment::systemEnvironment());
TCommandLine NginxCommandLine(const QString& nginxDir);
// As root, mysqld needs to be told to stay root.
TCommandLine MySQLCommandLine(const QString& mysqlDir, const QString& errorLog, bool asRoot);
TCommandLine MemcachedCommandLine(const QString& memcachedDir, quint16 port, bool asRoot);
TCommandLine PHPServerCommandLine(const QString& phpDir, quint16 port, const QString& documentRoot,
                                  QProcessEnvironment base = QProcessEnvironment::systemEnvironment());
TCommandLine RedisCommandLine(const QString& redisDir, const QString& confPath);
TCommandLine MongoDBCommandLine(const QString& binDir, const QString& confPath);
TCommandLine PostgreSQLStartCommandLine(const QString& pgDir, const QString& dataDir, const QString& logFile);
TCommandLine PhpCgiCommandLine(const QString& phpDir, quint16 port, int children, int maxRequests,
                               QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// The text of a redis.conf made by the start: local addresses only, the
// service's port, the data in dataDir (the folder that will hold dump.rdb).
QString DefaultRedisConf(quint16 port, const QString& dataDir);

// The setting "PHP_FCGI_CHILDREN" of section "nginx" when it is a whole
// number of 0..65535 written in digits only, else 10.
quint16 GetNginxFcgiChildren();
// The setting "PHP_FCGI_MAX_REQUESTS" of section "nginx" as a whole number
// held in 0..65535; 0 when it is no number.
quint16 GetNginxFcgiMaxRequests();
// PHP_FCGI_CHILDREN of each php-cgi of the pool: 3 for a setting of 3 or
// less, else one less than the setting (the parent counts as one).
int PoolChildren(int setting);

// <root>usr/tpl/mongod.conf.tpl, copied from the shipped template first when missing.
QString GetMongodConfTemplatePath();

// The port of an upstream "server" line ("server 127.0.0.1:9001 weight=2;"
// gives 9001); 0 for a comment, another line, or no port in 1..65535.
quint16 ParseUpstreamPort(const QString& line);
// "C:\tools\redis.conf" gives "/cygdrive/c/tools/redis.conf"; backslashes
// become slashes everywhere.
QString ToCygwinPath(const QString& path);

// Some server of the table runs; Mailpit does not count.
bool AnyServiceRunning();

// The data-folder preference := dir, and the data folders of MySQL's my.ini
// and MongoDB's mongod.conf below it, for the servers that are usable.
void ApplyDataDir(const QString& dir);

void StartApache();
void StartNginx();
void StartMySQL();
void StartMemcached();
void StartPHPServer();
void StartRedis();
void StartMongoDB();
void StartPostgreSQL();
// The php-cgi pool behind Nginx: every php-cgi of the tree is ended, then one
// is started per "server" line of the upstream list.
void StartNginxPHPUpstream();

// One request to the first page that exists of the document root's
// index.php, phpMyAdmin and Adminer, so that Apache and PHP are loaded before
// the first visit. Not awaited.
void WarmUpApache();
// The handlers of the two one-shot timers the starts arm.
void TimerWarmUpApacheTimer();
void TimerStartPostgreSQLTimer();
