// The real message boxes behind the lower layers' ShowError, ShowWarning and ShowInfo.
#include "core/messages.h"
#include "ui/qt_ui_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QtTest>

namespace {

// What the box showed at the moment it was answered. The defaults -1 and 0 match no data row, so a
// box that was never seen cannot pass.
struct TSeenBox {
    QString Title;
    QString Text;
    int Icon = -1;
    int Buttons = 0;
};

} // namespace

class TestQtUiHost : public QObject {
    Q_OBJECT
private slots:
    void BoxesShowTheirKindAndReturnOnEveryAnswer_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        const int ok = QMessageBox::Ok, okCancel = QMessageBox::Ok | QMessageBox::Cancel;
        QTest::newRow("error") << 0 << ok << int(QMessageBox::Critical) << ok;
        QTest::newRow("warning") << 1 << ok << int(QMessageBox::Warning) << ok;
        QTest::newRow("info, OK") << 2 << ok << int(QMessageBox::Information) << okCancel;
        QTest::newRow("info, Cancel")
            << 2 << int(QMessageBox::Cancel) << int(QMessageBox::Information) << okCancel;
    }
    void BoxesShowTheirKindAndReturnOnEveryAnswer() {
        QFETCH(int, kind);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        TQtUiHost host;
        SetUiHost(&host);
        TSeenBox seen;
        int answered = 0;
        QTimer clicker;
        // The Show calls block in the box's own event loop, so the answer has to come from a timer
        // that fires inside that loop. Ticks before the box is up find no modal widget and do
        // nothing.
        connect(&clicker, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Copied before the click, because the click closes the box.
            seen = {box->windowTitle(), box->text(), int(box->icon()), int(box->standardButtons())};
            box->button(QMessageBox::StandardButton(answer))->click();
            ++answered;
        });
        clicker.start(20);
        const QString text = "first line\r\nsecond line";
        if (kind == 0) ShowError(text);
        if (kind == 1) ShowWarning(text);
        if (kind == 2) ShowInfo(text);
        // Cleared before the comparisons: a failing QCOMPARE returns at once and would leave the
        // pointer to a host that no longer exists.
        SetUiHost(nullptr);
        QCOMPARE(answered, 1);
        QCOMPARE(seen.Title, QString("Tandril"));
        // The carriage return of the "\r\n" given above must be gone in the box.
        QCOMPARE(seen.Text, QString("first line\nsecond line"));
        QCOMPARE(seen.Icon, icon);
        QCOMPARE(seen.Buttons, buttons);
    }
};

QTEST_MAIN(TestQtUiHost)
#include "tst_qt_ui_host.moc"
