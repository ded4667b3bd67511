#pragma once

#include <QString>

// Regular expressions in delimited form, "/" + pattern + "/" + flags
// ("/\r\n\s*port\s+([0-9]+)\r\n/i"), Perl-compatible. The text splits at its
// last "/"; the flags are i (ignore case), m, s and x. In a replacement,
// "$1".."$99" name a group, "$0" and "$&" the whole match, "$$" a dollar.
// A pattern that does not compile, or an unknown flag, shows the error box
// "Sorry! Unknown error occured!" and gives "".

// Input with its first match replaced.
QString RegexReplaceOnce(const QString& pattern, const QString& replacement, const QString& input);
// Input with every match replaced.
QString RegexReplaceAll(const QString& pattern, const QString& replacement, const QString& input);
// Capture group 1 of the first match; "" when nothing matches.
QString RegexFirstGroup(const QString& pattern, const QString& input);
