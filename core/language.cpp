/*
 * Loads numbered translations from a text file into LanguageTable and looks them up by id.
 * LoadLanguage asks ReadLang for the name, sizes the table and feeds each line to ParseLine;
 * Translate then reads it through RawEntry and falls back to the caller's text, and TranslateFmt
 * fills in the result. WriteLang only stores the preference, so the texts change with the next
 * LoadLanguage.
 */
#include "core/language.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/strings.h"

#include <QFileInfo>

QStringList LanguageTable;

namespace {

constexpr int TableSize = 1000;

QString LanguageFile(const QString& name) {
    return GetLanguageDir() + name + QStringLiteral(".txt");
}

// Ids are decimal digits only; anything of four or more significant digits
// lies outside the table (and would overflow an int at some length).
int ParseId(const QString& text) {
    if (!IsNumber(text)) return -1;
    qsizetype first = 0;
    while (first < text.size() - 1 && text[first] == '0')
        ++first;
    // The loop above leaves at least one digit, so "000" is 0 and "0042" is 42, while "1000" gives
    // -1.
    if (text.size() - first > 3) return -1;
    return text.mid(first).toInt();
}

void ParseLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || QStringLiteral("#;-/").contains(line[0])) return;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return;
    const int id = ParseId(line.left(eq).trimmed());
    if (id < 0) return;
    // ParseId's limit of 999 keeps the index inside the table, provided LoadLanguage has sized it
    // first. A repeated id keeps the text of its last line.
    LanguageTable[id] = line.mid(eq + 1).trimmed();
}

QString RawEntry(int id) {
    return id >= 0 && id < LanguageTable.size() ? LanguageTable[id] : QString();
}

} // namespace

QString GetLanguageDir() {
    return GetAppDir() + QStringLiteral("bin/tandril/lang/");
}

QString ReadLang() {
    const QString name = ReadPref(QStringLiteral("Lang"), QString());
    // The name picks a file in the language folder and nothing else.
    if (name.isEmpty() || name.contains('/') || !QFileInfo(LanguageFile(name)).isFile())
        return QStringLiteral("English");
    return name;
}

void WriteLang(const QString& name) {
    WritePref(QStringLiteral("Lang"), name);
}

void LoadLanguage() {
    // Emptied before the read, so that a missing file or a read that raises leaves no texts of the
    // former language behind.
    LanguageTable = QStringList(TableSize, QString());
    bool exists = false;
    const QByteArray bytes = ReadFileStrict(LanguageFile(ReadLang()), &exists);
    if (!exists) return;
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    for (const QString& line : text.split('\n'))
        ParseLine(line);
}

QString Translate(int id, const QString& def) {
    QString s = RawEntry(id);
    s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return s.isEmpty() ? def : s;
}

QString TranslateFmt(int id, const QString& fmt, const TFormatArgs& args) {
    try {
        return FormatStr(Translate(id, fmt), args);
    } catch (const TError&) {
        // Shows the table's entry rather than the text that was formatted, so each backslash-n is
        // still visible as such.
        ShowWarning(QStringLiteral("Your translation is not valid!!!. It must have ") +
                    QString::number(args.size()) + QStringLiteral(" %s\n\r") + RawEntry(id));
        return QStringLiteral("--WRONG--");
    }
}
