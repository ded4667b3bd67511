/*
 * Makes the global service objects, answers questions about them by key, lists the usable servers
 * and frees them. CreateServices comes first: it registers the lookups, then makes each missing
 * object. BuildServiceList afterwards picks the usable servers from the globals. The globals own
 * the objects, while Services only borrows them. The lookups read the globals at each call, so
 * they cope with objects not made yet or already freed.
 */
#include "services/service_table.h"

#include "core/processes.h"

#include "core/service_facts.h"

TWebServer* Apache = nullptr;
TWebServer* Nginx = nullptr;
TMySQL* MySQL = nullptr;
TPostgreSQL* PostgreSQL = nullptr;
TMongoDB* MongoDB = nullptr;
TService* Redis = nullptr;
TService* Memcached = nullptr;
TService* Mailpit = nullptr;
TService* NodeJS = nullptr;
TPHP* PHP = nullptr;
TPython* Python = nullptr;
TRuby* Ruby = nullptr;
TJava* Java = nullptr;
TGo* Go = nullptr;

QList<TService*> Services;

namespace {

// Every object of the table, in the table's order (null where not made yet).
QList<TService*> AllServices() {
    return {Apache, MySQL,     MongoDB, PostgreSQL, Python, Ruby,  Java,
            Go,     Memcached, PHP,     NodeJS,     Nginx,  Redis, Mailpit};
}

// What core may know of the services, read from the objects on each call.
class TServiceTableFacts : public TServiceFacts {
public:
    // An unknown key, or one whose object is not made yet, gives a default TServiceFact. Dir gets
    // the closing slash that GetDir leaves off. SSLPort is read from the settings, SSLEnabled from
    // the object's field.
    TServiceFact Fact(const QString& key) const override {
        TServiceFact fact;
        for (TService* service : AllServices()) {
            if (!service || service->Key != key) continue;
            fact.Usable = service->IsUsable();
            fact.Running = service->Running;
            fact.Port = service->Port;
            fact.Dir = service->GetDir() + '/';
            if (auto* web = dynamic_cast<TWebServer*>(service)) {
                fact.SSLEnabled = web->SSLEnabled;
                fact.SSLPort = web->GetSSLPort();
                fact.DocumentRoot = web->DocumentRoot;
            }
            break;
        }
        return fact;
    }
};

// SetServiceFacts is handed its address, so it has to outlive CreateServices.
TServiceTableFacts TableFacts;

// True only when this call made the object, so the setup behind each "if" runs once per object.
// The global is still null while the constructor runs; code that compares "this" with Apache or
// Nginx has to wait until Make has returned. The empty version leaves the choice to GetVersion.
template <class T>
bool Make(T*& global, const QString& name, const QString& key, const QString& exeName, quint16 port,
          const QString& confFile, bool use) {
    if (global) return false;
    global = new T(name, key, exeName, port, QString(), confFile, use);
    return true;
}

} // namespace

void CreateServices() {
    SetServiceFacts(&TableFacts);
    // The exe link of a server of another user is not disclosed; its path is
    // then known from the service that started it.
    SetKnownServices({
        {QStringLiteral("httpd"), [] { return Apache ? qint64(Apache->PID) : 0; },
         [] { return Apache ? Apache->GetDir() : QString(); }},
        {QStringLiteral("mysqld"), [] { return MySQL ? qint64(MySQL->PID) : 0; },
         [] { return MySQL ? MySQL->GetDir() : QString(); }},
    });

    // Apache comes before Nginx, whose Init looks at Apache's folder to choose between 80 and 8080
    // and between 443 and 8443. ConfDirName is set before Init, since Init hands the object to a
    // hook.
    if (Make(Apache, "Apache", "apache", "httpd", 80, "conf/httpd.conf", true)) {
        Apache->ConfDirName = QStringLiteral("apache2");
        Apache->AttachMenus("MnuStartApache", "MnuReloadApache", "MnuApache");
        Apache->Init();
    }
    if (Make(MySQL, "MySQL", "mysql", "mysqld", 3306, "my.ini", true)) {
        MySQL->UpdateDisplayName();
        MySQL->AttachMenus("MnuStartMySQL", "", "MnuMySQL");
    }
    if (Make(MongoDB, "MongoDB", "mongodb", "mongod", 27017, "mongod.conf", true))
        MongoDB->AttachMenus("MnuStartMongoDB", "", "MnuMongoDB");
    if (Make(PostgreSQL, "PostgreSQL", "postgresql", "postgres", 5432, "postgresql.conf", true)) {
        // Moves GetConfPath from the version folder to the data folder.
        PostgreSQL->ConfInDataDir = true;
        PostgreSQL->AttachMenus("mnuStartPostgreSQL", "", "MnuPostgreSQL");
    }
    // A default port of 0 makes the constructor accept 0, so a runtime without a port raises no
    // error box.
    Make(Python, "Python", "python", "python", 0, "", true);
    Make(Ruby, "Ruby", "ruby", "ruby", 0, "", true);
    Make(Java, "Java", "java", "java", 0, "", true);
    Make(Go, "Go", "go", "go", 0, "", true);
    if (Make(Memcached, "Memcached", "memcached", "memcached", 11211, "", false))
        Memcached->AttachMenus("MnuStartMemcached", "", "MnuMemcached");
    Make(PHP, "PHP", "php", "php", 8000, "php.ini", false);
    Make(NodeJS, "Node.js", "nodejs", "node", 0, "", false);
    if (Make(Nginx, "Nginx", "nginx", "nginx", 8080, "conf/nginx.conf", false)) {
        Nginx->ConfDirName = Nginx->Key;
        Nginx->AttachMenus("MnuStartNginx", "MnuReloadNginx", "MnuNginx");
        Nginx->Init();
    }
    if (Make(Redis, "Redis", "redis", "redis-server", 6379, "redis.conf", false))
        Redis->AttachMenus("MnuStartRedis", "", "MnuRedis");

    // Every service object except Mailpit exists at this point.
    if (ServiceHooks.RenewTandrilInfo) ServiceHooks.RenewTandrilInfo();

    if (Make(Mailpit, "Mailpit", "mailpit", "mailpit", 1025, "", true))
        Mailpit->AttachMenus("MnuStartMailpit", "", "MnuMailpit");
}

// Starts from an empty list, so it can be run again after a version or Use has changed. The casts
// give the braced list a single element type. An unusable service only gets its row hidden; its
// object stays.
void BuildServiceList() {
    Services.clear();
    for (TService* service :
         {static_cast<TService*>(Apache), static_cast<TService*>(MySQL), static_cast<TService*>(PostgreSQL),
          static_cast<TService*>(Nginx), Memcached, Redis, static_cast<TService*>(MongoDB), Mailpit}) {
        if (!service) continue;
        if (service->IsUsable())
            Services.append(service);
        else if (ServiceHooks.HideAll)
            ServiceHooks.HideAll(*service);
    }
}

namespace {
template <class T> void Free(T*& global) {
    delete global;
    global = nullptr;
}
} // namespace

void DestroyServices() {
    // The borrowed pointers go before the objects they point to.
    Services.clear();
    Free(Apache);
    Free(Nginx);
    Free(MySQL);
    Free(PostgreSQL);
    Free(MongoDB);
    Free(Redis);
    Free(Memcached);
    Free(Mailpit);
    Free(NodeJS);
    Free(PHP);
    Free(Python);
    Free(Ruby);
    Free(Java);
    Free(Go);
}
