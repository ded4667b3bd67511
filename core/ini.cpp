/*
 * Parses INI text into sections of typed lines, edits them in memory and writes them back as text.
 * Parse and ToBytes are the two ends; Find, Set, Remove and SectionValues work on the section list
 * between them and reach a section through FindSection, so that names match the same way in each.
 * LoadIniFile and SaveIniFile join this to the disk: a change is a load, a Set or Remove, then a
 * save, and nothing reaches the file before that save.
 */
#include "core/ini.h"

#include "core/errors.h"
#include "core/file_io.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniText TIniText::Parse(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    TIniText ini;
    // Points into ini.Sections. An append may move the list's elements, so the pointer is taken
    // afresh right after each one.
    TSection* current = nullptr;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            current = ini.FindSection(name);
            if (!current) {
                ini.Sections.append({name, {}});
                current = &ini.Sections.last();
            }
            continue;
        }
        const bool comment = line.startsWith(';');
        if (!current) {
            // Before the first section only comments are kept.
            if (comment) ini.Preamble << line;
            continue;
        }
        // A comment gets -1 so that an "=" inside it does not make it a key line. For "a = b=c" eq
        // is 2, which gives the key "a" and the value "b=c".
        const qsizetype eq = comment ? -1 : line.indexOf('=');
        if (eq < 0)
            current->Lines.append({comment ? TKind::Comment : TKind::Bare, line, {}});
        else
            current->Lines.append({TKind::Key, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return ini;
}

QByteArray TIniText::ToBytes() const {
    QStringList out = Preamble;
    for (qsizetype i = 0; i < Sections.size(); ++i) {
        // The empty line goes before each section but the first, so the preamble stands directly
        // above the first section.
        if (i > 0) out << QString();
        out << '[' + Sections[i].Name + ']';
        for (const TLine& line : Sections[i].Lines)
            out << (line.Kind == TKind::Key ? line.Text + '=' + line.Value : line.Text);
    }
    if (out.isEmpty()) return {};
    return (out.join('\n') + '\n').toUtf8();
}

TIniText::TSection* TIniText::FindSection(const QString& name) {
    for (TSection& s : Sections)
        if (SameName(s.Name, name)) return &s;
    return nullptr;
}

const TIniText::TSection* TIniText::FindSection(const QString& name) const {
    return const_cast<TIniText*>(this)->FindSection(name);
}

bool TIniText::Find(const QString& section, const QString& key, QString* value) const {
    const TSection* s = FindSection(section);
    if (!s) return false;
    for (const TLine& line : s->Lines)
        if (line.Kind == TKind::Key && SameName(line.Text, key)) {
            *value = line.Value;
            return true;
        }
    return false;
}

void TIniText::Set(const QString& section, const QString& key, const QString& value) {
    TSection* s = FindSection(section);
    if (!s) {
        Sections.append({section, {}});
        s = &Sections.last();
    }
    for (TLine& line : s->Lines)
        if (line.Kind == TKind::Key && SameName(line.Text, key)) {
            line.Value = value;
            return;
        }
    s->Lines.append({TKind::Key, key, value});
}

bool TIniText::Remove(const QString& section, const QString& key) {
    TSection* s = FindSection(section);
    if (!s) return false;
    // Removes all matches, since a leftover duplicate would become the value that Find returns.
    return s->Lines.removeIf(
               [&](const TLine& line) { return line.Kind == TKind::Key && SameName(line.Text, key); }) > 0;
}

QStringList TIniText::SectionNames() const {
    QStringList names;
    for (const TSection& s : Sections)
        names << s.Name;
    return names;
}

// Appends to list without clearing it, and leaves it untouched when the section is missing.
bool TIniText::SectionValues(const QString& section, QStringList* list) const {
    const TSection* s = FindSection(section);
    if (!s) return false;
    for (const TLine& line : s->Lines) {
        if (line.Kind == TKind::Key)
            *list << line.Text + '=' + UnquoteIniValue(line.Value);
        else if (line.Kind == TKind::Bare)
            *list << line.Text;
    }
    return true;
}

QString UnquoteIniValue(const QString& value) {
    // The size check comes first: front() needs a non-empty text, and a lone quote is its own
    // first and last character and would pass for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

TIniText LoadIniFile(const QString& file, bool* exists) {
    return TIniText::Parse(ReadFileStrict(file, exists));
}

void SaveIniFile(const QString& file, const TIniText& text) {
    // The writer keeps the mode of the file it replaces: narrow it first, so
    // that not even the new text is ever readable by others.
    const QByteArray native = QFile::encodeName(file);
    struct stat st {};
    // Acts only when group or others have a bit set. The mask drops their bits and keeps the
    // owner's: 0644 becomes 0600, and 0444 becomes 0400.
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 077))
        ::chmod(native.constData(), st.st_mode & 07700);
    QString error;
    if (!WriteFileAtomic(file, text.ToBytes(), &error, 0600)) throw TError(error + ": " + file);
}

void EnsureIniFolder(const QString& dir) {
    if (!QDir().mkpath(dir)) throw TError(QStringLiteral("Could not create directory \"%1\"").arg(dir));
}
