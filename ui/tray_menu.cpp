/*
 * Builds the tray popup menu from a static table, keeps it in step with the installed services,
 * tools and project folders, and reacts to newly created projects. The table is turned into menus
 * once; later refreshes change visibility, captions and icons, while variable content is rebuilt
 * by handlers on the submenus' aboutToShow signal. A refresh emits that signal itself down the
 * tree, so the content is current without being opened. Ownership ties this together: a rebuild
 * deletes items whose parent is the submenu itself and merely takes out items owned elsewhere,
 * which can then be put back.
 */
#include "ui/tray_menu.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/web_address.h"
#include "projects/project_naming.h"
#include "projects/vhost_menus.h"
#include "services/mysql_data.h"
#include "services/php_extensions.h"
#include "services/service.h"
#include "services/service_table.h"
#include "services/service_ui.h"
#include "services/start_routines.h"
#include "ui/main_form.h"
#include "ui/php_menus.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/start_all.h"
#include "ui/startup_hooks.h"
#include "ui/version_menus.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

namespace {

// Text of the temporary item that keeps a submenu from being empty between clearing and refilling.
const QString Placeholder = QStringLiteral("...");

// Deletes an item that a rebuild made, with its submenu; a named item of
// the window or the registry only leaves the menu. Later, not at once: a
// refresh may run inside the item's own click.
void DropItem(QMenu* menu, QAction* item) {
    // Taken out at once even though deletion is deferred: the loop in ClearSubMenu counts the
    // remaining actions and would not end if the item stayed in the list.
    menu->removeAction(item);
    // The parent decides who owns the item. Items added by a builder have this menu as parent;
    // designed items belong to the tray root, the window or the registry and must survive, because
    // later code looks them up by name.
    if (item->parent() != menu) return;
    // A QAction does not own the menu set on it, so the submenu needs its own deletion or it would
    // stay behind as a child of the menu after each rebuild.
    if (QMenu* sub = item->menu(); sub && sub->parent() == menu) sub->deleteLater();
    item->deleteLater();
}

// Both the item and its submenu get the given menu as parent, which is what DropItem tests, so a
// rebuild removes the pair together.
QAction* AddSubmenu(QMenu* menu, const QString& caption, const QIcon& icon) {
    auto* item = new QAction(icon, caption, menu);
    item->setMenu(new QMenu(menu));
    menu->addAction(item);
    return item;
}

// The filler is disabled so that it cannot be clicked, and it is a child of the menu, so the next
// rebuild deletes it like an ordinary entry.
QAction* AddEmptyItem(QMenu* menu) {
    QAction* empty = menu->addAction(QStringLiteral("<<Empty>>"));
    empty->setEnabled(false);
    return empty;
}

// Flags of a designed item.
enum : unsigned { Hidden = 1, Disabled = 2, Sub = 4 };

// One row of the designed menu. Rows are read in order and nesting follows from Depth alone, so a
// row may be at most one level deeper than the row before it, and only when that row has the Sub
// flag; otherwise there is no menu to put it in.
struct TItemSpec {
    int Depth; // 0: item of the menu being built, 1: of its last submenu, ...
    // Empty for a separator that is never looked up again. A separator that code shows or hides
    // later, such as MnuSep, needs a name.
    const char* Name;
    const char* Caption; // "-": separator
    // Index into the tray image list; a negative value leaves the item without a picture from
    // there.
    int Image;
    unsigned Flags;
};

// The designed menu, in order.
const TItemSpec Design[] = {
    {0, "MnuTandril", "Tandril", -1, Sub},
    {1, "MnuWeb2", "Web", -1, 0},
    {1, "MnuDatabase2", "Database", -1, 0},
    {1, "MnuShell2", "Terminal  (CTRL+ALT+T)", -1, 0},
    {1, "MnuRoot2", "Root", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuTandrilDirProc", "dir: proc", -1, 0},
    {1, "MnuTandrilProcfile", "Procfile", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MenuTandrilDirUser", "dir: usr", -1, 0},
    {1, "MnuUserProfileCmd", "Startup file: user-profile.cmd", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuTandrilIni", "Setting file: tandril.ini", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuTandrilLog", "tandril.log", -1, 0},
    {0, "MnuWWW", "www", 15, Sub},
    {1, "MnuWWWEmpty", "<<Empty>>", -1, Disabled},
    {0, "MnuShare", "Ngrok", -1, Sub | Hidden},
    {1, "MnuShareEmpty", "", -1, 0},
    {0, "MnuQuickApp", "Quick app", -1, Sub},
    {1, "MnuSiteTemplate", "", -1, 0},
    {0, "MnuQuickCloudServer", "Deploy to Cloud", -1, Sub | Hidden},
    {0, "MnuTools", "Tools", -1, Sub},
    {1, "MnuSublimeText", "Sublime Text", -1, 0},
    {1, "MnuNotepadPlusPlus", "Notepad++", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuWinSCP", "WinSCP", -1, 0},
    {1, "MnuNetStat", "netstat", -1, 0},
    {1, "MnuSSL", "SSL", -1, Sub},
    {1, "MnuSepWinScp", "-", -1, 0},
    {1, "Mnuputty", "PuTTY", -1, 0},
    {1, "MnuPuTTYgen", "PuTTYgen", -1, 0},
    {1, "MnuSepPutty", "-", -1, 0},
    {1, "MnuRightClickMenu", "Right-Click Menu", -1, Sub | Hidden},
    {2, "MnuAddSublimeTextTerminal", "Add/Update Sublime Text && Terminal", -1, 0},
    {2, "MnuRemoveSublimeTextTerminal", "Remove Sublime Text && Terminal", -1, 0},
    {1, "MnuPathVariables", "Path", -1, Sub},
    {2, "MnuAddTandriltoPath", "Add Tandril to Path", -1, 0},
    {2, "MnuRemoveTandrilfromPath", "Remove Tandril from Path", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuManagePath", "Manage Path", -1, 0},
    {1, "MnuEditHostsFile", "Edit drivers\\etc\\hosts", -1, 0},
    {1, "", "-", -1, Hidden},
    {1, "MnuTransferFiles", "WildcardDNS", -1, Sub | Hidden},
    {0, "", "-", -1, 0},
    {0, "MnuApache", "Apache", -1, Sub},
    {1, "MnuStartApache", "Start Apache", 1, 0},
    {1, "MnuReloadApache", "Reload", -1, Disabled},
    {1, "MnuApacheVersion", "Version", -1, Sub},
    {1, "MnuRunApacheasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuApacheConfigFile", "httpd.conf", -1, 0},
    {1, "MnuApacheVirtualHost", "sites-enabled", -1, Sub},
    {1, "MnuApacheSSL", "SSL", -1, Sub},
    {2, "MnuApacheSSLEnabled", "Enabled", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuApacheAddCertificatesToTrustStore", "Add tandril.crt to Trust Store", -1, 0},
    {2, "MnuApacheCertificateManager", "Certificate Manager", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuApacheHttpdSSLConf", "httpd-ssl.conf", -1, 0},
    {1, "MnuApacheErrorLog", "error.log", -1, 0},
    {1, "MnuApacheAccessLog", "access.log", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuApacheConfDir", "dir: conf", -1, 0},
    {1, "MnuApacheAlias", "dir: alias", -1, 0},
    {0, "MnuNginx", "Nginx", -1, Sub},
    {1, "MnuStartNginx", "Start Nginx", 1, 0},
    {1, "MnuReloadNginx", "Reload", -1, 0},
    {1, "MnuNginxVersion", "Version", -1, Sub},
    {1, "MnuRunNginxasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuNginxConf", "nginx.conf", -1, 0},
    {1, "MnuNginxServer", "sites-enabled", -1, Sub},
    {1, "MnuNginxSSL", "SSL", -1, Sub},
    {2, "MnuNginxSSLEnabled", "Enabled", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuNginxAddCertificatesToTrustStore", "Add tandril.crt to Trust Store", -1, 0},
    {2, "MnuNginxCertificateManager", "Certificate Manager", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuNginxErrorLog", "error.log", -1, 0},
    {1, "MnuNginxAccessLog", "access.log", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuNginxConfDir", "dir: conf", -1, 0},
    {1, "MnuNginxAlias", "dir: alias", -1, 0},
    {0, "MnuJava", "Java", -1, Sub},
    {1, "MnuJavaVersion", "Version", -1, Sub},
    {1, "", "-", -1, 0},
    {1, "MnuJavaSTS", "STS", -1, 0},
    {1, "MnuJavaEclipse", "Eclipse", -1, 0},
    {0, "MnuMySQL", "MySQL", -1, Sub},
    {1, "MnuMySQLPHPMyAdmin6", "phpMyAdmin6", -1, 0},
    {1, "MnuMySQLphpMyAdmin", "phpMyAdmin", 17, 0},
    {1, "MnuMySQLDBeaver", "DBeaver", 24, 0},
    {1, "MnuMySQLHeidiSQL", "HeidiSQL", 18, 0},
    {1, "", "-", -1, 0},
    {1, "MnuStartMySQL", "Start MySQL", 1, 0},
    {1, "MnuMySQLVersion", "Version", -1, Sub},
    {1, "MnuRunMySQLasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuMySQLCreateDatabase", "Create database", 21, 0},
    {1, "MnuMySQLChangeRootPassword", "Change root's password", -1, 0},
    {1, "MnuMySQLGetRootPassword", "Get root's password", 23, 0},
    {1, "MnuMySQLBackupAllDatabases", "Backup all databases", 22, 0},
    {1, "", "-", -1, Hidden},
    {1, "MnuMySQLResetRootPassword", "Reset and generate a random password for root", -1, Hidden},
    {1, "", "-", -1, Hidden},
    {1, "MnuMySQLConfigFile", "my.ini", -1, 0},
    {1, "MnuMySQLErrorLog", "mysqld.log", -1, 0},
    {1, "MnuMySQLDataDir", "dir: data", -1, 0},
    {1, "MnuMySQLBackupDir", "dir:backup", 14, 0},
    {1, "", "-", -1, 0},
    {0, "MnuPostgreSQL", "PostgreSQL", -1, Sub},
    {1, "MnuPostgresqlDbeaver", "Dbeaver", 24, 0},
    {1, "MnuPostgreSQLHeidiSQL", "HeidiSQL", 18, 0},
    {1, "MnuPostgreSQLPgAdmin4", "pgAdmin 4", -1, 0},
    {1, "MnuPostgreSQLPgAdmin", "pgAdmin", -1, 0},
    {1, "mnuStartPostgreSQL", "Start PostgreSQL", 1, 0},
    {1, "MnuPostgreSQLVersion", "Version", -1, Sub},
    {1, "MnuRunPostgreSQLasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "postgresqlconf1", "postgresql.conf", -1, 0},
    {1, "postgresqllog1", "postgresql.log", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuPostgreSQLDataDir", "dir:data", -1, 0},
    {0, "MnuMongoDB", "MongoDB", -1, Sub},
    {1, "MnuRoboMongo", "Robomongo", -1, 0},
    {1, "MnuStartMongoDB", "Start MongoDB", 1, 0},
    {1, "MnuMongoDBVersion", "Version", -1, Sub},
    {1, "MnuRunMongoDBasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuMongoDBConfigFile", "mongod.conf", -1, 0},
    {1, "MnuMongoDBLog", "mongod.log", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuMongoDBDataDir", "dir:data", -1, 0},
    {0, "", "-", -1, 0},
    {0, "MnuMailpit", "Mailpit", 10, Sub},
    {1, "MnuStartMailpit", "Start Mailpit", 1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuMailpitWebUI", "Web UI", 19, 0},
    {0, "", "-", -1, 0},
    {0, "MnuGo", "Go", -1, Sub},
    {1, "MnuGoVersion", "Version", -1, Sub},
    {1, "", "-", -1, 0},
    {1, "MnuGoLiteIDE", "LiteIDE", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuGoGOPATH", "GOPATH", -1, 0},
    {1, "MnuGoGOROOT", "GOROOT", -1, 0},
    {0, "MnuNodeJS", "Node.js", -1, Sub},
    {1, "MnuNodeJsVersion", "Version", -1, Sub},
    {0, "MnuPHP", "PHP", -1, Sub},
    {1, "MnuStartPHPServer", "Start PHP Server", 1, Hidden},
    {1, "MnuPHPVersion", "Version", -1, Sub},
    {1, "", "-", -1, Hidden},
    {1, "MnuPHPQuickSettings", "Quick settings", 5, Sub},
    {1, "MnuPHPExtensions", "Extensions", -1, Sub},
    {1, "MnuPHPConfigFile", "php.ini", -1, 0},
    {1, "MnuPHPExtensionsDir", "dir: ext", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuMailCatcher", "Mail Catcher", -1, Sub},
    {2, "MnuMailCatcherEnable", "Enabled", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuViewemail", "View latest email", -1, 0},
    {2, "MnuOpenmaildir", "Open Mail Dir", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuSendmailPathClipboard", "Get sendmail_path", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuMailCatcherConfiguration", "Configuration...", -1, 0},
    {1, "MnuMailSender", "Mail Sender", -1, Sub},
    {2, "MnuMailSenderEnable", "Enabled", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuMailSenderDebugLog", "debug.log", -1, 0},
    {2, "MnuMailSenderErrorLog", "error.log", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuMailSenderConfiguration", "Configuration...", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuPHPErrorLog", "php_errors.log", -1, 0},
    {0, "MnuPython", "Python", -1, Sub},
    {1, "MnuPythonVersion", "Version", -1, Sub},
    {1, "", "-", -1, 0},
    {1, "MnuPythonIDLE", "IDLE (Python GUI)", -1, Hidden},
    {1, "MnuPythonHelp", "Python Help", -1, Hidden},
    {0, "MnuRuby", "Ruby", -1, Sub},
    {1, "MnuRubyVersion", "Version", -1, Sub},
    {0, "MnuLaravel", "Laravel", -1, Sub},
    {1, "MnuLaravelCurrentProject", "", -1, 0},
    {1, "MnuLaravelRouteFile", "routes.php", 3, 0},
    {1, "MnuLaravelConfigDir", "dir: config", -1, 0},
    {1, "MnuLaravelControllersDir", "dir: controller", -1, 0},
    {1, "MnuLaravelLogsDir", "dir: logs", -1, 0},
    {1, "MnuLaravelPublicDir", "dir: public", -1, 0},
    {1, "", "-", -1, 0},
    {1, "MnuLaravelCreateProject", "Create project", -1, Sub},
    {2, "MnuCreateLumen", "Lumen", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuCreateLaravel5", "Laravel 5", -1, 0},
    {2, "", "-", -1, 0},
    {2, "MnuCreateLaravel4", "Laravel 4", -1, 0},
    {1, "MnuLaravelSwitchProject", "Switch project", -1, Sub},
    {2, "MnuNoProject", "<<No Project>>", -1, Disabled},
    {0, "", "-", -1, 0},
    {0, "MnuMemcached", "Memcached", -1, Sub},
    {1, "MnuStartMemcached", "Start Memcached", 1, 0},
    {1, "MnuMemcachedVersion", "Version", -1, Sub},
    {1, "MnuRunMemcachedasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuMemcachedAdmin", "Web admin", 11, 0},
    {0, "MnuRedis", "Redis", -1, Sub},
    {1, "MnuStartRedis", "Start Redis", 1, 0},
    {1, "MnuRedisVersion", "Version", -1, Sub},
    {1, "MnuRunRedisasWindowsService", "Run as Windows Service", -1, Hidden},
    {1, "", "-", -1, 0},
    {1, "MnuRedisAdmin", "Web admin", 11, 0},
    {1, "MnuRedisCli", "redis-cli", -1, 0},
    {1, "MnuRedisConfigFile", "redis.conf", -1, 0},
    {0, "MnuSep", "-", -1, 0},
    {0, "MnuStartAll", "Start All", 1, 0},
    {0, "", "-", -1, 0},
    {0, "MnuProfile", "Profile", -1, Sub},
    {0, "MnuPreferences", "Preferences...", -1, 0},
    {0, "MnuExit", "Exit", -1, 0},
};

// The version submenus and the service key each one lists.
const struct {
    // Must name a row of the design that has the Sub flag, since the submenu is fetched through it
    // when the version builder is attached.
    const char* Menu;
    const char* Key;
} VersionMenus[] = {
    {"MnuPHPVersion", "php"},
    {"MnuApacheVersion", "apache"},
    {"MnuMySQLVersion", "mysql"},
    {"MnuNginxVersion", "nginx"},
    {"MnuMongoDBVersion", "mongodb"},
    {"MnuNodeJsVersion", "nodejs"},
    {"MnuPostgreSQLVersion", "postgresql"},
    {"MnuPythonVersion", "python"},
    {"MnuRubyVersion", "ruby"},
    {"MnuJavaVersion", "java"},
    {"MnuGoVersion", "go"},
    {"MnuRedisVersion", "redis"},
    {"MnuMemcachedVersion", "memcached"},
};

// The window's own items, placed as they are.
QAction* FormItem(TMainForm& form, const QString& name) {
    // Items that the window itself already owns. Using them here, not new ones of the same name,
    // means that a change the window makes to its own action shows in the menu as well.
    const QHash<QString, QAction*> items = {
        {QStringLiteral("MnuRoot2"), form.MnuRoot2},
        {QStringLiteral("MnuPHPExtensionsDir"), form.MnuPHPExtensionsDir},
        {QStringLiteral("MnuOpenmaildir"), form.MnuOpenmaildir},
        {QStringLiteral("MnuApacheConfDir"), form.MnuApacheConfDir},
        {QStringLiteral("MnuApacheAlias"), form.MnuApacheAlias},
        {QStringLiteral("MnuMySQLDataDir"), form.MnuMySQLDataDir},
        {QStringLiteral("MnuPostgreSQLDataDir"), form.MnuPostgreSQLDataDir},
        {QStringLiteral("MnuMongoDBDataDir"), form.MnuMongoDBDataDir},
        {QStringLiteral("MnuNginxConfDir"), form.MnuNginxConfDir},
        {QStringLiteral("MnuNginxAlias"), form.MnuNginxAlias},
        {QStringLiteral("MnuGoGOROOT"), form.MnuGoGOROOT},
        {QStringLiteral("MnuGoGOPATH"), form.MnuGoGOPATH},
        {QStringLiteral("MnuWWWEmpty"), form.MnuWWWEmpty},
        {QStringLiteral("MnuNoProject"), form.MnuNoProject},
        {QStringLiteral("MnuStartAll"), form.MnuStartAll},
        {QStringLiteral("MnuExit"), form.MnuExit},
    };
    QAction* item = items.value(name);
    // A name missing from the table, or one whose window pointer is still null, is served by the
    // shared registry, so both kinds of item can be asked for in the same way.
    if (!item) return TrayMenuItem(name);
    item->setObjectName(name);
    return item;
}

QAction* Item(const char* name) {
    return TrayMenuItem(QString::fromLatin1(name));
}

// Gives null for an item without a submenu. Submenus are attached while the design is built, so
// CreateTrayMenu must have run before this is used.
QMenu* SubOf(const char* name) {
    return Item(name)->menu();
}

void SetVisible(const char* name, bool visible) {
    Item(name)->setVisible(visible);
}

// Accepts null because the service pointers may be unset; a service without an object counts as
// not usable, which hides its menu.
bool Usable(const TService* service) {
    return service && service->IsUsable();
}

bool Uses(const TService* service) {
    return service && service->Use;
}

QString VersionOf(TService* service) {
    return service ? service->GetVersion() : QString();
}

// A program's icon in the menu: the file's own icon beside it when there is
// one, else a theme icon (platform.md: no icons inside Linux executables).
QIcon ProgramIcon(const QString& exe) {
    // The extension is added to the whole file name: for "/opt/tool" the files "/opt/tool.png",
    // "/opt/tool.svg" and "/opt/tool.xpm" are tried in that order, and the first one that exists
    // is used.
    for (const char* ext : {".png", ".svg", ".xpm"})
        if (QFileInfo::exists(exe + QLatin1String(ext))) return QIcon(exe + QLatin1String(ext));
    return QIcon::fromTheme(QStringLiteral("application-x-executable"));
}

// Tool items shown as their menu is, when the program exists.
void ShowToolItems(const QString& exe, std::initializer_list<std::pair<const char*, const char*>> items) {
    // An empty path and a path that is not a regular file both count as "not installed". The
    // program is checked and its icon loaded once, then used for each listed item.
    const bool present = !exe.isEmpty() && QFileInfo(exe).isFile();
    const QIcon icon = present ? ProgramIcon(exe) : QIcon();
    for (const auto& [name, menu] : items) {
        QAction* item = Item(name);
        // Reads the visibility of the item that holds the submenu, so the server menus must have
        // been shown or hidden before this is called; UpdateTrayMenu keeps that order.
        item->setVisible(present && Item(menu)->isVisible());
        if (present) item->setIcon(icon);
    }
}

// Turns the entry list into menu items. The server is needed only for the action that deletes the
// automatic sites, so the wildcard DNS menu passes null.
void FillVhostMenu(QMenu* menu, const QList<TVhostMenuEntry>& entries, TWebServer* server) {
    for (const TVhostMenuEntry& entry : entries) {
        if (entry.Separator) {
            menu->addSeparator();
            continue;
        }
        // The caption is escaped for display, while the untouched data string goes to the item and
        // to the click handler.
        QAction* item = menu->addAction(MenuCaptionOf(entry.Caption));
        item->setEnabled(entry.Enabled);
        item->setData(entry.Data);
        // Made checkable only when checked, so that the other entries get no check box.
        if (entry.Checked) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        // The entry names another menu item, not a picture file; that item's icon is borrowed.
        // Without a window only the registry can be asked.
        if (!entry.Image.isEmpty())
            item->setIcon((MainForm ? FormItem(*MainForm, entry.Image) : TrayMenuItem(entry.Image))->icon());
        // Copied out of the entry because the list is a temporary of the builder and is gone when
        // the user clicks.
        const TVhostMenuAction action = entry.Action;
        const QString data = entry.Data;
        // The item is also the context object, so the connection ends with it when the next
        // rebuild deletes the item.
        QObject::connect(item, &QAction::triggered, item, [action, data, server] {
            switch (action) {
            case TVhostMenuAction::EditSite:
                if (VhostMenuHooks.OpenFileInEditor) VhostMenuHooks.OpenFileInEditor(data);
                break;
            case TVhostMenuAction::OpenFolder:
                if (VhostMenuHooks.ShellOpen) VhostMenuHooks.ShellOpen(data);
                break;
            case TVhostMenuAction::DeleteAllAuto:
                if (server) ResetAutoSites(*server);
                break;
            case TVhostMenuAction::WildcardDns:
                ChooseWildcardDns(data);
                break;
            case TVhostMenuAction::None:
                break;
            }
        });
    }
}

// The product submenu: the Procfile's entries first, then its designed items.
void FillTandrilMenu(QMenu* menu, const QList<QAction*>& designed) {
    // Parsed again at each rebuild, before the entries are read, so that an edited Procfile shows
    // without a restart of the program.
    StartupHooks().ParseProcfile();
    const QList<TProcfileEntryInfo> entries = StartupHooks().ProcfileEntries();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* item = AddValueItem(menu, entries[i].Name);
        // Replaces the name that AddValueItem stored with the entry's index. The data is then a
        // number and not a string, so GetClickedItemCaption falls back to the shown caption for
        // these items.
        item->setData(i);
        QObject::connect(item, &QAction::triggered, item, [i] { StartupHooks().ProcfileItemClick(i); });
    }
    if (!entries.isEmpty()) menu->addSeparator();
    // ClearSubMenu took these items out without deleting them, as their parent is not this menu.
    // Adding the same actions again keeps their connections and state.
    menu->addActions(designed);
}

// Opens the menu on a left click of the label.
class TPopupOnClick : public QObject {
public:
    // The parent is the label that is watched, so the filter is deleted together with it.
    TPopupOnClick(QObject* parent, QMenu* menu) : QObject(parent), Menu(menu) {}

protected:
    // Returning true consumes the left press, so the label does not handle it as well. Other
    // events, and presses after the menu is gone, go on to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && Menu) {
            Menu->popup(QCursor::pos());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Becomes null by itself when the menu is destroyed, which the check in eventFilter relies on;
    // the label's lifetime is not tied to the menu's.
    QPointer<QMenu> Menu;
};

// The product object's support-file folder, where creation scripts leave them.
QString MarkerDir() {
    return TTandril().BinDir;
}

QStringList MarkerNames() {
    // Hidden files are included, so a marker whose name starts with a dot is found too. Folders
    // that end in .done are not listed.
    return QDir(MarkerDir()).entryList({QStringLiteral("*.done")}, QDir::Files | QDir::Hidden);
}

} // namespace

// Cuts at the first space; a tab does not count. Text without a space comes back whole, and text
// that starts with a space gives an empty string.
QString FirstWord(const QString& text) {
    const qsizetype blank = text.indexOf(' ');
    return blank < 0 ? text : text.left(blank);
}

// Turns a shown caption back into a plain name. "Terminal  (CTRL+ALT+T)" has its brackets at
// positions 10 and 21, so those 12 characters go and trimming leaves "Terminal". All ampersands
// are dropped, including a doubled one that stands for a real character: "R&&D" becomes "RD".
// Items made from names therefore carry the name as data.
QString CaptionOfItem(const QString& caption, bool firstWordOnly) {
    QString c = firstWordOnly ? FirstWord(caption) : caption;
    const qsizetype open = c.indexOf('(');
    const qsizetype close = c.indexOf(')');
    if (open >= 0 && close > open) c.remove(c.mid(open, close - open + 1));
    c.remove('&');
    return c.trimmed();
}

// Qt reads a single ampersand in a caption as the mark of a shortcut letter and a doubled one as
// the character itself, so "R&D" must be written "R&&D" to show as it is.
QString MenuCaptionOf(const QString& name) {
    QString caption = name;
    return caption.replace('&', QStringLiteral("&&"));
}

// Leaves exactly one item, the placeholder. It is added at the end first and the items before it
// are dropped from the front, so the menu is at no moment empty. Whoever calls this adds the new
// items behind the placeholder and then removes it with DeleteFirstMenuItem.
void ClearSubMenu(QMenu* menu) {
    auto* placeholder = new QAction(Placeholder, menu);
    menu->addAction(placeholder);
    while (menu->actions().size() > 1)
        DropItem(menu, menu->actions().first());
}

// Used after a rebuild to take away the placeholder, which is first because new items are appended
// after it. An empty menu is left alone.
void DeleteFirstMenuItem(QMenu* menu) {
    if (!menu->actions().isEmpty()) DropItem(menu, menu->actions().first());
}

// Makes a submenu refill itself at each aboutToShow. The builder must only append: if it cleared
// the menu or put something in front, the last step would remove a real entry in place of the
// placeholder. A builder that adds nothing leaves the menu empty. The connection ends with the
// menu.
void AttachOnOpenMenu(QMenu* menu, std::function<void(QMenu*)> build) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, build] {
        ClearSubMenu(menu);
        build(menu);
        DeleteFirstMenuItem(menu);
    });
}

void RebuildOnOpenMenus(QMenu* root) {
    // A rebuild may replace the submenus below it: take them afresh after each.
    for (QAction* item : root->actions()) {
        // Guarded because the handlers run by the signal may delete the submenu. The item pointers
        // in the copied action list stay usable during the loop, since DropItem defers its
        // deletions.
        QPointer<QMenu> sub = item->menu();
        if (!sub) continue;
        // Emitted by hand to run the attached builders without showing anything. The signal of the
        // root is not emitted, so PopupMenuTrayPopup, which is connected to it and calls this
        // function, is not entered again.
        emit sub->aboutToShow();
        if (sub) RebuildOnOpenMenus(sub);
    }
}

// The caption is escaped and the data holds the raw value, so "R&D" is shown correctly and is
// still read back as "R&D" on a click.
QAction* AddValueItem(QMenu* menu, const QString& value) {
    QAction* item = menu->addAction(MenuCaptionOf(value));
    item->setData(value);
    return item;
}

// Lists the direct subfolders of the document root, hidden ones included, read from disk at each
// call. Sorting ignores case, so "Blog" comes before "shop" and "apple" before "Blog".
QStringList ProjectFolderNames() {
    QStringList names = QDir(GetDocumentRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort(Qt::CaseInsensitive);
    return names;
}

// The callback may be empty; the items are then listed without a click handler. Each connection
// holds its own copy of the callback and the name, since both references are valid only during
// this call.
void FillProjectFolderMenu(QMenu* menu, const QIcon& icon,
                           const std::function<void(const QString& name)>& onClick) {
    const QStringList names = ProjectFolderNames();
    if (names.isEmpty()) AddEmptyItem(menu);
    for (const QString& name : names) {
        QAction* item = AddValueItem(menu, name);
        item->setIcon(icon);
        if (onClick) QObject::connect(item, &QAction::triggered, item, [onClick, name] { onClick(name); });
    }
}

void FillWwwMenu(QMenu* menu) {
    // The list is one string with names parted by "|": "cache|tmp" hides the folders cache and
    // tmp. The comparison below is exact and respects case.
    const QStringList ignored = ReadIgnoreList().split('|');
    // The window keeps the raw, unsplit string, renewed each time this submenu is rebuilt.
    if (MainForm) MainForm->IgnoreList = ReadIgnoreList();
    const QStringList names = ProjectFolderNames();

    // The tunnel builder and the project openers are not wired here yet.
    AddSubmenu(menu, Translate(220, QStringLiteral("Share")), ProgramIcon(GetNgrokExe()));
    const QIcon rootIcon = MainForm ? MainForm->MnuRoot2->icon() : QIcon();
    QAction* explore = AddSubmenu(menu, Translate(612, QStringLiteral("Explore")), rootIcon);
    // Being a child of the www submenu, Explore is deleted and made anew at each rebuild, so its
    // own builder has to be attached here each time. It lists the folders without applying the
    // ignore list.
    AttachOnOpenMenu(explore->menu(), [rootIcon](QMenu* sub) { FillProjectFolderMenu(sub, rootIcon, {}); });
    menu->addSeparator();
    if (names.isEmpty()) AddEmptyItem(menu);
    const QIcon wwwIcon = Item("MnuWWW")->icon();
    for (const QString& name : names) {
        if (ignored.contains(name)) continue;
        AddValueItem(menu, name)->setIcon(wwwIcon);
    }
    menu->addSeparator();
    AddSubmenu(menu, Translate(237, QStringLiteral("Switch Document Root")), QIcon());
}

// Reads the names first and then deletes the files, so that one marker is not announced again at
// the next opening. The answer tells whether markers were found and does not depend on the result
// of each deletion.
bool ConsumeNewProjectMarkerFiles() {
    const QStringList names = MarkerNames();
    const QDir dir(MarkerDir());
    for (const QString& name : names)
        QFile::remove(dir.filePath(name));
    return !names.isEmpty();
}

// Builds the menu from the design and attaches the builders, the click filters and the marker
// watcher. It sets up structure only; what is visible and what the captions say about installed
// versions is the work of UpdateTrayMenu.
void TMainForm::CreateTrayMenu() {
    // Callers may ask for the menu as often as they like. A second pass would connect the builders
    // and the watcher twice.
    if (PopupMenuTray) return;
    PopupMenuTray = new QMenu(this);
    PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
    const TImageList& images = ImageListMenuTray();

    // levels[d]: the menu that items of depth d go into.
    QList<QMenu*> levels{PopupMenuTray};
    for (const TItemSpec& spec : Design) {
        // Cuts the path back to the row's depth. After MnuTools and MnuSSL the list holds root,
        // Tools and SSL; the next row has depth 1, so the list shrinks to two menus and the row
        // goes into Tools.
        levels.resize(spec.Depth + 1);
        QMenu* menu = levels[spec.Depth];
        const QString name = QString::fromLatin1(spec.Name);
        const QString caption = QString::fromUtf8(spec.Caption);
        QAction* item = nullptr;
        if (caption == QLatin1String("-")) {
            // Owned by the root, so that a rebuild of its submenu keeps it.
            item = name.isEmpty() ? new QAction(PopupMenuTray) : FormItem(*this, name);
            item->setSeparator(true);
        } else {
            // The action may come from the window or the registry and may have been set up before,
            // so caption and picture are filled in only where they are missing.
            item = FormItem(*this, name);
            // Captions set elsewhere already (a service's start item) stay.
            if (item->text().isEmpty()) item->setText(caption);
            if (spec.Image >= 0 && item->icon().isNull()) item->setIcon(images.Icon(spec.Image));
        }
        if (spec.Flags & Hidden) item->setVisible(false);
        if (spec.Flags & Disabled) item->setEnabled(false);
        menu->addAction(item);
        if (spec.Flags & Sub) {
            // Owned by the root menu and not by the menu it hangs in, so that rebuilding the
            // parent submenu leaves it alive.
            auto* sub = new QMenu(PopupMenuTray);
            sub->setObjectName(name);
            item->setMenu(sub);
            levels.append(sub);
        }
    }

    // Linux form of the Windows-only items.
    for (const char* name :
         {"MnuRunApacheasWindowsService", "MnuRunNginxasWindowsService", "MnuRunMySQLasWindowsService",
          "MnuRunPostgreSQLasWindowsService", "MnuRunMongoDBasWindowsService",
          "MnuRunMemcachedasWindowsService", "MnuRunRedisasWindowsService"})
        SetVisible(name, false);
    // Set outright, because the loop above has already given this item the caption from the table
    // and would not replace it.
    Item("MnuEditHostsFile")->setText(MenuCaptionOf(HostsFileMenuCaption()));
    connect(Item("MnuEditHostsFile"), &QAction::triggered, this, [] { EditHostsFile(); });

    // Submenus rebuilt on opening.
    const QList<QAction*> tandrilItems = SubOf("MnuTandril")->actions();
    // The designed items were noted before the first rebuild, while the submenu still held nothing
    // else; the closure keeps that list for each later rebuild.
    AttachOnOpenMenu(SubOf("MnuTandril"),
                     [tandrilItems](QMenu* menu) { FillTandrilMenu(menu, tandrilItems); });
    AttachOnOpenMenu(SubOf("MnuWWW"), [](QMenu* menu) { FillWwwMenu(menu); });
    AttachOnOpenMenu(SubOf("MnuApacheVirtualHost"), [](QMenu* menu) {
        // The pointer is read at each opening, so a service object created later is picked up.
        // Without one the submenu stays empty.
        if (Apache) FillVhostMenu(menu, SitesEnabledEntries(*Apache), Apache);
    });
    AttachOnOpenMenu(SubOf("MnuNginxServer"), [](QMenu* menu) {
        if (Nginx) FillVhostMenu(menu, SitesEnabledEntries(*Nginx), Nginx);
    });
    AttachOnOpenMenu(SubOf("MnuTransferFiles"),
                     [](QMenu* menu) { FillVhostMenu(menu, WildcardDnsEntries(), nullptr); });
    // Starts from the default hooks and replaces just two: the restart request and the caption
    // update after a change of PHP settings.
    TPhpChangeHooks phpHooks = DefaultPhpChangeHooks();
    phpHooks.RequestRestartAll = [] { RequestRestartAll(); };
    phpHooks.UpdateCaption = [] { StartupHooks().UpdateCaption(); };
    // A function and not a stored path, so that the PHP menus ask for the folder when they need it
    // and follow a switch to another version. Empty when there is no PHP object.
    const auto phpDir = [] { return PHP ? PHP->GetDir() : QString(); };
    AttachPhpExtensionsMenu(SubOf("MnuPHPExtensions"), phpDir, phpHooks);
    AttachPhpQuickSettingsMenu(SubOf("MnuPHPQuickSettings"), phpDir, phpHooks, AskPhpSettingValue,
                               OpenInBrowser);
    for (const auto& version : VersionMenus)
        AttachVersionMenu(SubOf(version.Menu), QString::fromLatin1(version.Key));

    // Connected to the root only; it looks for markers and rebuilds the submenus just before the
    // menu is shown.
    connect(PopupMenuTray, &QMenu::aboutToShow, this, &TMainForm::PopupMenuTrayPopup);
    if (TrayIcon) TrayIcon->setContextMenu(PopupMenuTray);
    for (QLabel* label : {LabelMenu, ImageTandrilSymbol})
        label->installEventFilter(new TPopupOnClick(label, PopupMenuTray));

    // A creation script's marker is picked up when it appears, not only when
    // the menu opens: a menu shown over D-Bus may never say so.
    auto* watcher = new QFileSystemWatcher(PopupMenuTray);
    // The folder is added only if it exists when the menu is created.
    if (QFileInfo(MarkerDir()).isDir()) watcher->addPath(MarkerDir());
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [] {
        // Deleting the markers changes the folder again and brings another signal. That one finds
        // no names and ends here.
        if (!MarkerNames().isEmpty()) StartupHooks().ConsumeNewProjectMarkers();
    });
}

// Brings the whole menu up to date with the services and files present. The steps build on each
// other: server menus are shown or hidden before the tool items that read their visibility, and
// captions are set before the service rows are refreshed. It may be called at any time, since it
// creates the menu when needed.
void TMainForm::UpdateTrayMenu() {
    CreateTrayMenu();
    // 2
    const struct {
        const char* Menu;
        const TService* Service;
    } servers[] = {{"MnuNginx", Nginx},           {"MnuMemcached", Memcached}, {"MnuRedis", Redis},
                   {"MnuApache", Apache},         {"MnuMySQL", MySQL},         {"MnuMongoDB", MongoDB},
                   {"MnuPostgreSQL", PostgreSQL}, {"MnuMailpit", Mailpit},     {"MnuLaravel", PHP}};
    // Laravel has no service of its own and is listed with PHP, so its menu shows when PHP is
    // usable.
    for (const auto& s : servers)
        SetVisible(s.Menu, Usable(s.Service));
    SetVisible("MnuNodeJS", NodeJsFolderExists());
    SetVisible("MnuPHP", PhpFolderExists());
    SetVisible("MnuPython", PythonFolderExists());
    SetVisible("MnuRuby", RubyFolderExists());
    SetVisible("MnuJava", JavaFolderExists());
    SetVisible("MnuGo", GoFolderExists());
    // Follows the PHP menu, whose visibility was decided a few lines above and must be set first.
    SetVisible("MnuQuickApp", Item("MnuPHP")->isVisible());
    SetVisible("MnuWWW", Item("MnuPHP")->isVisible());
    // 3
    SetVisible("MnuSep", Uses(Nginx) || Uses(Memcached) || Uses(Redis));
    // 4
    Item("MnuWWW")->setText(MenuCaptionOf(LastPathSegment(GetDocumentRoot())));
    // 5
    SetVisible("MnuMySQLPHPMyAdmin6", Item("MnuMySQL")->isVisible());
    SetVisible("MnuMySQLphpMyAdmin", Item("MnuMySQL")->isVisible());
    ShowToolItems(GetDBeaverExe(),
                  {{"MnuMySQLDBeaver", "MnuMySQL"}, {"MnuPostgresqlDbeaver", "MnuPostgreSQL"}});
    ShowToolItems(GetHeidiSqlExe(),
                  {{"MnuMySQLHeidiSQL", "MnuMySQL"}, {"MnuPostgreSQLHeidiSQL", "MnuPostgreSQL"}});
    SetVisible("MnuPostgreSQLPgAdmin", false);
    SetVisible("MnuPostgreSQLPgAdmin4", false);
    {
        QAction* robo = Item("MnuRoboMongo");
        robo->setText(QStringLiteral("Robomongo"));
        const QString exe = GetRobomongoExe();
        const bool present = !exe.isEmpty() && QFileInfo(exe).isFile();
        // Does not look at the MongoDB menu as ShowToolItems would; the item sits inside that menu
        // and cannot be reached while it is hidden.
        robo->setVisible(present);
        robo->setIcon(present ? ProgramIcon(exe) : QIcon());
    }
    // 6
    const struct {
        const char* Menu;
        TService* Service;
    } versions[] = {{"MnuPHPVersion", PHP},
                    {"MnuApacheVersion", Apache},
                    {"MnuMySQLVersion", MySQL},
                    {"MnuNginxVersion", Nginx},
                    {"MnuMongoDBVersion", MongoDB},
                    {"MnuNodeJsVersion", NodeJS},
                    {"MnuPostgreSQLVersion", PostgreSQL},
                    {"MnuPythonVersion", Python},
                    {"MnuRubyVersion", Ruby},
                    {"MnuJavaVersion", Java},
                    {"MnuGoVersion", Go},
                    {"MnuRedisVersion", Redis},
                    {"MnuMemcachedVersion", Memcached}};
    for (const auto& v : versions) {
        // A service at version 8.1.2 gives "Version [8.1.2]", and a missing service object gives
        // "Version []". The translated word comes first, so the text is made anew at each refresh
        // and follows a change of language.
        Item(v.Menu)->setText(MenuCaptionOf(Translate(109, QStringLiteral("Version")) + QStringLiteral(" [") +
                                            VersionOf(v.Service) + ']'));
        // Both tests are needed: while MySQL is null, any other missing service would also compare
        // equal to it, and the lines below would use a null pointer.
        if (v.Service == MySQL && MySQL) {
            // Must come before Name is read, as the menu caption and the start item both repeat
            // that name.
            MySQL->UpdateDisplayName();
            Item("MnuMySQL")->setText(MySQL->Name);
            Item("MnuStartMySQL")->setText(Translate(108, QStringLiteral("Start")) + ' ' + MySQL->Name);
        }
    }
    // 7
    SetVisible("MnuRedisAdmin", QFileInfo::exists(GetPhpRedisAdminDir() + QStringLiteral("/index.php")));
    // 8
    const TImageList& images = ImageListMenuTray();
    // The picture depends on the server's SSL state, which may have changed since the last
    // refresh.
    if (Nginx) Item("MnuNginxSSL")->setIcon(images.Icon(GetSSLImageIndex(*Nginx)));
    if (Apache) Item("MnuApacheSSL")->setIcon(images.Icon(GetSSLImageIndex(*Apache)));
    // 9: the rows' refresh also makes a running MySQL's start item offer the stop again
    LayoutServiceRows();
    // 10
    const bool mariaDB = MySQL && MySQL->IsMariaDB();
    // Greyed out and not hidden when the server is MariaDB; enabled again after a switch back, and
    // also when there is no MySQL object.
    for (const char* name :
         {"MnuMySQLChangeRootPassword", "MnuMySQLGetRootPassword", "MnuMySQLBackupAllDatabases"})
        Item(name)->setEnabled(!mariaDB);

    // Runs the builders once now, so that the submenus already hold their content before anyone
    // opens them.
    RebuildOnOpenMenus(PopupMenuTray);
}

void TMainForm::PopupMenuTrayPopup() {
    // The markers are deleted before the new projects are handled, so nothing that refreshes the
    // menu in the meantime finds them a second time.
    if (ConsumeNewProjectMarkerFiles()) NewProjectsFound();
    // The on-open submenus follow the files even where the desktop shows the
    // menu itself and never tells a submenu that it opens.
    RebuildOnOpenMenus(PopupMenuTray);
}

// Reached from the menu's opening and from the folder watcher, in both cases after the markers
// were deleted. The menu is refreshed in any case; the restart depends on the automatic virtual
// hosts setting and on a running service.
void TMainForm::NewProjectsFound() {
    // A bad value must not end the program from a menu's opening: logged, default used.
    bool autoVirtualHosts = true;
    try {
        autoVirtualHosts = IsAutoVirtualHosts();
    } catch (const TError& e) {
        WriteLog(QStringLiteral("[preferences] AutoVirtualHosts: ") + e.Message());
    }
    // With the setting off, or with no service running, there is no restart to announce, and the
    // new folder simply appears in the menu.
    if (autoVirtualHosts && AnyServiceRunning()) {
        ShowBalloon(QStringLiteral("Found a newly created project!\r\nTandril will auto RESTART to activate "
                                   "beautiful url..."),
                    1, 1000);
        // Set before the timer starts, so the pending state is already known when the timer fires.
        // The restart is left to the timer and does not happen inside this call, which may be
        // running from the menu's opening.
        RestartPending = true;
        TimerMustRestart.start();
    }
    UpdateTrayMenu();
}

// Finds the name behind a clicked item. A sender that is not an action gives an empty string;
// string data wins over the caption; otherwise the name is recovered from the caption text.
QString TMainForm::GetClickedItemCaption(QObject* sender) const {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item) return QString();
    // Made from a name: the name itself, whatever the caption shows.
    if (item->data().isValid() && item->data().typeId() == QMetaType::QString) return item->data().toString();
    // Only the current Laravel project item is cut to its first word: "blog (demo)" gives "blog".
    // Other captions may hold several words and keep them.
    return CaptionOfItem(item->text(), item == TrayMenuItem(QStringLiteral("MnuLaravelCurrentProject")));
}

// Opens the same menu at the pointer on a right click in the window; other buttons are ignored.
void TMainForm::FormMouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    if (button != Qt::RightButton) return;
    // A click may come before the first refresh, when the menu does not exist yet.
    CreateTrayMenu();
    // Unlike exec, popup returns at once, so the mouse handler is not held up while the menu is
    // open.
    PopupMenuTray->popup(globalPos);
}

void InstallTrayMenuHooks() {
    TStartupHooks& h = StartupHooks();
    h.UpdateTrayMenu = [] {
        if (MainForm) MainForm->UpdateTrayMenu();
    };
    h.FormMouseDown = [](int button, const QPoint& globalPos) {
        // The slot carries the button as a plain number, so it is turned back into Qt's type here.
        if (MainForm) MainForm->FormMouseDown(Qt::MouseButton(button), globalPos);
    };
    h.ConsumeNewProjectMarkers = [] {
        // The order of the two tests matters: the markers are deleted even when there is no window
        // to tell.
        if (ConsumeNewProjectMarkerFiles() && MainForm) MainForm->NewProjectsFound();
    };
}

// Has to run after the translation slot is filled and just once: it wraps whatever is there, so an
// earlier call would wrap the empty default and a second call would rebuild the menus twice.
void RebuildTrayMenuAfterTranslateUI() {
    TStartupHooks& h = StartupHooks();
    // The old function is copied into the closure. Calling the slot by name from inside would
    // reach this closure again and never end.
    h.TranslateUI = [translate = h.TranslateUI] {
        translate();
        // Captions such as Share and Explore are translated while a submenu is built, so the
        // existing ones are rebuilt to show the new language. Nothing is done before the menu
        // exists, because it will be filled in the current language anyway.
        if (MainForm && MainForm->PopupMenuTray) RebuildOnOpenMenus(MainForm->PopupMenuTray);
    };
}
