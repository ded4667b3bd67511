#pragma once

#include <QString>

// The login of the Memcached web tool, served by Apache under /memcached.
struct TWebToolLogin {
    QString User;
    QString Password;
};

QString GetMemcachedAdminDir();    // root + "etc/apps/memcached"
QString GetMemcachedAdminConfig(); // GetMemcachedAdminDir + "/login.ini"

// The login from the [login] section of the tool's file (user, password).
// A missing file, or one without a password, is written with its user
// (default "admin") and a new password of 16 random letters and digits,
// mode 0600. A file that cannot be read raises TError and stays as it is;
// a failed write raises too.
TWebToolLogin EnsureMemcachedAdminLogin();
