#pragma once

#include <QString>

// Caption texts that menus built at run time take. Each holds its English
// initial value until the window first translates its captions.
extern QString TextInitializingData;
extern QString TextRegion;
extern QString TextRightClickMenu;
extern QString TextAddSublimeTerminal;
extern QString TextRemoveSublimeTerminal;
extern QString TextEditHostsFile;
extern QString TextPath;
extern QString TextAddToPath;
extern QString TextRemoveFromPath;
extern QString TextManagePath;

// The number of characters (code points, a surrogate pair counts once).
int CharCount(const QString& text);
// The first n characters; a surrogate pair is never split.
QString LeftChars(const QString& text, int n);
// More than 30 characters: the first 27 and ".."; else the text unchanged.
QString ShortenCaption(const QString& text);
