#include "core/strings.h"

bool IsNumber(const QString& text)
{
    if (text.trimmed().isEmpty()) return false;
    for (const QChar c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

Strings SplitString(const QString& text, const QString& sep)
{
    Strings parts;
    if (text.isEmpty()) return parts;
    qsizetype start = 0;
    while (true) {
        const qsizetype at = sep.isEmpty() ? -1 : text.indexOf(sep, start);
        if (at < 0) {
            parts << text.mid(start);
            break;
        }
        parts << text.mid(start, at - start);
        start = at + sep.size();
        while (start < text.size() && text[start].unicode() >= 1 && text[start].unicode() <= 32) ++start;
    }
    return parts;
}

QString ToDisplayText(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace('\r', '\n');
    return s;
}

// First cut of the name helpers; to be completed.
QString SanitizeName(const QString& name)
{
    QString s = name;
    for (QChar& c : s)
        if (QStringLiteral("\t\n\r \\/:*?\"<>|").contains(c)) c = '-';
    return s;
}

QString SafeProcName(const QString& name)
{
    QString s = SanitizeName(name);
    s.remove('"');
    s.remove('\'');
    return s;
}
