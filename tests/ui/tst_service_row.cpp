/*
 * Builds server rows on an offscreen panel and compares their labels, pictures and tray items with
 * expected values. Most tests call MakeRow, which creates the services over the folders laid by
 * init, binds fresh tray items and then creates the controls. They then change the service's
 * fields and call Update, since it is the refresh that carries the state to the screen. Pictures
 * are identified by their index in the shared image lists. The panel owns the controls and the
 * test's own actions, so cleanup drops it before the services, and the tree last.
 */
#include "core/settings.h"
#include "services/service_table.h"
#include "tests/support/service_globals.h"
#include "tests/support/test_tree.h"
#include "ui/pictures.h"
#include "ui/service_row.h"

#include <QAction>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

// The rows and tray items of the servers, on a real panel offscreen.

namespace {

// Reads the colour from the palette, which is where the row has to set it for these checks to see
// it.
QColor TextColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

// The index of the list's picture that the label shows, -1 for none of them.
int PictureIndex(const QLabel* label, const TImageList& list) {
    // Copies of a pixmap share one cache key, so this finds the list's own picture. A separately
    // loaded picture with the same pixels would have another key and give -1.
    const qint64 shown = label->pixmap().cacheKey();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Pixmap(i).cacheKey() == shown) return i;
    return -1;
}

int IconIndex(const QAction* item, const TImageList& list) {
    // The same comparison by cache key, for icons: the item must carry the very icon of the list.
    const qint64 shown = item->icon().cacheKey();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Icon(i).cacheKey() == shown) return i;
    return -1;
}

// As the data rows use them: a running server has black labels and a blue Reload, an idle one is
// grey throughout, and navy is Reload under the mouse.
const QColor Black(0, 0, 0), Grey(128, 128, 128), Blue(0, 0, 255), Navy(0, 0, 128);

} // namespace

class TestServiceRow : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestTree> Tree;
    std::unique_ptr<QWidget> Panel;
    // These three are children of Panel and are deleted with it. They are valid from MakeRow until
    // cleanup; MakeRow sets them anew for each test that uses them.
    QAction* Start = nullptr;
    QAction* Reload = nullptr;
    QAction* Submenu = nullptr;

    // The row of key on the panel, with tray items of its own (a reload
    // item for the web servers).
    TServiceRow* MakeRow(const QString& key) {
        CreateServices();
        TService* service = ServiceByKey(key);
        // An unknown key gives null, as does a service whose UI is not a TServiceRow; callers
        // check the result with QVERIFY before using it.
        if (!service) return nullptr;
        Start = new QAction(Panel.get());
        Submenu = new QAction(Panel.get());
        Reload = dynamic_cast<TWebServer*>(service) ? new QAction(Panel.get()) : nullptr;
        // The items are bound before the controls are made, because a row without a reload item
        // gets no Reload label, as with Mailpit.
        AttachMenus(*service, Start, Reload, Submenu);
        CreateRowControls(*service, Panel.get(), ImageListServices24x24(), ImageListMenuTray());
        Panel->show();
        return dynamic_cast<TServiceRow*>(service->UI);
    }

    void Enter(QWidget* w) {
        // The event carries the same point, (2, 2) in the widget, in widget, window and screen
        // coordinates. sendEvent delivers it at once, so the caller can check the label straight
        // afterwards without a real mouse.
        QEnterEvent event(QPointF(2, 2), w->mapTo(w->window(), QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(w, &event);
    }
    void Leave(QWidget* w) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    }

private slots:
    void init() {
        Tree = std::make_unique<TTestTree>();
        // The folders stay empty; their names are what counts here, since the captions and hints
        // are derived from them. They must exist before MakeRow creates the services.
        for (const char* dir :
             {"bin/apache/apache-2.4.62", "bin/nginx/nginx-1.22.1", "bin/mailpit/mailpit-1.20.4",
              "bin/redis/redis-7.0.15", "bin/php/php-8.3.14-Win32-vs16-x64"})
            QVERIFY(QDir().mkpath(Tree->Path(dir)));
        Panel = std::make_unique<QWidget>();
        Panel->resize(600, 200);
    }

    void cleanup() {
        Panel.reset();
        DestroyServicesAndRows();
        Tree.reset();
    }

    // Each row is a sequence of steps and the look after the last one. As the rows show, 255
    // reports a failure only while the server is idle; 0 and 8421504 are plain refreshes.
    void States_data() {
        QTest::addColumn<QStringList>("steps"); // "running"/"idle" set the state; numbers are Updates
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QColor>("labels");
        QTest::addColumn<QColor>("reloadLabel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("startText");
        QTest::addColumn<int>("startIcon");
        QTest::addColumn<bool>("checked"); // the submenu, and the reload item's enabled state
        QTest::addColumn<int>("ssl");

        const QString v = "apache-2.4.62", pid = "apache-2.4.62 (PID: 4242)";
        QTest::newRow("idle") << QStringList{"idle", "0"} << "Apache 2.4.62" << v << Grey << Grey << 0
                              << "Start Apache" << 1 << false << 9;
        QTest::newRow("running") << QStringList{"running", "8421504"} << "Apache 2.4.62" << pid << Black
                                 << Blue << 1 << "Stop Apache" << 0 << true << 7;
        // The failure changes the caption and the SSL picture but leaves the rest as the last
        // refresh drew it. The hint still shows PID 4242, the labels stay black and the item still
        // reads "Stop Apache", while the SSL picture already goes from 7 to 9.
        QTest::newRow("failed after running")
            << QStringList{"running", "8421504", "idle", "255"} << "Failed: Apache 2.4.62" << pid << Black
            << Blue << 1 << "Stop Apache" << 0 << true << 9;
        QTest::newRow("failed while idle") << QStringList{"idle", "0", "255"} << "Failed: Apache 2.4.62" << v
                                           << Grey << Grey << 0 << "Start Apache" << 1 << false << 9;
        // A second failure must not put "Failed: " in front of the caption again.
        QTest::newRow("failed twice") << QStringList{"idle", "0", "255", "255"} << "Failed: Apache 2.4.62"
                                      << v << Grey << Grey << 0 << "Start Apache" << 1 << false << 9;
        QTest::newRow("failure reported while running is a plain refresh")
            << QStringList{"running", "255"} << "Apache 2.4.62" << pid << Black << Blue << 1 << "Stop Apache"
            << 0 << true << 7;
        // After the failure, the 0 redraws everything for the idle state: the prefix and the PID
        // go, and the colours turn grey.
        QTest::newRow("plain refresh after a failure")
            << QStringList{"running", "0", "idle", "255", "0"} << "Apache 2.4.62" << v << Grey << Grey << 0
            << "Start Apache" << 1 << false << 9;
    }

    // Apache with SSL on through the states a start and its failure leave.
    void States() {
        QFETCH(QStringList, steps);
        TServiceRow* row = MakeRow("apache");
        QVERIFY(row);
        Apache->SSLEnabled = true;
        // The PID stays set in the idle rows too, so their hint shows that it is left out because
        // of Running, not because it is missing.
        Apache->PID = 4242;
        for (const QString& step : steps) {
            // Setting Running redraws nothing by itself. Keeping it apart from Update lets a row
            // describe a server that has stopped before its failure is reported.
            if (step == "running" || step == "idle")
                Apache->Running = step == "running";
            else
                row->Update(step.toInt());
        }
        QTEST(row->NameLabel->text(), "caption");
        QTEST(row->NameLabel->toolTip(), "hint");
        QTEST(TextColor(row->NameLabel), "labels");
        QTEST(TextColor(row->PortLabel), "labels");
        QTEST(TextColor(row->ReloadLabel), "reloadLabel");
        QTEST(PictureIndex(row->StatusImage, ImageListServices24x24()), "status");
        QTEST(Start->text(), "startText");
        QTEST(IconIndex(Start, ImageListMenuTray()), "startIcon");
        QTEST(Submenu->isChecked(), "checked");
        // Shares the "checked" column with the submenu: both are true or false together in each
        // state.
        QTEST(Reload->isEnabled(), "checked");
        QTEST(PictureIndex(row->SSLImage, ImageListMenuTray()), "ssl");
    }

    // The port text joins two ports with a slash where the server has a second one in use, and the
    // hint names each. For the web servers, picture 7 is SSL on and running, 9 is SSL on and idle,
    // and 8 is SSL off in either state.
    void Ports_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("sslOn");
        QTest::addColumn<QString>("sslPortSetting"); // written after the service was made; "" none
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("portHint");
        QTest::addColumn<int>("ssl"); // -1: no SSL picture
        QTest::addColumn<QString>("sslHint");
        QTest::addColumn<bool>("webUI");

        const QString on = "SSL is enabled. Click to disable", off = "SSL is disabled. Click to enable";
        QTest::newRow("Apache SSL on, idle") << "apache" << true << "" << false << "80/443"
                                             << "Port: 80/SSL Port: 443" << 9 << on << false;
        QTest::newRow("Apache SSL on, running") << "apache" << true << "" << true << "80/443"
                                                << "Port: 80/SSL Port: 443" << 7 << on << false;
        // The setting 4443 is written when the service already exists, so "80/4443" shows that the
        // refresh reads the port again.
        QTest::newRow("Apache SSL port read afresh") << "apache" << true << "4443" << false << "80/4443"
                                                     << "Port: 80/SSL Port: 4443" << 9 << on << false;
        QTest::newRow("Apache SSL off, idle") << "apache" << false << "" << false << "80"
                                              << "Port: 80" << 8 << off << false;
        QTest::newRow("Apache SSL off, running") << "apache" << false << "" << true << "80"
                                                 << "Port: 80" << 8 << off << false;
        // init lays out both web servers, and here Nginx is expected on 8080 while Apache has 80.
        QTest::newRow("Nginx beside Apache") << "nginx" << false << "" << true << "8080"
                                             << "Port: 8080" << 8 << off << false;
        QTest::newRow("Mailpit") << "mailpit" << false << "" << false << "1025/8025"
                                 << "SMTP Port: 1025/Web UI Port: 8025" << -1 << "" << true;
        QTest::newRow("Redis") << "redis" << false << "" << true << "6379"
                               << "Port: 6379" << -1 << "" << false;
    }

    void Ports() {
        QFETCH(QString, key);
        QFETCH(bool, sslOn);
        QFETCH(QString, sslPortSetting);
        QFETCH(bool, running);
        QFETCH(int, ssl);
        QFETCH(bool, webUI);
        TServiceRow* row = MakeRow(key);
        QVERIFY(row);
        TService* service = ServiceByKey(key);
        // Only web servers have the SSL switch; for Mailpit and Redis the cast gives null and
        // sslOn has no effect.
        if (auto* web = dynamic_cast<TWebServer*>(service)) web->SSLEnabled = sslOn;
        if (!sslPortSetting.isEmpty()) WriteSetting(key, "SSLPort", sslPortSetting);
        service->Running = running;
        row->Update(0);

        QTEST(row->PortLabel->text(), "port");
        QTEST(row->PortLabel->toolTip(), "portHint");
        // The right edge of the name label after the refresh. The extra pictures are placed from
        // it, 5 pixels on for SSL and 10 for the web UI, so they have to move with the length of
        // the caption.
        const int nameRight = row->NameLabel->x() + row->NameLabel->width();
        QCOMPARE(bool(row->SSLImage), ssl >= 0);
        if (row->SSLImage) {
            QCOMPARE(PictureIndex(row->SSLImage, ImageListMenuTray()), ssl);
            QTEST(row->SSLImage->toolTip(), "sslHint");
            QCOMPARE(row->SSLImage->x(), nameRight + 5);
        }
        QCOMPARE(bool(row->WebUIImage), webUI);
        if (row->WebUIImage) {
            // isHidden looks at the widget's own flag. The picture is made hidden and must be
            // shown by the first Update.
            QVERIFY(!row->WebUIImage->isHidden());
            QCOMPARE(PictureIndex(row->WebUIImage, ImageListMenuTray()), 19);
            QCOMPARE(row->WebUIImage->x(), nameRight + 10);
        }
    }

    // The name label shows the version found in the folder's name, the hint the whole name.
    void VersionFromTheFolderName() {
        // From "php-8.3.14-Win32-vs16-x64" the caption takes just 8.3.14; the "16" and "64"
        // further on must not get into it.
        TServiceRow* row = MakeRow("php");
        QVERIFY(row);
        row->Update(0);
        QCOMPARE(row->NameLabel->text(), QString("PHP 8.3.14"));
        QCOMPARE(row->NameLabel->toolTip(), QString("php-8.3.14-Win32-vs16-x64"));
    }

    // The hover look belongs to a running server. While it is idle, entering and leaving keep the
    // label grey and without underline.
    void ReloadHover_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("underline");
        QTest::newRow("running, enter") << true << false << Navy << true;
        QTest::newRow("running, leave") << true << true << Blue << false;
        QTest::newRow("idle, enter") << false << false << Grey << false;
        QTest::newRow("idle, leave") << false << true << Grey << false;
    }

    void ReloadHover() {
        QFETCH(bool, running);
        QFETCH(bool, leave);
        TServiceRow* row = MakeRow("nginx");
        QVERIFY(row);
        Nginx->Running = running;
        row->Update(0);
        Enter(row->ReloadLabel);
        // A leave row has had its enter first, so it tests the way back from navy and underlined
        // to blue and plain.
        if (leave) Leave(row->ReloadLabel);
        QTEST(TextColor(row->ReloadLabel), "color");
        QTEST(row->ReloadLabel->font().underline(), "underline");
    }

    // A click on the status picture or on Reload is a click on the tray item,
    // also on a reload item that is disabled while the server is idle.
    void ClicksRunTheTrayItems() {
        TServiceRow* row = MakeRow("apache");
        QVERIFY(row);
        row->Update(0);
        // QAction::trigger does nothing on a disabled action, so the reload counted below shows
        // that the row takes care of that case itself.
        QVERIFY(!Reload->isEnabled());
        QSignalSpy starts(Start, &QAction::triggered), reloads(Reload, &QAction::triggered);
        QTest::mouseClick(row->StatusImage, Qt::LeftButton);
        QCOMPARE(starts.count(), 1);
        QCOMPARE(reloads.count(), 0);
        QTest::mouseClick(row->ReloadLabel, Qt::LeftButton);
        QCOMPARE(reloads.count(), 1);
        // The right button must not start anything: the count stays at the 1 from the left click.
        QTest::mouseClick(row->StatusImage, Qt::RightButton);
        QCOMPARE(starts.count(), 1);
    }

    // The controls are made once, as the Part's layout wants them.
    void RowControlsAreMadeOnce() {
        TServiceRow* row = MakeRow("mailpit");
        QVERIFY(row);
        QVERIFY(!row->ReloadLabel); // no reload item
        QVERIFY(!row->SSLImage);
        QVERIFY(row->WebUIImage->isHidden());
        QCOMPARE(row->WebUIImage->toolTip(), QString("Mailpit Web UI"));
        QCOMPARE(row->StatusImage->toolTip(), QString("Mailpit"));
        QCOMPARE(row->StatusImage->size(), QSize(24, 24));
        QCOMPARE(row->NameLabel->font().pointSize(), 10);
        QCOMPARE(row->PortLabel->font().pointSize(), 10);
        const QList<QLabel*> first{row->NameLabel, row->PortLabel, row->StatusImage, row->WebUIImage};
        // The second call must keep the existing labels. The pointers are compared with those
        // saved before, and the count of 4 on the panel shows that no extra label was left behind.
        CreateRowControls(*Mailpit, Panel.get(), ImageListServices24x24(), ImageListMenuTray());
        QCOMPARE((QList<QLabel*>{row->NameLabel, row->PortLabel, row->StatusImage, row->WebUIImage}), first);
        QCOMPARE(Panel->findChildren<QLabel*>().size(), 4);
    }

    // HideAll hides the controls only; a second binding keeps the first items.
    void HideAllAndRebinding() {
        TServiceRow* row = MakeRow("apache");
        QVERIFY(row);
        row->Update(0);
        row->HideAll();
        for (QLabel* control : QList<QLabel*>{row->NameLabel, row->PortLabel, row->ReloadLabel,
                                              row->StatusImage, row->SSLImage})
            QVERIFY(control->isHidden());
        QVERIFY(Start->isVisible() && Submenu->isVisible() && Reload->isVisible());

        // A local action that dies at the end of the test, so the row must not take it over in
        // place of the items already bound.
        QAction other;
        AttachMenus(*Apache, &other, &other, &other);
        QCOMPARE(row->StartMenuItem.data(), Start);
        QCOMPARE(row->ReloadMenuItem.data(), Reload);
        QCOMPARE(row->ServiceMenuItem.data(), Submenu);
    }

    // Through the service table: the named tray items are bound, and the
    // rows of servers that are not usable are hidden.
    void ServiceTableBindsNamedItems() {
        // The hooks have to be in place before the services are created, since the rows are
        // expected on the services straight after CreateServices.
        InstallServiceRowHooks();
        CreateServices();
        auto* apache = dynamic_cast<TServiceRow*>(Apache->UI);
        QVERIFY(apache);
        QCOMPARE(apache->StartMenuItem.data(), TrayMenuItem("MnuStartApache"));
        QCOMPARE(apache->ReloadMenuItem.data(), TrayMenuItem("MnuReloadApache"));
        QCOMPARE(apache->ServiceMenuItem.data(), TrayMenuItem("MnuApache"));
        QCOMPARE(TrayMenuItem("MnuStartApache")->text(), QString("Start Apache"));
        QVERIFY(!TrayMenuItem("MnuReloadApache")->isEnabled());
        QVERIFY(TrayMenuItem("MnuApache")->isCheckable());
        // PHP is created without a row here, so code that walks the services must expect a null
        // UI.
        QVERIFY(!PHP->UI);

        for (const QString key : {"apache", "redis"})
            CreateRowControls(*ServiceByKey(key), Panel.get(), ImageListServices24x24(), ImageListMenuTray());
        Panel->show();
        // Apache and Redis both have controls at this point, so the hidden Redis label is the work
        // of this call and not of a missing row.
        BuildServiceList(); // Redis is off by default
        QVERIFY(!apache->NameLabel->isHidden());
        QVERIFY(dynamic_cast<TServiceRow*>(Redis->UI)->NameLabel->isHidden());
    }
};

// The rows are real widgets, so this test needs the full QApplication that QTEST_MAIN creates.
QTEST_MAIN(TestServiceRow)
#include "tst_service_row.moc"
