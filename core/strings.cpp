/*
 * Small text helpers: splitting and filling, tests on names and numbers, cleaning of names, and
 * conversions of versions, sizes, colours and INI lines. They keep no changing state, and
 * CollapseSpaces alone edits its argument in place. Letter and digit tests go through the two
 * ASCII helpers, so characters of other scripts fail them. IsValidFileName and the cleaning
 * functions share one list of forbidden characters, so a change to it reaches them all.
 */
#include "core/strings.h"

#include "core/errors.h"
#include "core/log.h"

namespace {

const QString FileNameForbidden = QStringLiteral("\\/:*?\"<>|");

bool IsAsciiDigit(QChar c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

Strings SplitString(const QString& text, const QString& sep) {
    Strings parts;
    if (text.isEmpty()) return parts;
    qsizetype start = 0;
    while (true) {
        // An empty separator would match at every position without moving on; treating it as not
        // found gives the whole text as one element.
        const qsizetype at = sep.isEmpty() ? -1 : text.indexOf(sep, start);
        if (at < 0) {
            parts << text.mid(start);
            break;
        }
        parts << text.mid(start, at - start);
        start = at + sep.size();
        // Only what follows a separator is skipped: "a , b" split at "," gives "a " and "b". With
        // a blank as separator, a run of blanks counts as one.
        while (start < text.size() && text[start].unicode() >= 1 && text[start].unicode() <= 32)
            ++start;
    }
    return parts;
}

QString PadLeft(const QString& text, int len, QChar ch) {
    return text.rightJustified(len, ch);
}

QString PadRight(const QString& text, int len, QChar ch) {
    return text.leftJustified(len, ch);
}

void CollapseSpaces(QString& text) {
    // One pass only halves a run, four blanks becoming two, hence the loop.
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
}

QString WrapText90(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 45);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Counting from lineStart 0, a blank at index 89 stays and one at 90 becomes the break.
        // Words are not cut, so a line runs on until its next blank.
        if (text[i] == ' ' && i - lineStart > 89) {
            out += QStringLiteral("\r\n");
            lineStart = i + 1;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString LastPathSegment(const QString& path) {
    const QString s = ToForwardSlashes(path);
    // Without a slash lastIndexOf gives -1, so the cut starts at 0; a path ending in a slash gives
    // "".
    return s.mid(s.lastIndexOf('/') + 1);
}

QString ToForwardSlashes(const QString& text) {
    QString s = text;
    return s.replace('\\', '/');
}

QString ToBackSlashes(const QString& text) {
    QString s = text;
    return s.replace('/', '\\');
}

QString ToDisplayText(const QString& text) {
    QString s = text;
    // The pairs go first; otherwise each CR LF would end up as two line feeds.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace('\r', '\n');
    return s;
}

bool IsNumber(const QString& text) {
    // Needed because the loop below would let "" through. The text itself is not trimmed, so " 5"
    // fails.
    if (text.trimmed().isEmpty()) return false;
    for (const QChar c : text)
        if (!IsAsciiDigit(c)) return false; // QChar::isDigit would take other scripts' digits
    return true;
}

bool IsValidFileName(const QString& name) {
    if (name.isEmpty()) return false;
    for (const QChar c : name)
        if (FileNameForbidden.contains(c)) return false;
    return true;
}

bool IsSafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith('-') || name.startsWith('.')) return false;
    if (name.contains(QStringLiteral(".."))) return false;
    for (const QChar c : name)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-' && c != '.') return false;
    return true;
}

bool IsHostNameChars(const QString& text) {
    for (const QChar c : text)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

bool IsCommentLine(const QString& line) {
    const QString s = line.trimmed();
    for (const char* start : {"//", "--", "/*", "{*", ";", "#"})
        if (s.startsWith(QLatin1String(start))) return true;
    return false;
}

bool StartsWith7(const QString& text) {
    return text.startsWith('7');
}

QString SanitizeFileName(const QString& name) {
    QString s;
    for (const QChar c : name)
        if (!FileNameForbidden.contains(c)) s += c;
    return s.replace('&', '-');
}

QString SanitizeName(const QString& name) {
    static const QString turned = QStringLiteral("\t\n\r ") + FileNameForbidden;
    QString s = name;
    for (QChar& c : s)
        if (turned.contains(c)) c = '-';
    // Blanks, tabs and line breaks are already "-", so this trims only other white space, such as
    // a form feed. A name of one blank therefore gives "-", not the date.
    s = s.trimmed();
    if (s.isEmpty()) return SanitizeName(NowStr());
    return s;
}

QString SafeProcName(const QString& name) {
    QString s = SanitizeName(name);
    s.remove('"');
    s.remove('\'');
    return s;
}

QString VersionFromName(const QString& name) {
    QString s = name;
    // Removed first, or "php-x64-8.2" would give "64" instead of "8.2".
    s.remove(QStringLiteral("x64"), Qt::CaseInsensitive);
    qsizetype i = 0;
    while (i < s.size() && !IsAsciiDigit(s[i]))
        ++i;
    const qsizetype start = i;
    while (i < s.size() && (IsAsciiDigit(s[i]) || s[i] == '.'))
        ++i;
    return s.mid(start, i - start);
}

QString FormatByteSize(qint64 size) {
    // The thresholds are met by the single-precision value, as the sizes
    // have always been shown.
    const float value = float(size);
    if (value < 1024.0f) return QString::number(size) + QStringLiteral("Bytes");
    // QString::number ignores the C library's locale, so a comma-decimal
    // LC_NUMERIC never turns "1.50K" into "1,50K".
    auto scaled = [&](float unit, char suffix) {
        return QString::number(double(value / unit), 'f', 2) + QLatin1Char(suffix);
    };
    // The unit is chosen before rounding, so 1536 gives "1.50K" but 1048575 gives "1024.00K".
    if (value < 1048576.0f) return scaled(1024.0f, 'K');
    if (value < 1073741824.0f) return scaled(1048576.0f, 'M');
    return scaled(1073741824.0f, 'G');
}

int HexToColor(const QString& text) {
    bool ok = text.size() == 6;
    // Each character is checked because the conversions below ignore errors, and toInt alone would
    // accept a sign.
    for (const QChar c : text)
        ok = ok && (IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!ok) throw TError(QStringLiteral("'%1' is not a valid colour").arg(text));
    const int r = text.mid(0, 2).toInt(nullptr, 16);
    const int g = text.mid(2, 2).toInt(nullptr, 16);
    const int b = text.mid(4, 2).toInt(nullptr, 16);
    // Red is the lowest byte: "FF8000" gives 255 + 128 * 256 + 0 = 33023.
    return r + g * 256 + b * 65536;
}

QString PhpExtDllName(const QString& name) {
    QString s = name.trimmed();
    // Expects a name without its ending, as NormalizePhpExtName gives it: "curl.so" would become
    // "curl.so.so".
    s.remove(QStringLiteral("php_"));
    return s + QStringLiteral(".so");
}

QString NormalizePhpExtName(const QString& ext) {
    QString s = ext;
    if (s.startsWith(QStringLiteral("php_"))) s.remove(QStringLiteral("php_"));
    // In a whole php.ini line "php_" is not at the start, so the test above misses it.
    if (s.contains(QStringLiteral("extension="))) s.remove(QStringLiteral("php_"));
    if (s.contains(QStringLiteral(".dll"))) s.remove(QStringLiteral(".dll"));
    // Only at the very end: ".sock" or a folder named "x.so.d" stays whole.
    if (s.endsWith(QStringLiteral(".so"))) s.chop(3);
    return s;
}

QString IniLineKey(const QString& line) {
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QString() : line.left(eq).trimmed();
}

QString IniLineValue(const QString& line) {
    const qsizetype eq = line.indexOf('=');
    // Only the first "=" divides: "a=b=c" has the key "a" and the value "b=c".
    return eq < 0 ? QString() : line.mid(eq + 1).trimmed();
}

QString EmptyResultStub(const QString&) {
    return QString();
}
