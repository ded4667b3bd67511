#pragma once

#include <QString>
#include <QStringList>

using Strings = QStringList;

// Splitting, filling to a width, collapsing.

// Splits at Sep; after each separator the characters 1 to 32 are stepped over.
// "" gives nothing, "a," gives "a" and "", "a,,b" keeps its empty element.
Strings SplitString(const QString& text, const QString& sep);
// Ch in front (PadLeft) or behind (PadRight) until Len characters; never cuts.
QString PadLeft(const QString& text, int len, QChar ch);
QString PadRight(const QString& text, int len, QChar ch);
// Two blanks become one until no two follow each other.
void CollapseSpaces(QString& text);
// A blank met after more than 89 characters of the current line becomes
// CR LF; line breaks already in the text do not restart the count.
QString WrapText90(const QString& text);
// The text after the last "/" or "\" (the whole text when there is none).
QString LastPathSegment(const QString& path);
QString ToForwardSlashes(const QString& text);
// Only for text a file format needs with backslashes.
QString ToBackSlashes(const QString& text);
// Texts in memory keep CR LF; widgets and notifications get LF.
QString ToDisplayText(const QString& text);

// Tests.

// Not empty after trimming, and every character an ASCII digit.
bool IsNumber(const QString& text);
// Not empty and none of \ / : * ? " < > |. Lets ".", ".." and "-x" through:
// names that reach a file, a query or a command pass IsSafeName instead.
bool IsValidFileName(const QString& name);
// The one check for project and database names made into projects: ASCII
// letters, digits, "-" and "." only, not empty, no leading "-" or ".", no "..".
bool IsSafeName(const QString& name);
// Every character an ASCII letter, digit, "-", "." or "_"; "" passes.
bool IsHostNameChars(const QString& text);
// Trimmed, begins with "//", "--", "/*", "{*", ";" or "#".
bool IsCommentLine(const QString& line);
// A PHP 7 version.
bool StartsWith7(const QString& text);

// Cleaning names.

// Drops \ / : * ? " < > |, then "&" becomes "-".
QString SanitizeFileName(const QString& name);
// Tab, line breaks, blank and \ / : * ? " < > | become "-", then trimmed;
// nothing left gives the date and time as yyyy-mm-dd-hh-nn-ss.
QString SanitizeName(const QString& name);
// SanitizeName, then both quote characters dropped.
QString SafeProcName(const QString& name);

// Converters.

// Every "x64" (any case) removed, then the first run of digits and dots that
// starts at a digit; "" without a digit.
QString VersionFromName(const QString& name);
// "512Bytes", "1.50K", "1.00M", "3.00G"; numbers always with a decimal point.
QString FormatByteSize(qint64 size);
// "RRGGBB" as R + G*256 + B*65536 (blue-green-red order); bad digits raise TError.
int HexToColor(const QString& text);
// An extension's file name: the trimmed name without "php_", plus ".so".
QString PhpExtDllName(const QString& name);
// An extension's file name, or a whole php.ini line loading it, in the form
// by short name: "php_curl.dll", "curl.so" -> "curl";
// "extension=php_curl.dll" -> "extension=curl".
QString NormalizePhpExtName(const QString& ext);
// The trimmed text before (key) or after (value) the first "="; "" without one.
QString IniLineKey(const QString& line);
QString IniLineValue(const QString& line);
// Always "".
QString EmptyResultStub(const QString& text);
