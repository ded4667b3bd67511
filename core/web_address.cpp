/*
 * Works out local web addresses and the document root from the service facts of Apache and Nginx.
 * The scheme is chosen first, the port follows from the scheme, and WebToolUrl joins both with a
 * path. The facts are asked for again in each call and no answer is kept, so results follow the
 * servers' state.
 */
#include "core/web_address.h"

#include "core/layout.h"
#include "core/log.h"
#include "core/service_facts.h"

#include <QDir>
#include <QFileInfo>

namespace {

TServiceFact Apache() {
    return ServiceFacts().Fact(QStringLiteral("apache"));
}
TServiceFact Nginx() {
    return ServiceFacts().Fact(QStringLiteral("nginx"));
}

const QString Https = QStringLiteral("https://");
const QString Http = QStringLiteral("http://");

QString DefaultDocumentRoot() {
    return GetAppDir() + QStringLiteral("www");
}

QString WebToolUrl(const QString& path) {
    const QString scheme = GetWebScheme();
    return scheme + HostWithPort(GetWebPortForScheme(scheme)) + path;
}

} // namespace

QString GetWebScheme() {
    const TServiceFact apache = Apache();
    const TServiceFact nginx = Nginx();
    if ((apache.Running && apache.SSLEnabled) || (nginx.Running && nginx.SSLEnabled)) return Https;
    if (apache.Running || nginx.Running) return Http;
    return apache.SSLEnabled || nginx.SSLEnabled ? Https : Http;
}

quint16 DefaultPortOfScheme(const QString& scheme) {
    return scheme == Https ? 443 : 80;
}

quint16 GetWebPortForScheme(const QString& scheme) {
    const TServiceFact apache = Apache();
    const TServiceFact nginx = Nginx();
    const bool ssl = scheme == Https;
    const quint16 apachePort = quint16(ssl ? apache.SSLPort : apache.Port);
    const quint16 nginxPort = quint16(ssl ? nginx.SSLPort : nginx.Port);
    if (apache.Usable && nginx.Usable) {
        const quint16 standard = DefaultPortOfScheme(scheme);
        if (nginxPort == standard) return nginxPort;
        if (apachePort == standard) return apachePort;
        return apache.Running ? apachePort : nginxPort;
    }
    return nginx.Usable ? nginxPort : apachePort;
}

QString HostWithPort(quint16 port) {
    return port == 80 ? QStringLiteral("localhost") : QStringLiteral("localhost:") + QString::number(port);
}

QString PortSuffix(quint16 port) {
    return port == DefaultPortOfScheme(GetWebScheme()) ? QString() : ':' + QString::number(port);
}

// The result is either a web address or the path of a program, so the caller has to tell them
// apart. The first tool found wins.
QString GetDbToolUrl() {
    if (QFileInfo(GetPhpMyAdminDir()).isDir()) return WebToolUrl(QStringLiteral("/phpmyadmin/"));
    if (QFileInfo(GetHeidiSqlExe()).isFile()) return GetHeidiSqlExe();
    if (QFileInfo(GetRobomongoExe()).isFile()) return GetRobomongoExe();
    if (PhpFolderExists()) return WebToolUrl(QStringLiteral("/adminer/"));
    return QString();
}

QString GetDocumentRoot() {
    const TServiceFact apache = Apache();
    const TServiceFact nginx = Nginx();
    QString root;
    // Usable decides here, not Running, so Apache's root is taken even while only Nginx runs.
    if (apache.Usable)
        root = apache.DocumentRoot;
    else if (nginx.Usable)
        root = nginx.DocumentRoot;
    else
        return DefaultDocumentRoot();
    if (root.trimmed().isEmpty()) return DefaultDocumentRoot();
    // Kept unchanged for the log line, since root may lose its last character below.
    const QString setting = root;
    if (root.endsWith('/') || root.endsWith('\\')) root.chop(1);
    // "/" would make every project folder "/<name>", which a delete removes.
    if (root.isEmpty() || root == QStringLiteral("/")) {
        WriteLog(QStringLiteral("Document root refused: \"") + setting + QStringLiteral("\", using ") +
                 DefaultDocumentRoot());
        return DefaultDocumentRoot();
    }
    return root;
}
