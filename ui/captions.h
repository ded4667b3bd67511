#pragma once

#include "core/caption_texts.h"

#include <QString>

class QFont;
class QPushButton;

// The width in pixels of text drawn in font.
int TextWidthOf(const QString& text, const QFont& font);
// A caption wider than its button becomes its first 15 characters and "...";
// the cut is not measured again.
void FitButtonCaption(QPushButton* button);
// The tray icon's hint: the clicks, the program folder and the profile, CR LF between.
QString TrayIconHint();
// "Web admin (login: user/password)" from the Memcached web tool's login
// file, made on first use while Memcached is installed; "Web admin" alone
// when it is not installed or its file cannot be had (logged).
QString MemcachedAdminCaption();

// Lets start-up, profile switches and the language list run TranslateUI.
void InstallCaptionHooks();
