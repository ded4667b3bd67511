// The "Version" submenus on real menus, offscreen: what they list, what
// they mark, and which folder a click switches to.
#include "ui/version_menus.h"

#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/test_tree.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPixmap>
#include <QtTest>

#include <memory>

namespace {

// Texts and Data get one entry for each action, separators included, so the same index in both
// means the same item. Checked and Bold hold only the texts of the marked items, so a test can
// compare them with a one-element list and catch a second mark as well.
struct TShown {
    QStringList Texts;
    QStringList Data;
    QStringList Checked;
    QStringList Bold;
};

TShown Read(const QMenu& menu) {
    TShown shown;
    for (const QAction* item : menu.actions()) {
        shown.Texts << item->text();
        shown.Data << item->data().toString();
        if (item->isChecked()) shown.Checked << item->text();
        if (item->font().bold()) shown.Bold << item->text();
    }
    return shown;
}

class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order of arrival and compared as a whole, so an unwanted extra open fails the
    // test too.
    QList<QUrl> Urls;
public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to stay a slot
    // taking one QUrl.
    void Open(const QUrl& url) { Urls << url; }
};

} // namespace

class TestVersionMenus : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;

    // mkpath makes missing parents and accepts folders that exist, so a second call for the same
    // key adds to the first. A QVERIFY that fails here leaves only this helper; the calling test
    // goes on, marked as failed.
    void MakeFolders(const QString& key, const QStringList& folders) {
        for (const QString& folder : folders)
            QVERIFY(QDir().mkpath(Tree->Path("bin/" + key + '/' + folder)));
    }

private slots:
    // QtTest runs this before each data row, so folders and versions of one row can't show up in
    // the next.
    void init() {
        Tree = std::make_unique<TTestTree>();
        CreateServices();
    }
    void cleanup() {
        // Reverse order of init: the services go while their folders still exist.
        DestroyServices();
        Tree.reset();
    }

    // The versions sorted without case, then "-", "dir: <current>", "-".
    void ListsTheVersionFolders_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("texts"); // the version items only
        QTest::addColumn<QStringList>("data");
        QTest::newRow("one folder") << "php" << QStringList{"8.2"} << "8.2" << QStringList{"8.2"}
                                    << QStringList{"8.2"};
        QTest::newRow("hidden folder")
            << "php" << QStringList{".git", "8.2"} << "8.2" << QStringList{"8.2"} << QStringList{"8.2"};
        QTest::newRow("sorted without case") << "nodejs" << QStringList{"b", "A", "c"} << "b"
                                             << QStringList{"A", "b", "c"} << QStringList{"A", "b", "c"};
        // "PKG" in capitals shows that Go's workspace names are matched without case; only "1.22"
        // is left as a version.
        QTest::newRow("Go's workspace folders") << "go" << QStringList{"bin", "PKG", "src", "1.22"} << "1.22"
                                                << QStringList{"1.22"} << QStringList{"1.22"};
        // The same "bin" that Go hides counts as a version here, so the filter has to depend on
        // the product.
        QTest::newRow("Java lists bin") << "java" << QStringList{"bin", "21"} << "21"
                                        << QStringList{"21", "bin"} << QStringList{"21", "bin"};
        QTest::newRow("parentheses as current")
            << "php" << QStringList{"8.3", "8.3 (test)"} << "8.3 (test)" << QStringList{"8.3", "8.3 (test)"}
            << QStringList{"8.3", "8.3 (test)"};
        // A single & in a menu text marks a shortcut letter, so the text doubles it ("R&&D") while
        // the data keeps the real folder name ("R&D").
        QTest::newRow("ampersand as current") << "apache" << QStringList{"R&D", "2.4"} << "R&D"
                                              << QStringList{"2.4", "R&&D"} << QStringList{"2.4", "R&D"};
    }
    void ListsTheVersionFolders() {
        QFETCH(QString, key);
        QFETCH(QStringList, folders);
        QFETCH(QString, current);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, data);
        MakeFolders(key, folders);
        // A plain file next to the folders; no row expects it, so listing files would fail every
        // row.
        Tree->Write("bin/" + key + "/not-a-folder", "x");
        TService* service = VersionProduct(key);
        QVERIFY(service);
        // The check mark, the bold font and the "dir:" text follow the version in use, so it is
        // set before the menu is filled.
        service->SetVersion(current);
        QPixmap picture(16, 16);
        // A plain red square can be recognised again by its pixels when the icon of the "dir:"
        // item is compared below.
        picture.fill(Qt::red);
        const QIcon dirIcon(picture);

        QMenu menu;
        FillVersionMenu(&menu, *service, dirIcon);

        const TShown shown = Read(menu);
        QString currentText = current;
        currentText.replace('&', "&&");
        const QStringList expectedTexts = texts + QStringList{"-", "dir: " + currentText, "-"};
        QCOMPARE(shown.Texts, expectedTexts);
        QCOMPARE(shown.Data.mid(0, texts.size()), data);
        // Exactly one item may be marked. With "8.3 (test)" in use, "8.3" has to stay unmarked
        // although the longer name begins with it.
        QCOMPARE(shown.Checked, QStringList{currentText});
        QCOMPARE(shown.Bold, QStringList{currentText});
        const QList<QAction*> items = menu.actions();
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY(items[i]->isCheckable());
        // Index of the first item after the versions. With "A", "b", "c" it is 3: separator at 3,
        // "dir:" at 4, separator at 5.
        const int n = int(texts.size());
        QVERIFY(items[n]->isSeparator() && !items[n]->isEnabled());
        QVERIFY(items[n + 2]->isSeparator() && !items[n + 2]->isEnabled());
        QVERIFY(items[n + 1]->isEnabled() && !items[n + 1]->isSeparator());
        QCOMPARE(items[n + 1]->icon().pixmap(16, 16).toImage(), picture.toImage());
    }

    // Each opening lists the folders as they are then; a click switches to
    // the item's folder under its full name.
    void OpeningRebuildsAndClickSwitches_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("added");
        QTest::newRow("parentheses") << "php"
                                     << "8.3 (test)";
        QTest::newRow("ampersand") << "nodejs"
                                   << "R&D";
        QTest::newRow("Redis") << "redis"
                               << "7.2";
    }
    void OpeningRebuildsAndClickSwitches() {
        QFETCH(QString, key);
        QFETCH(QString, added);
        MakeFolders(key, {"1.0"});
        TService* service = VersionProduct(key);
        QVERIFY(service);
        TRecordingUiHost host;
        QMenu menu;
        AttachVersionMenu(&menu, key);
        // popup() emits aboutToShow and returns without waiting for a choice, so the menu can be
        // hidden again at once.
        menu.popup(QPoint(0, 0));
        menu.hide();
        QCOMPARE(Read(menu).Data.first(), QString("1.0"));

        MakeFolders(key, {added});
        menu.popup(QPoint(0, 0));
        menu.hide();
        // Each added name sorts after "1.0", so the new folder is at index 1 in every row.
        QAction* item = menu.actions().at(1);
        QCOMPARE(item->data().toString(), added);
        QVERIFY(!item->isChecked());
        item->trigger();

        // The stored name is the item's data, not its text: "R&D" with one ampersand, and "8.3
        // (test)" with its parentheses.
        QCOMPARE(IniReadString(ProfileFile(), key, "Version", QString()), added);
        QCOMPARE(service->GetDir(), Tree->Path("bin/" + key + '/' + added));
        menu.popup(QPoint(0, 0));
        menu.hide();
        QCOMPARE(Read(menu).Checked, QStringList{QString(added).replace('&', "&&")});
    }

    // The "dir:" item opens the version folder in use; a missing one is named in a warning.
    void DirItemOpensTheCurrentFolder() {
        MakeFolders("mysql", {"mariadb-10.11"});
        TRecordingUiHost host;
        // What the desktop would open, recorded by a handler of file addresses.
        TUrlRecorder opened;
        // The handler takes over "file" addresses for the whole process, so the click is recorded
        // and no file manager starts.
        QDesktopServices::setUrlHandler("file", &opened, "Open");
        QMenu menu;
        FillVersionMenu(&menu, *MySQL, QIcon());
        // One folder gives one version item, so the separator is at 1 and the "dir:" item at 2.
        menu.actions().at(2)->trigger();
        QCOMPARE(opened.Urls, QList<QUrl>{QUrl::fromLocalFile(Tree->Path("bin/mysql/mariadb-10.11"))});
        QVERIFY(host.Boxes.isEmpty());

        OpenFolder(Tree->Path("bin/mysql/gone"));
        QDesktopServices::unsetUrlHandler("file");
        // Still the one address from the click: the missing folder leads to the warning and is not
        // passed to the desktop.
        QCOMPARE(opened.Urls.size(), 1);
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Warning);
        QCOMPARE(host.Boxes[0].Text, "No folder!\r\n" + Tree->Path("bin/mysql/gone"));
    }
};

// Makes a main() that runs the private slots as tests. The .moc include after it is needed because
// the Q_OBJECT classes are defined in this .cpp file and not in a header.
QTEST_MAIN(TestVersionMenus)
#include "tst_version_menus.moc"
