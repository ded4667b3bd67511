/*
 * Builds the tray menu's site entries as plain data and carries out clicks on them.
 * WildcardDnsEntries and ChooseWildcardDns form a pair: an entry's Data is the string that the
 * second function sorts into a domain, the word "Disabled" or an address to open. Steps that need
 * the window go through VhostMenuHooks, and an empty hook skips its step. A changed wildcard
 * domain is not edited into the generated site files; they are deleted and come back when the
 * server reloads or starts.
 */
#include "projects/vhost_menus.h"

#include "core/advice.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/network.h"
#include "core/settings.h"
#include "core/templates.h"
#include "core/text_files.h"
#include "core/ui_host.h"
#include "core/web_address.h"
#include "projects/certificate.h"
#include "projects/virtual_hosts.h"
#include "services/service_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

const QStringList WildcardDnsDomains{QStringLiteral("nip.io"), QStringLiteral("sslip.io")};
const QString WildcardDnsHelpPage = MakerAddress(QStringLiteral("/wildcard-dns"));

TVhostMenuHooks VhostMenuHooks;

namespace {

const QString WildcardDnsKey = QStringLiteral("WildcardDNS");
const QString Disabled = QStringLiteral("Disabled");

TVhostMenuEntry Separator() {
    TVhostMenuEntry entry;
    entry.Separator = true;
    entry.Enabled = false;
    return entry;
}

TVhostMenuEntry Item(const QString& caption, TVhostMenuAction action, const QString& data) {
    TVhostMenuEntry entry;
    entry.Caption = caption;
    entry.Action = action;
    entry.Data = data;
    return entry;
}

// The LAN item's text without a LAN address ("" or ".nip.io") names no host.
bool IsHostChoice(const QString& choice) {
    return !choice.isEmpty() && !choice.startsWith('.') && !choice.contains(' ');
}

// For showing a command the user may copy into a shell.
QString ShellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+-]+$"));
    if (plain.match(word).hasMatch()) return word;
    // Inside single quotes a quote cannot be escaped, so it closes the quoting, adds \' and opens
    // it again: it's becomes 'it'\''s'. An empty word comes out as ''.
    return '\'' + QString(word).replace('\'', QStringLiteral("'\\''")) + '\'';
}

} // namespace

QList<TVhostMenuEntry> SitesEnabledEntries(const TWebServer& server) {
    const QString dir = server.GetSitesEnabledDir();
    // Case-sensitive like the servers' own "*.conf" include.
    const QFileInfoList files =
        QDir(dir, QStringLiteral("*.conf"), QDir::Name | QDir::IgnoreCase, QDir::Files | QDir::CaseSensitive)
            .entryInfoList();

    QList<TVhostMenuEntry> entries;
    for (const QFileInfo& file : files)
        entries.append(Item(file.fileName(), TVhostMenuAction::EditSite, file.absoluteFilePath()));
    // The placeholder has no action and is disabled, so an empty folder still gives a menu with
    // the entries below.
    if (entries.isEmpty()) {
        TVhostMenuEntry empty = Item(QStringLiteral("<<Empty>>"), TVhostMenuAction::None, QString());
        empty.Enabled = false;
        entries.append(empty);
    }
    entries.append(Separator());
    TVhostMenuEntry folder = Item(QStringLiteral("dir: sites-enabled"), TVhostMenuAction::OpenFolder, dir);
    folder.Image = QStringLiteral("MnuRoot2");
    entries.append(folder);
    entries.append(Separator());
    entries.append(Item(Translate(249, QStringLiteral("Delete all [auto]")), TVhostMenuAction::DeleteAllAuto,
                        server.Key));
    return entries;
}

void ResetAutoSites(TWebServer& server) {
    TVirtualHosts& sites = VirtualHosts(server);
    sites.DeleteAutoVHosts(true);
    // TemplateName is empty until TVirtualHosts::Init has run; the path would then name a bare
    // ".tpl".
    if (!sites.TemplateName.isEmpty())
        QFile::remove(GetUserTemplatePath(sites.TemplateName + QStringLiteral(".tpl")));
    UiHost().ShowBalloon(Translate(818, QStringLiteral("Done")) + '!', 1, 100);
}

QList<TVhostMenuEntry> WildcardDnsEntries() {
    const QString domain = ReadPref(WildcardDnsKey, QString());
    const QString offered = WildcardDnsDomains.first();
    TVhostMenuEntry first = Item(offered, TVhostMenuAction::WildcardDns, offered);
    first.Checked = domain == offered;
    TVhostMenuEntry off = Item(Disabled, TVhostMenuAction::WildcardDns, Disabled);
    // With the second domain stored, neither this entry nor the first is checked.
    off.Checked = domain.isEmpty();
    const QString lan = domain.isEmpty() ? LanIp : LanIp + '.' + domain;
    return {first, off, Separator(), Item(lan, TVhostMenuAction::WildcardDns, lan)};
}

void ChooseWildcardDns(const QString& choice) {
    if (WildcardDnsDomains.contains(choice)) {
        WritePref(WildcardDnsKey, choice);
    } else if (choice == Disabled) {
        WritePref(WildcardDnsKey, QString());
    } else {
        QString url = WildcardDnsHelpPage;
        if (IsHostChoice(choice)) {
            const QString scheme = GetWebScheme();
            const quint16 port = GetWebPortForScheme(scheme);
            // Only 80 is left out: the address is typed on another device.
            url = scheme + choice + (port == 80 ? QString() : ':' + QString::number(port));
        }
        if (VhostMenuHooks.ShellOpen) VhostMenuHooks.ShellOpen(url);
    }

    // The files have to go before the reload: WriteProjectVHost keeps an existing file whose
    // folder and certificate are present, so the old LAN name would stay in it.
    for (TWebServer* server : {Apache, Nginx})
        if (server) VirtualHosts(*server).DeleteAutoVHosts(true);
    if (VhostMenuHooks.UpdateCaption) VhostMenuHooks.UpdateCaption();
    for (TWebServer* server : {Apache, Nginx})
        if (server && server->Running && VhostMenuHooks.Reload) VhostMenuHooks.Reload(*server);
}

void EditOpenSSLTemplate() {
    const QString path = GetOpenSSLConfTemplate();
    if (VhostMenuHooks.OpenFileInEditor) VhostMenuHooks.OpenFileInEditor(path);
}

QString HostsFileMenuCaption() {
    return QStringLiteral("Edit ") + GetHostsFilePath();
}

void EditHostsFile() {
    const QString hosts = GetHostsFilePath();
    if (CanWriteFile(hosts)) {
        if (VhostMenuHooks.OpenFileInEditor) VhostMenuHooks.OpenFileInEditor(hosts);
        return;
    }
    // No editor runs as root: sudoedit hands the user's own editor a copy.
    const QStringList command{QStringLiteral("sudoedit"), QStringLiteral("--"), hosts};
    // The first word is the program itself; the "--" after it keeps the path from being read as an
    // option.
    if (QStandardPaths::findExecutable(command.first()).isEmpty()) {
        QStringList shown;
        for (const QString& word : command)
            shown.append(ShellWord(word));
        ShowWarning(
            QStringLiteral("The hosts file can only be changed as root, and sudo is not installed.\r\n"
                           "Install sudo, then edit it with:\r\n") +
            shown.join(' '));
        return;
    }
    // The words are handed over as a list and unquoted; ShellWord serves the text of the warning
    // alone.
    if (VhostMenuHooks.OpenTerminal) VhostMenuHooks.OpenTerminal(command, QFileInfo(hosts).absolutePath());
}
