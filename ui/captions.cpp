/*
 * Puts translated text on the main window's buttons and labels and on the tray menu's items.
 * TranslateUI does the whole pass through the small helpers T, Item and Caption, and may run many
 * times; several captions also depend on which servers run at that moment. Its steps have an
 * order, because some captions are copied from others and buttons are cut to width only once their
 * text is set. InstallCaptionHooks makes the pass reachable through StartupHooks, and
 * ReloadLanguage loads the language before it runs that hook.
 */
#include "ui/captions.h"

#include "core/errors.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/web_tool_login.h"
#include "projects/auto_virtual_hosts.h"
#include "services/service_table.h"
#include "services/start_routines.h"
#include "ui/main_form.h"
#include "ui/service_row.h"
#include "ui/startup_hooks.h"

#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {

QString T(int id, const char* def) {
    return Translate(id, QString::fromUtf8(def));
}

// Caption uses the answer without a null test, so a name must be one for which TrayMenuItem gives
// an item.
QAction* Item(const char* name) {
    return TrayMenuItem(QString::fromLatin1(name));
}

void Caption(const char* item, const QString& text) {
    Item(item)->setText(text);
}

// A null service falls back to the given name, so captions can be set even when no services were
// created: a null Nginx gives "Nginx".
QString NameOr(const TService* service, const char* designedName) {
    return service ? service->Name : QString::fromLatin1(designedName);
}

// The idle text of a server's start item; the display name is never translated.
QString StartCaption(const TService* service, const char* designedName) {
    return T(108, "Start") + QLatin1Char(' ') + NameOr(service, designedName);
}

// A running server's start item offers the stop.
QString StartStopCaption(const TService* service, const char* designedName) {
    // A null service counts as not running: a null Redis gives "Start Redis" in English, a running
    // one plain "Stop" without its name.
    return service && service->Running ? T(105, "Stop") : StartCaption(service, designedName);
}

} // namespace

int TextWidthOf(const QString& text, const QFont& font) {
    return QFontMetrics(font).horizontalAdvance(text);
}

// A caption exactly as wide as the button stays whole. "Start All Services Now", if too wide,
// becomes "Start All Servi...". A second call on that cut text gives the same text again, so
// repeated passes do not shorten it further.
void FitButtonCaption(QPushButton* button) {
    if (!button) return;
    const QString caption = button->text();
    if (TextWidthOf(caption, button->font()) > button->width())
        button->setText(LeftChars(caption, 15) + QStringLiteral("..."));
}

// Folder and profile are read at the call, so a profile switch shows only in a hint built after
// it.
QString TrayIconHint() {
    return T(501, "Left click: Tandril - Right click: Menu") + QStringLiteral("\r\n") + GetAppDir() +
           QStringLiteral("\r\nProfile: ") + GetProfileName();
}

QString MemcachedAdminCaption() {
    const QString caption = T(214, "Web admin");
    // Tested before the login is asked for, so that no login file is made for a Memcached that is
    // not installed.
    if (!Memcached || !QFileInfo(Memcached->GetDir()).isDir()) return caption;
    // A TError let through here would end TranslateUI at step 29 and leave the later items with
    // their old text. Exceptions of other types still pass.
    try {
        const TWebToolLogin login = EnsureMemcachedAdminLogin();
        return caption + QStringLiteral(" (") + T(215, "login") + QStringLiteral(": ") + login.User +
               QLatin1Char('/') + login.Password + QLatin1Char(')');
    } catch (const TError& e) {
        WriteLog(QStringLiteral("Memcached web tool login: ") + e.Message());
        return caption;
    }
}

// The lambda looks at MainForm each time it runs, so the hook can be installed before the window
// exists; until then it does nothing.
void InstallCaptionHooks() {
    StartupHooks().TranslateUI = [] {
        if (MainForm) MainForm->TranslateUI();
    };
}

// While a server runs, step 10 leaves BtnStartAll's text alone. Step 31 copies that button's text
// into the tray's start item when BtnStopAll is hidden, so it must follow steps 10 and 14 and
// takes over a cut caption as it is.
void TMainForm::TranslateUI() {
    // 1
    TextInitializingData = T(140, "Initializing data...");
    TextRegion = T(142, "Region");
    // 2
    Caption("MnuApacheAddCertificatesToTrustStore", T(161, "Add tandril.crt to Trust Store"));
    Caption("MnuApacheCertificateManager", T(162, "Certificate Manager"));
    // 3
    Caption("MnuNginxAddCertificatesToTrustStore", Item("MnuApacheAddCertificatesToTrustStore")->text());
    // Both Nginx certificate items take their words from the Apache items, so step 2 has to come
    // first; otherwise they would copy the text of the previous language.
    Caption("MnuNginxCertificateManager", Item("MnuApacheCertificateManager")->text());
    // 4
    Caption("MnuPHPQuickSettings", T(163, "Quick settings"));
    // 5
    LabelHelp->setToolTip(T(500, "Online help"));
    LabelMenu->setToolTip(T(121, "Menu"));
    // 6
    BtnStartAll->setToolTip(T(100, "Start All"));
    BtnStopAll->setToolTip(T(111, "Stop All"));
    // 7
    ImagePref_Hover->setToolTip(T(216, "Preferences") + QStringLiteral("..."));
    // 8
    if (TrayIcon) TrayIcon->setToolTip(ToDisplayText(TrayIconHint()));
    // 9
    LabelMenu->setText(T(121, "Menu"));
    // 10
    if (!AnyServiceRunning()) BtnStartAll->setText(ShortenCaption(T(100, "Start All")));
    // 11
    btnWeb->setText(T(101, "Web"));
    BtnDatabase->setText(T(102, "Database"));
    BtnShell->setText(T(103, "Terminal"));
    BtnDir->setText(T(104, "Root"));
    // 12
    BtnStopAll->setText(T(105, "Stop"));
    // 13
    Caption("MnuShare", T(219, "Ngrok"));
    Caption("MnuQuickApp", T(607, "Quick app"));
    Caption("MnuQuickCloudServer", T(940, "Deploy to Cloud"));
    // 14
    FitButtonCaptions();
    // 15
    Caption("MnuTools", T(200, "Tools"));
    // 16
    TextPath = T(201, "Path");
    TextAddToPath = T(150, "Add Tandril to Path");
    TextRemoveFromPath = T(151, "Remove Tandril from Path");
    TextManagePath = T(152, "Manage Path");
    // 17
    TextEditHostsFile = T(236, "Edit") + QLatin1Char(' ') + GetHostsFilePath();
    // 18
    TextRightClickMenu = T(830, "Right-Click Menu");
    // Where Qt shows this as menu text, "&&" appears as one "&"; a single "&" would mark a
    // shortcut letter instead.
    TextAddSublimeTerminal = T(831, "Add Sublime Text && Terminal");
    TextRemoveSublimeTerminal = T(832, "Remove Sublime Text && Terminal");
    // 19
    Caption("MnuStartApache", StartStopCaption(Apache, "Apache"));
    Caption("MnuReloadApache", T(107, "Reload"));
    // 20
    Caption("MnuApacheSSLEnabled", T(110, "Enabled"));
    Caption("MnuNginxSSLEnabled", T(110, "Enabled"));
    // 21
    Caption("MnuStartNginx", StartStopCaption(Nginx, "Nginx"));
    Caption("MnuReloadNginx", T(107, "Reload"));
    // 22: the word stays English here
    Caption("MnuStartMySQL",
            MySQL && MySQL->Running ? T(105, "Stop") : QStringLiteral("Start ") + NameOr(MySQL, "MySQL"));
    // 23
    Caption("MnuMySQLCreateDatabase", T(205, "Create database"));
    Caption("MnuMySQLChangeRootPassword", T(206, "Change root password"));
    Caption("MnuMySQLResetRootPassword", T(803, "Reset and generate a random password for root"));
    Caption("MnuMySQLGetRootPassword", T(260, "Get root password"));
    Caption("MnuMySQLBackupAllDatabases", T(261, "Backup all databases"));
    // 24: whatever the PHP server's state
    Caption("MnuStartPHPServer", QStringLiteral("Start ") + NameOr(PHP, "PHP"));
    // 25
    Item("MnuMailCatcher")->setVisible(false);
    // Each pass hides both mail items again, even if something showed them in between. They still
    // get their captions below.
    Item("MnuMailSender")->setVisible(false);
    // 26
    Caption("MnuMailCatcherEnable", T(110, "Enabled"));
    Caption("MnuMailCatcher", T(207, "Mail Catcher"));
    Caption("MnuViewemail", T(208, "View latest email"));
    MnuOpenmaildir->setText(T(209, "Open Mail Dir"));
    Caption("MnuSendmailPathClipboard", T(210, "Get sendmail_path"));
    Caption("MnuMailCatcherConfiguration", T(211, "Configuration") + QStringLiteral("..."));
    // 27
    Caption("MnuMailSender", T(212, "Mail Sender"));
    Caption("MnuMailSenderEnable", T(110, "Enabled"));
    Caption("MnuMailSenderConfiguration", T(211, "Configuration") + QStringLiteral("..."));
    Caption("MnuPHPExtensions", T(213, "Extensions"));
    // 28
    Caption("MnuStartMemcached", StartStopCaption(Memcached, "Memcached"));
    // 29
    Caption("MnuMemcachedAdmin", MemcachedAdminCaption());
    // 30
    Caption("MnuStartRedis", StartStopCaption(Redis, "Redis"));
    Caption("MnuRedisAdmin", T(214, "Web admin"));
    // 31: the widget's own flag; isVisible() is false while the window sits in the tray
    MnuStartAll->setText(!BtnStopAll->isHidden() ? T(105, "Stop") : BtnStartAll->text());
    // 32
    Caption("MnuPreferences", T(216, "Preferences") + QStringLiteral("..."));
    MnuExit->setText(T(217, "Exit"));
    Caption("MnuProfile", T(928, "Profile"));
    // 33
    Caption("MnuPythonHelp", QStringLiteral("Python ") + T(158, "Help"));
}

// Works on the texts and widths of the moment, so it belongs after the last button text is set. A
// button that grows later keeps its cut caption until its full text is set again.
void TMainForm::FitButtonCaptions() {
    FitButtonCaption(BtnStartAll);
    FitButtonCaption(BtnStopAll);
    FitButtonCaption(btnWeb);
    FitButtonCaption(BtnDatabase);
    FitButtonCaption(BtnShell);
    FitButtonCaption(BtnDir);
}

void TMainForm::ReloadLanguage() {
    // Comes first, since the captions are looked up in what it loads. An exception from it leaves
    // this method with the captions unchanged.
    LoadLanguage();
    // Through the hook, as every caller runs it: the tray menu refreshes its rebuilt submenus after it.
    StartupHooks().TranslateUI();
    // TranslateUI sets no text on the hosts label, so the label is brought up to date separately.
    UpdateHostsLabel();
}
