// The main window's layout, caption, button hints and notification strip,
// on the real window offscreen.
#include "core/layout.h"
#include "core/network.h"
#include "core/web_address.h"
#include "services/service_table.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"
#include "ui/main_form.h"
#include "ui/main_form_layout.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Debian's Apache module of PHP, linked into a fixture PHP folder.
const char* const DebianPhpModule = "/usr/lib/apache2/modules/libphp8.2.so";

// Cuts the last character whatever it is, so the path must end in a slash, as Tree->Root() does;
// an empty path stays empty.
QString WithoutSlash(QString path) {
    path.chop(1);
    return path;
}

// A row's control as the panel shows it: its top, or -1 when hidden or missing.
int ShownTop(const QWidget* control) {
    // Tests isHidden() and not isVisible(), because most of these forms are never shown and their
    // children would then all count as invisible.
    return control && !control->isHidden() ? control->y() : -1;
}

} // namespace

// Each test gets a fresh tree and fresh hooks from init(). Tests that need services call
// CreateServices() themselves, after laying the folders and settings they want found.
class TestMainFormLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    // The folders that the window asked to open, in order; the hook set in init() records them
    // here instead of opening them.
    QStringList Opened;

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        StartupHooks() = TStartupHooks();
        InstallServiceRowHooks();
        InstallLayoutHooks();
        Opened.clear();
        // Set after InstallLayoutHooks(), so that the recorder is the hook in force during the
        // test.
        LayoutHooks().OpenFolder = [this](const QString& folder) { Opened << folder; };
    }
    void cleanup() {
        // Runs after every test, also a failed one or one that created no services. The services
        // go before the tree whose folders they were created from.
        DestroyServices();
        Tree.reset();
    }

    void ExtractPHPVersionKeepsThePrefix_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        // The result starts at "php-" and takes the digits and dots that follow: "my-php-7.4.33x"
        // loses "my-" in front and "x" behind. Without "php-" there is no version at all, even if
        // the name is a number.
        QTest::newRow("windows build") << "php-8.3.14-Win32-vs16-x64"
                                       << "php-8.3.14";
        QTest::newRow("nts build") << "php-8.2.27-nts-Win32-vs16-x64"
                                   << "php-8.2.27";
        QTest::newRow("plain") << "php-8.2.29"
                               << "php-8.2.29";
        QTest::newRow("prefix before") << "my-php-7.4.33x"
                                       << "php-7.4.33";
        QTest::newRow("one dot only") << "php-8.3"
                                      << "php-8.3";
        QTest::newRow("no php-") << "8.3.14"
                                 << "";
    }
    void ExtractPHPVersionKeepsThePrefix() {
        QFETCH(QString, name);
        QFETCH(QString, version);
        QCOMPARE(ExtractPHPVersion(name), version);
    }

    // The machine's address varies: a stand-in provider answers it.
    void CaptionNamesProfilePhpAddressAndFolder_data() {
        QTest::addColumn<QString>("phpFolder");
        // Whether the PHP folder gets an Apache module; the caption says [TS] with it and [NTS]
        // without.
        QTest::addColumn<bool>("module");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<QString>("middle");
        // Without a PHP folder the address is left out too, though the provider has one.
        QTest::newRow("no PHP folder") << "" << false << "10.0.0.5" << QByteArray() << "[default]  ";
        QTest::newRow("thread-safe") << "php-8.3.14-Win32-vs16-x64" << true << "10.0.0.5" << QByteArray()
                                     << "[default] php-8.3.14 [TS]  10.0.0.5 ";
        QTest::newRow("NTS build") << "php-8.2.27-nts-Win32-vs16-x64" << false << "10.0.0.5" << QByteArray()
                                   << "[default] php-8.2.27 [NTS]  10.0.0.5 ";
        QTest::newRow("wildcard DNS")
            << "php-8.3.14-Win32-vs16-x64" << true << "10.0.0.5" << QByteArray("WildcardDNS=nip.io\n")
            << "[default] php-8.3.14 [TS]  10.0.0.5.nip.io ";
        // An empty address still leaves the spaces around it: two before and one after make three.
        QTest::newRow("no address") << "php-8.3.14-Win32-vs16-x64" << true << "" << QByteArray()
                                    << "[default] php-8.3.14 [TS]   ";
        QTest::newRow("other profile")
            << "" << false << "10.0.0.5" << QByteArray("Profile=shop\n") << "[shop]  ";
    }
    void CaptionNamesProfilePhpAddressAndFolder() {
        QFETCH(QString, phpFolder);
        QFETCH(bool, module);
        QFETCH(QString, lanIp);
        QFETCH(QByteArray, prefs);
        QFETCH(QString, middle);
        Tree->Write("usr/tandril.ini", "[preferences]\n" + prefs);
        if (!phpFolder.isEmpty()) {
            QVERIFY(QDir().mkpath(Tree->Path("bin/php/" + phpFolder)));
            if (module) {
                QVERIFY2(QFile::exists(DebianPhpModule), "needs libapache2-mod-php8.2");
                // The module is the 8.2 one even in the 8.3.14 folder, so the version in the
                // caption can only come from the folder's name.
                QVERIFY(QFile::link(DebianPhpModule, Tree->Path("bin/php/" + phpFolder + "/libphp8.2.so")));
            }
        }
        CreateServices();
        // Captured by value, since the hook stays installed after this function has returned.
        LayoutHooks().GetLanIp = [lanIp] { return lanIp; };
        TMainForm form;
        form.UpdateCaption();
        QCOMPARE(form.windowTitle(), "Tandril 2026 v8.7.0 260814 " + middle + WithoutSlash(Tree->Root()));
        // LanIp keeps the bare address: with wildcard DNS the caption shows 10.0.0.5.nip.io while
        // LanIp is 10.0.0.5.
        QCOMPARE(LanIp, lanIp);
    }

    // Apache and MySQL are Debian's, laid into the tree and not started;
    // Mailpit has no Debian package, so an empty version folder stands in
    // for it (a row reads nothing more).
    void RowsTakeOneSlotPerUsableServer() {
        const TLaidServers laid = LayRealServers(*Tree, {"apache", "mysql"});
        REQUIRE_LAID_SERVERS(laid);
        QVERIFY(QDir().mkpath(Tree->Path("bin/mailpit/mailpit-1.20.4")));
        CreateServices();
        TMainForm form;
        form.LayoutServiceRows();

        struct TExpected {
            TService* Service;
            // The y of the name label within the panel. The status image sits 3 higher, so a Top
            // of 25 puts it at 22.
            int Top;
            // Whether the row offers a reload label; where it does not, ShownTop() must give -1.
            bool Reload;
        };
        const auto check = [&](const QList<TExpected>& expected) {
            for (const TExpected& e : expected) {
                // Looked up anew on each check, so no row pointer is kept across a layout.
                const TServiceRow* row = ServiceRow(*e.Service);
                QVERIFY(row);
                QCOMPARE(row->NameLabel->parentWidget(), form.PanelRuntimeInfo);
                QCOMPARE(ShownTop(row->NameLabel), e.Top);
                QCOMPARE(row->NameLabel->x(), 50);
                QCOMPARE(ShownTop(row->StatusImage), e.Top - 3);
                QCOMPARE(row->StatusImage->x(), 20);
                QCOMPARE(ShownTop(row->PortLabel), e.Top);
                QCOMPARE(row->PortLabel->x(), 420);
                QCOMPARE(ShownTop(row->ReloadLabel), e.Reload ? e.Top : -1);
                if (e.Reload) {
                    QCOMPARE(row->ReloadLabel->x(), 570);
                    QCOMPARE(row->ReloadLabel->text(), QString("Reload"));
                    QCOMPARE(row->ReloadLabel->toolTip(), "Reload " + e.Service->Name);
                }
            }
        };
        // Slots are 40 apart: 25, 65, 105. PostgreSQL has no folder yet and takes no slot, so
        // Mailpit follows MySQL directly.
        check({{Apache, 25, true}, {MySQL, 65, false}, {Mailpit, 105, false}});
        QCOMPARE(form.PanelRuntimeInfo->geometry().topLeft(), QPoint(100, 50));
        QCOMPARE(form.PanelRuntimeInfo->width(), 700);
        QVERIFY(!PostgreSQL->IsUsable());
        QCOMPARE(ShownTop(ServiceRow(*PostgreSQL)->NameLabel), -1);

        // What the tray-menu refresh runs after a server was added.
        const TLaidServers more = LayRealServers(*Tree, {"postgresql"});
        REQUIRE_LAID_SERVERS(more);
        form.LayoutServiceRows();
        // The new server is placed by its rank among the services and not by when it was added:
        // PostgreSQL takes 105 and pushes Mailpit to 145.
        check({{Apache, 25, true}, {MySQL, 65, false}, {PostgreSQL, 105, false}, {Mailpit, 145, false}});

        // Gone again: its row hides and Mailpit moves back up.
        QVERIFY(QDir(Tree->Path("bin/postgresql")).removeRecursively());
        form.LayoutServiceRows();
        check({{Apache, 25, true}, {MySQL, 65, false}, {Mailpit, 105, false}});
        QCOMPARE(ShownTop(ServiceRow(*PostgreSQL)->NameLabel), -1);
        QCOMPARE(ShownTop(ServiceRow(*PostgreSQL)->StatusImage), -1);
    }

    void ButtonPanelSpansTheWindowInFiveColumns() {
        TMainForm form;
        form.resize(1200, 700);
        // Called by hand, because a window that was never shown gets no resize event from
        // resize().
        form.LayoutMainForm();
        const QFrame* panel = form.PanelBtns;
        // 50 is kept free on either side: 1200 - 2 * 50 = 1100. The gap below the panel is 30.
        QCOMPARE(panel->width(), 1100);
        QCOMPARE(panel->x(), 50);
        QCOMPARE(panel->y() + panel->height() + 30, 700);
        // 220 for each column. The buttons start at 5, 225, 445, 665 and 885 and are 215 wide, so
        // the last one ends exactly at the panel's right edge, 1100.
        const int column = 1100 / 5;
        const QList<QPushButton*> bar = {form.BtnStartAll, form.btnWeb, form.BtnDatabase, form.BtnShell,
                                         form.BtnDir};
        for (int i = 0; i < bar.size(); ++i) {
            QCOMPARE(bar[i]->parentWidget(), panel);
            QCOMPARE(bar[i]->x(), 5 + i * column);
            QCOMPARE(bar[i]->width(), column - 5);
            QCOMPARE(bar[i]->font().pointSize(), 10);
        }
        // Start and stop share the first column, one exactly over the other.
        QCOMPARE(form.BtnStopAll->geometry(), form.BtnStartAll->geometry());
        QCOMPARE(form.BtnStopAll->font().pointSize(), form.BtnStartAll->font().pointSize());
        QCOMPARE(form.PanelSlogan->y() + form.PanelSlogan->height() + 10, panel->y());
        QCOMPARE(form.PanelTopBtns->x() + form.PanelTopBtns->width() + 10, 1200);
    }

    // OK hides the strip until a new notice, whatever lays the window out meanwhile.
    void NotificationStripStaysDismissedUntilTheNextNotice() {
        TMainForm form;
        form.resize(1024, 620);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QFrame* strip = form.PanelNotification;

        // A text of blanks alone counts as no notice.
        form.ShowNotificationBar("   ");
        QVERIFY(strip->isHidden());

        form.ShowNotificationBar("A new version is ready.\r\nClick to update.");
        QVERIFY(!strip->isHidden());
        // The Windows line break reaches the label as a plain newline.
        QCOMPARE(form.LabelNotification->text(), QString("A new version is ready.\nClick to update."));
        QCOMPARE(strip->width(), 700);
        // Centred: (1024 - 700) / 2 = 162.
        QCOMPARE(strip->x(), (1024 - 700) / 2);
        // The y depends on the height, so that the bottom edge stays at 70 however many lines the
        // notice has.
        QCOMPARE(strip->y(), 50 - strip->height() + 20);
        const QLabel* label = form.LabelNotification;
        // Equal margins mean 2 * x + width = 700; one pixel is allowed for the halving of an odd
        // remainder.
        QVERIFY(qAbs(label->x() * 2 + label->width() - 700) <= 1);
        QCOMPARE(form.BtnNotificationOK->x(), label->x() + label->width() + 10);

        QTest::mouseClick(form.BtnNotificationOK, Qt::LeftButton);
        QVERIFY(strip->isHidden());
        // Dismissing hides the strip but keeps its text, so a filled label is no sign that the
        // strip should be up.
        QCOMPARE(label->text(), QString("A new version is ready.\nClick to update."));

        form.resize(1100, 640);
        // 1100 - 2 * 50 = 1000. Waiting for this width proves that the resize was handled;
        // otherwise the strip could look dismissed just because no layout had run yet.
        QTRY_COMPARE(form.PanelBtns->width(), 1000); // the layout ran
        QVERIFY(strip->isHidden());
        form.setWindowState(Qt::WindowMinimized);
        form.setWindowState(Qt::WindowNoState);
        form.LayoutMainForm();
        QVERIFY(strip->isHidden());

        // A new text lifts the dismissal, and the strip is centred on the new width: (1100 - 700)
        // / 2 = 200.
        form.ShowNotificationBar("Another notice");
        QVERIFY(!strip->isHidden());
        QCOMPARE(strip->x(), (1100 - 700) / 2);
    }

    void RootButtonOpensTheFirstFolderThatExists_data() {
        QTest::addColumn<bool>("php");
        QTest::addColumn<bool>("proj");
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QString>("opened"); // "docroot" or a folder of the tree
        // A PHP folder wins over both others, then usr/proj goes before usr/workspace. With none
        // of the three the document root is the fallback.
        QTest::newRow("PHP folder first") << true << true << true << "docroot";
        QTest::newRow("PHP folder alone") << true << false << false << "docroot";
        QTest::newRow("usr/proj") << false << true << true << "usr/proj";
        QTest::newRow("usr/workspace") << false << false << true << "usr/workspace";
        QTest::newRow("nothing") << false << false << false << "docroot";
    }
    void RootButtonOpensTheFirstFolderThatExists() {
        QFETCH(bool, php);
        QFETCH(bool, proj);
        QFETCH(bool, workspace);
        QFETCH(QString, opened);
        if (php) QVERIFY(QDir().mkpath(Tree->Path("bin/php/php-8.2.29")));
        if (proj) QVERIFY(QDir().mkpath(Tree->Path("usr/proj")));
        if (workspace) QVERIFY(QDir().mkpath(Tree->Path("usr/workspace")));
        CreateServices();
        TMainForm form;
        const QString docRoot = GetDocumentRoot();
        // Guards the rows below: a document root under usr could be mistaken for one of the two
        // folders there.
        QVERIFY(!docRoot.startsWith(Tree->Path("usr")));
        const QString folder = opened == "docroot" ? docRoot : Tree->Path(opened);

        // The left button gets a press and a release, the right one only a press. The exact list
        // shows that each opened one folder, so the right click must act on the press already.
        QTest::mousePress(form.BtnDir, Qt::LeftButton);
        QTest::mouseRelease(form.BtnDir, Qt::LeftButton);
        QTest::mousePress(form.BtnDir, Qt::RightButton);
        QCOMPARE(Opened, QStringList({folder, Tree->Root()}));

        // The hint always names the document root, whatever the button opens.
        form.UpdateButtonHints();
        // The rule between the parts of a hint: 40 underscores on a line of their own.
        const QString line = "\n" + QString(40, '_') + "\n";
        QCOMPARE(form.BtnDir->toolTip(), "Left click: Document Root - " + docRoot + line +
                                             "Right click: Tandril Root - " + Tree->Root() + line +
                                             "Profile: default");
    }

    void HintsOfTheOtherButtons() {
        TMainForm form;
        // The hint follows the button's text: "src" turns the document root into the Go source
        // folder of the tree.
        form.BtnDir->setText("src");
        form.UpdateButtonHints();
        const QString line = "\n" + QString(40, '_') + "\n";
        QCOMPARE(form.BtnDir->toolTip(), "Left click: GOPATH/src - " + Tree->Root() + "usr/go/src" + line +
                                             "Right click: Tandril Root - " + Tree->Root() + line +
                                             "Profile: default");
        QCOMPARE(form.btnWeb->toolTip(), QString("Start page"));
        QCOMPARE(form.BtnDatabase->toolTip(), "Database Management" + line + GetDbToolUrl());
        QCOMPARE(form.BtnShell->toolTip(), QString("Open Terminal (Cmder)"));

        // A "ui" command runs last and has the final word.
        LayoutHooks().ApplyUICommandToButton = [](QPushButton* button) {
            if (button->text() == "src") button->setToolTip("mine");
        };
        form.UpdateButtonHints();
        QCOMPARE(form.BtnDir->toolTip(), QString("mine"));
        // Back to a hook that does nothing, so the replaced hint ends with this test.
        LayoutHooks().ApplyUICommandToButton = [](QPushButton*) {};
    }

    void HeaderHoverSwapsPicturesAndColours() {
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Fixes the starting state, so that the enter event alone accounts for the picture being
        // shown.
        form.ImagePref_Hover->hide();
        // Sent straight to the widgets, so the result does not depend on where the mouse pointer
        // is.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QCoreApplication::sendEvent(form.ImagePref, &enter);
        QVERIFY(form.ImagePref->isHidden() && !form.ImagePref_Hover->isHidden());
        // The hover picture must cover the same spot, because the picture below it is hidden and
        // the pointer is then over its replacement.
        QCOMPARE(form.ImagePref_Hover->pos(), form.ImagePref->pos());
        // Goes to the hover picture, the one visible by now; the hidden one would get no leave
        // event from a real pointer.
        QCoreApplication::sendEvent(form.ImagePref_Hover, &leave);
        QVERIFY(!form.ImagePref->isHidden() && form.ImagePref_Hover->isHidden());

        const auto colour = [](const QLabel* l) { return l->palette().color(QPalette::WindowText); };
        QCoreApplication::sendEvent(form.LabelHelp, &enter);
        QCOMPARE(colour(form.LabelHelp), QColor(0x2d, 0x5b, 0xdf));
        QCoreApplication::sendEvent(form.LabelHelp, &leave);
        QCOMPARE(colour(form.LabelHelp), QColor(0x25, 0x02, 0x22));
        // The symbol and the menu label act as one: entering the picture colours the text.
        QCoreApplication::sendEvent(form.ImageTandrilSymbol, &enter);
        QCOMPARE(colour(form.LabelMenu), QColor(0x2d, 0x5b, 0xdf));

        // Shown first, so that the click is what hides it.
        form.LabelQuote->show();
        QTest::mouseClick(form.LabelQuote, Qt::LeftButton);
        QVERIFY(form.LabelQuote->isHidden());
    }

    void TallPlacementFollowsTheMonitor_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<bool>("tall");
        // Either size or density is enough. At 96 the screen must reach 3840 x 2160, and 2159
        // lines fall short; at 1920 x 1080 the density must exceed 120, so 120 is not tall and 121
        // is.
        QTest::newRow("4K at 96") << 3840 << 2160 << 96 << true;
        QTest::newRow("1440p at 144") << 2560 << 1440 << 144 << true;
        QTest::newRow("1080p at 120") << 1920 << 1080 << 120 << false;
        QTest::newRow("1080p at 121") << 1920 << 1080 << 121 << true;
        QTest::newRow("almost 4K") << 3840 << 2159 << 96 << false;
        // The zeros that GetFormMonitorMetrics() gives for a null window must count as not tall.
        QTest::newRow("no screen") << 0 << 0 << 0 << false;
    }
    void TallPlacementFollowsTheMonitor() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, ppi);
        QFETCH(bool, tall);
        // Filled in by hand, so the rule is tested without any such monitor.
        TMonitorMetrics metrics;
        metrics.Width = width;
        metrics.Height = height;
        metrics.PixelsPerInch = ppi;
        QCOMPARE(UsesTallPlacement(metrics), tall);
    }

    void MetricsOfNoWindowAreZero() {
        const TMonitorMetrics none = GetFormMonitorMetrics(nullptr);
        QCOMPARE(none.Width + none.Height + none.PixelsPerInch + none.MonitorNum, 0);
        TMainForm form;
        // A form has a screen before it is ever shown, so its metrics can be read this early.
        const TMonitorMetrics offscreen = GetFormMonitorMetrics(&form);
        QVERIFY(offscreen.Width > 0 && offscreen.PixelsPerInch > 0);
    }
};

QTEST_MAIN(TestMainFormLayout)
#include "tst_main_form_layout.moc"
