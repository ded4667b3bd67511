/*
 * Creates the global service objects in throwaway trees and checks how folders under bin,
 * usr/tandril.ini and the profile file decide their version, port, name and use. Most tests lay
 * folders and ini text first and call CreateServices after that, because the objects take their
 * values when they are made. init points ServiceHooks at recorders, so menu binding, hiding and
 * renewal can be checked without a window. The globals outlive a test's local tree and
 * CreateServices keeps objects that exist, so cleanup has to destroy them before the next test.
 */
#include "core/errors.h"
#include "core/layout.h"
#include "core/service_facts.h"
#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <typeinfo>

#include <unistd.h>

namespace {

// Copies the pointers as they are at the moment of the call, so two lists can be compared to see
// which objects were replaced. The order matters: SecondCallMakesOnlyWhatIsMissing relies on Redis
// being at index 12.
QList<TService*> AllGlobals() {
    return {Apache, MySQL,     MongoDB, PostgreSQL, Python, Ruby,  Java,
            Go,     Memcached, PHP,     NodeJS,     Nginx,  Redis, Mailpit};
}

// Skips globals that are null and returns null for an unknown key, so a caller that dereferences
// the result must pass a key from the table.
TService* ByKey(const QString& key) {
    for (TService* s : AllGlobals())
        if (s && s->Key == key) return s;
    return nullptr;
}

// Looks at the dynamic type and wants an exact match, so "TService" means a plain TService and not
// one of its subclasses, which a dynamic_cast would also accept. The pointer must not be null:
// typeid of a dereferenced null pointer throws. "?" matches no row and makes the comparison fail.
QString ClassOf(const TService* s) {
    const std::type_info& t = typeid(*s);
    if (t == typeid(TWebServer)) return "TWebServer";
    if (t == typeid(TMySQL)) return "TMySQL";
    if (t == typeid(TMongoDB)) return "TMongoDB";
    if (t == typeid(TPostgreSQL)) return "TPostgreSQL";
    if (t == typeid(TPHP)) return "TPHP";
    if (t == typeid(TPython)) return "TPython";
    if (t == typeid(TRuby)) return "TRuby";
    if (t == typeid(TJava)) return "TJava";
    if (t == typeid(TGo)) return "TGo";
    if (t == typeid(TService)) return "TService";
    return "?";
}

// Keeps the order of the list, which the service list test compares too. Entries must not be null.
QStringList Keys(const QList<TService*>& list) {
    QStringList keys;
    for (const TService* s : list)
        keys << s->Key;
    return keys;
}

// Collects error boxes only. Tests that expect no box of any kind look at host.Boxes directly.
QStringList BoxTexts(const TRecordingUiHost& host) {
    QStringList texts;
    for (const auto& box : host.Boxes) {
        if (box.Kind == TBoxKind::Error) texts << box.Text;
    }
    return texts;
}

// %1 takes the text as it stands in the settings, %2 the display name and not the key: "Redis",
// not "redis".
const QString PortBox = "Port must be a number!\r\nCurrent value: \"%1\"\r\nService: \"%2\"";

} // namespace

class TestServiceTable : public QObject {
    Q_OBJECT

    // What the window would have been asked to do, as "key:start|reload|submenu" and keys.
    QStringList Bound;
    QStringList Hidden;
    // Counts the RenewTandrilInfo calls. One is expected for each CreateServices call, even for
    // one that finds every object already made.
    int Renewals = 0;

private slots:
    // The recorders must be in place before a test calls CreateServices, since the menus are
    // attached during that call. One object runs all tests, so the records of the previous test
    // are cleared here.
    void init() {
        Bound.clear();
        Hidden.clear();
        Renewals = 0;
        ServiceHooks.AttachMenus = [this](TService& s, const QString& start, const QString& reload,
                                          const QString& submenu) {
            Bound << s.Key + ':' + start + '|' + reload + '|' + submenu;
        };
        ServiceHooks.HideAll = [this](TService& s) { Hidden << s.Key; };
        ServiceHooks.RenewTandrilInfo = [this] { ++Renewals; };
    }

    // Runs after the test's local tree and host are gone. The hooks are reset last, so they are
    // still set while the services are destroyed; they capture this and must not stay behind.
    void cleanup() {
        DestroyServices();
        ServiceHooks = {};
    }

    void TableOnATreeWithoutSettings_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("conf");
        QTest::addColumn<bool>("use");
        // Menu names as start|reload|submenu. Two bars in a row mean there is no reload item, and
        // an empty text means that no menu is attached at all. Eight rows have a text, which is
        // the 8 the test expects in Bound.
        QTest::addColumn<QString>("items");

        QTest::newRow("apache") << "apache"
                                << "TWebServer"
                                << "Apache"
                                << "httpd" << 80 << "conf/httpd.conf" << true
                                << "MnuStartApache|MnuReloadApache|MnuApache";
        QTest::newRow("mysql") << "mysql"
                               << "TMySQL"
                               << "MySQL"
                               << "mysqld" << 3306 << "my.ini" << true << "MnuStartMySQL||MnuMySQL";
        QTest::newRow("mongodb") << "mongodb"
                                 << "TMongoDB"
                                 << "MongoDB"
                                 << "mongod" << 27017 << "mongod.conf" << true
                                 << "MnuStartMongoDB||MnuMongoDB";
        QTest::newRow("postgresql") << "postgresql"
                                    << "TPostgreSQL"
                                    << "PostgreSQL"
                                    << "postgres" << 5432 << "postgresql.conf" << true
                                    << "mnuStartPostgreSQL||MnuPostgreSQL";
        QTest::newRow("python") << "python"
                                << "TPython"
                                << "Python"
                                << "python" << 0 << "" << true << "";
        QTest::newRow("ruby") << "ruby"
                              << "TRuby"
                              << "Ruby"
                              << "ruby" << 0 << "" << true << "";
        QTest::newRow("java") << "java"
                              << "TJava"
                              << "Java"
                              << "java" << 0 << "" << true << "";
        QTest::newRow("go") << "go"
                            << "TGo"
                            << "Go"
                            << "go" << 0 << "" << true << "";
        QTest::newRow("memcached") << "memcached"
                                   << "TService"
                                   << "Memcached"
                                   << "memcached" << 11211 << "" << false
                                   << "MnuStartMemcached||MnuMemcached";
        // PHP has a port and a configuration file but no menu entry, and it is off by default;
        // other tests switch it on through "Use".
        QTest::newRow("php") << "php"
                             << "TPHP"
                             << "PHP"
                             << "php" << 8000 << "php.ini" << false << "";
        QTest::newRow("nodejs") << "nodejs"
                                << "TService"
                                << "Node.js"
                                << "node" << 0 << "" << false << "";
        // 8080 only beside an Apache folder; this tree has none.
        QTest::newRow("nginx") << "nginx"
                               << "TWebServer"
                               << "Nginx"
                               << "nginx" << 80 << "conf/nginx.conf" << false
                               << "MnuStartNginx|MnuReloadNginx|MnuNginx";
        QTest::newRow("redis") << "redis"
                               << "TService"
                               << "Redis"
                               << "redis-server" << 6379 << "redis.conf" << false
                               << "MnuStartRedis||MnuRedis";
        QTest::newRow("mailpit") << "mailpit"
                                 << "TService"
                                 << "Mailpit"
                                 << "mailpit" << 1025 << "" << true << "MnuStartMailpit||MnuMailpit";
    }

    void TableOnATreeWithoutSettings() {
        QFETCH(QString, key);
        TTestTree tree;
        TRecordingUiHost host;
        CreateServices();

        // Every global must exist, although the tree has no product folder at all: a product that
        // is not installed still gets its object.
        for (TService* s : AllGlobals())
            QVERIFY(s);
        TService* s = ByKey(key);
        QVERIFY(s);
        QTEST(ClassOf(s), "kind");
        QTEST(s->Name, "name");
        QTEST(s->ExeName, "exe");
        // The cast matches the int column, because QTEST needs both sides to have the same type.
        QTEST(int(s->Port), "port");
        QTEST(s->ConfFile, "conf");
        QTEST(s->Use, "use");
        QCOMPARE(s->ConfInDataDir, key == "postgresql");
        QCOMPARE(s->Version, QString());
        QCOMPARE(s->Running.load(), false);
        QCOMPARE(s->PID.load(), 0);
        // Holds for the rows with Use true as well: without a product folder a service is not
        // usable.
        QVERIFY(!s->IsUsable());

        QFETCH(QString, items);
        // The caret and the colon pin the whole key; a bare "go" would also match the entry of
        // "mongodb".
        const QStringList mine = Bound.filter(QRegularExpression('^' + key + ':'));
        QCOMPARE(mine, items.isEmpty() ? QStringList() : QStringList{key + ':' + items});
        QCOMPARE(Bound.size(), 8);

        QVERIFY(host.Boxes.isEmpty());
        // Creating the services with nothing to choose must leave no files behind, neither a
        // profile nor settings.
        QVERIFY(!QFileInfo::exists(tree.Path("usr/profile/default.ini")));
        QVERIFY(!QFileInfo::exists(tree.Path("usr/tandril.ini")));
    }

    void VersionChoice_data() {
        QTest::addColumn<QStringList>("dirs"); // under bin/php; "" alone: the bare product folder
        QTest::addColumn<QString>("profile");  // preference "Profile", "" for the default
        QTest::addColumn<QString>("stored");   // null: no value in the profile
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("after"); // the profile value afterwards; null: no profile file
        QTest::addColumn<bool>("usable");

        const QStringList two{"8.1", "8.2"};
        QTest::newRow("chosen folder kept") << two << ""
                                            << "8.1"
                                            << "8.1"
                                            << "8.1" << true;
        // 7.4 has no folder, so the last one, 8.2, is taken and replaces 7.4 in the profile.
        QTest::newRow("deleted folder: last, written") << two << ""
                                                       << "7.4"
                                                       << "8.2"
                                                       << "8.2" << true;
        QTest::newRow("no value: last, written") << two << "" << QString() << "8.2"
                                                 << "8.2" << true;
        QTest::newRow("empty value") << two << ""
                                     << ""
                                     << "8.2"
                                     << "8.2" << true;
        // Names are compared character by character: "8.10" and "8.9" differ first at "1" and "9",
        // so 8.9 comes last and wins although 8.10 is the higher version.
        QTest::newRow("by name, not by version") << QStringList{"8.9", "8.10"} << "" << QString() << "8.9"
                                                 << "8.9" << true;
        // By character code "C" (67) comes before "b" (98) and b would be last. Ignoring case the
        // order is b, C, so C is chosen.
        QTest::newRow("by name ignoring case") << QStringList{"C", "b"} << "" << QString() << "C"
                                               << "C" << true;
        QTest::newRow("hidden folder never chosen")
            << QStringList{"8.1", "8.2", ".old"} << "" << QString() << "8.2"
            << "8.2" << true;
        // The product folder exists, so the service is usable, but there is no version to choose
        // and so nothing is written to the profile.
        QTest::newRow("only a hidden folder")
            << QStringList{".old"} << "" << QString() << "" << QString() << true;
        QTest::newRow("bare product folder") << QStringList{""} << "" << QString() << "" << QString() << true;
        QTest::newRow("no product folder") << QStringList{} << "" << QString() << "" << QString() << false;
        // bin/x exists, so "../x" would name a real folder outside bin/php.
        QTest::newRow("../x is missing") << QStringList{"8.2", "../x"} << ""
                                         << "../x"
                                         << "8.2"
                                         << "8.2" << true;
        // bin/php/.. and bin/php/. exist as paths, so a bare existence check would accept them.
        // Both must count as a deleted folder and give 8.2.
        QTest::newRow(".. is missing") << two << ""
                                       << ".."
                                       << "8.2"
                                       << "8.2" << true;
        QTest::newRow(". is missing") << two << ""
                                      << "."
                                      << "8.2"
                                      << "8.2" << true;
        QTest::newRow("current profile") << two << "work"
                                         << "8.1"
                                         << "8.1"
                                         << "8.1" << true;
    }

    void VersionChoice() {
        QFETCH(QStringList, dirs);
        QFETCH(QString, profile);
        QFETCH(QString, stored);
        TTestTree tree;
        TRecordingUiHost host;
        // An empty name makes bin/php itself, and "../x" makes bin/x next to it. An empty list
        // makes nothing.
        for (const QString& d : dirs)
            QVERIFY(QDir().mkpath(tree.Path("bin/php/" + d)));
        if (!profile.isEmpty())
            tree.Write("usr/tandril.ini", "[preferences]\nProfile=" + profile.toUtf8() + "\n");
        const QString profileFile = "usr/profile/" + (profile.isEmpty() ? "default" : profile) + ".ini";
        // Null and empty differ here: null leaves the profile file out, while an empty text writes
        // a "Version=" line without a value. Both must lead to the last folder.
        if (!stored.isNull()) tree.Write(profileFile, "[php]\nVersion=" + stored.toUtf8() + "\n");

        // Made directly and not through CreateServices, with Use true where the table has false
        // for PHP. That way IsUsable depends on the folders alone. The version is already chosen
        // when the constructor returns.
        TService php("PHP", "php", "php", 8000, "", "php.ini", true);

        QTEST(php.Version, "version");
        QTEST(php.IsUsable(), "usable");
        QFETCH(QString, after);
        if (after.isNull()) {
            QVERIFY(!QFileInfo::exists(tree.Path(profileFile)));
        } else {
            QCOMPARE(IniReadString(tree.Path(profileFile), "php", "Version", "<none>"), after);
        }
        // With a named profile the choice goes into that profile's file, and the default one must
        // not appear.
        if (!profile.isEmpty()) QVERIFY(!QFileInfo::exists(tree.Path("usr/profile/default.ini")));
        // Without a version the directory falls back to the bare product folder, with no slash at
        // the end.
        QCOMPARE(php.GetDir(),
                 php.Version.isEmpty() ? tree.Path("bin/php") : tree.Path("bin/php/" + php.Version));
        QVERIFY(host.Boxes.isEmpty());
    }

    void DeletedFolderIsReplacedAtNextGetVersion() {
        TTestTree tree;
        QVERIFY(QDir().mkpath(tree.Path("bin/redis/6.2")));
        QVERIFY(QDir().mkpath(tree.Path("bin/redis/7.0")));
        TService redis("Redis", "redis", "redis-server", 6379, "", "redis.conf", true);
        QCOMPARE(redis.Version, QString("7.0"));

        // The object still holds 7.0 in Version when its folder disappears. GetVersion has to
        // notice this, settle on 6.2, and store it in the profile as well.
        QVERIFY(QDir(tree.Path("bin/redis/7.0")).removeRecursively());
        QCOMPARE(redis.GetVersion(), QString("6.2"));
        QCOMPARE(redis.GetDir(), tree.Path("bin/redis/6.2"));
        QCOMPARE(IniReadString(ProfileFile(), "redis", "Version", ""), QString("6.2"));

        // A version chosen elsewhere (another window, a switch) is seen at the next call.
        QVERIFY(QDir().mkpath(tree.Path("bin/redis/7.2")));
        redis.SetVersion("7.2");
        // Written after SetVersion, so the object and the file disagree: 7.2 against 6.2. Both
        // folders exist, so the answer 6.2 can only come from reading the file again.
        tree.Write("usr/profile/default.ini", "[redis]\nVersion=6.2\n");
        QCOMPARE(redis.GetVersion(), QString("6.2"));
    }

    // The display name follows the version folder: a folder named after MariaDB, in upper or lower
    // case, turns "MySQL" into "MariaDB". The key and the global stay the same.
    void MySQLNamedAfterItsBuild_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("mariadb") << "mariadb-10.11"
                                 << "MariaDB";
        QTest::newRow("any case") << "MARIADB-11"
                                  << "MariaDB";
        QTest::newRow("mysql") << "mysql-8.0"
                               << "MySQL";
        QTest::newRow("no folder") << ""
                                   << "MySQL";
    }

    void MySQLNamedAfterItsBuild() {
        QFETCH(QString, folder);
        TTestTree tree;
        // The folder stays empty, so its name is all there is to tell the builds apart.
        if (!folder.isEmpty()) QVERIFY(QDir().mkpath(tree.Path("bin/mysql/" + folder)));
        CreateServices();
        QTEST(MySQL->Name, "name");
    }

    // A refused value gives port 0 and one error box, not the default port. The range is 1 to
    // 65535: 65535 passes, while 0, -1 and 70000 are refused.
    void PortSetting_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("box");

        QTest::newRow("redis abc") << "redis"
                                   << "abc" << 0 << PortBox.arg("abc", "Redis");
        QTest::newRow("redis 70000") << "redis"
                                     << "70000" << 0 << PortBox.arg("70000", "Redis");
        // Twenty digits exceed even a signed 64-bit number, so the value must be refused and not
        // wrapped round to some valid port.
        QTest::newRow("redis 20 digits")
            << "redis"
            << "12345678901234567890" << 0 << PortBox.arg("12345678901234567890", "Redis");
        QTest::newRow("redis 0") << "redis"
                                 << "0" << 0 << PortBox.arg("0", "Redis");
        QTest::newRow("redis -1") << "redis"
                                  << "-1" << 0 << PortBox.arg("-1", "Redis");
        QTest::newRow("redis 6380") << "redis"
                                    << "6380" << 6380 << "";
        QTest::newRow("mysql 65535") << "mysql"
                                     << "65535" << 65535 << "";
        // Zero is refused for Redis but accepted without a box for Python, whose port in the table
        // is 0 as well.
        QTest::newRow("python 0") << "python"
                                  << "0" << 0 << "";
        // 8000 is also PHP's port in the table; Apache still gets it, and no box appears.
        QTest::newRow("apache keeps its own") << "apache"
                                              << "8000" << 8000 << "";
    }

    void PortSetting() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TTestTree tree;
        TRecordingUiHost host;
        tree.Write("usr/tandril.ini", QString("[%1]\nPort=%2\n").arg(key, value).toUtf8());
        CreateServices();

        QTEST(int(ByKey(key)->Port), "port");
        QFETCH(QString, box);
        QCOMPARE(BoxTexts(host), box.isEmpty() ? QStringList() : QStringList{box});
        // A bad value in one section must not stop the other services from being made.
        for (TService* s : AllGlobals())
            QVERIFY(s);
    }

    // Without settings the ports depend on a bin/apache folder: 80 and 443 without one, 8080 and
    // 8443 beside one, even if it holds no version. A valid setting overrides each port.
    void NginxPorts_data() {
        QTest::addColumn<bool>("apacheFolder");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("sslPort");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("alone") << false << "" << 80 << 443 << QStringList();
        QTest::newRow("beside a bare apache folder") << true << "" << 8080 << 8443 << QStringList();
        QTest::newRow("settings win") << true << "[nginx]\nPort=81\nSSLPort=444\n"
                                      << 81 << 444 << QStringList();
        // A bad SSLPort falls back to the default without a word, whereas a bad Port is reported.
        QTest::newRow("bad SSLPort: no box") << true << "[nginx]\nSSLPort=abc\n"
                                             << 8080 << 8443 << QStringList();
        QTest::newRow("SSLPort out of range") << false << "[nginx]\nSSLPort=70000\n"
                                              << 80 << 443 << QStringList();
        // Unlike Redis in PortSetting, which ends at 0, Nginx returns to its default after the
        // box, here 8080 because the Apache folder exists.
        QTest::newRow("bad Port: box, then the default")
            << true << "[nginx]\nPort=abc\n"
            << 8080 << 8443 << QStringList{PortBox.arg("abc", "Nginx")};
    }

    void NginxPorts() {
        QFETCH(QString, ini);
        TTestTree tree;
        TRecordingUiHost host;
        QFETCH(bool, apacheFolder);
        // Must exist before CreateServices, which is where the default ports are decided.
        if (apacheFolder) QVERIFY(QDir().mkpath(tree.Path("bin/apache")));
        if (!ini.isEmpty()) tree.Write("usr/tandril.ini", ini.toUtf8());
        CreateServices();

        QTEST(int(Nginx->Port), "port");
        QTEST(int(Nginx->SSLPort), "sslPort");
        QCOMPARE(int(Nginx->GetSSLPort()), int(Nginx->SSLPort));
        // Nginx is the one that gives way: Apache keeps 80 and 443 in every row.
        QCOMPARE(int(Apache->Port), 80);
        QCOMPARE(int(Apache->SSLPort), 443);
        QTEST(BoxTexts(host), "boxes");
    }

    void UseSetting_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("use");
        QTest::addColumn<bool>("box");

        // "yes" is not a boolean text, so a box appears and the default stays. Redis is off by
        // default and Apache on; the two rows together show that it is the default and not a fixed
        // value.
        QTest::newRow("yes: default false") << "redis"
                                            << "yes" << false << true;
        QTest::newRow("yes: default true") << "apache"
                                           << "yes" << true << true;
        QTest::newRow("0") << "apache"
                           << "0" << false << false;
        QTest::newRow("-1") << "redis"
                            << "-1" << true << false;
        // Numbers count as true when they are not zero, fractions included: 0.5 is not cut down to
        // 0.
        QTest::newRow("decimal") << "redis"
                                 << "0.5" << true << false;
        QTest::newRow("TRUE") << "php"
                              << "TRUE" << true << false;
        QTest::newRow("False") << "mailpit"
                               << "False" << false << false;
    }

    // Writes the text straight into the settings file, as a user editing it might, and reads the
    // result from the object made afterwards.
    void UseSetting() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TTestTree tree;
        TRecordingUiHost host;
        tree.Write("usr/tandril.ini", QString("[%1]\nUse=%2\n").arg(key, value).toUtf8());
        CreateServices();

        for (TService* s : AllGlobals())
            QVERIFY(s);
        QTEST(ByKey(key)->Use, "use");
        QFETCH(bool, box);
        QCOMPARE(BoxTexts(host),
                 box ? QStringList{QString("\"%1\" is not a valid boolean.").arg(value)} : QStringList());
    }

    void SettersStoreTheirText() {
        TTestTree tree;
        TRecordingUiHost host;
        CreateServices();
        // True is stored as "-1" and false as "0", two of the texts that UseSetting shows being
        // read back. Each setter must change the stored text and the field together.
        Redis->SetUse(true);
        QCOMPARE(ReadSetting("redis", "Use", ""), QString("-1"));
        QVERIFY(Redis->Use);
        Apache->SetUse(false);
        QCOMPARE(ReadSetting("apache", "Use", ""), QString("0"));
        QVERIFY(!Apache->Use);
        Redis->SetPort(6390);
        QCOMPARE(ReadSetting("redis", "Port", ""), QString("6390"));
        QCOMPARE(int(Redis->Port), 6390);
        Nginx->SetSSLPort(8444);
        QCOMPARE(ReadSetting("nginx", "SSLPort", ""), QString("8444"));
        QCOMPARE(int(Nginx->SSLPort), 8444);
        QCOMPARE(int(Nginx->GetSSLPort()), 8444);

        // An absent value counts as off. The setting is read on every call, so the "-1" written
        // next is seen without making the service again.
        QVERIFY(!Apache->GetSSLEnabled());
        WriteSetting("apache", "SSLEnabled", "-1");
        QVERIFY(Apache->GetSSLEnabled());
        WriteSetting("apache", "SSLEnabled", "on");
        // Here a text that is no boolean throws TError to the caller, unlike "Use", which shows a
        // box and keeps its default.
        QVERIFY_THROWS_EXCEPTION(TError, Apache->GetSSLEnabled());
    }

    void SecondCallMakesOnlyWhatIsMissing() {
        TTestTree tree;
        TRecordingUiHost host;
        CreateServices();
        const QList<TService*> first = AllGlobals();
        QCOMPARE(Renewals, 1);

        // Both changes would alter a Redis made now. The existing object must ignore them and keep
        // port 6379 and its empty version.
        WriteSetting("redis", "Port", "6390");
        QVERIFY(QDir().mkpath(tree.Path("bin/redis/7.0")));
        CreateServices();
        QCOMPARE(AllGlobals(), first);
        QCOMPARE(int(Redis->Port), 6379);
        QCOMPARE(Redis->Version, QString());
        QCOMPARE(Renewals, 2);
        // Still 8: menus are attached when an object is made, not on each call.
        QCOMPARE(Bound.size(), 8);

        // A product whose object went missing is made afresh and alone.
        delete Redis;
        // Null is what marks the product as not yet made; a pointer left as it was would pass for
        // an existing service.
        Redis = nullptr;
        CreateServices();
        // The new object picks up what the old one ignored: the port from the settings and the
        // version from the folder.
        QCOMPARE(int(Redis->Port), 6390);
        QCOMPARE(Redis->Version, QString("7.0"));
        QCOMPARE(Renewals, 3);
        // The eight bindings of the first call plus one for the new Redis.
        QCOMPARE(Bound.size(), 9);
        QCOMPARE(Bound.last(), QString("redis:MnuStartRedis||MnuRedis"));
        QList<TService*> now = AllGlobals();
        // Index 12 is Redis. The old address is put back there, so the comparison covers the
        // thirteen others, which must be the same objects as before.
        now[12] = first[12];
        QCOMPARE(now, first);
    }

    void ServiceListHoldsTheUsableServersInOrder() {
        TTestTree tree;
        TRecordingUiHost host;
        // Every product gets a version folder, so from here on only "Use" and the kind of product
        // decide what enters the list.
        for (const char* key : {"apache", "nginx", "mysql", "postgresql", "mongodb", "redis", "memcached",
                                "mailpit", "php", "nodejs", "python", "ruby", "java", "go"})
            QVERIFY(QDir().mkpath(tree.Path(QString("bin/%1/1.0").arg(key))));
        // Switches on the five that are off by default. PHP and Node.js are then in use as well
        // but must still stay out of the list, like the languages.
        tree.Write("usr/tandril.ini", "[memcached]\nUse=-1\n[nginx]\nUse=-1\n[redis]\nUse=-1\n"
                                      "[php]\nUse=-1\n[nodejs]\nUse=-1\n");
        CreateServices();
        BuildServiceList();
        // The list has its own order, which is not that of AllGlobals: nginx comes fourth, after
        // the databases mysql and postgresql.
        const QStringList all{"apache",    "mysql", "postgresql", "nginx",
                              "memcached", "redis", "mongodb",    "mailpit"};
        QCOMPARE(Keys(Services), all);
        QVERIFY(Hidden.isEmpty());

        // Usability is looked at afresh on every build.
        QVERIFY(QDir(tree.Path("bin/redis")).removeRecursively());
        BuildServiceList();
        QStringList withoutRedis = all;
        withoutRedis.removeAll("redis");
        QCOMPARE(Keys(Services), withoutRedis);
        // A service left out of the list is handed to HideAll, once for each build.
        QCOMPARE(Hidden, QStringList{"redis"});

        // Hidden grows with every build, so it is emptied to see the next one alone.
        Hidden.clear();
        Mailpit->SetUse(false);
        BuildServiceList();
        // Eight servers less redis, whose folder is gone, and mailpit, which is no longer in use.
        // Both are hidden again, in the order of the list.
        QCOMPARE(Services.size(), 6);
        QCOMPARE(Hidden, (QStringList{"redis", "mailpit"}));
    }

    void PathsOfTheTree() {
        TTestTree tree;
        for (const char* dir : {"bin/apache/2.4", "bin/nginx/1.22", "bin/redis/7.0", "bin/postgresql/15"})
            QVERIFY(QDir().mkpath(tree.Path(dir)));
        CreateServices();

        QCOMPARE(Apache->GetDir(), tree.Path("bin/apache/2.4"));
        QCOMPARE(Apache->GetConfPath(), tree.Path("bin/apache/2.4/conf/httpd.conf"));
        QCOMPARE(Apache->GetPidFile(), tree.Path("bin/apache/2.4/logs/httpd.pid"));
        QCOMPARE(Nginx->GetPidFile(), tree.Path("bin/nginx/1.22/logs/nginx.pid"));
        // Redis has no pid file path; callers get an empty text and must check for it.
        QCOMPARE(Redis->GetPidFile(), QString());
        QCOMPARE(Redis->GetConfPath(), tree.Path("bin/redis/7.0/redis.conf"));
        // bin/mysql was never made here, so GetDir gives a path without checking that it exists.
        QCOMPARE(MySQL->GetDir(), tree.Path("bin/mysql"));
        // The alias and site folders end with a slash, so a file name can be appended directly;
        // GetDir returns its path without one.
        QCOMPARE(Apache->GetAliasDir(), tree.Path("etc/apache2/alias/"));
        QCOMPARE(Apache->GetSitesEnabledDir(), tree.Path("etc/apache2/sites-enabled/"));
        QCOMPARE(Nginx->GetAliasDir(), tree.Path("etc/nginx/alias/"));
        QCOMPARE(Nginx->GetSitesEnabledDir(), tree.Path("etc/nginx/sites-enabled/"));

        // PostgreSQL keeps its configuration in the data folder, not beside the program.
        QCOMPARE(PostgreSQL->GetConfPath(), tree.Path("data/postgresql/postgresql.conf"));
        // The object is not made again after this, so the preference must be read on each call for
        // the path to move.
        WritePref("DataDir", tree.Path("elsewhere/"));
        QCOMPARE(PostgreSQL->GetConfPath(), tree.Path("elsewhere/postgresql/postgresql.conf"));
    }

    void CoreSeesTheServices() {
        TTestTree tree;
        QVERIFY(QDir().mkpath(tree.Path("bin/php/8.2")));
        QVERIFY(QDir().mkpath(tree.Path("bin/apache/2.4")));
        tree.Write("usr/tandril.ini", "[apache]\nPort=8000\n");
        CreateServices();
        // Only the flag is set; no server runs. The fact has to repeat what the object says.
        Apache->Running = true;

        // The folder alone decides this, although PHP is not in use and its fact below is not
        // usable.
        QVERIFY(PhpFolderExists());
        QVERIFY(!RubyFolderExists());
        const TServiceFact php = ServiceFacts().Fact("php");
        // The fact's directory ends with a slash, while GetDir gives the same folder without one.
        QCOMPARE(php.Dir, tree.Path("bin/php/8.2/"));
        QVERIFY(!php.Usable); // "Use" is off for PHP by default
        const TServiceFact apache = ServiceFacts().Fact("apache");
        QVERIFY(apache.Usable);
        QVERIFY(apache.Running);
        QCOMPARE(apache.Port, 8000);
        QCOMPARE(apache.SSLPort, 443);
        // 8443 and not 443, because bin/apache exists in this tree.
        QCOMPARE(ServiceFacts().Fact("nginx").SSLPort, 8443);
        // An unknown key gives a fact with an empty directory and no error.
        QCOMPARE(ServiceFacts().Fact("nosuch").Dir, QString());
    }

    void SendBreakSignalsTheServer() {
        TTestTree tree;
        CreateServices();
        const QString marker = tree.Path("tmp/usr1");
        QProcess child;
        // The text after the script becomes $0, so the trap writes to the marker path without any
        // quoting of it in the script. A shell runs its trap only once the current command ends,
        // which is why the loop sleeps in steps of 0.05 seconds.
        child.start("/bin/sh",
                    {"-c", "trap 'echo got > \"$0\"; exit 0' USR1; while :; do sleep 0.05; done", marker});
        QVERIFY(child.waitForStarted());

        // No pid yet: nothing is sent anywhere (0 would be our own group).
        Apache->SendBreak();
        // The program's own pid must be ignored too: SIGUSR1 would end this test program, since
        // nothing here handles it.
        Apache->PID = qint32(::getpid());
        Apache->SendBreak();
        // Gives a stray signal time to show up as a marker file, and the shell time to set its
        // trap; before that, SIGUSR1 would simply end it.
        QTest::qWait(200);
        QVERIFY(!QFileInfo::exists(marker));

        Apache->PID = qint32(child.processId());
        Apache->SendBreak();
        // The shell leaves its endless loop only through the trap, so exit code 0 and the text
        // "got" together show that the signal arrived and was USR1.
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(tree.Read("tmp/usr1"), QByteArray("got\n"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceTable)
#include "tst_service_table.moc"
