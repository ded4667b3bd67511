#pragma once

#include <QString>

// First cut; the language table proper replaces it.
void LoadLanguage();
QString Translate(int id, const QString& def);
