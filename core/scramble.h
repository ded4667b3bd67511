#pragma once

#include <QString>

// Passwords and tokens in the settings file are stored as upper-case hex of a
// reversible byte scramble of their UTF-8 bytes. It only keeps them from the
// casual eye; the file's mode 0600 is what protects them.

// "" for "", otherwise two upper-case hex digits per UTF-8 byte.
QString ScrambleToHex(const QString& text);
// Accepts either case; a final odd digit is ignored. "" when a pair is not
// hex or there are fewer than two digits.
QString UnscrambleHex(const QString& hex);

void WritePrefScrambled(const QString& key, const QString& value);
// "" when the preference is empty or missing.
QString ReadPrefScrambled(const QString& key);

QString ReadMailSenderEmail();
QString ReadMailSenderPassword();
// A stored value that is not upper-case hex of even length is a token an
// earlier version kept in clear; it is answered unchanged.
QString ReadNgrokAuthToken();
// The scrambled "MySQLRootPassword", else the clear [mysql]
// "MYSQL_ROOT_PASSWORD" of earlier versions, else "".
QString GetMySQLRootPassword();

// len characters drawn uniformly over the positions of the password pool
// (no digits and no i, l, o, I, O); "" when len is below 1.
QString RandomPassword(int len);
// len characters drawn uniformly over the positions of alphabet; "" when
// len is below 1 or alphabet is empty.
QString RandomString(int len, const QString& alphabet);
