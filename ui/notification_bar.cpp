/*
 * Shows, places and hides a notice centred over the top edge of the runtime panel. A new text
 * clears the dismissed flag and runs the layout, which decides whether the strip is visible; OK
 * hides it and sets the flag, so that later layout calls keep it hidden.
 */
#include "ui/main_form.h"

#include "core/strings.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

// The notification strip above the service panel.

void TMainForm::ShowNotificationBar(const QString& text) {
    LabelNotification->setText(ToDisplayText(text));
    // The layout centres by the label's width, so the label must fit the new text first.
    LabelNotification->adjustSize();
    NotificationDismissed = false;
    LayoutNotificationBar();
}

void TMainForm::LayoutNotificationBar() {
    if (NotificationDismissed || LabelNotification->text().trimmed().isEmpty()) {
        PanelNotification->hide();
        return;
    }
    PanelNotification->resize(PanelRuntimeInfo->width(), PanelNotification->height());
    // With the panel at y 100 and a strip 40 high, the strip starts at 80 and covers the panel's
    // first 20 pixels.
    PanelNotification->move((width() - PanelNotification->width()) / 2,
                            PanelRuntimeInfo->y() - PanelNotification->height() + 20);
    const int h = PanelNotification->height();
    LabelNotification->move((PanelNotification->width() - LabelNotification->width()) / 2,
                            (h - LabelNotification->height()) / 2);
    BtnNotificationOK->move(LabelNotification->x() + LabelNotification->width() + 10,
                            (h - BtnNotificationOK->height()) / 2);
    PanelNotification->show();
    // It overlaps the service panel's top edge.
    PanelNotification->raise();
}

void TMainForm::BtnNotificationOKClick() {
    // The text stays; only a new notice brings the strip back.
    PanelNotification->hide();
    NotificationDismissed = true;
}
