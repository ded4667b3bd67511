#include "core/language.h"

void LoadLanguage() {}
QString Translate(int, const QString& def) { return def; }
