#pragma once

#include <QString>
#include <QStringList>

using Strings = QStringList;

// Not empty after trimming, and every character an ASCII digit.
bool IsNumber(const QString& text);
// Splits at Sep; after each separator the characters 1 to 32 are stepped over.
// "" gives nothing, "a," gives "a" and "".
Strings SplitString(const QString& text, const QString& sep);
// Texts in memory keep CR LF; widgets and notifications get LF.
QString ToDisplayText(const QString& text);
// Tab, line breaks, blank and \ / : * ? " < > | become "-".
QString SanitizeName(const QString& name);
// SanitizeName, then both quote characters dropped.
QString SafeProcName(const QString& name);
