/*
 * Turns text into upper-case hex and back by XORing each UTF-8 byte with the high byte of a
 * running 16-bit key, and keeps preferences in that form. Both directions start from the same seed
 * and advance the key through NextKey, so their loops must change together. The readers go through
 * the settings layer, and two of them also accept a value kept in clear. Random strings are drawn
 * separately, from the system generator.
 */
#include "core/scramble.h"

#include "core/settings.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cstdint>

namespace {

// Frozen: settings files and sendmail.ini hold values scrambled with these,
// and nothing would notice a change.
constexpr uint32_t Seed = 0x5A3C;
constexpr uint32_t Multiplier = 0xC6A5;
constexpr uint32_t Addend = 0x3F1D;

// In uint32_t: 16-bit operands would promote to int, and (c + key) *
// Multiplier can pass INT_MAX.
uint32_t NextKey(uint32_t key, uint8_t scrambled) {
    // The mask keeps the key within 16 bits, so key >> 8 in both loops is exactly its high byte.
    return ((scrambled + key) * Multiplier + Addend) & 0xFFFF;
}

int HexDigit(QChar ch) {
    const char16_t u = ch.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

bool IsUpperHexOfEvenLength(const QString& text) {
    if (text.size() % 2 != 0) return false;
    for (QChar ch : text)
        if (HexDigit(ch) < 0 || ch.isLower()) return false;
    return true;
}

// Characters are drawn by position, so a repeated one comes up more often: each lower-case letter
// here stands three times, V and X twice, the other characters once.
const QString PasswordPool = QStringLiteral("abcdefghjkmnpqrstuvwxyzabcdefghjkmnpqrstuvwxyzabcdefghjkmnpqrstu"
                                            "vwxyzABCDEFGHJKLMNPQRSTUVWXYZVX@#$^&*-_+=[]<>.");

} // namespace

QString ScrambleToHex(const QString& text) {
    QByteArray bytes = text.toUtf8();
    uint32_t key = Seed;
    for (char& byte : bytes) {
        const uint8_t scrambled = uint8_t(byte) ^ uint8_t(key >> 8);
        byte = char(scrambled);
        // Fed with the scrambled byte, because that is the one UnscrambleHex can see. For "A" the
        // first step is 0x41 ^ 0x5A = 0x1B, stored as "1B".
        key = NextKey(key, scrambled);
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QString UnscrambleHex(const QString& hex) {
    QByteArray bytes(hex.size() / 2, '\0');
    if (bytes.isEmpty()) return QString();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return QString();
        bytes[i] = char(high * 16 + low);
    }
    uint32_t key = Seed;
    for (char& byte : bytes) {
        // Kept before the byte is overwritten, since NextKey needs the scrambled value.
        const uint8_t scrambled = uint8_t(byte);
        byte = char(scrambled ^ uint8_t(key >> 8));
        key = NextKey(key, scrambled);
    }
    return QString::fromUtf8(bytes);
}

void WritePrefScrambled(const QString& key, const QString& value) {
    WritePref(key, ScrambleToHex(value));
}

QString ReadPrefScrambled(const QString& key) {
    const QString stored = ReadPref(key, QString());
    return stored.isEmpty() ? QString() : UnscrambleHex(stored);
}

QString ReadMailSenderEmail() {
    return ReadPref(QStringLiteral("MailSenderEmail"), QString());
}

QString ReadMailSenderPassword() {
    return ReadPrefScrambled(QStringLiteral("MailSenderPassword"));
}

QString ReadNgrokAuthToken() {
    const QString stored = ReadPref(QStringLiteral("NgrokAuthToken"), QString());
    return IsUpperHexOfEvenLength(stored) ? UnscrambleHex(stored) : stored;
}

QString GetMySQLRootPassword() {
    const QString password = ReadPrefScrambled(QStringLiteral("MySQLRootPassword"));
    // Also empty when the stored text is not valid hex, so that case falls back to the clear
    // setting too.
    if (!password.isEmpty()) return password;
    return ReadSetting(QStringLiteral("mysql"), QStringLiteral("MYSQL_ROOT_PASSWORD"), QString());
}

QString RandomPassword(int len) {
    return RandomString(len, PasswordPool);
}

QString RandomString(int len, const QString& alphabet) {
    QString result;
    if (len < 1 || alphabet.isEmpty()) return result;
    result.reserve(len);
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < len; ++i)
        result += alphabet.at(random->bounded(qint64(alphabet.size())));
    return result;
}
