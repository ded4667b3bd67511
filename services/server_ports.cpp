/*
 * Reads and changes the port numbers kept in the configuration files of Redis, MySQL and the two
 * kinds of database web tools. Each operation has a form taking a path, which does the work, and a
 * form that finds the path from the service table or the folder layout and passes it on. Setting a
 * port changes a file and nothing else here, so a running server is not told.
 */
#include "services/server_ports.h"

#include "core/errors.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/settings.h"
#include "services/config_directives.h"
#include "services/service_table.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QRegularExpression& RedisPortLine() {
    // Matched against trimmed lines from start to end, so "# port 6379" and "tls-port 6379" do not
    // count. Group 1 is the keyword as written, group 2 the digits.
    static const QRegularExpression line(QStringLiteral("^(port)\\s+([0-9]+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return line;
}

// Key, Separator, the port and Terminator in place of the text from the key
// to the first Terminator after it, on the first line holding the key.
void SetToolPort(const QString& config, const QString& key, const QString& separator,
                 const QString& terminator, quint16 port) {
    TConfigLines lines(config);
    const int index =
        lines.FindIf([&](const QString& trimmed) { return trimmed.contains(key, Qt::CaseSensitive); });
    if (index < 0) return;
    const QString text = lines.Text(index);
    const qsizetype at = text.indexOf(key, 0, Qt::CaseSensitive);
    // The search starts behind the key, and the terminator with all after it is kept. With key
    // "'port'", separator " => " and terminator ",", the line "'port' => 6379, // x" becomes
    // "'port' => 6380, // x" for port 6380.
    const qsizetype end = text.indexOf(terminator, at + key.size(), Qt::CaseSensitive);
    if (end < 0) return; // the value must end on the key's own line
    lines.SetText(index, text.left(at) + key + separator + QString::number(port) + text.mid(end));
    lines.Save();
}

// Lets the forms without a path work before the service exists: for MySQL the empty path is no
// file, so reading gives 3306 and writing does nothing.
QString ConfOf(const TService* service) {
    return service ? service->GetConfPath() : QString();
}

} // namespace

quint16 GetRedisPort(const QString& redisConf) {
    const TConfigLines lines(redisConf);
    const int index =
        lines.FindIf([](const QString& trimmed) { return RedisPortLine().match(trimmed).hasMatch(); });
    // 0 means that no plain port line was found; unlike the MySQL reader, no default port is
    // assumed.
    if (index < 0) return 0;
    return PortFromValue(RedisPortLine().match(lines.Trimmed(index)).captured(2), 0);
}

void SetRedisPort(const QString& redisConf, quint16 port) {
    TConfigLines lines(redisConf);
    const int index =
        lines.FindIf([](const QString& trimmed) { return RedisPortLine().match(trimmed).hasMatch(); });
    if (index < 0) return;
    // The keyword keeps its case, while the blanks after it become one: "PORT   6379" turns into
    // "PORT 6380".
    const QString keyword = RedisPortLine().match(lines.Trimmed(index)).captured(1);
    lines.SetTrimmed(index, keyword + ' ' + QString::number(port));
    lines.Save();
}

void SetPhpRedisAdminPort(const QString& config, quint16 port) {
    SetToolPort(config, QStringLiteral("'port'"), QStringLiteral(" => "), QStringLiteral(","), port);
}

void SetPhpMyAdminPort(const QString& config, quint16 port) {
    SetToolPort(config, QStringLiteral("$cfg['Servers'][$i]['port']"), QStringLiteral(" = "),
                QStringLiteral(";"), port);
}

quint16 GetMySQLIniPort(const QString& myIni) {
    if (!QFileInfo(myIni).isFile()) return 3306;
    try {
        // Only the server's section is read. A missing entry, like a read error, gives 3306, but
        // the error is also logged.
        return PortFromValue(IniReadString(myIni, QStringLiteral("mysqld"), QStringLiteral("port"), "3306"),
                             3306);
    } catch (const TError& e) {
        WriteLog(e.Message());
        return 3306;
    }
}

void SetMySQLIniPort(const QString& myIni, quint16 port) {
    if (!QFileInfo(myIni).isFile()) return;
    const QString value = ' ' + QString::number(port);
    try {
        // Both sections get the same number so that client programs look for the server where it
        // listens. If the first write raises TError, the second is not tried.
        IniWriteString(value, myIni, QStringLiteral("client"), QStringLiteral("port"));
        IniWriteString(value, myIni, QStringLiteral("mysqld"), QStringLiteral("port"));
    } catch (const TError& e) {
        WriteLog(e.Message());
    }
}

quint16 GetRedisPort() {
    return GetRedisPort(ConfOf(Redis));
}

void SetRedisPort(quint16 port) {
    SetRedisPort(ConfOf(Redis), port);
}

void SetPhpRedisAdminPort(quint16 port) {
    SetPhpRedisAdminPort(GetPhpRedisAdminConfig(), port);
}

void SetPhpMyAdminPort(quint16 port) {
    SetPhpMyAdminPort(GetPhpMyAdminConfig(), port);
}

void SetPhpMyAdmin6Port(quint16 port) {
    // The same key and line format as the other phpMyAdmin; only the configuration path differs.
    SetPhpMyAdminPort(GetPhpMyAdmin6Config(), port);
}

quint16 GetMySQLIniPort() {
    return GetMySQLIniPort(ConfOf(MySQL));
}

void SetMySQLIniPort(quint16 port) {
    SetMySQLIniPort(ConfOf(MySQL), port);
}
