/*
 * Supplies the web tool's login from its ini file, creating and saving a password on the first
 * call that finds none.
 */
#include "core/web_tool_login.h"

#include "core/ini.h"
#include "core/layout.h"
#include "core/scramble.h"

namespace {

const QString Section = QStringLiteral("login");
const QString PasswordAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

// A missing key and an empty value both give "", so the caller treats them alike.
QString Value(const TIniText& ini, const QString& key) {
    QString value;
    return ini.Find(Section, key, &value) ? UnquoteIniValue(value) : QString();
}

} // namespace

QString GetMemcachedAdminDir() {
    return GetAppDir() + QStringLiteral("etc/apps/memcached");
}

QString GetMemcachedAdminConfig() {
    return GetMemcachedAdminDir() + QStringLiteral("/login.ini");
}

TWebToolLogin EnsureMemcachedAdminLogin() {
    const QString path = GetMemcachedAdminConfig();
    TIniText ini = LoadIniFile(path);
    TWebToolLogin login{Value(ini, QStringLiteral("user")), Value(ini, QStringLiteral("password"))};
    // Comes before the early return: a file with a password but no user yields "admin" and is not
    // rewritten.
    if (login.User.isEmpty()) login.User = QStringLiteral("admin");
    if (!login.Password.isEmpty()) return login;

    // Each tree gets a password of its own, never one that ships with the tool.
    login.Password = RandomString(16, PasswordAlphabet);
    ini.Set(Section, QStringLiteral("user"), login.User);
    ini.Set(Section, QStringLiteral("password"), login.Password);
    EnsureIniFolder(GetMemcachedAdminDir());
    // Saving comes before the return, so when it raises, the caller never gets a password that was
    // not stored.
    SaveIniFile(path, ini);
    return login;
}
