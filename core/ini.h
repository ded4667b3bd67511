#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One INI text in memory, read and written by the house rules:
// - UTF-8; a byte-order mark is skipped; CR LF and LF are read, LF written.
// - Section and key names match without case; keys and values are trimmed;
//   the first "=" splits. Only ";" starts a comment.
// - Comments and lines without "=" survive a rewrite; blank lines do not,
//   and neither does a non-comment line before the first section.
// - A section named twice is one section, kept under its first spelling.
// - Output: "[name]", "key=value", one empty line between sections.
class TIniText {
public:
    static TIniText Parse(const QByteArray& bytes);
    QByteArray ToBytes() const;

    // The stored value of the first occurrence, quotes still on.
    bool Find(const QString& section, const QString& key, QString* value) const;
    // Replaces the first occurrence (its stored spelling kept), or appends
    // the key to its section, or appends the section.
    void Set(const QString& section, const QString& key, const QString& value);
    // Removes every occurrence of the key from the section; false when none.
    bool Remove(const QString& section, const QString& key);
    QStringList SectionNames() const;
    // key=value (quotes stripped) and bare lines in file order, no comments.
    // False when the section is missing.
    bool SectionValues(const QString& section, QStringList* list) const;

private:
    enum class TKind { Comment, Bare, Key };
    struct TLine {
        TKind Kind;
        QString Text; // comment or bare text; the key for a key line
        QString Value;
    };
    struct TSection {
        QString Name;
        QList<TLine> Lines;
    };
    TSection* FindSection(const QString& name);
    const TSection* FindSection(const QString& name) const;

    QStringList Preamble; // comments before the first section
    QList<TSection> Sections;
};

// A value of two or more characters wrapped in one kind of quote loses both.
QString UnquoteIniValue(const QString& value);

// Reads and parses the file; a missing file is an empty text, one that
// exists but cannot be read raises TError.
TIniText LoadIniFile(const QString& file, bool* exists = nullptr);
// Replaces the file atomically; its folder must exist. Every INI file may
// hold a secret, so the file ends with mode 0600: a new one gets it, and a
// rewrite takes away what group and others had (it never gives back a write
// bit the owner took away). Failures raise TError.
void SaveIniFile(const QString& file, const TIniText& text);
// Creates the folder with its parents; raises "Could not create directory
// \"%s\"" when that fails.
void EnsureIniFolder(const QString& dir);
