/*
 * Turns a project's folder name into a host name and a URL by filling it into a stored pattern,
 * and into a folder below the document root. The pattern is checked each time a host name is
 * formed, and one that fails gives way to the default, so an unusable setting does not reach the
 * callers of FormatHostname, FormatHostnames and GetProjectURL. TandrilInfo is null until
 * RenewTandrilInfo has run.
 */
#include "projects/project_naming.h"

#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/runners.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/web_address.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

std::unique_ptr<TTandril> TandrilInfo;

namespace {

const QString NamePlaceholder = QStringLiteral("{name}");
const QString DefaultHostnameFormat = QStringLiteral("{name}.test");

// A pattern edited by hand reaches the hosts file, the server names and the
// certificate: only host-name characters may come from it.
bool IsUsableHostnameFormat(const QString& format) {
    // The format is copied first because remove changes a string in place. "{name}.test" leaves
    // ".test" to be checked, while "{Name}.test" keeps its braces, as remove is case-sensitive,
    // and is refused.
    return !format.isEmpty() && IsHostNameChars(QString(format).remove(NamePlaceholder));
}

void LogBadHostnameFormatOnce(const QString& format) {
    static QSet<QString> logged;
    if (logged.contains(format)) return;
    logged.insert(format);
    WriteLog(Translate(723, QStringLiteral("Wrong format! Not a valid hostname!")) + QStringLiteral(" \"") +
             format + '"');
}

bool FileExists(const QString& path) {
    return QFileInfo(path).isFile();
}

QString WithoutTrailingSlash(QString dir) {
    while (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

} // namespace

TTandril::TTandril() : BinDir(GetAppDir() + QStringLiteral("bin/tandril")) {}

QString TTandril::GetDocumentRoot() const {
    // The leading :: picks the free function; without it the method would call itself without end.
    const QString root = ::GetDocumentRoot();
    if (QDir().mkpath(root) && QFileInfo(root).isDir()) return root;
    return WithoutTrailingSlash(GetAppDir());
}

QString TTandril::GetProjectDir(const QString& name) const {
    return GetDocumentRoot() + '/' + name;
}

QString TTandril::GetPublicDir() const {
    return ReadPref(QStringLiteral("PublicDir"), QString());
}

QString TTandril::GetHostnameFormat() const {
    return ReadPref(QStringLiteral("HostnameFormat"), DefaultHostnameFormat);
}

void TTandril::SetHostnameFormat(const QString& format) const {
    WritePref(QStringLiteral("HostnameFormat"), format);
}

namespace {

QString UsableHostnameFormat(const TTandril& tandril) {
    const QString format = tandril.GetHostnameFormat();
    if (IsUsableHostnameFormat(format)) return format;
    LogBadHostnameFormatOnce(format);
    return DefaultHostnameFormat;
}

QString HostnameFromFormat(QString format, const QString& name) {
    return format.replace(NamePlaceholder, name, Qt::CaseSensitive);
}

} // namespace

QString TTandril::FormatHostname(const QString& name) const {
    return HostnameFromFormat(UsableHostnameFormat(*this), name);
}

QStringList TTandril::FormatHostnames(const QStringList& names) const {
    // Checked once for the whole list, so the hosts follow one pattern. The result has the order
    // and length of names, which WriteAllProjectVHosts relies on to pair them by index.
    const QString format = UsableHostnameFormat(*this);
    QStringList hosts;
    hosts.reserve(names.size());
    for (const QString& name : names)
        hosts << HostnameFromFormat(format, name);
    return hosts;
}

QString TTandril::GetProjectURL(const QString& name) const {
    const QString scheme = GetWebScheme();
    // The port is looked up for the same scheme that opens the URL, so the two cannot disagree.
    return scheme + FormatHostname(name) + PortSuffix(GetWebPortForScheme(scheme));
}

bool TTandril::IsLaravelProject(const QString& name) const {
    return FileExists(GetProjectDir(name) +
                      QStringLiteral("/vendor/laravel/framework/src/Illuminate/Foundation/Application.php"));
}

bool TTandril::IsLumenProject(const QString& name) const {
    return FileExists(GetProjectDir(name) +
                      QStringLiteral("/vendor/laravel/lumen-framework/src/Application.php"));
}

void TTandril::CaptureOutput(const QString& text) const {
    LastCaptureOutput = text;
}

void RenewTandrilInfo() {
    // The old object is destroyed here, so a reference or pointer taken from TandrilInfo earlier
    // must not be used afterwards.
    TandrilInfo = std::make_unique<TTandril>();
}
