/*
 * Builds the state of a managed server or runtime from its settings and the folders on disk, and
 * writes changes back. The constructor fixes Key first, because it names both the settings section
 * and the folder under bin/, then reads port, use and version. Folder, configuration path and
 * usability are worked out from Key and Version on each call. For a web server, Init has to follow
 * once the global Apache and Nginx pointers are set, since its port defaults compare the object
 * with them.
 */
#include "services/service.h"

#include "core/processes.h"
#include "services/mysql_data.h"

#include "core/errors.h"
#include "core/folders.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/strings.h"
#include "services/service_table.h"

#include <QFileInfo>

#include <csignal>
#include <optional>

#include <unistd.h>

// The members start empty, and calling an empty std::function throws, so each is tested before its
// call. AttachMenus and InitWebServer run inside CreateServices and must be plugged in before it.
TServiceHooks ServiceHooks;

namespace {

// A port setting counts only as a port of 1..65535 (0 only where the
// service has no port at all); larger values would wrap to another port.
std::optional<quint16> PortFromText(const QString& text, bool zeroAllowed) {
    if (!IsNumber(text)) return std::nullopt;
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // Parsed wide and checked before narrowing: 65616 is refused here, where a plain cast to
    // quint16 would give 80.
    if (!ok || value > 65535 || (value == 0 && !zeroAllowed)) return std::nullopt;
    return quint16(value);
}

// A version is the name of one folder under bin/<Key>/; anything else
// would lead GetDir out of the product folder.
bool IsPlainFolderName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains('/');
}

bool ApacheDirExists() {
    return Apache && QFileInfo(Apache->GetDir()).isDir();
}

} // namespace

TService::TService(const QString& name, const QString& key, const QString& exeName, quint16 defaultPort,
                   const QString& version, const QString& confFile, bool defaultUse) {
    Name = name;
    Key = key.isEmpty() ? name.toLower() : key;

    const QString port = ReadSetting(QStringLiteral("Port"), QString::number(defaultPort));
    // Zero passes only when the default is 0 too. A refused text leaves Port at its initial 0.
    if (const auto p = PortFromText(port, defaultPort == 0)) {
        Port = *p;
    } else {
        ShowError(QStringLiteral("Port must be a number!\r\nCurrent value: \"%1\"\r\nService: \"%2\"")
                      .arg(port, name));
    }

    ExeName = exeName;
    ConfFile = confFile;

    // A bad "Use" must not end every start of the program: report it, keep the default.
    const QString use = ReadSetting(QStringLiteral("Use"), BoolToText(defaultUse));
    try {
        Use = TextToBool(use);
    } catch (const TError& e) {
        ShowError(e.Message());
        Use = defaultUse;
    }

    // GetVersion takes the field as its default for a missing setting, so the argument goes in
    // first.
    Version = version;
    Version = GetVersion();
}

QString TService::ReadSetting(const QString& name, const QString& def) const {
    return ::ReadSetting(Key, name, def);
}

void TService::WriteSetting(const QString& name, const QString& value) const {
    ::WriteSetting(Key, name, value);
}

void TService::SetPort(quint16 port) {
    WriteSetting(QStringLiteral("Port"), QString::number(port));
    Port = port;
}

void TService::SetUse(bool use) {
    WriteSetting(QStringLiteral("Use"), BoolToText(use));
    Use = use;
}

QString TService::GetDir() const {
    const QString product = GetAppDir() + QStringLiteral("bin/") + Key;
    return Version.isEmpty() ? product : product + '/' + Version;
}

QString TService::GetConfPath() const {
    // This path holds no version, so the versions share one file: for PostgreSQL,
    // postgresql/postgresql.conf under the data folder.
    if (ConfInDataDir) return CommonDataDir() + '/' + Key + '/' + ConfFile;
    return GetDir() + '/' + ConfFile;
}

// The chosen folder wins if it exists; otherwise the last folder that ListSubDirs lists is taken
// and saved as the new choice. With no folder at all Version stays empty and the saved setting is
// left alone.
QString TService::GetVersion() {
    const QString chosen = IniReadString(ProfileFile(), Key, QStringLiteral("Version"), Version);
    if (IsPlainFolderName(chosen)) {
        Version = chosen;
        if (QFileInfo(GetDir()).isDir()) return Version;
    }
    // The field always ends up as the answer, so GetDir never names a
    // folder that was just found missing.
    Version.clear();
    QStringList dirs;
    ListSubDirs(GetDir(), dirs);
    for (auto it = dirs.crbegin(); it != dirs.crend(); ++it) {
        if (!QFileInfo(*it).isDir()) continue;
        SetVersion(LastPathSegment(*it));
        return Version;
    }
    return Version;
}

void TService::SetVersion(const QString& version) {
    IniWriteString(version, ProfileFile(), Key, QStringLiteral("Version"));
    Version = version;
}

// While Version is empty GetDir is the product folder itself, so a product without version folders
// can count as usable.
bool TService::IsUsable() const {
    return Use && QFileInfo(GetDir()).isDir();
}

QString TService::GetPidFile() const {
    if (this == Apache) return GetDir() + QStringLiteral("/logs/httpd.pid");
    if (this == Nginx) return GetDir() + QStringLiteral("/logs/nginx.pid");
    return QString();
}

void TService::CaptureOutput(const QString& text) {
    LastOutput = text;
}

void TService::SendBreak() const {
    SendSignalTo(PID);
}

void TService::AttachMenus(const QString& startItem, const QString& reloadItem, const QString& submenuItem) {
    if (ServiceHooks.AttachMenus) ServiceHooks.AttachMenus(*this, startItem, reloadItem, submenuItem);
}

void TWebServer::Init() {
    // Without a Port setting the constructor left the table's 8080 here; LoadPort gives 80 instead
    // when Apache's folder is missing.
    if (this == Nginx) Port = LoadPort();
    SSLPort = GetSSLPort();
    if (ServiceHooks.InitWebServer) ServiceHooks.InitWebServer(*this);
}

// A missing, malformed or zero setting falls back without a message, unlike in the constructor.
// Apache's folder alone moves Nginx to 8080, whether or not Apache is in use.
quint16 TWebServer::LoadPort() const {
    const quint16 def = this == Nginx && ApacheDirExists() ? 8080 : 80;
    return PortFromText(ReadSetting(QStringLiteral("Port"), QString()), false).value_or(def);
}

quint16 TWebServer::GetSSLPort() const {
    const quint16 def = this == Nginx && ApacheDirExists() ? 8443 : 443;
    return PortFromText(ReadSetting(QStringLiteral("SSLPort"), QString()), false).value_or(def);
}

void TWebServer::SetSSLPort(quint16 port) {
    WriteSetting(QStringLiteral("SSLPort"), QString::number(port));
    SSLPort = port;
}

bool TWebServer::GetSSLEnabled() const {
    return ReadSettingBool(Key, QStringLiteral("SSLEnabled"), false);
}

QString TWebServer::GetAliasDir() const {
    return GetAppDir() + QStringLiteral("etc/") + ConfDirName + QStringLiteral("/alias/");
}

QString TWebServer::GetSitesEnabledDir() const {
    return GetAppDir() + QStringLiteral("etc/") + ConfDirName + QStringLiteral("/sites-enabled/");
}
