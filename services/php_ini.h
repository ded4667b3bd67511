#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// php.ini of a PHP version folder: made once from a template, then only ever
// edited line by line. PhpDir is the version folder without a trailing "/".

// <phpDir>/php.ini
QString PhpIniPath(const QString& phpDir);

// The extensions a new php.ini switches on when their files exist, in order,
// each as "extension=php_<name>.dll".
const QStringList& DefaultPhpExtensions();

// Makes <phpDir>/php.ini when it is missing; an existing one is left alone.
// A user template usr/tpl/php.ini.tpl is copied as it is; otherwise PHP's
// php.ini-development gets the default extensions and the tree's paths and
// limits. A stock file that cannot be read raises TError.
void CreatePhpIniFromTemplate(const QString& phpDir);
// The same for the current version folder of the PHP service.
void CreatePhpIniFromTemplate();

// The file's text holds "extension=mbstring" (exact case): extensions are
// named by short name, not by file. A missing file gives false.
bool PhpIniHasMbstring(const QString& fileName);

// The extension an active extension line loads, by short name
// ("extension=mysqli.so ; db" -> "mysqli"); "" for any other line.
QString LoadedPhpExtension(const QString& line);

// Lines (without line ends) with "extension=<needed>" put above the first
// active line of an extension that cannot load alone, when <phpDir>/ext holds
// the needed module and no earlier line loads it: mysqlnd for mysqli and
// pdo_mysql, pdo for the pdo_* drivers, dom for xsl and xmlreader.
void InsertNeededPhpExtensions(QStringList& lines, const QString& phpDir);

// What every PHP process of the tree gets, so that it reads this php.ini and
// nothing of the system's: "-c <phpDir>/php.ini", and an environment with
// PHPRC=<phpDir> and an empty PHP_INI_SCAN_DIR (no conf.d of the system).
QStringList PhpIniArguments(const QString& phpDir);
QProcessEnvironment
PhpProcessEnvironment(const QString& phpDir,
                      QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// The text after the first "=", trimmed; "" without one.
QString ValueAfterEquals(const QString& line);

// The value of the first trimmed line of php.ini that holds Key anywhere
// (ignoring case; OnlyActive passes over lines beginning with ";"), quote
// marks removed. "" when php.ini is missing or that line has no "=".
QString ReadIniValue(const QString& phpDir, const QString& key, bool onlyActive);

// Sets Key to Value as "Key=Value" on one line: the last active line whose
// key equals Key (ignoring case), else the first commented one. No other byte
// of php.ini changes; with no such line, or no php.ini, nothing is written.
// A folder that cannot take the replacement file leaves php.ini as it was.
void WriteIniValue(const QString& phpDir, const QString& key, const QString& value);

// A build without thread safety: "-nts-" in the folder name, ignoring case.
bool IsNTS(const QString& versionName);

// The file name of the Xdebug module in <phpDir>/ext, or "".
QString FindXdebugDll(const QString& phpDir);

// 0 no Xdebug line in php.ini, 1 the first one is active, 2 it is commented out.
int GetXdebugState(const QString& phpDir);

// php.ini as lines, each with its own line end, so that an edit rewrites only
// the lines it touches.
struct TPhpIniLines {
    QList<QByteArray> Text; // without the line end
    QList<QByteArray> Ends; // "\n", "\r\n", "\r" or "" for a last line without one

    // A missing file gives no lines and *exists = false; an unreadable one raises TError.
    static TPhpIniLines Load(const QString& path, bool* exists = nullptr);
    QByteArray Bytes() const;
    // Replaced atomically; a failure is logged and gives false.
    bool Save(const QString& path) const;
};
