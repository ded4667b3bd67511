#pragma once

#include "services/service_ui.h"

#include <QLabel>
#include <QPointer>
#include <QString>

class QAction;
class QWidget;
class TImageList;
class TService;

// A label that reports a click and the mouse entering and leaving it.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();
    void Entered();
    void Left();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// One server's row in the main window and its tray items, redrawn from the
// service's state in one call. Controls belong to the widget they sit on and
// the items to the tray menu; a control or item that went is skipped.
class TServiceRow : public TServiceUI {
public:
    explicit TServiceRow(TService* service);

    QPointer<TClickLabel> ReloadLabel; // only with a reload item (Apache, Nginx)
    QPointer<TClickLabel> StatusImage;
    QPointer<TClickLabel> SSLImage;   // web servers
    QPointer<TClickLabel> WebUIImage; // Mailpit
    QPointer<QLabel> NameLabel;
    QPointer<QLabel> PortLabel;
    QPointer<QAction> StartMenuItem;
    QPointer<QAction> ReloadMenuItem;
    QPointer<QAction> ServiceMenuItem; // the submenu's own item, checked while the service runs
    TService* Service;
    // Pictures of the status image and of the other pictures and the tray items.
    const TImageList* StatusImages;
    const TImageList* MenuImages;

    void Update(int state) override;
    void HideAll() override;
    void ShowNameText(const QString& caption, const QString& hint) override;

    // The status image and the Reload text stand for the tray items.
    void RowClickStart();
    void RowClickReload();
    void ReloadLabelEnter();
    void ReloadLabelLeave();
};

// The service's row, made when the service has none yet (null when its UI
// is not a row).
TServiceRow* ServiceRow(TService& service);
// Binds the tray items to the service's row; an item already bound stays.
void AttachMenus(TService& service, QAction* startItem, QAction* reloadItem, QAction* submenuItem);
// Makes the row controls still missing on parent.
void CreateRowControls(TService& service, QWidget* parent, const TImageList& statusImages,
                       const TImageList& menuImages);

// The tray menu's item of that name ("MnuStartApache", "MnuApache", ...),
// made on first use and kept for the tray menu to place.
QAction* TrayMenuItem(const QString& name);

// Lets the service table bind its tray items and hide rows through these.
void InstallServiceRowHooks();
