/*
 * Checks the tray menu by reading names, captions, visibility and actions from the QMenu that the
 * main form fills. A test first lays folders, files and settings in its tree, then calls MakeMenu,
 * which makes the services, the form and the menu from them. After that, items are found by object
 * name or by caption, and on-open submenus are filled by emitting their signal or by a refresh.
 * The service table and the hooks are globals, so setup and teardown run around every test and
 * every data row.
 */
#include "core/layout.h"
#include "core/settings.h"
#include "core/strings.h"
#include "projects/vhost_menus.h"
#include "services/mysql_data.h"
#include "services/service_table.h"
#include "tests/support/menu_items.h"
#include "tests/support/real_servers.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"
#include "ui/tray_menu.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QtTest>

#include <memory>

// The tray menu on a real QMenu offscreen, over a throwaway tree with the
// service table made from it.

namespace {

// Captions of the menu's items ("-" for separators).
QStringList Captions(QMenu* menu) {
    // The text is taken raw, so a folder R&D appears here as R&&D, the escaped form that a menu
    // draws with one ampersand.
    QStringList captions;
    for (QAction* item : menu->actions())
        captions << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return captions;
}

// Object names in menu order. A separator gives a dash only when it has no name; a named one, such
// as MnuSep, gives its name, so a test can tell it from the plain dividers.
QStringList Names(QMenu* menu) {
    QStringList names;
    for (QAction* item : menu->actions())
        names << (item->isSeparator() && item->objectName().isEmpty() ? QStringLiteral("-")
                                                                      : item->objectName());
    return names;
}

// First item whose raw text equals the caption, or null. It looks at this menu only, not at
// submenus, and wants the escaped form (R&&D). Tests use the null to show that an item is absent.
QAction* ByCaption(QMenu* menu, const QString& caption) {
    for (QAction* item : menu->actions())
        if (item->text() == caption) return item;
    return nullptr;
}

} // namespace

class TestTrayMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    // Null until MakeMenu runs, so Item and Open can be used only after it.
    std::unique_ptr<TMainForm> Form;

    // mkpath also makes missing parents and succeeds on a folder that exists, so a test may call
    // this again later. A failed QVERIFY returns from this helper only: the test is marked failed,
    // but its caller goes on.
    void MakeDirs(const QStringList& dirs) {
        for (const QString& dir : dirs)
            QVERIFY(QDir().mkpath(Tree->Path(dir)));
    }

    // The service table over the tree, the window and its refreshed menu.
    void MakeMenu() {
        // Folders, files and settings that the first menu should reflect must be in place before
        // this call, because the refresh at its end already decides what is shown.
        CreateServices();
        BuildServiceList();
        Form = std::make_unique<TMainForm>();
        Form->UpdateTrayMenu();
    }

    // Finds an item by object name at any depth: MnuStartApache, for one, lies inside a submenu.
    // An unknown name gives null, and the warning puts that name in the test log.
    QAction* Item(const QString& name) {
        QAction* item = FindMenuItem(Form->PopupMenuTray, name);
        if (!item) qWarning("no item %s", qPrintable(name));
        return item;
    }

    // Emits aboutToShow by hand, which runs the handlers that fill an on-open submenu without
    // showing anything on screen. They have run when the emit returns, so the caller can read the
    // items at once. The name must be that of an item with a submenu.
    QMenu* Open(const QString& name) {
        QMenu* menu = Item(name)->menu();
        emit menu->aboutToShow();
        return menu;
    }

private slots:
    // Qt Test calls this before each test and before each data row, so no row sees another's
    // folders. The menu is not made here, since each test has to lay its own tree first.
    void init() {
        Tree = std::make_unique<TTestTree>();
        Host = std::make_unique<TRecordingUiHost>();
        StartupHooks() = TStartupHooks();
    }

    // Runs after a failed row too. The order matters: the form goes while the services and rows it
    // was built over still exist, and the tree goes last, after everything that was made from its
    // paths.
    void cleanup() {
        Form.reset();
        DestroyServicesAndRows();
        StartupHooks() = TStartupHooks();
        Host.reset();
        Tree.reset();
    }

    // The tree is empty here, yet the whole list is present: items that do not apply are hidden,
    // not left out of the menu.
    void TopLevel() {
        MakeMenu();
        QCOMPARE(Names(Form->PopupMenuTray), (QStringList{"MnuTandril",
                                                          "MnuWWW",
                                                          "MnuShare",
                                                          "MnuQuickApp",
                                                          "MnuQuickCloudServer",
                                                          "MnuTools",
                                                          "-",
                                                          "MnuApache",
                                                          "MnuNginx",
                                                          "MnuJava",
                                                          "MnuMySQL",
                                                          "MnuPostgreSQL",
                                                          "MnuMongoDB",
                                                          "-",
                                                          "MnuMailpit",
                                                          "-",
                                                          "MnuGo",
                                                          "MnuNodeJS",
                                                          "MnuPHP",
                                                          "MnuPython",
                                                          "MnuRuby",
                                                          "MnuLaravel",
                                                          "-",
                                                          "MnuMemcached",
                                                          "MnuRedis",
                                                          "MnuSep",
                                                          "MnuStartAll",
                                                          "-",
                                                          "MnuProfile",
                                                          "MnuPreferences",
                                                          "MnuExit"}));
        QVERIFY(!Item("MnuShare")->isVisible());
        QVERIFY(!Item("MnuQuickCloudServer")->isVisible());
        QVERIFY(Item("MnuSep")->isSeparator());
        // These compare addresses, so the form's member and the search by name must lead to the
        // very same action. A second item of the same name would receive changes that the first
        // never shows.
        QCOMPARE(Item("MnuExit"), Form->MnuExit);
        QCOMPARE(Item("MnuRoot2"), Form->MnuRoot2);
        // Items are the registry's: others' handlers meet the same action.
        QCOMPARE(Item("MnuStartApache"), TrayMenuItem("MnuStartApache"));
        // Without an Apache folder the version brackets stay empty. Captions ignores visibility,
        // so the Windows service entry is listed although the next check finds it hidden.
        QCOMPARE(
            Captions(Item("MnuApache")->menu()),
            (QStringList{"Start Apache", "Reload", "Version []", "Run as Windows Service", "-", "httpd.conf",
                         "sites-enabled", "SSL", "error.log", "access.log", "-", "dir: conf", "dir: alias"}));
        QVERIFY(!Item("MnuRunApacheasWindowsService")->isVisible());
        // The item holds the escaped form, so an ampersand in the plain caption is doubled before
        // the comparison.
        QCOMPARE(Item("MnuEditHostsFile")->text(), HostsFileMenuCaption().replace('&', "&&"));
    }

    // A service key in neither "use" nor "off" gets no "Use" setting at all, so its default
    // applies. Items named in neither "shown" nor "hidden" are not checked by that row.
    void Visibility_data() {
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("use"); // service keys whose "Use" is written on
        QTest::addColumn<QStringList>("off"); // service keys whose "Use" is written off
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");

        // A folder alone is not enough for these three: with "Use" off they stay hidden, and
        // MnuSep with them.
        QTest::newRow("use switches off, Nginx folder present")
            << QStringList{"bin/nginx/nginx-1.22.1", "bin/redis/redis-7.0", "bin/memcached/memcached-1.6"}
            << QStringList{} << QStringList{"nginx", "redis", "memcached"} << QStringList{}
            << QStringList{"MnuSep", "MnuNginx", "MnuRedis", "MnuMemcached"};
        QTest::newRow("Redis on") << QStringList{"bin/redis/redis-7.0"} << QStringList{"redis"}
                                  << QStringList{} << QStringList{"MnuSep", "MnuRedis"}
                                  << QStringList{"MnuNginx"};
        // MnuSep follows the setting and not the folder: it is visible here while the Memcached
        // item, lacking its folder, is hidden.
        QTest::newRow("Memcached on without its folder")
            << QStringList{} << QStringList{"memcached"} << QStringList{} << QStringList{"MnuSep"}
            << QStringList{"MnuMemcached"};
        // The PHP folder alone brings up MnuPHP, MnuWWW and MnuQuickApp, even with "Use" off.
        // MnuLaravel needs the switch as well, which the next row turns on.
        QTest::newRow("PHP folder, Use off")
            << QStringList{"bin/php/php-8.2"} << QStringList{} << QStringList{"php"}
            << QStringList{"MnuPHP", "MnuWWW", "MnuQuickApp"} << QStringList{"MnuLaravel"};
        QTest::newRow("PHP folder, Use on")
            << QStringList{"bin/php/php-8.2"} << QStringList{"php"} << QStringList{}
            << QStringList{"MnuPHP", "MnuLaravel"} << QStringList{};
        // The opposite case: the switch is on, but without a folder all four items stay hidden.
        QTest::newRow("no PHP") << QStringList{} << QStringList{"php"} << QStringList{} << QStringList{}
                                << QStringList{"MnuPHP", "MnuWWW", "MnuQuickApp", "MnuLaravel"};
        // Node.js is switched off and still shown, because for these runtimes the folder decides.
        // Go and Python have no setting written.
        QTest::newRow("runtimes by folder only")
            << QStringList{"bin/nodejs/node-v20", "bin/go/go1.22", "bin/python/python-3.11"} << QStringList{}
            << QStringList{"nodejs"} << QStringList{"MnuNodeJS", "MnuGo", "MnuPython"}
            << QStringList{"MnuRuby", "MnuJava"};
        // The server folders show the server items and the two phpMyAdmin entries. The entries for
        // separate programs stay hidden, as no such program is in the tree.
        QTest::newRow("database tools without programs")
            << QStringList{"bin/mysql/mysql-8.0.33", "bin/postgresql/postgresql-15"} << QStringList{}
            << QStringList{}
            << QStringList{"MnuMySQL", "MnuPostgreSQL", "MnuMySQLphpMyAdmin", "MnuMySQLPHPMyAdmin6"}
            << QStringList{"MnuMySQLDBeaver",       "MnuPostgresqlDbeaver", "MnuMySQLHeidiSQL",
                           "MnuPostgreSQLHeidiSQL", "MnuPostgreSQLPgAdmin", "MnuPostgreSQLPgAdmin4",
                           "MnuRoboMongo"};
        // One program file shows the DBeaver entry under both servers, and leaves the HeidiSQL
        // entries hidden.
        QTest::newRow("a DBeaver stand-in file")
            << QStringList{"bin/mysql/mysql-8.0.33", "bin/postgresql/postgresql-15", "bin/dbeaver"}
            << QStringList{} << QStringList{} << QStringList{"MnuMySQLDBeaver", "MnuPostgresqlDbeaver"}
            << QStringList{"MnuMySQLHeidiSQL", "MnuPostgreSQLHeidiSQL"};
        // The MySQL entry for DBeaver is itself hidden when MySQL has no folder, though the
        // program is present; the PostgreSQL one still shows.
        QTest::newRow("DBeaver without MySQL")
            << QStringList{"bin/postgresql/postgresql-15", "bin/dbeaver"} << QStringList{} << QStringList{}
            << QStringList{"MnuPostgresqlDbeaver"}
            << QStringList{"MnuMySQL", "MnuMySQLDBeaver", "MnuMySQLphpMyAdmin"};
        QTest::newRow("Redis admin page")
            << QStringList{"bin/redis/redis-7.0", "etc/apps/phpRedisAdmin"} << QStringList{"redis"}
            << QStringList{} << QStringList{"MnuRedisAdmin"} << QStringList{};
    }

    void Visibility() {
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, use);
        QFETCH(QStringList, off);
        MakeDirs(dirs);
        // A stand-in program file: only its presence counts.
        if (dirs.contains("bin/dbeaver")) Tree->Write("bin/dbeaver/dbeaver", "#!/bin/sh\n");
        if (dirs.contains("etc/apps/phpRedisAdmin"))
            Tree->Write("etc/apps/phpRedisAdmin/index.php", "<?php\n");
        // A switch is stored as -1 for on and 0 for off. Both loops must come before MakeMenu,
        // whose refresh reads the settings.
        for (const QString& key : use)
            WriteSetting(key, "Use", "-1");
        for (const QString& key : off)
            WriteSetting(key, "Use", "0");
        MakeMenu();
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        // An action's visibility is its own flag, so it can be read with no menu on screen, and a
        // shown item may still sit in a hidden submenu.
        for (const QString& name : shown)
            QVERIFY2(Item(name)->isVisible(), qPrintable(name));
        for (const QString& name : hidden)
            QVERIFY2(!Item(name)->isVisible(), qPrintable(name));
        QCOMPARE(Item("MnuRoboMongo")->text(), QString("Robomongo"));
    }

    // Debian's only MySQL-family server is MariaDB.
    void MariaDB() {
        const TLaidServers laid = LayRealServers(*Tree, {"mysql"});
        REQUIRE_LAID_SERVERS(laid);
        MakeMenu();
        // The folder's name is what the version caption must repeat between its brackets. The
        // check on it is a precondition: without "mariadb" in the name, the captions expected
        // below would not apply.
        const QString version = LastPathSegment(laid.Dir("mysql"));
        QVERIFY(version.contains("mariadb", Qt::CaseInsensitive));
        QCOMPARE(Item("MnuMySQL")->text(), QString("MariaDB"));
        QCOMPARE(Item("MnuStartMySQL")->text(), QString("Start MariaDB"));
        QCOMPARE(Item("MnuMySQLVersion")->text(), "Version [" + version + "]");
        for (const char* name :
             {"MnuMySQLChangeRootPassword", "MnuMySQLGetRootPassword", "MnuMySQLBackupAllDatabases"})
            QVERIFY2(!Item(name)->isEnabled(), name);
        QVERIFY(Item("MnuMySQLCreateDatabase")->isEnabled());
    }

    // The rule in short: string data on the item is the answer as it stands; otherwise the name is
    // made from the caption, without its accelerator mark and bracketed parts, and trimmed.
    void ClickedItemCaption_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("laravelCurrent");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QString>("result");
        QTest::newRow("version kind") << "php-8.3.14 (NTS)" << false << QVariant() << "php-8.3.14";
        QTest::newRow("accelerator") << "&Start" << false << QVariant() << "Start";
        // The version number goes too, but only for MnuLaravelCurrentProject. The next row puts
        // the same text on another item and keeps "Laravel 10.3".
        QTest::newRow("Laravel current project")
            << "Laravel 10.3 (current)" << true << QVariant() << "Laravel";
        QTest::newRow("Laravel on another item")
            << "Laravel 10.3 (current)" << false << QVariant() << "Laravel 10.3";
        // The closing bracket comes before the opening one, so there is no pair to cut and the
        // text stays whole.
        QTest::newRow("close before open") << ")a(" << false << QVariant() << ")a(";
        // Both "(y)" parts are cut, which leaves "x  z " with two inner spaces; only the space at
        // the end is trimmed.
        QTest::newRow("every occurrence") << "x (y) z (y)" << false << QVariant() << "x  z";
        QTest::newRow("data wins") << "shop (copy)" << false << QVariant("shop (copy)") << "shop (copy)";
        QTest::newRow("data with an ampersand") << "R&&D" << false << QVariant("R&D") << "R&D";
        // The data is set but is not a string, so it is passed over and the caption "web (2)"
        // gives "web".
        QTest::newRow("a number is no name") << "web (2)" << false << QVariant(0) << "web";
    }

    void ClickedItemCaption() {
        QFETCH(QString, caption);
        QFETCH(bool, laravelCurrent);
        QFETCH(QVariant, data);
        MakeMenu();
        QAction plain;
        // The Laravel case depends on which item is clicked, so it needs the menu's own action; a
        // loose one serves for the other rows.
        QAction* item = laravelCurrent ? Item("MnuLaravelCurrentProject") : &plain;
        item->setText(caption);
        item->setData(data);
        QTEST(Form->GetClickedItemCaption(item), "result");
        // In the Laravel row the item belongs to the menu and not to this test, so no data is left
        // on it.
        item->setData(QVariant());
    }

    // The www submenu lists the folders by name, so an item stands for its
    // folder even where the caption rule would cut it.
    void WwwProjects() {
        MakeDirs({"bin/php/php-8.2", "www/shop", "www/shop (copy)", "www/R&D", "www/old"});
        // Puts the folder "old" on the ignore list: it must be missing from the www list and
        // present under Explore.
        WritePref("IgnoreList", "old|");
        MakeMenu();
        QCOMPARE(Item("MnuWWW")->text(), QString("www"));
        QMenu* www = Open("MnuWWW");
        QCOMPARE(Captions(www), (QStringList{"Share", "Explore", "-", "R&&D", "shop", "shop (copy)", "-",
                                             "Switch Document Root"}));
        // Cut by the caption rule, "shop (copy)" would become "shop", which is another project in
        // this tree, so a click would act on the wrong folder.
        QAction* copy = ByCaption(www, "shop (copy)");
        QCOMPARE(Form->GetClickedItemCaption(copy), QString("shop (copy)"));
        QCOMPARE(Form->GetClickedItemCaption(ByCaption(www, "R&&D")), QString("R&D"));

        // Explore lists ignored folders too.
        QMenu* explore = ByCaption(www, "Explore")->menu();
        emit explore->aboutToShow();
        QCOMPARE(Captions(explore), (QStringList{"old", "R&&D", "shop", "shop (copy)"}));
        QCOMPARE(Form->GetClickedItemCaption(ByCaption(explore, "shop (copy)")), QString("shop (copy)"));
    }

    // Each site file is an item that opens that file, whatever its name shows.
    void SitesEnabled() {
        MakeDirs({"bin/apache/apache-2.4.62"});
        Tree->Write("etc/apache2/sites-enabled/R&D.conf", "");
        Tree->Write("etc/apache2/sites-enabled/auto.shop.test.conf", "");
        QStringList opened;
        // Takes the place of an editor and records the path. The lambda refers to the local list,
        // so the hook is emptied again once the click is done; it is a different global from
        // StartupHooks.
        VhostMenuHooks.OpenFileInEditor = [&opened](const QString& path) { opened << path; };
        MakeMenu();
        // The root entry gets an icon first, because two null icons have equal cache keys and the
        // comparison below would then prove nothing. Copies of one icon share its key.
        Form->MnuRoot2->setIcon(ImageListMenuTray().Icon(1));
        QMenu* sites = Open("MnuApacheVirtualHost");
        QCOMPARE(Captions(sites), (QStringList{"auto.shop.test.conf", "R&&D.conf", "-", "dir: sites-enabled",
                                               "-", "Delete all [auto]"}));
        QCOMPARE(ByCaption(sites, "dir: sites-enabled")->icon().cacheKey(),
                 Form->MnuRoot2->icon().cacheKey());
        // The trigger runs the handler before it returns. The recorded path must have the single
        // ampersand of the file's name, not the doubled one of the caption.
        ByCaption(sites, "R&&D.conf")->trigger();
        VhostMenuHooks = {};
        QCOMPARE(opened, QStringList{Tree->Path("etc/apache2/sites-enabled/R&D.conf")});
    }

    // An existing www without projects gives a placeholder, disabled so that it cannot be clicked
    // as if it were a folder. The PHP folder is laid because MnuWWW is shown only with it.
    void WwwEmpty() {
        MakeDirs({"bin/php/php-8.2", "www"});
        MakeMenu();
        QMenu* www = Open("MnuWWW");
        QAction* empty = ByCaption(www, "<<Empty>>");
        QVERIFY(empty);
        QVERIFY(!empty->isEnabled());
    }

    // A refresh rebuilds the on-open submenus without their being opened:
    // a menu shown over D-Bus may never say that it opens.
    void RefreshRebuildsUnopened() {
        MakeDirs({"bin/php/php-8.2", "www/shop"});
        QStringList procfile;
        int clicked = -1;
        // Stand-in for the Procfile parser, which is not built here.
        StartupHooks().ProcfileEntries = [&procfile] {
            // The list is read through a reference at each build, so adding a name to procfile
            // changes what the next refresh shows.
            QList<TProcfileEntryInfo> entries;
            for (const QString& name : procfile)
                entries.append({name, false});
            return entries;
        };
        // The index is the entry's place in the list above: "web" is the only one, so its click
        // must turn the starting -1 into 0.
        StartupHooks().ProcfileItemClick = [&clicked](int index) { clicked = index; };
        MakeMenu();
        QMenu* www = Item("MnuWWW")->menu();
        QVERIFY(ByCaption(www, "shop"));
        QVERIFY(!ByCaption(www, "blog"));
        QMenu* tandril = Item("MnuTandril")->menu();
        // With no Procfile entries the submenu holds only its fixed items, without a leading
        // separator. The later comparison expects exactly these after "web" and a dash.
        const QStringList designed = Captions(tandril);
        QCOMPARE(designed.first(), QString("Web"));
        QCOMPARE(designed.last(), QString("tandril.log"));

        MakeDirs({"www/blog"});
        procfile << "web";
        Form->UpdateTrayMenu();
        QVERIFY(ByCaption(www, "blog"));
        QCOMPARE(Captions(tandril), (QStringList{"web", "-"} + designed));
        ByCaption(tandril, "web")->trigger();
        QCOMPARE(clicked, 0);
        // The designed items outlive the rebuilds.
        QCOMPARE(Item("MnuRoot2"), Form->MnuRoot2);

        // The root's opening rebuilds them as well.
        QDir(Tree->Path("www/blog")).removeRecursively();
        // popup returns at once, unlike exec, and emits the root's aboutToShow on the way, so the
        // removed folder must be gone from the submenu when the next line reads it.
        Form->PopupMenuTray->popup(QPoint(10, 10));
        QVERIFY(!ByCaption(www, "blog"));
        Form->PopupMenuTray->hide();
    }

    // Translated captions come after the rebuilds of a refresh: the items of
    // the on-open submenus are made again after them.
    void RebuildAfterTranslateUI() {
        MakeDirs({"bin/php/php-8.2", "www"});
        int translated = 0;
        StartupHooks().TranslateUI = [&translated] { ++translated; };
        // Wraps the hook that is installed at this moment, so the counter has to be set before it.
        // Calling TranslateUI then runs the counter once and rebuilds the submenus after it.
        RebuildTrayMenuAfterTranslateUI();
        MakeMenu();
        // Made after the menu and followed by no UpdateTrayMenu, so "shop" can get into the
        // submenu only through the translation hook.
        MakeDirs({"www/shop"});
        StartupHooks().TranslateUI();
        QCOMPARE(translated, 1);
        QVERIFY(ByCaption(Item("MnuWWW")->menu(), "shop"));
    }

    void RebuildProtocol() {
        QMenu menu;
        int builds = 0;
        AttachOnOpenMenu(&menu, [&builds](QMenu*) { ++builds; });
        menu.addAction("designed");
        // The builder adds nothing, so an empty menu shows that "designed" was removed before the
        // build. The second round shows that opening an empty menu still builds.
        for (int i = 0; i < 2; ++i) {
            emit menu.aboutToShow();
            QVERIFY(menu.actions().isEmpty());
        }
        QCOMPARE(builds, 2);

        QMenu filled;
        // A QPointer turns null when its action is deleted, which lets the last check tell removal
        // from the menu apart from deletion.
        QPointer<QAction> kept = TrayMenuItem("MnuTestKept");
        AttachOnOpenMenu(&filled, [kept](QMenu* m) {
            m->addAction(kept);
            AddValueItem(m, "a");
        });
        // Three openings must leave two items and not six, as the menu is emptied before each
        // build. The kept action has no text, hence the empty caption.
        for (int i = 0; i < 3; ++i)
            emit filled.aboutToShow();
        QCOMPARE(Captions(&filled), (QStringList{"", "a"}));
        QVERIFY(kept); // an item of the registry only leaves the menu
    }

    void NewProjects_data() {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("autoVirtualHosts");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("balloon");
        QTest::addColumn<bool>("refresh");
        // Eight rows. The balloon is expected in just one, where all three flags are true; the
        // refresh is expected in the four rows with a marker, whatever the other two say.
        for (bool marker : {false, true})
            for (bool autoVhosts : {false, true})
                for (bool running : {false, true})
                    QTest::addRow("marker %d, auto %d, running %d", marker, autoVhosts, running)
                        << marker << autoVhosts << running << (marker && autoVhosts && running) << marker;
    }

    void NewProjects() {
        QFETCH(bool, marker);
        QFETCH(bool, autoVirtualHosts);
        QFETCH(bool, running);
        MakeDirs({"bin/tandril", "bin/apache/apache-2.4.62", "www"});
        if (marker) Tree->Write("bin/tandril/blog.done", "");
        Tree->Write("bin/tandril/keep.txt", "");
        WritePref("AutoVirtualHosts", autoVirtualHosts ? "-1" : "0");
        MakeMenu();
        // Only a flag: no server is started. It is set after MakeMenu, which creates the service
        // object.
        Apache->Running = running;
        // A text that no refresh would write. If opening the menu refreshes it, the caption
        // returns to "www"; otherwise "stale" remains.
        Item("MnuWWW")->setText("stale");
        Form->PopupMenuTray->popup(QPoint(10, 10));
        Form->PopupMenuTray->hide();
        // Cleared before the checks, since a failing one returns early and cleanup would then meet
        // a service still marked as running.
        Apache->Running = false;

        QFETCH(bool, balloon);
        QCOMPARE(Host->Balloons.size(), balloon ? 1 : 0);
        if (balloon) {
            QCOMPARE(Host->Balloons[0].Text, QString("Found a newly created project!\r\nTandril will auto "
                                                     "RESTART to activate beautiful url..."));
            QCOMPARE(Host->Balloons[0].Kind, 1);
            QCOMPARE(Host->Balloons[0].Ms, 1000);
        }
        // The restart is put off to a timer, so the pending flag and the active timer must both
        // agree with the balloon.
        QCOMPARE(Form->RestartPending, balloon);
        QCOMPARE(Form->TimerMustRestart.isActive(), balloon);
        // The marker must be gone even in rows that show no balloon, and a file without the .done
        // ending must be left alone.
        QVERIFY(!QFile::exists(Tree->Path("bin/tandril/blog.done")));
        QVERIFY(QFile::exists(Tree->Path("bin/tandril/keep.txt")));
        QFETCH(bool, refresh);
        QCOMPARE(Item("MnuWWW")->text(), QString(refresh ? "www" : "stale"));
    }

    // A marker that appears is consumed without the menu's opening.
    void MarkerWatched() {
        MakeDirs({"bin/tandril", "www"});
        // The startup hooks are installed before the form is made, and the menu is not opened
        // anywhere in this test.
        InstallTrayMenuHooks();
        MakeMenu();
        Item("MnuWWW")->setText("stale");
        Tree->Write("bin/tandril/shop.done", "");
        // QTRY_VERIFY runs the event loop while it waits, which lets the notice of the new file
        // arrive. The caption is read without another wait, so the refresh must be done by the
        // time the marker has gone.
        QTRY_VERIFY(!QFile::exists(Tree->Path("bin/tandril/shop.done")));
        QCOMPARE(Item("MnuWWW")->text(), QString("www"));
    }

    void Popups() {
        InstallTrayMenuHooks();
        MakeMenu();
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        // A left click on the window itself must not open the menu; a right click at the same
        // point must.
        QTest::mouseClick(Form.get(), Qt::LeftButton, {}, QPoint(300, 300));
        QVERIFY(!Form->PopupMenuTray->isVisible());
        QTest::mouseClick(Form.get(), Qt::RightButton, {}, QPoint(300, 300));
        QTRY_VERIFY(Form->PopupMenuTray->isVisible());
        Form->PopupMenuTray->hide();
        // Here a left click is the one that opens the menu. Each label gets a size and is shown,
        // because mouseClick without a point aims at the widget's centre. The menu is hidden after
        // each round, so the second label starts from a closed one.
        for (QLabel* label : {Form->LabelMenu, Form->ImageTandrilSymbol}) {
            label->setGeometry(10, 10, 40, 20);
            label->show();
            QTest::mouseClick(label, Qt::LeftButton);
            QTRY_VERIFY(Form->PopupMenuTray->isVisible());
            Form->PopupMenuTray->hide();
        }
    }
};

// Supplies main with the QApplication that menus and widgets need. The moc include has to follow
// the class, because a class with Q_OBJECT defined in a .cpp file gets its meta-object code from
// there.
QTEST_MAIN(TestTrayMenu)
#include "tst_tray_menu.moc"
