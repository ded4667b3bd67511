// Captions and hints from the language table on the real window, offscreen,
// with the real service table and the real font.
#include "core/caption_texts.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/settings.h"
#include "core/web_tool_login.h"
#include "projects/auto_virtual_hosts.h"
#include "services/service_table.h"
#include "tests/support/menu_items.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_tree.h"
#include "ui/captions.h"
#include "ui/main_form.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString Fixture = QStringLiteral(TANDRIL_SOURCE_DIR "/tests/ui/fixtures/lang/Test.txt");

// Texts of the test language, as the fixture holds them.
const QString T100 = QStringLiteral("Жапустить все службы сраз 🚀и навсегда уж");
// T100 has 40 characters, over the limit of 30, so the first 27 stay and two dots follow. The
// emoji is the 27th and is kept whole.
const QString T100Short = QStringLiteral("Жапустить все службы сраз 🚀..");
// What fitting makes of T100Short when the button is too narrow: its first 15 characters and three
// dots.
const QString T100Fitted = QStringLiteral("Жапустить все с...");
const QString T105 = QStringLiteral("Ж Стоп");
const QString T108 = QStringLiteral("Ж Пуск");

const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions Shared = Private | QFile::ReadGroup | QFile::ReadOther;

QString Tray(const char* name) {
    return TrayMenuItem(QString::fromLatin1(name))->text();
}

// A file that cannot be opened reads as empty, the same as an empty one; init() checks for that
// after laying the fixture.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One caption with its expected text in both languages. Shown is a function, so the same row can
// be read afresh after each change of language.
struct TCaptionCase {
    const char* Name;
    std::function<QString()> Shown;
    QString Test;
    QString English;
};

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<TRecordingUiHost> Host;
    std::unique_ptr<TMainForm> Form;

    // Every button wide enough for its caption, so fitting leaves them alone.
    void WidenButtons() {
        for (QPushButton* button : Form->findChildren<QPushButton*>())
            button->resize(2000, button->height());
    }

    // The window and the service table of a tree, in the test language.
    void MakeWindow(bool memcachedInstalled = false) {
        // An empty version folder is enough for Memcached to count as installed. It is made before
        // the service table and the window, so it is there whenever they look for it.
        if (memcachedInstalled) QDir().mkpath(Tree->Path("bin/memcached/memcached-1.6.18"));
        CreateServices();
        Form = std::make_unique<TMainForm>();
        Form->BtnStopAll->hide(); // as the window's creation leaves it
        Form->CreateTrayMenu();
        // Widening comes before any translation, so captions are compared uncut. A test that wants
        // a cut narrows its one button after this call.
        WidenButtons();
    }

    // Every text the window and the tray items show, and the global texts.
    QStringList EveryText() const {
        // The global texts and the tray hint belong to no widget or action, so the searches below
        // would miss them and they are listed by hand.
        QStringList texts{TextInitializingData,
                          TextRegion,
                          TextRightClickMenu,
                          TextAddSublimeTerminal,
                          TextRemoveSublimeTerminal,
                          TextEditHostsFile,
                          TextPath,
                          TextAddToPath,
                          TextRemoveFromPath,
                          TextManagePath,
                          Form->TrayIcon->toolTip()};
        // Some menu items are direct children of the application and others belong to the window,
        // so both places are searched.
        for (const QAction* item :
             qApp->findChildren<QAction*>(Qt::FindDirectChildrenOnly) + Form->findChildren<QAction*>())
            texts << item->text();
        for (const QWidget* w : Form->findChildren<QWidget*>()) {
            texts << w->toolTip();
            // The casts give null for other kinds of widget, which then add only their hint.
            if (const auto* button = qobject_cast<const QAbstractButton*>(w)) texts << button->text();
            if (const auto* label = qobject_cast<const QLabel*>(w)) texts << label->text();
        }
        return texts;
    }

private slots:
    void init() {
        // The table is global to the process, so texts loaded by an earlier test would otherwise
        // still be there.
        LanguageTable.clear();
        Tree = std::make_unique<TTestTree>();
        InstallStartupHooks();
        Host = std::make_unique<TRecordingUiHost>();
        // The tree must exist before the file is laid in it. Only Test.txt is written, so English
        // has no language file in these tests.
        Tree->Write("bin/tandril/lang/Test.txt", ReadAll(Fixture));
        // A missing fixture would read as empty and show up later as puzzling caption failures; it
        // stops the test here instead.
        QVERIFY(!Tree->Read("bin/tandril/lang/Test.txt").isEmpty());
    }

    void cleanup() {
        // The window goes before the services and rows it was built with, and the tree goes last,
        // so anything still written during teardown lands in the temporary folder.
        Form.reset();
        DestroyServicesAndRows();
        StartupHooks() = TStartupHooks();
        // LanguageFileThenBackToEnglish leaves a lambda here that refers to its local counter.
        // That counter is gone once the test returns, so the hook must not survive into the next
        // one.
        AutoVirtualHostsHooks.ShowHostsLabel = nullptr;
        LanguageTable.clear();
        Host.reset();
        Tree.reset();
    }

    // Runs first: nothing has translated the captions yet in this process.
    void GlobalsKeepInitialValuesUntilFirstTranslation() {
        // These start values differ from the English captions a translation sets: this one later
        // becomes "Initializing data...", not "Creating Data Dir..." again. Cleanup does not
        // restore them, hence the need to run first.
        QCOMPARE(TextInitializingData, QString("Creating Data Dir..."));
        QCOMPARE(TextAddSublimeTerminal, QString("Add/Update Sublime Text && Terminal"));
        WriteLang("Test");
        LoadLanguage();
        // Loading fills the language table but touches no caption; the texts change only with
        // TranslateUI below.
        QCOMPARE(TextInitializingData, QString("Creating Data Dir..."));
        MakeWindow();
        Form->TranslateUI();
        QCOMPARE(TextInitializingData, QString("Ж Готовим данные..."));
        QCOMPARE(TextAddSublimeTerminal, QString("Ж Добавить Sublime Text && Терминал"));
    }

    void ShortenCaption_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString a30(30, 'a');
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("30 characters") << a30 << a30;
        // One character over the limit costs four: 31 are cut to 27 and two dots are added, 29 in
        // all.
        QTest::newRow("31 characters") << a30 + "b" << QString(27, 'a') + "..";
        QTest::newRow("31 Cyrillic") << QString(31, QChar(0x0416)) << QString(27, QChar(0x0416)) + "..";
        // The emoji takes UTF-16 units 27 and 28: a cut by units would split it.
        QTest::newRow("emoji as 27th") << QString(26, 'a') + "🚀bbbbb" << QString(26, 'a') + "🚀..";
        // Here the cut falls just before the emoji, which is dropped whole.
        QTest::newRow("emoji as 28th") << QString(27, 'a') + "🚀bbbb" << QString(27, 'a') + "..";
        // These are 30 characters but 31 UTF-16 units. The text stays as it is, so the limit
        // counts characters and not units.
        QTest::newRow("30 with emoji") << QString(29, 'a') + "🚀" << QString(29, 'a') + "🚀";
    }
    void ShortenCaption() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading :: is needed, as inside the class the plain name means this test slot and
        // not the function under test.
        const QString shortened = ::ShortenCaption(text);
        QCOMPARE(shortened, expected);
        // A cut through the middle of an emoji would leave half a surrogate pair, which this check
        // catches.
        QVERIFY(shortened.isValidUtf16());
    }

    // The limit is the caption's own width in the button's font, measured here.
    void FitButtonCaption_data() {
        QTest::addColumn<QString>("caption");
        // Pixels added to the caption's measured width to get the button's width; a negative value
        // makes the button too narrow.
        QTest::addColumn<int>("slack");
        QTest::addColumn<QString>("expected");
        const QString c20 = QStringLiteral("Сервер базы данных Ж");
        QTest::newRow("exactly as wide") << c20 << 0 << c20;
        // The caption has 20 characters; the first 15 are kept and three dots are added.
        QTest::newRow("one pixel too wide") << c20 << -1 << QStringLiteral("Сервер базы дан...");
        // The 14 letters and the emoji are 15 characters in 16 UTF-16 units, so a cut after 15
        // units would split the emoji.
        QTest::newRow("emoji as 15th") << QString(14, 'W') + "🚀WWWW" << -1 << QString(14, 'W') + "🚀...";
        // Cut once and not measured again, even when still too wide.
        QTest::newRow("short and very narrow") << QStringLiteral("Web") << -20 << QStringLiteral("Web...");
    }
    void FitButtonCaption() {
        QFETCH(QString, caption);
        QFETCH(int, slack);
        QFETCH(QString, expected);
        QPushButton button;
        button.setFont(QFont("Arial", 10));
        button.setText(caption);
        // The button is made as wide as the bare text plus slack, with nothing added for its
        // frame. The row with slack 0 therefore also shows that the text is compared with the
        // button's full width.
        button.resize(QFontMetrics(button.font()).horizontalAdvance(caption) + slack, 30);
        ::FitButtonCaption(&button);
        QCOMPARE(button.text(), expected);
        QVERIFY(button.text().isValidUtf16());
    }

    void LanguageFileThenBackToEnglish() {
        // Counts how often a translation hands over the hosts label: one call is expected for each
        // of the two reloads.
        int hostsLabels = 0;
        AutoVirtualHostsHooks.ShowHostsLabel = [&hostsLabels](const THostsLabel&) { ++hostsLabels; };
        MakeWindow();
        const QString root = Tree->Root();
        // Where both texts of a row agree, as for MnuStartMySQL, the caption has to stay English
        // under the test language too. Names beginning with "Mnu" are also looked up in the tray
        // menu further down, so a new row with such a name must be an item of that menu.
        const QList<TCaptionCase> cases{
            {"BtnStartAll", [this] { return Form->BtnStartAll->text(); }, T100Short, "Start All"},
            {"BtnStartAll hint", [this] { return Form->BtnStartAll->toolTip(); }, T100, "Start All"},
            {"BtnStopAll", [this] { return Form->BtnStopAll->text(); }, T105, "Stop"},
            {"btnWeb", [this] { return Form->btnWeb->text(); }, "Ж Веб", "Web"},
            {"MnuStartAll", [] { return Tray("MnuStartAll"); }, T100Short, "Start All"},
            {"MnuStartApache", [] { return Tray("MnuStartApache"); }, T108 + " Apache", "Start Apache"},
            {"MnuStartNginx", [] { return Tray("MnuStartNginx"); }, T108 + " Nginx", "Start Nginx"},
            {"MnuStartMySQL", [] { return Tray("MnuStartMySQL"); }, "Start MySQL", "Start MySQL"},
            {"MnuStartPHPServer", [] { return Tray("MnuStartPHPServer"); }, "Start PHP", "Start PHP"},
            {"MnuApacheAddCertificatesToTrustStore",
             [] { return Tray("MnuApacheAddCertificatesToTrustStore"); }, "Ж Доверить tandril.crt",
             "Add tandril.crt to Trust Store"},
            {"MnuNginxAddCertificatesToTrustStore",
             [] { return Tray("MnuNginxAddCertificatesToTrustStore"); }, "Ж Доверить tandril.crt",
             "Add tandril.crt to Trust Store"},
            {"MnuNginxCertificateManager", [] { return Tray("MnuNginxCertificateManager"); },
             "Certificate Manager", "Certificate Manager"},
            {"MnuMySQLChangeRootPassword", [] { return Tray("MnuMySQLChangeRootPassword"); },
             "Ж Сменить пароль root", "Change root password"},
            {"ImagePref_Hover hint", [this] { return Form->ImagePref_Hover->toolTip(); }, "Ж Настройки...",
             "Preferences..."},
            {"MnuPreferences", [] { return Tray("MnuPreferences"); }, "Ж Настройки...", "Preferences..."},
            // The window's own item, not one of the registry.
            {"MnuOpenmaildir", [this] { return Form->MnuOpenmaildir->text(); }, "Ж Папка почты",
             "Open Mail Dir"},
            {"MnuPythonHelp", [] { return Tray("MnuPythonHelp"); }, "Python Help", "Python Help"},
            {"TrayIcon hint", [this] { return Form->TrayIcon->toolTip(); },
             "Ж Левый щелчок\nЖ Правый щелчок\n" + root + "\nProfile: default",
             "Left click: Tandril - Right click: Menu\n" + root + "\nProfile: default"},
            {"TextInitializingData", [] { return TextInitializingData; }, "Ж Готовим данные...",
             "Initializing data..."},
            {"TextAddSublimeTerminal", [] { return TextAddSublimeTerminal; },
             "Ж Добавить Sublime Text && Терминал", "Add Sublime Text && Terminal"},
            {"TextEditHostsFile", [] { return TextEditHostsFile; }, "Edit " + Tree->Path("hosts"),
             "Edit " + Tree->Path("hosts")},
        };

        // The window already exists here, so this covers a change of language while the program
        // runs: the setting is written first, then ReloadLanguage must take it up and translate
        // everything again.
        WriteLang("Test");
        Form->ReloadLanguage();
        for (const TCaptionCase& c : cases)
            QVERIFY2(c.Shown() == c.Test, qPrintable(QString(c.Name) + ": " + c.Shown()));
        // The tray menu shows these very items.
        for (const TCaptionCase& c : cases) {
            // The other rows are buttons, hints and global texts, which are no menu items.
            if (!QString(c.Name).startsWith("Mnu")) continue;
            const QAction* shown = FindMenuItem(Form->PopupMenuTray, c.Name);
            // This must come before the text is read, as the search may have found nothing.
            QVERIFY2(shown, c.Name);
            QVERIFY2(shown->text() == c.Test, qPrintable(QString(c.Name) + ": " + shown->text()));
        }
        QCOMPARE(hostsLabels, 1);

        // With no file for English in the tree, the captions have to come back from the program's
        // own texts, and nothing of the test language may be left over.
        WriteLang("English");
        Form->ReloadLanguage();
        for (const TCaptionCase& c : cases)
            QVERIFY2(c.Shown() == c.English, qPrintable(QString(c.Name) + ": " + c.Shown()));
        // The letter Ж marks texts of the test language, so this sweep also finds captions left
        // untranslated that have no row in the table above.
        for (const QString& text : EveryText())
            QVERIFY2(!text.contains(QChar(0x0416)), qPrintable(text));
        QCOMPARE(hostsLabels, 2);
    }

    // Step 10 shortens, step 14 cuts what is still too wide, step 31 copies the result.
    void LongStartCaptionShortenedThenFitted() {
        WriteLang("Test");
        LoadLanguage();
        MakeWindow();
        QPushButton* start = Form->BtnStartAll;
        // Exactly the width of the shortened text, the narrowest button that still shows it uncut.
        start->resize(QFontMetrics(start->font()).horizontalAdvance(T100Short), start->height());
        Form->TranslateUI();
        QCOMPARE(start->text(), T100Short);

        // One pixel less is enough for the cut. The second translation starts from the language
        // table again and not from the caption now on the button.
        start->resize(start->width() - 1, start->height());
        Form->TranslateUI();
        QCOMPARE(start->text(), T100Fitted);
        QVERIFY(start->text().isValidUtf16());
        QCOMPARE(Tray("MnuStartAll"), T100Fitted);
    }

    void StateDecidesStartStop_data() {
        // Keys of the services whose Running flag is raised before the translation; no process is
        // started for them.
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<bool>("stopAllShown");
        QTest::addColumn<QStringList>("expected"); // "item=text"; BtnStartAll is the button
        QTest::newRow("nothing runs") << QStringList() << false
                                      << QStringList{"BtnStartAll=" + T100Short,
                                                     "MnuStartAll=" + T100Short,
                                                     "MnuStartApache=" + T108 + " Apache",
                                                     "MnuStartMySQL=Start MySQL",
                                                     "MnuStartMemcached=" + T108 + " Memcached",
                                                     "MnuStartRedis=" + T108 + " Redis"};
        // As soon as one service runs, the translation leaves the caption of Start All alone, and
        // its menu item takes over that same text, here "Preset".
        QTest::newRow("Apache's flag")
            << QStringList{"apache"} << false
            << QStringList{"BtnStartAll=Preset", "MnuStartAll=Preset", "MnuStartApache=" + T105,
                           "MnuStartNginx=" + T108 + " Nginx", "MnuStartMySQL=Start MySQL"};
        // The php flag counts as something running, so Start All keeps "Preset", yet the PHP item
        // itself is set back to its start text.
        QTest::newRow("PHP server runs") << QStringList{"php"} << false
                                         << QStringList{"BtnStartAll=Preset", "MnuStartPHPServer=Start PHP",
                                                        "MnuStartApache=" + T108 + " Apache"};
        QTest::newRow("the others run")
            << QStringList{"nginx", "mysql", "memcached", "redis"} << false
            << QStringList{"BtnStartAll=Preset",        "MnuStartApache=" + T108 + " Apache",
                           "MnuStartNginx=" + T105,     "MnuStartMySQL=" + T105,
                           "MnuStartMemcached=" + T105, "MnuStartRedis=" + T105};
        // While Stop All is shown, the menu item takes the stop text and no longer follows the
        // Start All button, which still reads "Preset".
        QTest::newRow("Stop All shown, window in the tray")
            << QStringList{"apache"} << true << QStringList{"BtnStartAll=Preset", "MnuStartAll=" + T105};
    }
    void StateDecidesStartStop() {
        QFETCH(QStringList, running);
        QFETCH(bool, stopAllShown);
        QFETCH(QStringList, expected);
        WriteLang("Test");
        LoadLanguage();
        MakeWindow();
        for (const QString& key : running)
            ServiceByKey(key)->Running = true;
        if (stopAllShown) Form->BtnStopAll->show();
        // A child of a window that was never shown is not visible to Qt even after show(). The
        // choice between start and stop must therefore rest on the button's own hidden state.
        QVERIFY(!Form->isVisible());
        // Texts others wrote: Start All's "Stop" state and a row refresh.
        Form->BtnStartAll->setText("Preset");
        // These two are stale on purpose: a translation that skipped an item would leave its
        // English "Stop" text and fail the comparison.
        TrayMenuItem("MnuStartApache")->setText("Stop Apache");
        TrayMenuItem("MnuStartPHPServer")->setText("Stop PHP");

        Form->TranslateUI();
        for (const QString& pair : expected) {
            const QString name = pair.section('=', 0, 0);
            // Everything after the first "=" is the text, so a caption could itself contain that
            // sign.
            const QString text = pair.section('=', 1);
            const QString shown = name == "BtnStartAll" ? Form->BtnStartAll->text() : Tray(qPrintable(name));
            QVERIFY2(shown == text, qPrintable(name + ": " + shown));
        }
        // The flags were raised by hand, so they are lowered by hand before cleanup destroys the
        // services.
        for (const QString& key : running)
            ServiceByKey(key)->Running = false;
    }

    void TrayHintNamesTheProfile() {
        MakeWindow();
        // The name is changed after the window was made, so the hint must read it at translation
        // time.
        SetProfileName("work");
        Form->TranslateUI();
        QVERIFY2(Form->TrayIcon->toolTip().endsWith("\nProfile: work"),
                 qPrintable(Form->TrayIcon->toolTip()));
        // The lines of the hint are parted by a bare line feed, without a carriage return.
        QVERIFY(!Form->TrayIcon->toolTip().contains('\r'));
    }

    // What the program's start-up wires: the hook runs the window's translation.
    void StartupHookTranslatesTheWindow() {
        MakeWindow();
        // One pixel forces the cut on this button alone. "Terminal" has 8 characters, fewer than
        // the 15 that are kept, so it stays whole and only gains the dots.
        Form->BtnShell->resize(1, Form->BtnShell->height());
        StartupHooks().TranslateUI();
        QCOMPARE(Form->BtnShell->text(), QString("Terminal..."));
        QCOMPARE(Form->BtnDir->text(), QString("Root"));
        QCOMPARE(Form->LabelMenu->text(), QString("Menu"));
        QCOMPARE(Form->LabelHelp->toolTip(), QString("Online help"));
        // A hidden item gets its caption as well, so it is right if the item is shown later.
        QVERIFY(!TrayMenuItem("MnuMailCatcher")->isVisible());
        QCOMPARE(Tray("MnuMailCatcher"), QString("Mail Catcher"));
    }

    void MemcachedAdminLogin_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("file"); // null: none
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("login"); // "user/password"; "user/*" for a new password; "" none
        QTest::addColumn<bool>("kept");     // the file's bytes stay as they were
        const QByteArray own("[login]\nuser=ops\npassword=Secret123\n");
        QTest::newRow("not installed") << false << QByteArray() << 0 << QString() << true;
        QTest::newRow("first use") << true << QByteArray() << 0 << "admin/*" << false;
        QTest::newRow("own login") << true << own << int(Private) << "ops/Secret123" << true;
        // Section and key names match in any case, blanks around values and the quotes are
        // dropped, and the commented password does not count. The file is only read, so its bytes
        // stay.
        QTest::newRow("comments, blanks, quotes, CR LF")
            << true << QByteArray("; password=no\r\n[Login]\r\n User = ops \r\nPASSWORD= \"p4ss\" \r\n")
            << int(Private) << "ops/p4ss" << true;
        // A password in another section is not taken over: the login section gets the default user
        // and a new password.
        QTest::newRow("password elsewhere only")
            << true << QByteArray("[other]\npassword=Secret123\n") << int(Private) << "admin/*" << false;
        // The given user is kept and only the password is made. The file starts out readable by
        // others and must end up private to its owner.
        QTest::newRow("no password, readable by others")
            << true << QByteArray("[login]\nuser=ops\n") << int(Shared) << "ops/*" << false;
    }
    void MemcachedAdminLogin() {
        QFETCH(bool, installed);
        QFETCH(QByteArray, file);
        QFETCH(int, mode);
        QFETCH(QString, login);
        QFETCH(bool, kept);
        const QString path = Tree->Path("etc/apps/memcached/login.ini");
        // A null array means no file at all, which is different from an empty file.
        if (!file.isNull()) {
            Tree->Write("etc/apps/memcached/login.ini", file);
            // The mode is set before the window is made, so the program meets the file as the row
            // describes it.
            QFile::setPermissions(path, QFile::Permissions(mode));
        }
        MakeWindow(installed);
        Form->TranslateUI();
        const QString caption = Tray("MnuMemcachedAdmin");

        if (login.isEmpty()) {
            QCOMPARE(caption, QString("Web admin"));
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        // The user ends at the first slash and the password is all the rest: "ops/p4ss" gives
        // "ops" and "p4ss".
        const QRegularExpression shape("^Web admin \\(login: ([^/]+)/(.+)\\)$");
        const QRegularExpressionMatch m = shape.match(caption);
        QVERIFY2(m.hasMatch(), qPrintable(caption));
        QCOMPARE(m.captured(1), login.section('/', 0, 0));
        // A new password cannot be known beforehand, so only its form is checked: 16 letters or
        // digits.
        if (login.endsWith("/*"))
            QVERIFY2(QRegularExpression("^[A-Za-z0-9]{16}$").match(m.captured(2)).hasMatch(),
                     qPrintable(m.captured(2)));
        else
            QCOMPARE(m.captured(2), login.section('/', 1));
        const QByteArray bytes = Tree->Read("etc/apps/memcached/login.ini");
        // A login that was complete leaves the file byte for byte as it was; otherwise the file
        // must hold the very login the caption shows.
        if (kept)
            QCOMPARE(bytes, file);
        else
            QVERIFY(bytes.contains("[login]\nuser=" + m.captured(1).toUtf8() +
                                   "\npassword=" + m.captured(2).toUtf8() + "\n"));
        // Qt also reports the rights of the current user, which repeat the owner's here. They are
        // masked out, so that only owner, group and others are compared.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), Private);

        // Read again, not made again.
        Form->TranslateUI();
        QCOMPARE(Tray("MnuMemcachedAdmin"), caption);
    }

    void MemcachedPasswordDiffersPerTree() {
        const TWebToolLogin first = EnsureMemcachedAdminLogin();
        // The second tree becomes the program folder as soon as it is made, so the next call finds
        // no login file and makes a new password. The last call in this test must then read that
        // one back.
        TTestTree other;
        const TWebToolLogin second = EnsureMemcachedAdminLogin();
        QCOMPARE(second.User, QString("admin"));
        QVERIFY(first.Password != second.Password);
        QCOMPARE(EnsureMemcachedAdminLogin().Password, second.Password);
    }

    // A file that cannot be read is neither replaced nor shown; the other steps still run.
    void UnreadableMemcachedLoginLeftAlone() {
        // Root can read a file whatever its mode, so the failure this test needs would not occur.
        if (RunningAsRoot()) QSKIP("reading a mode-000 file needs an unprivileged user");
        const QString path = Tree->Path("etc/apps/memcached/login.ini");
        Tree->Write("etc/apps/memcached/login.ini", "[login]\nuser=ops\npassword=Secret123\n");
        QFile::setPermissions(path, QFile::Permissions());
        MakeWindow(true);
        Form->TranslateUI();
        QCOMPARE(Tray("MnuMemcachedAdmin"), QString("Web admin"));
        // Evidence that the translation went on after the failed login.
        QCOMPARE(Tray("MnuPythonHelp"), QString("Python Help"));
        QCOMPARE(QFile::permissions(path), QFile::Permissions());
        // The test needs its own read access back to compare the contents.
        QFile::setPermissions(path, Private);
        QCOMPARE(Tree->Read("etc/apps/memcached/login.ini"),
                 QByteArray("[login]\nuser=ops\npassword=Secret123\n"));
        // The failure has to be logged, but the password must not reach the log.
        const QByteArray log = Tree->Read("bin/tandril/tandril.log");
        QVERIFY2(log.contains("Memcached web tool login: "), log.constData());
        QVERIFY(!log.contains("Secret123"));
    }
};

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
