/*
 * Prepares the configuration and data folders of the local servers, builds their command lines and
 * launches them. A start routine usually repairs or creates its config file first, passes folders
 * and ports to the matching command-line function, and hands the result to StartServiceThread;
 * PostgreSQL goes through pg_ctl and the php-cgi pool through StartPhpCgi instead. The routines
 * share the global service pointers, which must be set before a start is called, the hooks in
 * WebServerPreparation and the waits in StartTimes. Two one-shot timers carry on after a start has
 * returned: one sends Apache a first request, the other checks PostgreSQL, so both need a running
 * event loop.
 */
#include "services/start_routines.h"

#include "core/delay.h"
#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/network.h"
#include "core/runners.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "core/web_address.h"
#include "platform/child_process.h"
#include "platform/privileges.h"
#include "services/config_directives.h"
#include "services/first_use.h"
#include "services/mysql_data.h"
#include "services/pg_mongo_data.h"
#include "services/php_ini.h"
#include "services/service_table.h"
#include "services/service_ui.h"
#include "services/stop_routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTimer>

#include <memory>

// The leading :: is needed: inside the class the plain name means the member itself, which would
// then be initialised from itself. The three hooks not listed here start empty and are skipped
// until someone installs them.
TWebServerPreparation::TWebServerPreparation()
    : PrepareApacheHttpdConf(::PrepareApacheHttpdConf), PrepareNginxConf(::PrepareNginxConf),
      EnsureNginxPhpUpstreamConf(::EnsureNginxPhpUpstreamConf) {}

TWebServerPreparation WebServerPreparation;

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// Several slashes go at once, so "/data//" becomes "/data", but the size check keeps a lone "/"
// from turning into an empty path.
QString WithoutTrailingSlash(QString dir) {
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

QString NoFileText(const QString& path) {
    return Translate(710, QStringLiteral("No file!")) + CrLf + path;
}

// A service may have no row in the window; the state change is then simply not shown.
void UpdateRow(TService& service, int state) {
    if (service.UI) service.UI->Update(state);
}

// tmp/xdebug, where PHP's debugger writes.
void MakeXdebugDir() {
    QDir().mkpath(GetTmpDir() + QStringLiteral("/xdebug"));
}

// A failed preparation must not keep the web server from starting; only the
// automatic virtual hosts, whose work it was, are switched off.
void Prepare(const std::function<void()>& steps) {
    // The first exception skips the remaining steps of the same preparation, so the order of steps
    // inside the lambdas matters. Control then returns normally and the caller goes on to launch
    // the server.
    try {
        steps();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("Web server preparation failed: ") + QString::fromUtf8(e.what()));
        if (WebServerPreparation.DisableAutoVirtualHosts) WebServerPreparation.DisableAutoVirtualHosts();
    }
}

// Calling an empty std::function throws std::bad_function_call, which Prepare would take for a
// failed preparation; the test makes an uninstalled hook a plain skip.
void Run(const std::function<void()>& step) {
    if (step) step();
}

void UpdateAutoVirtualHostsWhenOn() {
    if (IsAutoVirtualHosts() && WebServerPreparation.UpdateAutoVirtualHosts)
        WebServerPreparation.UpdateAutoVirtualHosts(false);
}

// Takes the pointer by reference so that the first call can fill it in. The handler is connected
// only at creation, so later starts reuse the timer without the handler running twice, and calling
// start() on a pending timer just begins its wait again.
QTimer& OneShot(QTimer*& timer, void (*handler)()) {
    if (!timer) {
        timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, handler);
    }
    return *timer;
}

QTimer* WarmUpTimer = nullptr;
QTimer* PostgreSQLTimer = nullptr;

// The local address of the web server's document root, with a trailing "/".
QString LocalUrl() {
    const QString scheme = GetWebScheme();
    return scheme + HostWithPort(GetWebPortForScheme(scheme)) + '/';
}

// The request is not awaited; the answer is dropped when it comes.
void RequestOnce(const QString& url) {
    // Each request gets its own manager, which has to outlive this function; the finished handler
    // below releases both objects.
    auto* manager = new QNetworkAccessManager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(5000);
    QNetworkReply* reply = manager->get(request);
    // The transfer timeout above starts afresh whenever data moves, so a slow trickle could go on
    // for long. This timer bounds the whole request to 5 seconds, and because the reply is its
    // context it lapses if the reply is deleted sooner. An abort also emits finished, so the
    // clean-up still runs.
    QTimer::singleShot(5000, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply] {
        // deleteLater is used because the reply is still emitting its signal here; deleting it
        // directly would pull the object away from under its own call.
        reply->deleteLater();
        manager->deleteLater();
    });
}

// One php-cgi of the pool, detached in its own session and process group. The
// wait ends as soon as its port is taken or it has ended; the child registry
// reaps it whenever it ends.
void StartPhpCgi(const TCommandLine& commandLine, quint16 port) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(commandLine.Program);
    process->setArguments(commandLine.Arguments);
    process->setProcessEnvironment(commandLine.Environment);
    PrepareChildProcess(*process);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    // The -1 means no time limit: the call returns once the program has been launched or has
    // failed to launch. On failure the exception leaves through StartNginxPHPUpstream too, so the
    // remaining lines of its list are not started.
    if (!process->waitForStarted(-1)) throw TError(StartFailureMessage(*process));
    // With the default times this is at most 101 waits of 100 ms, about 10 seconds. Running out of
    // passes is not an error; the process is adopted either way.
    for (int pass = 0; pass < StartTimes().PoolPasses; ++pass) {
        if (process->state() == QProcess::NotRunning || IsPortInUse(port)) break;
        Delay(StartTimes().PoolPass);
    }
    // Ownership must move on here: the destructor of a QProcess kills a process that is still
    // running, so letting the pointer go out of scope would end the php-cgi just started.
    AdoptChild(std::move(process), -1);
}

} // namespace

// Hands out a reference to the one shared object, so a changed value applies to the starts that
// follow.
TStartTimes& StartTimes() {
    static TStartTimes times;
    return times;
}

// Command lines.

TCommandLine ApacheCommandLine(const QString& apacheDir, QProcessEnvironment base) {
    // mod_php reads the php.ini its configuration names, and no conf.d of the system.
    base.insert(QStringLiteral("PHP_INI_SCAN_DIR"), QString());
    // -DFOREGROUND keeps httpd from detaching, so the launched process stays the server itself and
    // can be watched and stopped by its id.
    return {apacheDir + QStringLiteral("/bin/httpd"),
            {QStringLiteral("-d"), apacheDir, QStringLiteral("-f"),
             apacheDir + QStringLiteral("/conf/httpd.conf"), QStringLiteral("-DFOREGROUND")},
            QString(),
            base};
}

// "daemon off;" keeps the master process as the launched child instead of a detached copy. -e
// names the error log for messages written before the configuration is read, which would otherwise
// go to the path built into the program.
TCommandLine NginxCommandLine(const QString& nginxDir) {
    return {nginxDir + QStringLiteral("/nginx"),
            {QStringLiteral("-p"), nginxDir + '/', QStringLiteral("-c"),
             nginxDir + QStringLiteral("/conf/nginx.conf"), QStringLiteral("-e"),
             nginxDir + QStringLiteral("/logs/error.log"), QStringLiteral("-g"),
             QStringLiteral("daemon off;")},
            QString(),
            QProcessEnvironment()};
}

TCommandLine MySQLCommandLine(const QString& mysqlDir, const QString& errorLog, bool asRoot) {
    // The option file must come first, or mysqld reads the system's.
    QStringList args{QStringLiteral("--defaults-file=") + mysqlDir + QStringLiteral("/my.ini"),
                     QStringLiteral("--log-error=") + errorLog};
    if (asRoot) args << QStringLiteral("--user=root");
    return {mysqlDir + QStringLiteral("/bin/mysqld"), args, QString(), QProcessEnvironment()};
}

// Listens on the loopback address only. Memcached refuses to run as root unless -u names a user,
// hence the extra pair for asRoot.
TCommandLine MemcachedCommandLine(const QString& memcachedDir, quint16 port, bool asRoot) {
    QStringList args{QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port)};
    if (asRoot) args << QStringLiteral("-u") << QStringLiteral("root");
    return {memcachedDir + QStringLiteral("/memcached"), args, QString(), QProcessEnvironment()};
}

TCommandLine PHPServerCommandLine(const QString& phpDir, quint16 port, const QString& documentRoot,
                                  QProcessEnvironment base) {
    return {phpDir + QStringLiteral("/php"),
            PhpIniArguments(phpDir) + QStringList{QStringLiteral("-S"),
                                                  QStringLiteral("localhost:") + QString::number(port),
                                                  QStringLiteral("-t"), documentRoot},
            QString(), PhpProcessEnvironment(phpDir, base)};
}

TCommandLine RedisCommandLine(const QString& redisDir, const QString& confPath) {
    return {redisDir + QStringLiteral("/redis-server"), {confPath}, QString(), QProcessEnvironment()};
}

TCommandLine MongoDBCommandLine(const QString& binDir, const QString& confPath) {
    return {binDir + QStringLiteral("/mongod"),
            {QStringLiteral("-f"), confPath},
            QString(),
            QProcessEnvironment()};
}

// -w makes pg_ctl wait for the start to finish, which StartPostgreSQL relies on when it reads the
// output straight afterwards. The server's own messages go to logFile.
TCommandLine PostgreSQLStartCommandLine(const QString& pgDir, const QString& dataDir,
                                        const QString& logFile) {
    return {pgDir + QStringLiteral("/bin/pg_ctl"),
            {QStringLiteral("-D"), dataDir, QStringLiteral("-l"), logFile, QStringLiteral("-w"),
             QStringLiteral("start")},
            QString(),
            QProcessEnvironment()};
}

TCommandLine PhpCgiCommandLine(const QString& phpDir, quint16 port, int children, int maxRequests,
                               QProcessEnvironment base) {
    QProcessEnvironment env = PhpProcessEnvironment(phpDir, base);
    // Inserted after PhpProcessEnvironment has built the environment, so these two values replace
    // any of the same name inherited from base.
    env.insert(QStringLiteral("PHP_FCGI_CHILDREN"), QString::number(children));
    env.insert(QStringLiteral("PHP_FCGI_MAX_REQUESTS"), QString::number(maxRequests));
    return {phpDir + QStringLiteral("/php-cgi"),
            QStringList{QStringLiteral("-b"), QStringLiteral("127.0.0.1:") + QString::number(port)} +
                PhpIniArguments(phpDir),
            QString(), env};
}

// The "-" before ::1 tells Redis to carry on when that address is not available, so a machine
// without IPv6 can still start it.
QString DefaultRedisConf(quint16 port, const QString& dataDir) {
    return QStringLiteral("bind 127.0.0.1 -::1") + CrLf + QStringLiteral("port ") + QString::number(port) +
           CrLf + QStringLiteral("dir ") + dataDir + CrLf;
}

// Settings and names.

quint16 GetNginxFcgiChildren() {
    const QString text =
        ReadSetting(QStringLiteral("nginx"), QStringLiteral("PHP_FCGI_CHILDREN"), QStringLiteral("10"));
    if (!IsNumber(text)) return 10;
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    // A value out of range falls back to the default rather than to the nearest limit: "70000"
    // gives 10, and so does a number too large for toUInt.
    return ok && value <= 65535 ? quint16(value) : 10;
}

quint16 GetNginxFcgiMaxRequests() {
    const QString text =
        ReadSetting(QStringLiteral("nginx"), QStringLiteral("PHP_FCGI_MAX_REQUESTS"), QStringLiteral("0"))
            .trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok) return IsNumber(text) ? 65535 : 0; // digits too many for a 64-bit number
    // Here values are held to the limits instead: "70000" gives 65535 and "-5" gives 0.
    return quint16(qBound(0LL, value, 65535LL));
}

// Settings up to 4 all give 3; from there the result follows the setting, so 5 gives 4 and the
// default of 10 gives 9.
int PoolChildren(int setting) {
    return setting <= 3 ? 3 : setting - 1;
}

// A template already present under usr is never overwritten, so edits to it last. The path is
// returned even when neither file exists, so the caller has to check it.
QString GetMongodConfTemplatePath() {
    const QString path = GetUsrDir() + QStringLiteral("tpl/mongod.conf.tpl");
    const QString shipped = GetAppDir() + QStringLiteral("bin/tandril/tpl/mongod.conf.tpl");
    if (!IsFile(path) && IsFile(shipped)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(shipped, path);
    }
    return path;
}

quint16 ParseUpstreamPort(const QString& line) {
    const QString l = line.trimmed();
    if (l.isEmpty() || l.startsWith('#')) return 0;
    const qsizetype server = l.indexOf(QLatin1String("server"));
    // One character before "server" is accepted here; StartNginxPHPUpstream is stricter and also
    // wants the line to begin with "server ".
    if (server != 0 && server != 1) return 0;
    // The last colon is the one before the port, also for an IPv6 address: "server [::1]:9001;"
    // gives 9001.
    const qsizetype colon = l.lastIndexOf(':');
    if (colon < 0) return 0;
    const QString rest = l.mid(colon + 1).trimmed();
    qsizetype start = 0;
    while (start < rest.size() && !rest[start].isDigit())
        ++start;
    qsizetype end = start;
    while (end < rest.size() && rest[end].isDigit())
        ++end;
    // More than five digits can't be a port, and stopping here keeps toInt from overflowing. Five
    // digits may still be too many, as in 70000, which the range test below turns into 0.
    if (end == start || end - start > 5) return 0;
    const int value = rest.mid(start, end - start).toInt();
    return value >= 1 && value <= 65535 ? quint16(value) : 0;
}

QString ToCygwinPath(const QString& path) {
    QString p = path;
    p.replace('\\', '/');
    // Needs at least three characters, so a bare "C:" is returned unchanged. For "C:/tools" the
    // drive letter is lowered and mid(2) keeps "/tools", giving "/cygdrive/c/tools".
    if (p.size() > 2 && p[1] == ':') p = QStringLiteral("/cygdrive/") + p[0].toLower() + p.mid(2);
    return p;
}

// Goes by the Running flags alone and does not look at the processes themselves. Null table
// entries are skipped.
bool AnyServiceRunning() {
    for (const TService* service :
         {static_cast<TService*>(Apache), static_cast<TService*>(MySQL), static_cast<TService*>(PHP),
          Memcached, Redis, static_cast<TService*>(Nginx), static_cast<TService*>(MongoDB),
          static_cast<TService*>(PostgreSQL)})
        if (service && service->Running) return true;
    return false;
}

// The preference keeps dir as given, while the server folders are built from the trimmed form. For
// "/data/", MariaDB gets "/data/mariadb", a MySQL with major version "8" and minor "0" gets
// "/data/mysql-8", and other MySQL versions get "/data/mysql". MariaDB is tested first, so its
// version number never matters.
void ApplyDataDir(const QString& dir) {
    WritePref(QStringLiteral("DataDir"), dir);
    const QString base = WithoutTrailingSlash(dir);
    if (MySQL && MySQL->IsUsable()) {
        // A MySQL x.0 reads the datadir my.ini names: the 5.x folder would be upgraded in place.
        QString folder = base + QStringLiteral("/mysql");
        if (MySQL->IsMariaDB())
            folder = base + QStringLiteral("/mariadb");
        else if (MySQL->GetMinorVersion() == QLatin1String("0"))
            folder = base + QStringLiteral("/mysql-") + MySQL->GetMajorVersion();
        MySQL->SetMyIniDataDir(folder);
    }
    if (MongoDB && MongoDB->IsUsable()) SetMongoDBDataPath(base + QStringLiteral("/mongodb"));
}

// The starts.

void StartApache() {
    MakeXdebugDir();
    Prepare([] {
        Run(WebServerPreparation.PrepareApacheHttpdConf);
        CreatePhpIniFromTemplate();
        Run(WebServerPreparation.UpdateSendmailPath);
        FixFcgidSystemDrive();
        UpdateAutoVirtualHostsWhenOn();
    });
    // Reached even when the preparation failed part-way; Apache then starts with whatever
    // configuration is on disk.
    StartServiceThread(*Apache, ApacheCommandLine(Apache->GetDir()));
    // The delay counts from this call, not from the moment Apache answers. A second start within
    // the delay moves the one pending warm-up instead of adding another.
    OneShot(WarmUpTimer, TimerWarmUpApacheTimer).start(StartTimes().WarmUpDelay);
}

void TimerWarmUpApacheTimer() {
    // Cancels a pending warm-up if this is called by hand. The service is tested again below
    // because time has passed since the timer was armed.
    if (WarmUpTimer) WarmUpTimer->stop();
    if (Apache) WarmUpApache();
}

void WarmUpApache() {
    struct TPage {
        QString Folder;
        QString Suffix;
    };
    const TPage pages[] = {{QString(), QString()},
                           {QStringLiteral("phpmyadmin"), QStringLiteral("/phpmyadmin")},
                           {QStringLiteral("adminer"), QStringLiteral("/adminer")}};
    // The order of the rows is the order of preference, and the loop returns after the first page
    // found. With none of the three present no request is sent.
    for (const TPage& row : pages) {
        QString page;
        if (row.Folder.isEmpty()) {
            page = Apache->DocumentRoot;
            if (!page.endsWith('/')) page += '/';
            page += QStringLiteral("index.php");
        } else {
            page = GetAppDir() + QStringLiteral("etc/apps/") + row.Folder + QStringLiteral("/index.php");
        }
        if (!IsFile(page)) continue;
        // The local address ends in "/", the suffix begins with one.
        RequestOnce(LocalUrl() + row.Suffix.mid(1));
        return;
    }
}

void StartNginx() {
    MakeXdebugDir();
    Prepare([] {
        // The port is applied after the configuration has been prepared, and the upstream list is
        // ensured last. An exception in one step skips those after it, but Nginx is still started.
        Run(WebServerPreparation.PrepareNginxConf);
        ApplyNginxPort();
        Run(WebServerPreparation.EnsureNginxPhpUpstreamConf);
        // A usable Apache does these in its own start.
        if (!Apache || !Apache->IsUsable()) {
            CreatePhpIniFromTemplate();
            Run(WebServerPreparation.UpdateSendmailPath);
            UpdateAutoVirtualHostsWhenOn();
        }
    });
    StartServiceThread(*Nginx, NginxCommandLine(Nginx->GetDir()));
}

void StartMySQL() {
    TMySQL& mysql = *MySQL;
    mysql.GetDataDir();
    if (!IsFile(mysql.GetConfPath())) {
        const QString tpl = mysql.GetMyIniTemplate();
        if (IsFile(tpl)) {
            QFile::copy(tpl, mysql.GetDir() + QStringLiteral("/my.ini"));
            // A my.ini fresh from the template does not yet name the user's data folder. This call
            // writes it in, and also rewrites the data path of MongoDB when that is usable.
            ApplyDataDir(GetDataDir());
        } else {
            ShowError(QStringLiteral("File does not exist!") + CrLf + tpl);
        }
    }
    mysql.FixMyIni();
    if (ServiceHooks.HideMySQLOutputMemo) ServiceHooks.HideMySQLOutputMemo();
    if (!mysql.Is51()) mysql.InitDataDir();
    SyncPhpMyAdminPort();
    SyncPhpMyAdmin6Port();
    mysql.CleanReplicationFiles();
    const QString errorLog = mysql.GetDataDir() + QStringLiteral("/mysqld.log");
    // Only a missing log is created, empty; an existing one keeps its content.
    if (!IsFile(errorLog)) WriteTextFile(errorLog, QString());
    StartServiceThread(mysql, MySQLCommandLine(mysql.GetDir(), errorLog, IsRootUser()));
}

void StartMemcached() {
    const TCommandLine commandLine = MemcachedCommandLine(Memcached->GetDir(), Memcached->Port, IsRootUser());
    // The check uses the program path of the command line itself, so what is tested is exactly
    // what would be run.
    if (!IsFile(commandLine.Program)) {
        ShowWarning(NoFileText(commandLine.Program));
        return;
    }
    StartServiceThread(*Memcached, commandLine);
}

void StartPHPServer() {
    // The PHP server shares Apache's document root, so the Apache entry of the table is needed
    // even when Apache itself is not started.
    const QString root = Apache->DocumentRoot;
    if (IsFirstRun())
        ShowInfo(QStringLiteral("You have no Laravel project, so PHP Server Document Root will be: ") + root);
    StartServiceThread(*PHP, PHPServerCommandLine(PHP->GetDir(), PHP->Port, root));
}

void StartRedis() {
    const QString dir = Redis->GetDir();
    const QString exe = dir + QStringLiteral("/redis-server");
    if (!IsFile(exe)) {
        ShowWarning(NoFileText(exe));
        return;
    }
    const QString conf = Redis->GetConfPath();
    // An empty file counts as missing. A file with any content is left untouched, so its own port
    // and folder apply and Redis->Port is not written into it.
    if (!QFileInfo::exists(conf) || QFileInfo(conf).size() == 0) {
        // Without a configuration Redis listens on every address and saves
        // into whatever folder the program was started from.
        const QString dataDir = WithoutTrailingSlash(GetDataDir()) + QStringLiteral("/redis");
        QDir().mkpath(dataDir);
        WriteTextFile(conf, DefaultRedisConf(Redis->Port, dataDir));
    }
    StartServiceThread(*Redis, RedisCommandLine(dir, conf));
}

void StartMongoDB() {
    TMongoDB& mongo = *MongoDB;
    const QString conf = mongo.GetConfPath();
    // The template is copied only when there is no configuration at all; an existing one is kept
    // and just has its log and data paths brought up to date below.
    if (!QFileInfo::exists(conf)) {
        const QString tpl = GetMongodConfTemplatePath();
        if (IsFile(tpl))
            QFile::copy(tpl, conf);
        else
            ShowError(QStringLiteral("mongod.conf.tpl file does not exist!"));
    }
    SyncMongoDBLogPath();
    const QString dataPath = SyncMongoDBDataPath(conf, mongo.GetDataDir());
    if (!EnsureDataDir(dataPath)) {
        // The data-folder preference was just reset: the folder below the new one.
        QDir().mkpath(SyncMongoDBDataPath(conf, mongo.GetDataDir()));
    }
    StartServiceThread(mongo, MongoDBCommandLine(mongo.GetBinDir(), conf));
}

void StartPostgreSQL() {
    TPostgreSQL& pg = *PostgreSQL;
    const bool isNew = pg.InitDataDir();
    // pg_ctl returns once the server is ready or has given up; its whole
    // answer is the output the check shows.
    pg.LastOutput.clear();
    const TCommandLine commandLine =
        PostgreSQLStartCommandLine(pg.GetDir(), pg.GetDataDir(), pg.GetLogFile());
    // Runs pg_ctl here rather than on a worker, so the routine goes on only after it has answered.
    // The output is collected in pieces, which is why it was cleared first: text from an earlier
    // start would otherwise show up in a later error message.
    RunCapture(
        commandLine.Program, commandLine.Arguments, 200,
        [&pg](const QString& piece) { pg.LastOutput += piece; }, true);
    if (isNew) {
        // Only a newly made data folder is checked at once, because the default roles can be
        // created only on a server that accepts connections. For an existing folder the timer's
        // check is enough.
        if (!pg.WaitStarted(1000)) {
            ShowError(Translate(141, QStringLiteral("Cannot initialize data, please try again!")) + CrLf +
                      pg.LastOutput);
            // Puts the window back to idle when this start was all there was.
            if (!AnyServiceRunning() && ServiceHooks.StopAll) ServiceHooks.StopAll();
            return;
        }
        pg.CreateDefaultRoles();
    }
    // Set ahead of the proof: the row shows the server as running now, and
    // TimerStartPostgreSQLTimer takes it back if the check fails.
    pg.Running = true;
    UpdateRow(pg, 0);
    OneShot(PostgreSQLTimer, TimerStartPostgreSQLTimer).start(StartTimes().PostgreSQLCheckDelay);
}

void TimerStartPostgreSQLTimer() {
    if (PostgreSQLTimer) PostgreSQLTimer->stop();
    if (!PostgreSQL) return;
    TPostgreSQL& pg = *PostgreSQL;
    if (pg.WaitStarted(200)) {
        // The port is read from the configuration file once the server is up, and the row is then
        // updated again so that it can show the current value.
        pg.Port = GetPostgreSQLPort(pg.GetConfFile());
        UpdateRow(pg, 0);
        return;
    }
    ShowError(pg.LastOutput);
    pg.Running = false;
    UpdateRow(pg, TServiceUI::StartFailed);
}

void StartNginxPHPUpstream() {
    // The old pool has to go first. A port still held by an old php-cgi could not be taken by the
    // new one, and StartPhpCgi would take the busy port as its sign of success.
    KillAllPhpCgi();
    Delay(10);
    const QString list = GetNginxPhpUpstreamConfPath();
    if (!QFileInfo::exists(list)) {
        ShowWarning(QStringLiteral("No file!\r\n") + list);
        return;
    }
    for (const QString& raw : LoadTextFile(list).split(CrLf)) {
        const QString line = raw.trimmed();
        const quint16 port = ParseUpstreamPort(line);
        if (!line.startsWith(QLatin1String("server ")) || port == 0) continue;
        const QString phpDir = PHP->GetDir();
        if (!IsFile(phpDir + QStringLiteral("/php-cgi"))) {
            ShowError(QStringLiteral("No php-cgi in: ") + phpDir);
            continue;
        }
        // Started one after another: each call waits for its port before the next line is read.
        // With the default setting of 10 each process gets 9 children, which together with the
        // parent makes 10.
        StartPhpCgi(
            PhpCgiCommandLine(phpDir, port, PoolChildren(GetNginxFcgiChildren()), GetNginxFcgiMaxRequests()),
            port);
    }
}
