#pragma once

#include <QString>

// The ports that redis.conf, my.ini and the web tools' configuration files
// carry. The Preferences dialog and the port checks of the main window both
// use them; they keep no state. Each rewrites one line of one file, and a
// missing file is left missing.

// redis.conf's "port N" line; 0 when none.
quint16 GetRedisPort(const QString& redisConf);
// The first "port N" line gets the new number, its keyword as written.
void SetRedisPort(const QString& redisConf, quint16 port);
// "'port' => N," of phpRedisAdmin's configuration.
void SetPhpRedisAdminPort(const QString& config, quint16 port);
// "$cfg['Servers'][$i]['port'] = N;" of a phpMyAdmin configuration.
void SetPhpMyAdminPort(const QString& config, quint16 port);
// my.ini's port of [mysqld]; 3306 when the file is missing, unreadable or
// holds no number there.
quint16 GetMySQLIniPort(const QString& myIni);
// my.ini's port of [client], then of [mysqld].
void SetMySQLIniPort(const QString& myIni, quint16 port);

// The same on the files of the tree (Redis's and MySQL's configuration, the
// web tools' folders).
quint16 GetRedisPort();
void SetRedisPort(quint16 port);
void SetPhpRedisAdminPort(quint16 port);
void SetPhpMyAdminPort(quint16 port);
void SetPhpMyAdmin6Port(quint16 port);
quint16 GetMySQLIniPort();
void SetMySQLIniPort(quint16 port);
