#include "services/php_extensions.h"

#include "services/php_ini.h"
#include "tests/support/real_servers.h"
#include "tests/support/run_program.h"
#include "tests/support/test_tree.h"

#include <QtTest>

// Debian's PHP 8.2 with php8.2-intl and php8.2-xdebug laid into the tree;
// every click is followed by the real php reading the edited php.ini.
class TPhpExtensionsRealTest : public QObject {
    Q_OBJECT

    // The modules php loads with this php.ini, in lower case; a warning fails.
    static QStringList Modules(const QString& php) {
        const TProgramRun run = RunProgram(php + "/php", PhpIniArguments(php) + QStringList{"-m"});
        if (run.Code != 0 || run.Output.contains("Warning") || run.Output.contains("Failed loading"))
            qWarning("php -m: %s", qPrintable(run.Output));
        QStringList modules;
        for (const QString& line : run.Output.split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith('[')) modules << line.trimmed().toLower();
        return run.Code == 0 && !run.Output.contains("Warning") ? modules : QStringList{"php failed"};
    }

    // Php runs cleanly with this php.ini and does not load name.
    static bool LoadsWithout(const QString& php, const QString& name) {
        const QStringList modules = Modules(php);
        return !modules.contains("php failed") && !modules.contains(name);
    }

    static TPhpMenuEntry Entry(const QList<TPhpMenuEntry>& entries, const QString& name) {
        for (const TPhpMenuEntry& entry : entries)
            if (entry.Data == name) return entry;
        return {};
    }

private slots:
    void initTestCase() {
        // Only our php.ini: without this, Debian's conf.d loads its own copy of every module.
        qputenv("PHP_INI_SCAN_DIR", "");
    }

    void ClicksReachPhp() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"php"});
        REQUIRE_LAID_SERVERS(laid);
        const QString php = laid.Dir("php");
        if (!QFileInfo::exists(php + "/ext/intl.so")) QSKIP("php8.2-intl is not installed");
        if (!QFileInfo::exists(php + "/ext/xdebug.so")) QSKIP("php8.2-xdebug is not installed");
        CreatePhpIniFromTemplate(php);
        QVERIFY(Modules(php).contains("intl"));
        QVERIFY(LoadsWithout(php, "xdebug"));

        const TPhpChangeHooks hooks;
        PhpExtensionItemClick(php, Entry(PhpExtensionEntries(php), "intl"), hooks);
        QVERIFY(!Entry(PhpExtensionEntries(php), "intl").Checked);
        QVERIFY(LoadsWithout(php, "intl"));
        PhpExtensionItemClick(php, Entry(PhpExtensionEntries(php), "intl"), hooks);
        QVERIFY(Modules(php).contains("intl"));

        // Stock php.ini has no Xdebug line: the click has to add one.
        TRecordingUiHost host;
        const auto noPrompt = [](const QString&, const QString&, const QString&) {
            return std::optional<QString>();
        };
        const auto noOpen = [](const QString&) {};
        const QStringList keys{"xdebug"};
        PhpQuickSettingClick(php, Entry(PhpQuickSettingEntries(php, keys), "xdebug"), hooks, noPrompt,
                             noOpen);
        QVERIFY(Entry(PhpQuickSettingEntries(php, keys), "xdebug").Checked);
        QVERIFY(Modules(php).contains("xdebug"));
        PhpQuickSettingClick(php, Entry(PhpQuickSettingEntries(php, keys), "xdebug"), hooks, noPrompt,
                             noOpen);
        QVERIFY(LoadsWithout(php, "xdebug"));
        QVERIFY(host.Boxes.isEmpty());

        // pdo_mysql switched on brings what it needs.
        for (const char* name : {"mysqli", "pdo_mysql", "mysqlnd"})
            SetPhpExtension(php, name, false);
        QVERIFY(LoadsWithout(php, "mysqlnd"));
        if (QFileInfo::exists(php + "/ext/pdo_mysql.so")) {
            PhpExtensionItemClick(php, {"pdo_mysql", false, "pdo_mysql"}, hooks);
            QVERIFY(Modules(php).contains("pdo_mysql"));
            QVERIFY(Modules(php).contains("mysqlnd"));
        }
    }
};

QTEST_GUILESS_MAIN(TPhpExtensionsRealTest)
#include "tst_php_extensions_real.moc"
