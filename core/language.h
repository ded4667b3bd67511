#pragma once

#include "core/format.h"

#include <QString>
#include <QStringList>

// Translations by id, 0 to 999. An empty entry has no translation. Empty
// (no entries at all) until the first LoadLanguage, exactly 1000 after.
extern QStringList LanguageTable;

// <root>bin/tandril/lang/, where the language files "<name>.txt" lie.
QString GetLanguageDir();

// The preference "Lang", or "English" when there is no file of that name.
QString ReadLang();
void WriteLang(const QString& name);

// Empties the table, then fills it from the file of ReadLang. A missing
// file leaves every entry empty (English); one that cannot be read raises.
void LoadLanguage();

// The translation of id with each backslash-n turned into a line break, or
// def (unchanged) when there is none or id is outside the table.
QString Translate(int id, const QString& def);

// Translate(id, fmt) filled with args. A translation that does not fit the
// arguments shows a box and gives "--WRONG--".
QString TranslateFmt(int id, const QString& fmt, const TFormatArgs& args);
