#include "core/web_tool_login.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/layout.h"
#include "core/scramble.h"
#include "core/strings.h"

#include <QDir>
#include <QFile>

namespace {

const QString DefaultUser = QStringLiteral("admin");
const QString PasswordAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

TWebToolLogin ParseLogin(const QString& text) {
    TWebToolLogin login;
    const QStringList lines = text.split('\n');
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith('#') || line.startsWith(';')) continue;
        const QString key = IniLineKey(line);
        if (key.compare(QLatin1String("user"), Qt::CaseInsensitive) == 0)
            login.User = IniLineValue(line);
        else if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            login.Password = IniLineValue(line);
    }
    return login;
}

// Only the owner may read or change a file that holds a password.
void KeepPrivate(const QString& path) {
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions mode = QFile::permissions(path);
    if (mode & others) QFile::setPermissions(path, mode & ~others);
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
    const QByteArray bytes = ReadFileStrict(path);
    KeepPrivate(path);
    TWebToolLogin login = ParseLogin(QString::fromUtf8(bytes));
    if (login.User.isEmpty()) login.User = DefaultUser;

    if (!login.Password.isEmpty()) return login;

    // Each tree gets a password of its own, never one that ships with the tool.
    login.Password = RandomString(16, PasswordAlphabet);
    const QByteArray text = QByteArrayLiteral("# Login of the Memcached web tool, made on first use.\n") +
                            "user=" + login.User.toUtf8() + "\npassword=" + login.Password.toUtf8() + "\n";
    QDir().mkpath(GetMemcachedAdminDir());
    QString error;
    if (!WriteFileAtomic(path, text, &error, 0600)) throw TError(error + QStringLiteral(": ") + path);
    return login;
}
