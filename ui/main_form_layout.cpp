/*
 * Places and refreshes the main window's controls: header, button bar, service rows, title and
 * tooltips. CreateLayoutControls attaches the controls and their mouse handlers first;
 * LayoutMainForm can then run as often as needed, because each pass works positions out again from
 * the window's current size. Within a pass the button panel comes before the service rows, since
 * the rows' panel ends at the status line the button panel has just placed. Start-up code reaches
 * the window through the functions InstallLayoutHooks registers, while folders, web addresses and
 * the LAN address go through the replaceable LayoutHooks.
 */
#include "ui/main_form_layout.h"

#include "core/language.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/network.h"
#include "core/service_facts.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/web_address.h"
#include "services/apache_php.h"
#include "services/service.h"
#include "services/service_table.h"
#include "ui/main_form.h"
#include "ui/pictures.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <cmath>

namespace {

const QColor HeaderText(QStringLiteral("#250222"));
const QColor HoverText(QStringLiteral("#2d5bdf"));
const char* const HelpForumUrl = "https://tandril.dev/forum";

// Mouse entering, leaving, pressing and clicking a control that has no such
// signals of its own (labels, the Root button's right click).
class TPointerWatcher : public QObject {
public:
    // The watched widget is also the parent, so the watcher is deleted with it and callers need
    // not keep the pointer.
    TPointerWatcher(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    // A handler left empty is skipped, so a caller sets just those it needs.
    std::function<void()> Enter, Leave, Click;
    std::function<void(Qt::MouseButton)> Press;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast holds because the constructor installs the filter on a QWidget and on nothing
        // else.
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Enter:
            if (Enter) Enter();
            break;
        case QEvent::Leave:
            if (Leave) Leave();
            break;
        case QEvent::MouseButtonPress:
            if (Press) Press(static_cast<QMouseEvent*>(event)->button());
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A click counts on release, and only inside the widget: pressing the left button,
            // dragging off and letting go there does nothing.
            if (Click && mouse->button() == Qt::LeftButton &&
                widget->rect().contains(mouse->position().toPoint()))
                Click();
            break;
        }
        default:
            break;
        }
        // False passes the event on, so the widget keeps its own behaviour and further watchers on
        // it see the event too.
        return false;
    }
};

// Each call adds another watcher and replaces none. LabelHelp and LabelProfile rely on this: one
// watcher handles their hovering, a second their click.
TPointerWatcher* Watch(QWidget* widget) {
    return new TPointerWatcher(widget);
}

// Changes the text colour in a copy of the palette, so the widget's other colours stay as they
// are.
void SetFontColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

void SetPointSize(QWidget* widget, int size) {
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
}

// The height of the font's characters in pixels.
int AbsFontHeight(const QWidget* widget) {
    // QFontInfo describes the font really in use, so a size set in points still comes back in
    // pixels.
    return QFontInfo(widget->font()).pixelSize();
}

// A row's picture gets its click once, however often the rows are laid out.
void BindClickOnce(TClickLabel* picture, const QString& itemName) {
    // The mark is kept on the picture itself. Without it each layout pass would add a connection,
    // and after three passes one click would trigger the item three times.
    if (!picture || picture->property("TandrilItemBound").toBool()) return;
    picture->setProperty("TandrilItemBound", true);
    // The tray item is looked up by name at the click, not now, so binding does not need the tray
    // menu to exist. With the picture as context, the connection ends when the picture is deleted.
    QObject::connect(picture, &TClickLabel::Clicked, picture,
                     [itemName] { TrayMenuItem(itemName)->trigger(); });
}

// Cuts repeated slashes too, but stops at one character so that the root folder stays "/" and does
// not become empty.
QString WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

QString ProductCaption() {
    return QStringLiteral("Tandril 2026 v8.7.0 260814");
}

// Returns a reference to one shared set, made on first use, so a caller can replace single entries
// and the later calls here use them. The button hook does nothing until it is replaced.
TLayoutHooks& LayoutHooks() {
    static TLayoutHooks hooks{
        [] { return ::GetLanIp(); },
        [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); },
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        [](QPushButton*) {},
    };
    return hooks;
}

// Returns the part from "php-" through the digits after the second dot, or an empty string when
// "php-" is missing. For "php-8.3.12-nts" the dots are at 5 and 7, the digits end before index 10,
// and the result is "php-8.3.12"; "php-8" comes back whole.
QString ExtractPHPVersion(const QString& folderName) {
    const int start = folderName.indexOf(QStringLiteral("php-"));
    if (start < 0) return QString();
    // The search starts behind the four characters of "php-", so dots earlier in the name do not
    // count.
    const int firstDot = folderName.indexOf('.', start + 4);
    const int secondDot = firstDot < 0 ? -1 : folderName.indexOf('.', firstDot + 1);
    // A name with fewer dots keeps what it has up to its end.
    if (secondDot < 0) return folderName.mid(start);
    int end = secondDot + 1;
    // Stops at the first character that is not a digit, which drops suffixes such as "-nts".
    while (end < folderName.size() && folderName[end].isDigit())
        ++end;
    return folderName.mid(start, end - start);
}

// Without a PHP folder the first existing one of proj and workspace wins, in that order; the
// document root is the fallback when neither is a directory.
QString GetRootButtonFolder() {
    if (PhpFolderExists()) return GetDocumentRoot();
    for (const char* name : {"proj", "workspace"}) {
        const QString dir = GetUsrDir() + QLatin1String(name);
        if (QFileInfo(dir).isDir()) return dir;
    }
    return GetDocumentRoot();
}

// Gives the screen's size and density in physical pixels. With no form or no screen the
// default-made metrics are returned unchanged.
TMonitorMetrics GetFormMonitorMetrics(const QWidget* form) {
    TMonitorMetrics metrics;
    if (!form) return metrics;
    const QWindow* window = form->windowHandle();
    // A widget has no window handle until its native window is made; before that the widget's own
    // screen is asked.
    QScreen* screen = window ? window->screen() : form->screen();
    if (!screen) return metrics;
    // Qt reports sizes in device-independent pixels, so they are scaled back: 1920 x 1080 at ratio
    // 2 becomes 3840 x 2160, and 96 dots per inch become 192.
    const qreal ratio = screen->devicePixelRatio();
    metrics.Width = int(std::lround(screen->geometry().width() * ratio));
    metrics.Height = int(std::lround(screen->geometry().height() * ratio));
    metrics.PixelsPerInch = int(std::lround(screen->logicalDotsPerInch() * ratio));
    metrics.MonitorNum = int(QGuiApplication::screens().indexOf(screen));
    return metrics;
}

bool IsMonitor4K(const TMonitorMetrics& metrics) {
    // Both sides must reach the limit, so a wide 3840 x 1600 screen does not count.
    return metrics.Width >= 3840 && metrics.Height >= 2160;
}

bool IsHighDPI(const TMonitorMetrics& metrics) {
    // The limit itself is excluded: 120 is still normal, 144 is high.
    return metrics.PixelsPerInch > 120;
}

bool IsMonitor4K(const QWidget* form) {
    return IsMonitor4K(GetFormMonitorMetrics(form));
}

int GetMonitorPPI(const QWidget* form) {
    return GetFormMonitorMetrics(form).PixelsPerInch;
}

bool IsHighDPI(const QWidget* form) {
    return IsHighDPI(GetFormMonitorMetrics(form));
}

bool UsesTallPlacement(const TMonitorMetrics& metrics) {
    return IsMonitor4K(metrics) || IsHighDPI(metrics);
}

// MainForm is read when a hook is called, not when it is installed, so installing before the
// window exists is fine and a call while MainForm is null does nothing.
void InstallLayoutHooks() {
    TStartupHooks& h = StartupHooks();
    h.LayoutMainForm = [] {
        if (MainForm) MainForm->LayoutMainForm();
    };
    h.UpdateButtonHints = [] {
        if (MainForm) MainForm->UpdateButtonHints();
    };
    h.UpdateCaption = [] {
        if (MainForm) MainForm->UpdateCaption();
    };
    h.ShowNotificationBar = [](const QString& text) {
        if (MainForm) MainForm->ShowNotificationBar(text);
    };
    h.HideQuote = [] {
        if (MainForm) MainForm->HideQuote();
    };
}

// The controls that are only reparented here, such as ImageTandrilSymbol, ImagePref and the Start
// button, must already exist. The layout methods in turn use the panels and labels made here, so
// this has to run before any of them.
void TMainForm::CreateLayoutControls() {
    PanelTopLeft = new QFrame(this);
    PanelTopLeft->setGeometry(10, 6, 160, 36);
    ImageTandrilSymbol->setParent(PanelTopLeft);
    LabelMenu->setParent(PanelTopLeft);
    ImageTandrilSymbol->setGeometry(0, 0, 32, 32);
    ImageTandrilSymbol->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    LabelMenu->setText(QStringLiteral("Menu"));
    // Qt hides a widget when its parent changes, so it must be shown again; the same holds for the
    // preference images and the buttons below.
    for (QWidget* w : {static_cast<QWidget*>(ImageTandrilSymbol), static_cast<QWidget*>(LabelMenu)})
        w->show();

    PanelTopBtns = new QFrame(this);
    PanelTopBtns->setGeometry(0, 6, 240, 32);
    LabelProfile = new QLabel(PanelTopBtns);
    LabelHostsFile = new QLabel(QStringLiteral("h"), PanelTopBtns);
    LabelHelp = new QLabel(QStringLiteral("?"), PanelTopBtns);
    for (QLabel* label : {LabelHostsFile, LabelHelp}) {
        SetPointSize(label, 12);
        label->adjustSize();
    }
    for (QLabel* image : {ImagePref, ImagePref_Hover}) {
        image->setParent(PanelTopBtns);
        image->setFixedSize(24, 24);
        image->show();
    }
    ImagePref->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(20, 20));
    ImagePref_Hover->setPixmap(style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(20, 20));

    PanelNotification = new QFrame(this);
    PanelNotification->setFrameShape(QFrame::StyledPanel);
    PanelNotification->setAutoFillBackground(true);
    {
        QPalette p = PanelNotification->palette();
        p.setColor(QPalette::Window, QColor(QStringLiteral("#fff7d6")));
        PanelNotification->setPalette(p);
    }
    PanelNotification->resize(700, 30);
    LabelNotification = new QLabel(PanelNotification);
    BtnNotificationOK = new QPushButton(QStringLiteral("OK"), PanelNotification);
    BtnNotificationOK->resize(40, 22);
    PanelNotification->hide();
    connect(BtnNotificationOK, &QPushButton::clicked, this, [this] { BtnNotificationOKClick(); });

    BtnShell = new QPushButton(this);
    BtnDir = new QPushButton(this);
    // The panel's controls in their designed order: the first five are the bar.
    const struct {
        QPushButton* Button;
        const char* Caption;
        int Image;
    } buttons[] = {{BtnStartAll, "Start", 1},  {btnWeb, "Web", 11},  {BtnDatabase, "Database", 12},
                   {BtnShell, "Terminal", 13}, {BtnDir, "Root", 14}, {BtnStopAll, "Stop", 0}};
    // The order of the table matters: LayoutButtons walks the panel's children in the order they
    // were attached. BtnStopAll comes last so that it takes no place among the five bar buttons.
    for (const auto& b : buttons) {
        b.Button->setParent(PanelBtns);
        b.Button->setText(QString::fromLatin1(b.Caption));
        b.Button->setIcon(ImageListMenuTray().Icon(b.Image));
        SetPointSize(b.Button, 10);
        b.Button->show();
    }
    PanelBtns->resize(PanelBtns->width(), AbsFontHeight(BtnStartAll) + 13);
    PanelSlogan->resize(700, 20);
    LabelSlogan->setGeometry(0, 0, 700, 20);

    // Hover and click handlers of the header.
    TPointerWatcher* pref = Watch(ImagePref);
    // Entering is watched on the plain image and leaving on its hover twin, because the twin is
    // the one under the pointer once they are swapped. Both take the click, so it works whichever
    // is showing.
    pref->Enter = [this] { ImagePrefMouseEnter(); };
    pref->Click = [this] { BtnConfigClick(); };
    TPointerWatcher* prefHover = Watch(ImagePref_Hover);
    prefHover->Leave = [this] { ImagePref_HoverMouseLeave(); };
    prefHover->Click = [this] { BtnConfigClick(); };
    for (QLabel* label : {LabelHelp, LabelMenu, LabelProfile}) {
        TPointerWatcher* watcher = Watch(label);
        // The label is captured by value, as the loop variable is gone by the time the handler
        // runs.
        watcher->Enter = [this, label] { LabelHelpMouseEnter(label); };
        watcher->Leave = [this, label] { LabelHelpMouseLeave(label); };
    }
    Watch(LabelHelp)->Click = [this] { LabelHelpClick(); };
    Watch(LabelProfile)->Click = [this] { LabelProfileClick(); };
    Watch(LabelQuote)->Click = [this] { LabelQuoteClick(); };
    TPointerWatcher* symbol = Watch(ImageTandrilSymbol);
    symbol->Enter = [this] { ImageTandrilSymbolMouseEnter(); };
    symbol->Leave = [this] { ImageTandrilSymbolMouseLeave(); };
    // Presses are watched because a QPushButton's clicked signal comes from the left button, while
    // the right button has its own action here.
    Watch(BtnDir)->Press = [this](Qt::MouseButton button) { BtnDirMouseDown(button); };
}

// LayoutServiceRows reads the position of LabelStatus, which LayoutButtonPanel sets; swapping the
// two would size the rows' panel from the previous pass.
void TMainForm::LayoutMainForm() {
    LayoutHeader();
    LayoutButtonPanel();
    LayoutServiceRows();
    LayoutNotificationBar();
}

// Works from the right edge to the left, each control placed from its neighbour. In a window 900
// wide the panel of 240 starts at 650, and the 24 wide image sits at 216 inside it.
void TMainForm::LayoutHeader() {
    PanelTopBtns->setFrameShape(QFrame::NoFrame);
    PanelTopBtns->move(width() - PanelTopBtns->width() - 10, PanelTopBtns->y());
    ImagePref->move(PanelTopBtns->width() - ImagePref->width(), 4);
    // The hover twin stays on the image it replaces.
    ImagePref_Hover->move(ImagePref->pos());
    LabelHelp->move(ImagePref->x() - LabelHelp->width() - 1, ImagePref->y());
    SetFontColor(LabelHelp, HeaderText);
    LabelHostsFile->move(LabelHelp->x() - LabelHostsFile->width() - 15, ImagePref->y());
    SetFontColor(LabelProfile, HeaderText);
    LabelProfile->move(LabelProfile->x(), LabelHostsFile->y() + LabelHostsFile->height() / 4);
}

// Builds upwards from the window's bottom edge: buttons, then slogan, then status line. With a 900
// x 600 window and a 26 high panel, the buttons start at y 544, the slogan at 514 and the status
// line at 484.
void TMainForm::LayoutButtonPanel() {
    PanelBtns->setFrameShape(QFrame::NoFrame);
    PanelBtns->setGeometry(PanelBtns->x(), height() - PanelBtns->height() - 30, width() - 100,
                           PanelBtns->height());
    BtnStartAll->move(0, 8);
    for (QPushButton* b : {BtnDatabase, btnWeb, BtnShell, BtnDir})
        b->move(b->x(), BtnStartAll->y());
    PanelBtns->resize(PanelBtns->width(), AbsFontHeight(BtnStartAll) + 13);

    const QList<QPushButton*> bar = {BtnStartAll, btnWeb, BtnDatabase, BtnShell, BtnDir};
    const QRect client = PanelBtns->contentsRect();
    const int w = client.width();
    // Gives the buttons their full fifth of the width again. LayoutButtons takes 5 pixels off each
    // one, so without this reset they would shrink with every pass.
    for (int i = 0; i < bar.size(); ++i)
        bar[i]->setGeometry(w / 5 * i, 0, w / 5, client.height());
    for (QPushButton* b : bar) {
        SetPointSize(b, 10);
        b->resize(w / 5, b->height());
    }
    // With a panel 800 wide each button is 160, the gap is 0, and the buttons end up at 5, 165,
    // 325, 485 and 645 with a width of 155.
    LayoutButtons(PanelBtns, 5);
    // Start and Stop share one place. The copy is made after LayoutButtons, which has just changed
    // the size of both.
    BtnStopAll->setGeometry(BtnStartAll->geometry());
    SetPointSize(BtnStopAll, BtnStartAll->font().pointSize());
    PanelBtns->move((width() - PanelBtns->width()) / 2, PanelBtns->y());

    // Uses the final positions of the panel and the Start button, so it has to follow the centring
    // above.
    PanelSlogan->move(PanelBtns->x() + BtnStartAll->x() - 2, PanelBtns->y() - PanelSlogan->height() - 10);
    LabelStatus->move(PanelSlogan->x(), PanelSlogan->y() - PanelSlogan->height() - 10);

    PanelTopLeft->move(10, PanelTopLeft->y());
    SetPointSize(LabelMenu, 10);
    LabelMenu->adjustSize();
    LabelMenu->move(ImageTandrilSymbol->x() + ImageTandrilSymbol->width() + 10, 6);
}

// Spreads the panel's buttons over count equal slots and centres them vertically. The count is the
// number of slots, not of children: the bar has six buttons but five slots, as Stop lies on Start.
void TMainForm::LayoutButtons(QFrame* panel, int count) {
    if (!panel) return;
    QList<QPushButton*> buttons;
    for (QObject* child : panel->children())
        if (auto* button = qobject_cast<QPushButton*>(child)) buttons.append(button);
    if (buttons.isEmpty()) return;
    // Read before the loop, which narrows the first button as well; all slots are taken to be this
    // wide.
    const int b = buttons.first()->width();
    const int gap = (panel->width() - count * b) / (count + 1);
    int x = gap + 5;
    for (QPushButton* button : buttons) {
        // BtnStartAll comes earlier among the children, so its x is already the new one here.
        const int left = button == BtnStopAll ? BtnStartAll->x() : x;
        button->setGeometry(left, (panel->height() - button->height()) / 2, button->width() - 5,
                            button->height());
        x += b + gap;
    }
}

void TMainForm::LayoutServiceRows() {
    const bool tall = UsesTallPlacement(GetFormMonitorMetrics(this));
    BuildServiceList();
    // The panel reaches down to the status line above the slogan.
    PanelRuntimeInfo->setGeometry(100, 50, 700, qMax(40, LabelStatus->y() - 5 - 50));
    // Rows start at 25 and follow 40 apart: 25, 65, 105 and so on.
    int top = 25;
    for (TService* service : Services) {
        CreateRowControls(*service, PanelRuntimeInfo, ImageListServices24x24(), ImageListMenuTray());
        TServiceRow* row = ServiceRow(*service);
        // Skipping before top is advanced means a service without a row leaves no gap.
        if (!row) continue;
        row->NameLabel->move(50, top);
        row->NameLabel->show();
        // A font given in points has a negative height in the designed form,
        // so the tall rule adds the font's pixel size.
        const int statusTop =
            tall ? row->NameLabel->y() + row->NameLabel->height() / 2 + AbsFontHeight(row->NameLabel) - 20
                 : top - 3;
        // With a name label at 25, 16 high and in a 13 pixel font, the tall rule gives 25 + 8 + 13
        // - 20 = 26, the normal one 22.
        row->StatusImage->move(20, statusTop);
        row->StatusImage->setPixmap(ImageListServices24x24().Pixmap(1));
        row->StatusImage->show();
        row->PortLabel->move(420, top);
        row->PortLabel->show();
        // Reload, SSL and web picture are optional; the pointer is null where a row has none.
        if (row->ReloadLabel) {
            row->ReloadLabel->move(570, top);
            row->ReloadLabel->setText(Translate(107, QStringLiteral("Reload")));
            // The width depends on the translated word, so the label is resized after its text is
            // set.
            row->ReloadLabel->adjustSize();
            row->ReloadLabel->setToolTip(row->ReloadLabel->text() + ' ' + service->Name);
            row->ReloadLabel->show();
        }
        if (row->SSLImage) {
            // The x position is kept as it was; the layout decides the height alone.
            row->SSLImage->move(row->SSLImage->x(), top - 3);
            // A row hidden while its server was unusable comes back whole.
            row->SSLImage->show();
            // A row with an SSL picture that is not the Nginx one is bound to the Apache item.
            BindClickOnce(row->SSLImage, service == Nginx ? QStringLiteral("MnuNginxSSLEnabled")
                                                          : QStringLiteral("MnuApacheSSLEnabled"));
        }
        if (row->WebUIImage) {
            row->WebUIImage->move(row->WebUIImage->x(), top);
            BindClickOnce(row->WebUIImage, QStringLiteral("MnuMailpitWebUI"));
        }
        row->Update(0x808080);
        top += 40;
    }
}

// Asks for the LAN address again on each call and also keeps it in LanIp. Without a PHP folder the
// version, the address and the wildcard name are left out, so the title is just product, profile
// and program folder.
void TMainForm::UpdateCaption() {
    LanIp = LayoutHooks().GetLanIp();
    QString caption = ProductCaption() + QStringLiteral(" [") + GetProfileName() + QStringLiteral("] ");
    if (PhpFolderExists()) {
        const QString phpDir = ServiceFacts().Fact(QStringLiteral("php")).Dir;
        // The closing slash is cut off first so that the last segment is the folder's name.
        caption += ExtractPHPVersion(LastPathSegment(WithoutTrailingSlash(phpDir)));
        caption += PhpHasApacheModule(phpDir) ? QStringLiteral(" [TS]") : QStringLiteral(" [NTS]");
        caption += QStringLiteral("  ") + LanIp;
        const QString wildcard = ReadPref(QStringLiteral("WildcardDNS"), QString());
        // Joined with a dot, so address and wildcard domain read as one host name.
        if (!wildcard.isEmpty()) caption += '.' + wildcard;
    }
    caption += ' ' + WithoutTrailingSlash(GetAppDir());
    setWindowTitle(caption);
}

void TMainForm::UpdateButtonHints() {
    btnWeb->setToolTip(ToDisplayText(Translate(502, QStringLiteral("Start page"))));
    BtnDatabase->setToolTip(ToDisplayText(Translate(503, QStringLiteral("Database Management")) +
                                          SeparatorLine(40) + GetDbToolUrl()));
    const QString leftClick = Translate(246, QStringLiteral("Left click"));
    // The button's caption decides the text: while it reads "src" the left click is described with
    // the Go source folder, otherwise with the document root.
    QString dirHint =
        BtnDir->text() != QLatin1String("src")
            ? leftClick + QStringLiteral(": ") + Translate(506, QStringLiteral("Document Root")) +
                  QStringLiteral(" - ") + GetDocumentRoot()
            : leftClick + QStringLiteral(": GOPATH/src - ") + GetUsrGoDir() + QStringLiteral("/src");
    dirHint += SeparatorLine(40) + Translate(247, QStringLiteral("Right click")) + QStringLiteral(": ") +
               Translate(248, QStringLiteral("Tandril Root")) + QStringLiteral(" - ") + GetAppDir() +
               SeparatorLine(40) + QStringLiteral("Profile: ") + GetProfileName();
    BtnDir->setToolTip(ToDisplayText(dirHint));
    BtnShell->setToolTip(ToDisplayText(Translate(504, QStringLiteral("Open Terminal (Cmder)"))));
    // Runs after the tooltips are set, so a hook can still change them.
    for (QPushButton* button : {btnWeb, BtnDatabase, BtnShell, BtnDir})
        LayoutHooks().ApplyUICommandToButton(button);
}

// Left opens the folder GetRootButtonFolder picks, right the program's own folder; other buttons
// do nothing.
void TMainForm::BtnDirMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        LayoutHooks().OpenFolder(GetRootButtonFolder());
    else if (button == Qt::RightButton)
        LayoutHooks().OpenFolder(GetAppDir());
}

void TMainForm::BtnConfigClick() {
    // The Preferences dialog does not exist yet; once it does, it is made
    // here once, window-modal to this window, and raised when visible.
}

// The twin lies exactly over this image, as LayoutHeader puts it there, so the pointer is then on
// the twin and its leaving swaps them back.
void TMainForm::ImagePrefMouseEnter() {
    ImagePref->hide();
    ImagePref_Hover->show();
}

void TMainForm::ImagePref_HoverMouseLeave() {
    // No events are handled in between: a handler run here could find both images hidden.
    ImagePref_Hover->hide();
    ImagePref->show();
}

void TMainForm::LabelHelpMouseEnter(QLabel* label) {
    SetFontColor(label, HoverText);
}

void TMainForm::LabelHelpMouseLeave(QLabel* label) {
    SetFontColor(label, HeaderText);
}

// Colours the text beside the symbol, so that picture and label react as one.
void TMainForm::ImageTandrilSymbolMouseEnter() {
    SetFontColor(LabelMenu, HoverText);
}

void TMainForm::ImageTandrilSymbolMouseLeave() {
    SetFontColor(LabelMenu, HeaderText);
}

void TMainForm::LabelHelpClick() {
    LayoutHooks().OpenUrl(QUrl(QString::fromLatin1(HelpForumUrl)));
}

// The message is the label's tooltip, so whatever sets that tooltip also decides what is shown
// here.
void TMainForm::LabelProfileClick() {
    ShowInfo(LabelProfile->toolTip());
}

void TMainForm::LabelQuoteClick() {
    HideQuote();
}

// Shared by the click on the quote and the start-up hook; hiding it twice does no harm.
void TMainForm::HideQuote() {
    LabelQuote->hide();
}
