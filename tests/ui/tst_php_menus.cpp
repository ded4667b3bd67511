/*
 * Runs the PHP extensions and quick settings menus against a php.ini on disk, without popping them
 * up. LayPhp() lays the PHP folder, Open() makes a menu fill itself and copies what it shows, and
 * the tests then trigger actions and read the file back. A menu has to be opened before its
 * actions exist, and opened again before a change shows in it. Lambdas stand in for the value
 * prompt and the browser.
 */
#include "ui/php_menus.h"

#include "services/php_ini.h"
#include "tests/support/test_tree.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

namespace {

// Relative to the tree and ending in a slash, unlike the absolute path that LayPhp() returns.
const QString PhpRel = QStringLiteral("bin/php/8.2/");

// A null ini means no php.ini at all, while an empty one that is not null would be written as an
// empty file. The modules are empty files, since their names are all these tests use.
QString LayPhp(const TTestTree& tree, const QByteArray& ini) {
    for (const char* name : {"curl.so", "intl.so", "xdebug.so"})
        tree.Write(PhpRel + "ext/" + name, QByteArray());
    if (!ini.isNull()) tree.Write(PhpRel + "php.ini", ini);
    return tree.Path("bin/php/8.2");
}

// Parallel lists: one index stands for the same action in all three.
struct TShown {
    QStringList Captions;
    QList<bool> Checks;
    QStringList Data;
};

TShown Open(QMenu& menu) {
    // The slots run within this call, so the menu is complete on the next line.
    emit menu.aboutToShow();
    TShown shown;
    for (QAction* action : menu.actions()) {
        shown.Captions << action->text();
        shown.Checks << action->isChecked();
        shown.Data << action->data().toString();
    }
    return shown;
}

} // namespace

class TPhpMenusTest : public QObject {
    Q_OBJECT

private slots:
    void ExtensionsMenu() {
        TTestTree tree;
        // mbstring is switched on but has no file in ext, so it stays out of the menu. intl has a
        // file and a commented line: listed, not checked.
        const QString php = LayPhp(tree, "extension=mbstring\nextension=curl\n;extension=intl\n");
        QMenu menu;
        QStringList calls;
        TPhpChangeHooks hooks;
        hooks.UpdateCaption = [&calls] { calls << "caption"; };
        AttachPhpExtensionsMenu(
            &menu, [php] { return php; }, hooks);

        TShown shown = Open(menu);
        QCOMPARE(shown.Captions, (QStringList{"curl", "intl", "xdebug"}));
        QCOMPARE(shown.Checks, (QList<bool>{true, false, false}));
        QCOMPARE(shown.Data, (QStringList{"curl", "intl", "xdebug"}));
        for (QAction* action : menu.actions())
            QVERIFY(!action->isSeparator());

        // Switching on removes the semicolon from the existing line; the other lines and their
        // order stay as they were.
        menu.actions()[1]->trigger();
        QCOMPARE(tree.Read(PhpRel + "php.ini"),
                 QByteArray("extension=mbstring\nextension=curl\nextension=intl\n"));
        QCOMPARE(calls, QStringList{"caption"});

        // Rebuilt on the next opening, without doubling.
        shown = Open(menu);
        QCOMPARE(shown.Checks, (QList<bool>{true, true, false}));
        // Switching off comments the line out and does not delete it. The action is fetched again
        // because the menu was rebuilt.
        menu.actions()[0]->trigger();
        QCOMPARE(tree.Read(PhpRel + "php.ini"),
                 QByteArray("extension=mbstring\n;extension=curl\nextension=intl\n"));
    }

    void ExtensionsWithoutIni() {
        TTestTree tree;
        const QString php = LayPhp(tree, QByteArray());
        QMenu menu;
        AttachPhpExtensionsMenu(&menu, [php] { return php; }, {});
        const TShown shown = Open(menu);
        QCOMPARE(shown.Captions, (QStringList{"curl", "intl", "xdebug"}));
        // The list comes from the ext folder and the checks from php.ini, so without the file all
        // are shown unchecked.
        QCOMPARE(shown.Checks, (QList<bool>{false, false, false}));
    }

    void QuickSettingsFromStockIni() {
        const QString stock = QStringLiteral("/usr/lib/php/8.2/php.ini-development");
        if (!QFileInfo::exists(stock)) QSKIP("php8.2-common is not installed");
        TTestTree tree;
        const QString php = LayPhp(tree, QByteArray());
        QFile::copy(stock, php + "/php.ini-development");
        CreatePhpIniFromTemplate(php);
        QVERIFY(QFileInfo::exists(PhpIniPath(php)));

        QMenu menu;
        QStringList opened;
        QStringList asked;
        AttachPhpQuickSettingsMenu(
            &menu, [php] { return php; }, {},
            [&asked](const QString& title, const QString&, const QString&) {
                asked << title;
                // Every question gets the same answer, and the title shows which action asked.
                return std::optional<QString>("1G");
            },
            [&opened](const QString& url) { opened << url; });

        TShown shown = Open(menu);
        QCOMPARE(shown.Captions, (QStringList{"xdebug", "max_execution_time=36000", "upload_max_filesize=2G",
                                              "post_max_size=2G", "memory_limit=512M", "-"}));
        QCOMPARE(shown.Checks, (QList<bool>{false, false, false, false, false, false}));
        // The sixth action is the separator, whose data is not compared.
        QCOMPARE(shown.Data.mid(0, 5), (QStringList{"xdebug", "max_execution_time", "upload_max_filesize",
                                                    "post_max_size", "memory_limit"}));
        QAction* last = menu.actions().last();
        QVERIFY(last->isSeparator());
        QVERIFY(!last->isEnabled());

        // The prompt's title is the action's caption, and its answer goes to php.ini under the key
        // held in the action's data.
        menu.actions()[4]->trigger();
        QCOMPARE(asked, QStringList{"memory_limit=512M"});
        QCOMPARE(ReadIniValue(php, "memory_limit", true), QString("1G"));

        menu.actions()[0]->trigger(); // xdebug.so is there: switched on
        shown = Open(menu);
        QCOMPARE(shown.Captions[4], QString("memory_limit=1G"));
        QVERIFY(shown.Checks[0]);
        QVERIFY(opened.isEmpty());
        // Still six after the second opening: the entries were replaced, not added to.
        QCOMPARE(menu.actions().size(), 6);
    }
};

QTEST_MAIN(TPhpMenusTest)
#include "tst_php_menus.moc"
