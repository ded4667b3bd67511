/*
 * Drives the calls that list and switch PHP extensions and quick settings, and compares the
 * resulting bytes of php.ini, the menu entries and the requests made to the servers. LayPhp writes
 * php.ini and empty module files, the test acts on the folder it returns, and tree.Read fetches
 * the result back from the same tree. Click tests pass hooks from RecordingHooks, which append to
 * a list owned by the test, so the order of reloads and caption updates can be compared as a
 * whole. Methods ending in _data fill a table, and the method of the same name runs once per row.
 */
#include "services/php_extensions.h"

#include "services/php_ini.h"
#include "tests/support/test_tree.h"

#include <QtTest>

namespace {

// The trailing slash lets file names be appended directly. LayPhp returns the same folder without
// it, so tests add "/ext/..." to that path.
const QString PhpRel = QStringLiteral("bin/php/8.2/");

// bin/php/8.2 with php.ini (unless null) and empty modules in ext.
QString LayPhp(const TTestTree& tree, const QByteArray& ini, const QStringList& modules) {
    // Null and empty differ here: QByteArray() means no php.ini at all, while an empty non-null
    // array would create an empty file.
    if (!ini.isNull()) tree.Write(PhpRel + "php.ini", ini);
    for (const QString& name : modules)
        tree.Write(PhpRel + "ext/" + name, QByteArray());
    // Makes ext even when no modules are given; mkpath also succeeds if the writes above have
    // already made the folder.
    QDir().mkpath(tree.Path(PhpRel + "ext"));
    return tree.Path("bin/php/8.2");
}

// Hooks that say which servers run and note what was asked of them.
TPhpChangeHooks RecordingHooks(QStringList& calls, bool phpUse, bool apache, bool nginx) {
    TPhpChangeHooks hooks;
    hooks.PhpUse = [phpUse] { return phpUse; };
    hooks.ApacheRunning = [apache] { return apache; };
    hooks.NginxRunning = [nginx] { return nginx; };
    // The list is captured by reference and has to outlive the hooks and their copies. The three
    // answers above are captured by value and stay fixed.
    hooks.RequestRestartAll = [&calls] { calls << "restart all"; };
    hooks.ReloadApache = [&calls] { calls << "reload apache"; };
    hooks.ReloadNginx = [&calls] { calls << "reload nginx"; };
    hooks.UpdateCaption = [&calls] { calls << "caption"; };
    return hooks;
}

} // namespace

// Each test lays out its own TTestTree, so none depends on a php.ini left by another and their
// order does not matter.
class TPhpExtensionsTest : public QObject {
    Q_OBJECT

private slots:
    // ini and expected are the whole file before and after one call. byFile picks
    // SetPhpExtensionOld, which takes and writes names such as curl.so; otherwise SetPhpExtension
    // writes the short name.
    void SwitchesOneLine_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("byFile");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QByteArray>("expected");
        const QStringList none;

        QTest::newRow("commented line switched on")
            << QByteArray("extension=curl\n;extension=intl\n") << "intl" << true << false << none
            << QByteArray("extension=curl\nextension=intl\n");
        QTest::newRow("tail after the value stays")
            << QByteArray("extension=curl ; needed\n") << "curl" << false << false << none
            << QByteArray(";extension=curl ; needed\n");
        // Only the switched line is put into key=value form; memory_limit keeps its blanks.
        QTest::newRow("blanks around = are collapsed")
            << QByteArray("memory_limit = 1\nextension = curl\n") << "curl" << false << false << none
            << QByteArray("memory_limit = 1\n;extension=curl\n");
        // The request for curl has to match php_curl.dll without its prefix and suffix, and the
        // line comes out in the short form.
        QTest::newRow("file name line in a short-name file")
            << QByteArray("extension=mbstring\nextension=php_curl.dll\n") << "curl" << false << false << none
            << QByteArray("extension=mbstring\n;extension=curl\n");
        // Names are compared whole. A search by prefix would hit pdo_mysql first, as it stands
        // higher in the file.
        QTest::newRow("pdo is not pdo_mysql")
            << QByteArray("extension=pdo_mysql\nextension=pdo\n") << "pdo" << false << false << none
            << QByteArray("extension=pdo_mysql\n;extension=pdo\n");
        // A semicolon followed by blanks marks prose, so the second line is the one switched off.
        QTest::newRow("example in the prose passed over")
            << QByteArray(";   extension=mysqli\nextension=mysqli\n") << "mysqli" << false << false << none
            << QByteArray(";   extension=mysqli\n;extension=mysqli\n");
        // gd has no line of its own, so one is added, and the commented gd2 line marks the place
        // to put it.
        QTest::newRow("gd is not gd2") << QByteArray(";extension=gd2\n") << "gd" << true << false << none
                                       << QByteArray(";extension=gd2\nextension=gd\n");
        // gd2 lines are anchors even when commented, in another letter case or followed by a note.
        // The new line goes below each of them, so intl appears twice.
        QTest::newRow("below every anchor")
            << QByteArray(";extension=gd2\nextension=curl\n;EXTENSION=GD2 ; again\n") << "intl" << true
            << false << none
            << QByteArray(";extension=gd2\nextension=intl\nextension=curl\n;EXTENSION=GD2 ; "
                          "again\nextension=intl\n");
        // Commented lines count as extension lines here: intl lands below ;extension=zip, which
        // keeps it inside [PHP] instead of under [Date].
        QTest::newRow("no anchor: below the last extension line")
            << QByteArray("[PHP]\nextension=curl\n;extension=zip\n\n[Date]\n") << "intl" << true << false
            << none << QByteArray("[PHP]\nextension=curl\n;extension=zip\nextension=intl\n\n[Date]\n");
        // The last line has no break, so one is put before the new line, and the file still ends
        // without one.
        QTest::newRow("no extension line: at the end")
            << QByteArray("[PHP]\nmemory_limit=1") << "intl" << true << false << none
            << QByteArray("[PHP]\nmemory_limit=1\nextension=intl");
        // Xdebug has to be loaded as a Zend extension, so the added line uses zend_extension, with
        // the .so dropped.
        QTest::newRow("xdebug file switched on as zend")
            << QByteArray("extension=curl\n") << "xdebug.so" << true << false << none
            << QByteArray("extension=curl\nzend_extension=xdebug\n");
        // The line is matched by the last part of its path, and the rewritten line keeps just the
        // short name.
        QTest::newRow("xdebug by full path switched off")
            << QByteArray("zend_extension=/usr/lib/php/20220829/xdebug.so\n") << "xdebug.so" << false << false
            << none << QByteArray(";zend_extension=xdebug\n");
        QTest::newRow("off without a line changes nothing")
            << QByteArray("extension=curl\n") << "intl" << false << false << none
            << QByteArray("extension=curl\n");
        QTest::newRow("line ends of the file kept")
            << QByteArray("extension=curl\r\n;extension=intl\r\n") << "intl" << true << false << none
            << QByteArray("extension=curl\r\nextension=intl\r\n");
        // PHP loads modules in the order of the lines, so mysqlnd and pdo have to stand above
        // pdo_mysql. Both are added because their files are in ext.
        QTest::newRow("what it needs comes above it")
            << QByteArray("extension=curl\n;extension=pdo_mysql\n") << "pdo_mysql" << true << false
            << QStringList{"mysqlnd.so", "pdo.so", "pdo_mysql.so"}
            << QByteArray("extension=curl\nextension=mysqlnd\nextension=pdo\nextension=pdo_mysql\n");
        QTest::newRow("by file name") << QByteArray(";extension=curl.so\n") << "curl.so" << true << true
                                      << none << QByteArray("extension=curl.so\n");
        QTest::newRow("by file name, anchor gd2.so")
            << QByteArray("extension=gd2.so\n") << "intl.so" << true << true << none
            << QByteArray("extension=gd2.so\nextension=intl.so\n");
    }
    void SwitchesOneLine() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, name);
        QFETCH(bool, enable);
        QFETCH(bool, byFile);
        QFETCH(QStringList, modules);
        QFETCH(QByteArray, expected);
        TTestTree tree;
        const QString php = LayPhp(tree, ini, modules);
        if (byFile)
            SetPhpExtensionOld(php, name, enable);
        else
            SetPhpExtension(php, name, enable);
        // Comparing raw bytes also covers the line ends and a missing last break.
        QCOMPARE(tree.Read(PhpRel + "php.ini"), expected);
    }

    // Neither switch may create a php.ini that holds nothing but one extension line.
    void MissingIniStaysMissing() {
        TTestTree tree;
        const QString php = LayPhp(tree, QByteArray(), {"curl.so"});
        SetPhpExtension(php, "curl", true);
        SetPhpExtensionOld(php, "curl.so", true);
        QVERIFY(!QFileInfo::exists(PhpIniPath(php)));
        // The stale name shows that the list is cleared, not appended to. The files are still
        // found, since they come from ext and not from php.ini.
        QStringList enabled{"stale"}, files;
        ListPhpExtensions(php, enabled, files);
        QVERIFY(enabled.isEmpty());
        QCOMPARE(files, QStringList{php + "/ext/curl.so"});
    }

    void ListsLoadedExtensions() {
        TTestTree tree;
        const QString php = LayPhp(tree,
                                   "extension=curl\n;extension=intl\nzend_extension=xdebug\n"
                                   "  extension = gd ; images\n;   extension=modulename\n"
                                   "'extension=quoted\nextension=php_zip.dll\n"
                                   "extension=/usr/lib/php/mysqli.so\nmemory_limit=1\n",
                                   {"zip.so", "curl.so", "intl.so", "notes.txt"});
        QStringList enabled, files;
        ListPhpExtensions(php, enabled, files);
        // Names keep the order of the file and are reduced to the short form: php_zip.dll gives
        // zip and /usr/lib/php/mysqli.so gives mysqli. The commented lines and the one that opens
        // with a quote give nothing.
        QCOMPARE(enabled, (QStringList{"curl", "xdebug", "gd", "zip", "mysqli"}));
        // Sorted by name although written as zip, curl, intl; notes.txt is left out because it is
        // no module.
        QCOMPARE(files, (QStringList{php + "/ext/curl.so", php + "/ext/intl.so", php + "/ext/zip.so"}));
    }

    // Entries follow the modules in ext, in order of name. The tick ignores letter case: CURL in
    // php.ini ticks the entry for curl.so.
    void ExtensionEntries() {
        TTestTree tree;
        const QString php = LayPhp(tree, "extension=CURL\n;extension=intl\n", {"intl.so", "curl.so"});
        const QList<TPhpMenuEntry> entries = PhpExtensionEntries(php);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].Caption, QString("curl"));
        QVERIFY(entries[0].Checked);
        QCOMPARE(entries[0].Data, QString("curl"));
        QCOMPARE(entries[1].Caption, QString("intl"));
        QVERIFY(!entries[1].Checked);
    }

    void QuickSettingEntries() {
        TTestTree tree;
        const QString php =
            LayPhp(tree,
                   "memory_limit = 512M\n;max_execution_time = 30\nmax_execution_time = 360000\n"
                   ";post_max_size\npost_max_size = \"8M\"\nengine = On\nshort_open_tag = Off\n"
                   "zend_extension=xdebug\n",
                   {});
        QStringList keys = PhpQuickSettingKeys();
        QCOMPARE(keys, (QStringList{"xdebug", "max_execution_time", "upload_max_filesize", "post_max_size",
                                    "memory_limit"}));
        // These two are not default keys. They cover on/off settings, whose caption is the bare
        // key and whose value shows as the tick.
        keys << "engine"
             << "short_open_tag";
        QStringList captions;
        QList<bool> checks;
        for (const TPhpMenuEntry& entry : PhpQuickSettingEntries(php, keys)) {
            captions << entry.Caption;
            checks << entry.Checked;
            QVERIFY(keys.contains(entry.Data));
        }
        // A commented line can supply the value: max_execution_time shows 30 from the first line,
        // not 360000. The post_max_size line without = is passed over, so 8M comes from the next
        // one, without its quotes. upload_max_filesize has no line and shows an empty value.
        QCOMPARE(captions,
                 (QStringList{"xdebug", "max_execution_time=30", "upload_max_filesize=", "post_max_size=8M",
                              "memory_limit=512M", "engine", "short_open_tag"}));
        // Settings with a value stay unticked. xdebug is ticked by its active line and engine by
        // On, while Off leaves short_open_tag clear.
        QCOMPARE(checks, (QList<bool>{true, false, false, false, false, true, false}));

        // Replaces the whole file, so the commented line is all that is left, and it must not tick
        // the entry.
        tree.Write(PhpRel + "php.ini", ";zend_extension=xdebug\n");
        QVERIFY(!PhpQuickSettingEntries(php, {"xdebug"})[0].Checked);
    }

    void ExtensionClick_data() {
        QTest::addColumn<bool>("phpUse");
        QTest::addColumn<bool>("apache");
        QTest::addColumn<bool>("nginx");
        QTest::addColumn<QStringList>("calls");
        // PhpUse takes precedence: one restart of everything replaces the separate reloads,
        // although both servers run.
        QTest::newRow("built-in server in use")
            << true << true << true << QStringList{"restart all", "caption"};
        // An extension click reloads one server, and nginx gets its turn only when Apache is not
        // running. A quick setting click reloads both, see QuickClick_data.
        QTest::newRow("apache first") << false << true << true << QStringList{"reload apache", "caption"};
        QTest::newRow("nginx alone") << false << false << true << QStringList{"reload nginx", "caption"};
        QTest::newRow("nothing runs") << false << false << false << QStringList{"caption"};
    }
    void ExtensionClick() {
        QFETCH(bool, phpUse);
        QFETCH(bool, apache);
        QFETCH(bool, nginx);
        QFETCH(QStringList, calls);
        TTestTree tree;
        const QString php =
            LayPhp(tree, "extension=mbstring\nextension=curl\n;extension=intl\n", {"curl.so", "intl.so"});
        QStringList seen;
        const TPhpChangeHooks hooks = RecordingHooks(seen, phpUse, apache, nginx);
        // Checked is the state before the click, so false switches intl on and true switches curl
        // off.
        PhpExtensionItemClick(php, {"intl", false, "intl"}, hooks);
        PhpExtensionItemClick(php, {"curl", true, "curl"}, hooks);
        QCOMPARE(tree.Read(PhpRel + "php.ini"),
                 QByteArray("extension=mbstring\n;extension=curl\nextension=intl\n"));
        // Two clicks under the same hooks, so the requests of the row are expected twice, in
        // order.
        QCOMPARE(seen, calls + calls);
    }

    // zip has a line but no module in ext, so switching it on has to stop before php.ini is
    // written.
    void ExtensionClickWithoutFile() {
        TTestTree tree;
        const QByteArray ini("extension=mbstring\n;extension=zip\n");
        const QString php = LayPhp(tree, ini, {"curl.so"});
        QStringList seen;
        // Both servers count as running, so an empty list means that the click stopped early, not
        // that there was nothing to reload.
        PhpExtensionItemClick(php, {"zip", false, "zip"}, RecordingHooks(seen, false, true, true));
        QCOMPARE(tree.Read(PhpRel + "php.ini"), ini);
        QVERIFY(seen.isEmpty());
    }

    // The entry carries the short name, yet the line with intl.so is the one switched and it keeps
    // its file name form.
    void ExtensionClickByFileName() {
        TTestTree tree;
        const QString php = LayPhp(tree, "extension=curl.so\n;extension=intl.so\n", {"curl.so", "intl.so"});
        QStringList seen;
        PhpExtensionItemClick(php, {"intl", false, "intl"}, RecordingHooks(seen, false, false, false));
        QCOMPARE(tree.Read(PhpRel + "php.ini"), QByteArray("extension=curl.so\nextension=intl.so\n"));
    }

    void QuickClick_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QVariant>("answer"); // invalid: Cancel
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QStringList>("calls");
        // QuickClick lays out the same text, so the two copies have to be changed together.
        const QByteArray ini(
            "extension=mbstring\nmemory_limit = 512M\nengine = On\n;zend_extension=xdebug\n");
        const QStringList both{"reload apache", "reload nginx"};
        QTest::newRow("cancel") << "memory_limit=512M" << false << QVariant() << ini << QStringList();
        // An answer of blanks counts as empty and leads to no write and no reload, just like
        // Cancel.
        QTest::newRow("empty") << "memory_limit=512M" << false << QVariant(QString("  ")) << ini
                               << QStringList();
        // The & is a menu mnemonic mark and must not reach the prompt: QuickClick expects the
        // title memory_limit=512M for this row too.
        QTest::newRow("new value")
            << "&memory_limit=512M" << false << QVariant(QString("1G"))
            << QByteArray("extension=mbstring\nmemory_limit=1G\nengine = On\n;zend_extension=xdebug\n")
            << both;
        // A ticked switch is written as off in key=value form. The answer is unused, as a caption
        // without = must not prompt.
        QTest::newRow("on becomes off")
            << "engine" << true << QVariant()
            << QByteArray("extension=mbstring\nmemory_limit = 512M\nengine=off\n;zend_extension=xdebug\n")
            << both;
        QTest::newRow("xdebug on")
            << "xdebug" << false << QVariant()
            << QByteArray("extension=mbstring\nmemory_limit = 512M\nengine = On\nzend_extension=xdebug\n")
            << both;
    }
    void QuickClick() {
        QFETCH(QString, caption);
        QFETCH(bool, checked);
        QFETCH(QVariant, answer);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, calls);
        TTestTree tree;
        // The host is not handed to the click. Message boxes land in its Boxes merely because it
        // exists, so it has to live across the call.
        TRecordingUiHost host;
        const QString php =
            LayPhp(tree, "extension=mbstring\nmemory_limit = 512M\nengine = On\n;zend_extension=xdebug\n",
                   {"xdebug.so"});
        QStringList seen;
        QStringList asked;
        // Plays the input dialog: it notes the three texts it is given and answers from the row,
        // turning an invalid QVariant into nullopt for Cancel.
        const TPhpPrompt prompt = [&](const QString& title, const QString& label, const QString& value) {
            asked << title << label << value;
            return answer.isValid() ? std::optional<QString>(answer.toString()) : std::nullopt;
        };
        QStringList opened;
        PhpQuickSettingClick(php, {caption, checked, IniLineKeyOr(caption)},
                             RecordingHooks(seen, true, true, true), prompt,
                             [&](const QString& url) { opened << url; });
        QCOMPARE(tree.Read(PhpRel + "php.ini"), expected);
        QCOMPARE(seen, calls);
        // Exactly three strings also prove that the prompt was shown just once.
        if (caption.contains('='))
            QCOMPARE(asked, (QStringList{"memory_limit=512M", "memory_limit:", "512M"}));
        else
            QVERIFY(asked.isEmpty());
        QVERIFY(opened.isEmpty());
        QVERIFY(host.Boxes.isEmpty());
    }

    // With no Xdebug module in ext the click shows how to install it and opens that page; php.ini
    // stays as it was and no server is reloaded.
    void XdebugNotInstalled() {
        TTestTree tree;
        TRecordingUiHost host;
        const QByteArray ini("extension=mbstring\n;zend_extension=xdebug\n");
        const QString php = LayPhp(tree, ini, {"curl.so"});
        QStringList seen;
        QStringList opened;
        PhpQuickSettingClick(
            php, {"xdebug", false, "xdebug"}, RecordingHooks(seen, false, true, true),
            [](const QString&, const QString&, const QString&) { return std::optional<QString>(); },
            [&](const QString& url) { opened << url; });
        QCOMPARE(host.Boxes.size(), 1);
        QCOMPARE(host.Boxes[0].Kind, TBoxKind::Info);
        QCOMPARE(host.Boxes[0].Text, QString("This feature helps you toggle Xdebug just 1 click.\r\n"
                                             "However, you haven't installed Xdebug yet.\r\n"
                                             "You can add it easily to Tandril.\r\n"
                                             "Here's how:\r\n"
                                             "https://xdebug.org/docs/install"));
        QCOMPARE(opened, QStringList{"https://xdebug.org/docs/install"});
        QCOMPARE(tree.Read(PhpRel + "php.ini"), ini);
        QVERIFY(seen.isEmpty());
    }

private:
    // Derives the key that an entry carries as Data: & is dropped, then the text before = is
    // taken, or all of it if there is none. "&memory_limit=512M" gives memory_limit, and engine
    // stays engine.
    static QString IniLineKeyOr(const QString& caption) {
        const QString c = QString(caption).remove('&');
        return c.contains('=') ? c.left(c.indexOf('=')) : c;
    }
};

// Creates a QCoreApplication without a GUI, so the tested code cannot show real widgets here. The
// moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TPhpExtensionsTest)
#include "tst_php_extensions.moc"
