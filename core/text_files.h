#pragma once

#include <QString>

// First cut; the text-file helpers proper replace it.
QString LoadTextFile(const QString& path);
bool WriteTextFile(const QString& path, const QString& text);
bool IsFileReadOnly(const QString& path);
bool CanOpenForWrite(const QString& path);
