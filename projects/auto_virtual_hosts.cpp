/*
 * Brings site files, certificate, hosts file and trust stores into line with the folders under the
 * document root. UpdateAutoVirtualHosts guards Refresh, which prepares the usable servers,
 * collects the projects to serve, writes their sites and, when a host is missing or force is set,
 * passes the new hosts text to WriteHostsAndTrust. That may start an elevated command which runs
 * on after the call returns. Requests arriving meanwhile are kept in plain, unlocked flags and run
 * later by RunPending, so all calls belong on one thread.
 */
#include "projects/auto_virtual_hosts.h"

#include "core/advice.h"
#include "core/delay.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "core/ui_host.h"
#include "projects/hosts_file.h"
#include "projects/project_naming.h"
#include "projects/trust_store.h"
#include "projects/virtual_hosts.h"
#include "services/config_directives.h"
#include "services/service.h"
#include "services/service_table.h"

#include <QFileInfo>

// Names separated by "|", read anew at the start of a refresh; the one-argument IsIgnoredProject
// uses the value of the last refresh.
QString IgnoreList;
TAutoVirtualHostsHooks AutoVirtualHostsHooks;
// Milliseconds between the balloon and the start of the elevated command, so that the user can
// read the reason before being asked for a password.
int HostsNoticeWaitMs = 2000;

namespace {

const QString CrLf = QStringLiteral("\r\n");

// The re-entry guard. Busy: a refresh runs (its waits let other handlers
// in). Elevating: its elevated command runs on; a later refresh then does
// everything but the hosts-file and trust-store step, which it leaves to
// the remembered refresh, so nothing races over tmp/hosts.tmp.
bool Busy = false;
bool Elevating = false;
bool Pending = false;
bool PendingForce = false;
// Keeps the first-run balloon to one showing, although UpdateHostsLabel runs with nearly every
// refresh.
bool OnBalloonShown = false;

TTandril& Tandril() {
    if (!TandrilInfo) RenewTandrilInfo();
    return *TandrilInfo;
}

QString AutoVirtualHostsTitle() {
    return Translate(322, QStringLiteral("Auto virtual hosts"));
}

void UpdateTrayMenu() {
    if (AutoVirtualHostsHooks.UpdateTrayMenu) AutoVirtualHostsHooks.UpdateTrayMenu();
}

void SkipLog(const QString& name, const QString& why) {
    WriteLog(QStringLiteral("Skip creating auto virtual host for \"") + name + QStringLiteral("\" because ") +
             why);
}

// Several requests merge into one later refresh, which is forced if any of them was.
void Remember(bool force) {
    Pending = true;
    PendingForce = PendingForce || force;
}

void RunPending() {
    if (Busy || Elevating || !Pending) return;
    const bool force = PendingForce;
    // Cleared before the call, because the refresh started here may itself remember a new request
    // that must not be wiped out.
    Pending = false;
    PendingForce = false;
    UpdateAutoVirtualHosts(force);
}

// The site files of one usable web server made ready; true when its template
// uses the SSL port.
bool PrepareServerSites(TWebServer& server) {
    TVirtualHosts& sites = VirtualHosts(server);
    // Order matters: outdated site files go first, then the template is loaded, as the SSL test
    // reads it. The default site is checked last, after all deletions.
    if (sites.WildcardDNSChanged()) sites.DeleteAutoVHosts(true);
    sites.DeleteStaleAutoVHosts();
    sites.LoadVHostTemplate();
    const bool usesSSL = sites.TemplateUsesSSLPort();
    if (sites.AutoVHostsSSLStale()) sites.DeleteAutoVHosts(true);
    if (!QFileInfo::exists(sites.GetDefaultConfPath())) {
        // Nginx's default site is made by a hook the application sets; without the hook none is
        // created here.
        if (&server == Nginx) {
            if (AutoVirtualHostsHooks.CreateNginxDefaultSite) AutoVirtualHostsHooks.CreateNginxDefaultSite();
        } else {
            sites.EnsureDefaultVHosts();
        }
    }
    return usesSSL;
}

// The notice before the prompt: what the elevated command is for.
QString ElevationNotice(bool storeUpdate) {
    if (storeUpdate)
        return QStringLiteral(
            "Detect changes in SSL configurations\r\nTandril will call pkexec to add to Trust "
            "Store for you!");
    QString notice = Translate(
        406,
        QStringLiteral("Detect new project!\r\nTandril will call Node.js to create virtual hosts for you!"));
    // The translated text names the tool of the message, so either spelling is swapped for the
    // program really called: "will call Node.js to create" becomes "will call pkexec to create".
    notice.replace(QStringLiteral("nodejs"), QStringLiteral("pkexec"), Qt::CaseInsensitive);
    notice.replace(QStringLiteral("Node.js"), QStringLiteral("pkexec"), Qt::CaseInsensitive);
    return notice;
}

// The hosts file and the trust stores, once something changed.
void WriteHostsAndTrust(const QString& newText, bool hostsReadable) {
    const QString hosts = GetHostsFilePath();
    const QString crt = GetSslCrtPath();
    TSystemTrustStore store;
    bool storeUpdate = false;
    // Nothing to trust before the first certificate is made.
    if (QFileInfo(crt).isFile()) {
        QString error;
        UpdateUserTrustStores(crt, &error); // failures are logged there
        store = SystemTrustStore();
        // Comparing the system's copy with the certificate avoids a password prompt when the store
        // is already up to date.
        storeUpdate = store.Kind != TSystemStoreKind::None && SystemStoreCopyDiffers(store, crt);
    }

    bool hostsCopy = false;
    if (IsAutoVirtualHosts() && hostsReadable) {
        // A writable hosts file, as for root, is saved at once. Otherwise the text goes to a
        // temporary copy, which the elevated command is to put in place.
        if (CanWriteFile(hosts)) {
            try {
                SaveHostsFile(newText);
            } catch (const TError& e) {
                WriteLog(e.Message());
                // A failed save turns the feature off, so later refreshes do not run into the same
                // error again.
                DisableAutoVirtualHosts();
            }
        } else {
            hostsCopy = PrepareHostsCopy(newText);
        }
    }
    // Neither part needs more rights, so no prompt appears.
    if (!hostsCopy && !storeUpdate) return;

    if (hostsCopy) {
        if (GetAppDir().contains(' '))
            ShowWarning(
                Translate(712, QStringLiteral("Please don't use Space in Tandril's installation path (to "
                                              "avoid future troubles)!")));
        UiHost().ShowBalloon(ElevationNotice(storeUpdate), 1, 3000);
        Delay(HostsNoticeWaitMs);
    }
    // An empty path stands for a part with nothing to do, so one prompt covers the hosts file, the
    // store or both.
    const TToolCommand command = BuildElevatedTrustCommand(hostsCopy ? GetHostsTmpPath() : QString(), hosts,
                                                           storeUpdate ? crt : QString(), store);
    // The callback clears the flag before RunPending, which would otherwise return at once. If the
    // refresh is still in its own wait, Busy holds RunPending back and the call at the end of
    // UpdateAutoVirtualHosts takes over.
    Elevating = StartElevatedCommand(command, [hostsCopy, storeUpdate](int status) {
        Elevating = false;
        HandleElevatedStatus(status, hostsCopy, storeUpdate);
        RunPending();
    });
    if (hostsCopy) Delay(100);
}

void Refresh(bool force) {
    if (!PhpFolderExists()) return;
    IgnoreList = ReadIgnoreList();
    CurrentPublicDir = Tandril().GetPublicDir();

    bool certChanged = false;
    if (Apache && Apache->IsUsable()) certChanged = PrepareServerSites(*Apache);
    if (Nginx && Nginx->IsUsable()) {
        // Called before certChanged is tested, so Nginx's files are prepared even when Apache
        // already asks for a certificate.
        const bool usesSSL = PrepareServerSites(*Nginx);
        if (!certChanged) certChanged = usesSSL;
    }
    const QList<TProjectHost> projects = DocumentRootProjects();
    // A new certificate reaches the system store because the store's copy
    // then differs from it.
    if (certChanged) GenerateSSLCertificate(false, projects);

    // The error file turns the feature off and ends the refresh before any project's site or hosts
    // line is written.
    if (QFileInfo::exists(GetHostsErrPath())) {
        DisableAutoVirtualHosts();
        return;
    }

    // force rewrites the hosts text even when no host is missing from it.
    bool changed = force;
    QString hostsText;
    // An unreadable file is never written over; every line counts as missing.
    const bool readable = ReadHostsFile(hostsText);
    // The new text starts from what is left without the marked lines and gets one marker line per
    // served project below, so lines of projects that are gone drop out at the next rewrite.
    QString newText = readable ? StripMagicLines(hostsText) : QString();
    const bool autoOn = IsAutoVirtualHosts();
    // Looks in the original text, not the stripped one, as stripping would make the project hosts
    // seem missing each time.
    const THostsLookup present(readable ? hostsText : QString());
    QList<TProjectHost> served;
    for (const TProjectHost& project : projects) {
        if (!IsHostNameChars(project.Folder)) {
            SkipLog(project.Folder, QStringLiteral("the name is invalid."));
            continue;
        }
        if (IsIgnoredProject(project.Folder)) {
            SkipLog(project.Folder, QStringLiteral("it is in IgnoreList."));
            continue;
        }
        // One missing host is enough for a rewrite of the whole text.
        if (!readable || !present.HasHost(project.Host)) changed = true;
        served << project;
        newText += HostsMarkerLine(project.Host);
    }
    if (autoOn) {
        if (Apache && Apache->Use) VirtualHosts(*Apache).WriteProjectVHosts(served);
        if (Nginx && Nginx->Use) VirtualHosts(*Nginx).WriteProjectVHosts(served);
    }
    UpdateTrayMenu();

    if (changed) {
        // While an elevated command runs, its temporary file must stay as it is. The remembered
        // refresh builds the text again, so this one can be dropped.
        if (Elevating)
            Remember(force);
        else
            WriteHostsAndTrust(newText, readable);
    }
    UpdateHostsLabel();
}

} // namespace

bool IsIgnoredProject(const QString& name, const QString& ignoreList) {
    if (ignoreList.isEmpty()) return false;
    const QString trimmed = name.trimmed();
    // Whole entries are compared, with case and without outer blanks: "blog | shop" ignores "shop"
    // but not "Shop" or "shop2".
    for (const QString& part : ignoreList.split('|'))
        if (part.trimmed() == trimmed) return true;
    return false;
}

bool IsIgnoredProject(const QString& name) {
    return IsIgnoredProject(name, IgnoreList);
}

QList<TProjectHost> DocumentRootProjects() {
    QStringList dirs;
    ListSubDirs(Tandril().GetDocumentRoot(), dirs);
    QStringList names;
    for (const QString& dir : dirs)
        names << QFileInfo(dir).fileName();
    // Expects one host per name in the same order, since the loop below pairs them by index.
    const QStringList hosts = Tandril().FormatHostnames(names);
    QList<TProjectHost> projects;
    for (qsizetype i = 0; i < names.size(); ++i)
        projects << TProjectHost{names[i], hosts[i]};
    return projects;
}

void UpdateAutoVirtualHosts(bool force) {
    // A second call during one of the waits of a running refresh is not nested; it runs after that
    // refresh.
    if (Busy) {
        Remember(force);
        return;
    }
    Busy = true;
    try {
        Refresh(force);
    } catch (...) {
        // Busy must fall here too, or every later call would merely be remembered. The pending
        // request is dropped, so a failing refresh is not repeated at once.
        Busy = false;
        Pending = false;
        PendingForce = false;
        throw;
    }
    Busy = false;
    // Does nothing while the elevated command runs; its callback makes this call again.
    RunPending();
}

void RefreshAutoVirtualHostsForced() {
    UpdateAutoVirtualHosts(true);
}

bool AutoVirtualHostsBusy() {
    return Busy || Elevating;
}

// Stores the preference first, because UpdateHostsLabel reads the setting back to choose the
// label.
void DisableAutoVirtualHosts() {
    WritePrefBool(QStringLiteral("AutoVirtualHosts"), false);
    DeleteHostsErrFile();
    if (AutoVirtualHostsHooks.DisableHostnameFormatEdit) AutoVirtualHostsHooks.DisableHostnameFormatEdit();
    UpdateHostsLabel();
    HostsNotWritableAdvice();
}

void ChangeDocumentRoot(const QString& dir) {
    // Site files are written from the template, which no refresh may have loaded yet.
    const auto rewriteSites = [](TWebServer& server) {
        TVirtualHosts& sites = VirtualHosts(server);
        // The old files go before the new ones are written, so no site keeps pointing to the
        // former root.
        sites.DeleteAutoVHosts(true);
        if (sites.TemplateText.isEmpty()) sites.LoadVHostTemplate();
        sites.WriteAllProjectVHosts();
    };
    // The root is set before the sites are rewritten, which depend on it. Apache's files follow
    // even when it is not in use, Nginx's only when it is.
    if (Apache) VirtualHosts(*Apache).SetDocumentRoot(dir);
    SetApacheDocumentRoot(dir);
    if (Apache) rewriteSites(*Apache);
    if (Nginx && Nginx->Use) {
        VirtualHosts(*Nginx).SetDocumentRoot(dir);
        rewriteSites(*Nginx);
    }
    UpdateTrayMenu();
    UiHost().ShowBalloon(Translate(317, QStringLiteral("Document Root")) + ':' + CrLf + dir, 1, 1000);
    // Comes last, so that the running servers load the finished files.
    if (AutoVirtualHostsHooks.ReloadServer) {
        if (Apache && Apache->Running) AutoVirtualHostsHooks.ReloadServer(*Apache);
        if (Nginx && Nginx->Running) AutoVirtualHostsHooks.ReloadServer(*Nginx);
    }
}

// Depends on its two arguments and the translations alone. When the feature is off, whether the
// file is writable makes no difference.
THostsLabel HostsLabelFor(bool autoVirtualHosts, bool hostsWritable) {
    THostsLabel label;
    QString state;
    if (!autoVirtualHosts) {
        label.Colour = QStringLiteral("#250222");
        state = QStringLiteral(": OFF");
    } else if (hostsWritable) {
        label.Colour = QStringLiteral("#6cb741");
        state = QStringLiteral(": ON");
    } else {
        label.Colour = QStringLiteral("#fb8f9a");
        state = QStringLiteral(": ") +
                Translate(505, QStringLiteral("Tandril will call pkexec to create virtual "
                                              "hosts for you!\r\nIf you want this feature "
                                              "without calling pkexec:\r\nRun Tandril as root"));
    }
    label.Hint = AutoVirtualHostsTitle() + state + CrLf + QString(50, '-') + CrLf +
                 Translate(223, QStringLiteral("Click to edit hosts file as root manually."));
    return label;
}

void UpdateHostsLabel() {
    const bool on = IsAutoVirtualHosts();
    const THostsLabel label = HostsLabelFor(on, CanWriteFile(GetHostsFilePath()));
    if (AutoVirtualHostsHooks.ShowHostsLabel) AutoVirtualHostsHooks.ShowHostsLabel(label);
    // Shown just on a first run with PHP present, and the flag is set before the balloon so that a
    // nested call cannot show it twice.
    if (on && !OnBalloonShown && IsFirstRun() && PhpFolderExists()) {
        OnBalloonShown = true;
        UiHost().ShowBalloon(
            QStringLiteral("Tandril:\r\n") + AutoVirtualHostsTitle() + QStringLiteral(": ON"), 1, 3000);
    }
}

void ResetAutoVirtualHostsForTests() {
    // Busy and Elevating are left alone, as they belong to a refresh or command that may still be
    // running.
    OnBalloonShown = false;
    Pending = false;
    PendingForce = false;
}
