/*
 * Holds the changeable caption texts and the helpers that measure and cut captions by code point,
 * going through UCS-4 so that a character outside the basic plane counts as one.
 */
#include "core/caption_texts.h"

#include <QList>

QString TextInitializingData = QStringLiteral("Creating Data Dir...");
QString TextRegion = QStringLiteral("Region");
QString TextRightClickMenu = QStringLiteral("Right-Click Menu");
// In a Qt menu "&&" shows as one ampersand; a single one would mark a shortcut key.
QString TextAddSublimeTerminal = QStringLiteral("Add/Update Sublime Text && Terminal");
QString TextRemoveSublimeTerminal = QStringLiteral("Remove Sublime Text && Terminal");
QString TextEditHostsFile = QStringLiteral("Edit /etc/hosts");
QString TextPath = QStringLiteral("Path");
QString TextAddToPath = QStringLiteral("Add Tandril to Path");
QString TextRemoveFromPath = QStringLiteral("Remove Tandril from Path");
QString TextManagePath = QStringLiteral("Manage Path");

int CharCount(const QString& text) {
    return int(text.toUcs4().size());
}

QString LeftChars(const QString& text, int n) {
    const QList<uint> chars = text.toUcs4();
    if (n >= chars.size()) return text;
    // A negative size would make fromUcs4 search for a terminating zero, so it becomes 0 and gives
    // an empty string.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), qMax(n, 0));
}

QString ShortenCaption(const QString& text) {
    // 30 characters stay as they are; 31 become 29, dots included.
    if (CharCount(text) <= 30) return text;
    return LeftChars(text, 27) + QStringLiteral("..");
}
