// The service rows on a real 3840 x 2160 X screen (Xvfb): the window's own
// QScreen says 4K, and the status images take the tall placement.
#include "services/service_table.h"
#include "tests/support/real_servers.h"
#include "tests/support/test_tree.h"
#include "tests/support/virtual_display.h"
#include "ui/main_form.h"
#include "ui/main_form_layout.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

namespace {
// Set in main() before the tests run; initTestCase skips them all when it is null or not Ready.
TVirtualDisplay* VirtualDisplay = nullptr;
}

class TestMainFormLayout4K : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!VirtualDisplay || !VirtualDisplay->Ready) QSKIP("needs Xvfb (Debian package xvfb)");
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    }

    void StatusImagesTakeTheTallPlacement() {
        TTestTree tree;
        const TLaidServers laid = LayRealServers(tree, {"apache"});
        REQUIRE_LAID_SERVERS(laid);
        StartupHooks() = TStartupHooks();
        InstallServiceRowHooks();
        CreateServices();
        {
            // The inner block ends the form's life before DestroyServices(), while the services
            // its rows show still exist.
            TMainForm form;
            form.show();
            // The window has to be on the screen before its metrics are taken and the rows laid
            // out by them.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            const TMonitorMetrics metrics = GetFormMonitorMetrics(&form);
            QCOMPARE(metrics.Width, 3840);
            QCOMPARE(metrics.Height, 2160);
            QVERIFY(IsMonitor4K(&form));

            form.LayoutServiceRows();
            const TServiceRow* row = ServiceRow(*Apache);
            QCOMPARE(row->NameLabel->y(), 25);
            // Half the name label's height down, less the font's height and 20 up.
            const int pixelSize = QFontInfo(row->NameLabel->font()).pixelSize();
            QVERIFY(pixelSize > 0);
            // With a label 20 high and a font of 15 pixels this gives 25 + 10 + 15 - 20 = 30.
            QCOMPARE(row->StatusImage->y(), 25 + row->NameLabel->height() / 2 + pixelSize - 20);
            // 22 is the ordinary placement, 3 above the label's 25; differing from it shows that
            // the tall branch was taken.
            QVERIFY(row->StatusImage->y() != 22);
        }
        DestroyServices();
    }
};

int main(int argc, char** argv) {
    // The screen size is fixed here, before QApplication connects to the display and reads it.
    TVirtualDisplay display("3840x2160x24", false);
    VirtualDisplay = &display;
    QApplication app(argc, argv);
    TestMainFormLayout4K test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_form_layout_4k.moc"
