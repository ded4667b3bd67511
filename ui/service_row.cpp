/*
 * Creates and redraws the controls of a server's row and ties them to the tray items of the same
 * server. The items come from a registry keyed by name; the service table's hook binds them to the
 * row, the controls are made afterwards, and Update then draws both from the service's state.
 * Clicks on the status picture and the Reload text fire the tray item's signal, so row and menu
 * share one handler. Binding must come before the controls are made, because the Reload text is
 * created only when a reload item is bound.
 */
#include "ui/service_row.h"

#include "core/language.h"
#include "core/strings.h"
#include "services/service.h"
#include "services/service_table.h"
#include "ui/pictures.h"

#include <QAction>
#include <QCoreApplication>
#include <QHash>
#include <QMouseEvent>
#include <QWidget>

namespace {

// Colours are in $BBGGRR order, so 0xFF0000 is pure blue.
constexpr int Black = 0;
constexpr int Grey = 0x808080;
constexpr int Blue = 0xFF0000;
constexpr int Navy = 0x800000;

void SetFontColor(QLabel* label, int bgr) {
    if (!label) return;
    QPalette palette = label->palette();
    // WindowText is the role a QLabel paints its text with.
    palette.setColor(QPalette::WindowText, ColorFromBgr(bgr));
    label->setPalette(palette);
}

void SetUnderline(QLabel* label, bool underline) {
    QFont font = label->font();
    font.setUnderline(underline);
    label->setFont(font);
}

void SetPicture(QLabel* label, const TImageList& list, int index) {
    if (label) label->setPixmap(list.Pixmap(index));
}

// The row's labels use 10 pt whatever the window's font is.
template <class T> T* NewRowLabel(QWidget* parent) {
    auto* label = new T(parent);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    label->adjustSize();
    // A child made after its parent was shown stays hidden until show is called.
    label->show();
    return label;
}

TClickLabel* NewPicture(QWidget* parent, const QString& hint) {
    auto* picture = new TClickLabel(parent);
    picture->setFixedSize(24, 24);
    picture->setAlignment(Qt::AlignCenter);
    picture->setToolTip(hint);
    picture->show();
    return picture;
}

// Runs the item's handler with the item as sender, as choosing it would
// (a disabled item's handler too: it decides what to say).
void RunItem(QAction* item) {
    // QAction::trigger would flip a checkable item first; emitting the signal leaves the check
    // mark as Update set it.
    if (item) emit item->triggered(item->isChecked());
}

QPointer<QAction>& Bind(QPointer<QAction>& field, QAction* item) {
    // The result is the item really bound, which may be an earlier one and not the argument.
    if (!field) field = item;
    return field;
}

// The row controls that exist.
QList<QLabel*> RowControls(const TServiceRow& row) {
    QList<QLabel*> controls;
    for (QLabel* control : std::initializer_list<QLabel*>{row.NameLabel, row.PortLabel, row.ReloadLabel,
                                                          row.StatusImage, row.SSLImage, row.WebUIImage})
        if (control) controls.append(control);
    // A deleted control reads as null through its QPointer and drops out, so the list may be
    // empty.
    return controls;
}

} // namespace

// The left press must be accepted, or it would pass on to the parent and the matching release
// would not arrive here.
void TClickLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    event->accept();
    // A press that is dragged off the label before the release is no click, as with a push button.
    if (rect().contains(event->position().toPoint())) emit Clicked();
}

void TClickLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit Entered();
}

void TClickLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit Left();
}

// The shared lists serve as defaults, so Update can run before CreateRowControls has set the row's
// lists.
TServiceRow::TServiceRow(TService* service)
    : Service(service), StatusImages(&ImageListServices24x24()), MenuImages(&ImageListMenuTray()) {}

// Running decides first; the state argument counts only for a service that is not running, where
// StartFailed changes the caption alone. The name is rewritten at each call, which also removes an
// earlier failure mark, so the mark cannot pile up.
void TServiceRow::Update(int state) {
    const QString version = Service->GetVersion();
    if (NameLabel) NameLabel->setText(Service->Name + ' ' + VersionFromName(version));

    // These values describe a stopped service; the running branch replaces the text, the picture
    // and the check mark.
    bool trayItems = true;
    int textId = 108;
    QString text = QStringLiteral("Start");
    int menuImage = 1;
    bool checked = false;
    if (Service->Running) {
        if (NameLabel)
            NameLabel->setToolTip(version + QStringLiteral(" (PID: ") + QString::number(Service->PID) + ')');
        SetFontColor(NameLabel, Black);
        SetFontColor(PortLabel, Black);
        SetFontColor(ReloadLabel, Blue);
        SetPicture(StatusImage, *StatusImages, 1);
        textId = 105;
        text = QStringLiteral("Stop");
        menuImage = 0;
        checked = true;
    } else if (state == StartFailed) {
        // Only the caption tells: the rest shows the state the worker reported.
        if (NameLabel) NameLabel->setText(QStringLiteral("Failed: ") + NameLabel->text());
        trayItems = false;
    } else {
        SetFontColor(NameLabel, Grey);
        SetFontColor(PortLabel, Grey);
        SetFontColor(ReloadLabel, Grey);
        if (NameLabel) NameLabel->setToolTip(version);
        SetPicture(StatusImage, *StatusImages, 0);
    }
    // The pictures are placed from this label's right edge further down, so its width must match
    // the new text by then.
    if (NameLabel) NameLabel->adjustSize();

    // Start and submenu items are updated as a pair: if either is missing, the Reload item is not
    // touched either.
    if (trayItems && StartMenuItem && ServiceMenuItem) {
        StartMenuItem->setText(Translate(textId, text) + ' ' + Service->Name);
        StartMenuItem->setIcon(MenuImages->Icon(menuImage));
        ServiceMenuItem->setCheckable(true);
        ServiceMenuItem->setChecked(checked);
        if (ReloadMenuItem) ReloadMenuItem->setEnabled(checked);
    }

    if (PortLabel) {
        const QString port = QString::number(Service->Port);
        // Null for a service that is no web server, which then takes the plain port branch.
        auto* web = dynamic_cast<TWebServer*>(Service);
        if (Service == Mailpit) {
            PortLabel->setText(port + QStringLiteral("/8025"));
            PortLabel->setToolTip(QStringLiteral("SMTP Port: ") + port +
                                  QStringLiteral("/Web UI Port: 8025"));
        } else if (web && web->SSLEnabled) {
            // With port 80 and SSL port 443 the label reads 80/443.
            const QString sslPort = QString::number(web->GetSSLPort());
            PortLabel->setText(port + '/' + sslPort);
            PortLabel->setToolTip(QStringLiteral("Port: ") + port + QStringLiteral("/SSL Port: ") + sslPort);
            SetPicture(SSLImage, *MenuImages, GetSSLImageIndex(*web));
            if (SSLImage)
                SSLImage->setToolTip(Translate(160, QStringLiteral("SSL is enabled. Click to disable")));
        } else if (web) {
            PortLabel->setText(port);
            PortLabel->setToolTip(QStringLiteral("Port: ") + port);
            SetPicture(SSLImage, *MenuImages, 8);
            if (SSLImage)
                SSLImage->setToolTip(Translate(168, QStringLiteral("SSL is disabled. Click to enable")));
        } else {
            PortLabel->setText(port);
            PortLabel->setToolTip(QStringLiteral("Port: ") + PortLabel->text());
        }
        PortLabel->adjustSize();
        if (NameLabel) {
            // A name at x 40 and 100 wide ends at 140, which puts the SSL picture at 145 and the
            // web picture at 150. Only x changes; y stays as it was set elsewhere.
            const int nameRight = NameLabel->x() + NameLabel->width();
            if (SSLImage) SSLImage->move(nameRight + 5, SSLImage->y());
            if (WebUIImage) {
                WebUIImage->move(nameRight + 10, WebUIImage->y());
                SetPicture(WebUIImage, *MenuImages, 19);
                // CreateRowControls leaves this picture hidden; it appears here, once its place is
                // known.
                WebUIImage->show();
            }
        }
    }

    // Paints at once without handling input: this often runs as a queued
    // call, and a click handled inside it could stop the server mid-redraw.
    if (const QList<QLabel*> controls = RowControls(*this); !controls.isEmpty())
        controls.first()->window()->repaint();
}

// The controls stay bound while hidden. A later Update still changes their texts and pictures, but
// it shows only the web picture again.
void TServiceRow::HideAll() {
    for (QLabel* control : RowControls(*this))
        control->hide();
}

// This caption lasts until the next Update, which writes the service's name and version over it.
void TServiceRow::ShowNameText(const QString& caption, const QString& hint) {
    if (!NameLabel) return;
    NameLabel->setText(caption);
    NameLabel->setToolTip(hint);
    NameLabel->adjustSize();
}

void TServiceRow::RowClickStart() {
    RunItem(StartMenuItem);
}

void TServiceRow::RowClickReload() {
    RunItem(ReloadMenuItem);
}

void TServiceRow::ReloadLabelEnter() {
    // Hover colours apply only while the service runs, so the grey that Update gave a stopped one
    // is kept.
    if (!ReloadLabel || !Service->Running) return;
    SetFontColor(ReloadLabel, Navy);
    SetUnderline(ReloadLabel, true);
}

void TServiceRow::ReloadLabelLeave() {
    if (!ReloadLabel || !Service->Running) return;
    SetFontColor(ReloadLabel, Blue);
    SetUnderline(ReloadLabel, false);
}

TServiceRow* ServiceRow(TService& service) {
    // The new row is stored in the service, so later calls return the same one with its bound
    // items.
    if (!service.UI) service.UI = new TServiceRow(&service);
    return dynamic_cast<TServiceRow*>(service.UI);
}

void AttachMenus(TService& service, QAction* startItem, QAction* reloadItem, QAction* submenuItem) {
    TServiceRow* row = ServiceRow(service);
    if (!row) return;
    Bind(row->StartMenuItem, startItem);
    Bind(row->ReloadMenuItem, reloadItem);
    // Null when neither an earlier call nor this one supplied a submenu item.
    if (QAction* submenu = Bind(row->ServiceMenuItem, submenuItem)) submenu->setCheckable(true);
}

// Each control is made only while its pointer is null, so a repeated call adds just what is
// missing, for instance after the old parent was deleted. The picture lists are replaced at every
// call.
void CreateRowControls(TService& service, QWidget* parent, const TImageList& statusImages,
                       const TImageList& menuImages) {
    TServiceRow* row = ServiceRow(service);
    if (!row) return;
    row->StatusImages = &statusImages;
    row->MenuImages = &menuImages;
    // The row layout gives the SSL picture its click (the SSL switch).
    if (dynamic_cast<TWebServer*>(&service) && !row->SSLImage)
        row->SSLImage = NewPicture(parent, service.Name);
    if (row->ReloadMenuItem && !row->ReloadLabel) {
        row->ReloadLabel = NewRowLabel<TClickLabel>(parent);
        // The label is sender and context at once, so the connection ends with it. The lambda
        // holds a plain pointer, so the row must outlive the label.
        QObject::connect(row->ReloadLabel, &TClickLabel::Clicked, row->ReloadLabel,
                         [row] { row->RowClickReload(); });
        QObject::connect(row->ReloadLabel, &TClickLabel::Entered, row->ReloadLabel,
                         [row] { row->ReloadLabelEnter(); });
        QObject::connect(row->ReloadLabel, &TClickLabel::Left, row->ReloadLabel,
                         [row] { row->ReloadLabelLeave(); });
    }
    if (!row->NameLabel) row->NameLabel = NewRowLabel<QLabel>(parent);
    if (!row->PortLabel) row->PortLabel = NewRowLabel<QLabel>(parent);
    if (!row->StatusImage) {
        row->StatusImage = NewPicture(parent, service.Name);
        QObject::connect(row->StatusImage, &TClickLabel::Clicked, row->StatusImage,
                         [row] { row->RowClickStart(); });
    }
    // The picture is placed from the name label, which therefore has to be made before this step.
    if (&service == Mailpit && !row->WebUIImage) {
        row->WebUIImage = NewPicture(parent, service.Name + QStringLiteral(" Web UI"));
        row->WebUIImage->move(row->NameLabel->x() + row->NameLabel->width() + 10, row->WebUIImage->y());
        row->WebUIImage->hide();
    }
}

QAction* TrayMenuItem(const QString& name) {
    static QHash<QString, QPointer<QAction>> items;
    QPointer<QAction>& item = items[name];
    // An unknown name has just been entered with an empty pointer, and a deleted item reads as
    // null too; in both cases a new item takes the place under the same name.
    if (!item) {
        item = new QAction(QCoreApplication::instance());
        item->setObjectName(name);
    }
    return item;
}

void InstallServiceRowHooks() {
    ServiceHooks.AttachMenus = [](TService& service, const QString& startItem, const QString& reloadItem,
                                  const QString& submenuItem) {
        // An empty name means the service has no such item; the null passed on leaves that field
        // of the row as it was.
        QAction* start = startItem.isEmpty() ? nullptr : TrayMenuItem(startItem);
        QAction* reload = reloadItem.isEmpty() ? nullptr : TrayMenuItem(reloadItem);
        QAction* submenu = submenuItem.isEmpty() ? nullptr : TrayMenuItem(submenuItem);
        // Items made just now get their designed look.
        if (start && start->text().isEmpty()) {
            start->setText(QStringLiteral("Start ") + service.Name);
            start->setIcon(ImageListMenuTray().Icon(1));
        }
        // The test for an empty text keeps a repeated call from resetting items in use. Reload
        // starts disabled, and Update enables it once the service runs.
        if (reload && reload->text().isEmpty()) {
            reload->setText(QStringLiteral("Reload"));
            reload->setEnabled(false);
        }
        if (submenu && submenu->text().isEmpty()) submenu->setText(service.Name);
        AttachMenus(service, start, reload, submenu);
    };
    ServiceHooks.HideAll = [](TService& service) {
        // ServiceRow is not used here, since it would create a row just to hide nothing.
        if (service.UI) service.UI->HideAll();
    };
}
