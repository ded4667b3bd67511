#pragma once

#include <QString>
#include <QStringList>

// The settings file <root>usr/tandril.ini, the profiles and any other INI file.
// Nothing is cached: every read opens and parses the file, every write
// rewrites it whole. Failures raise TError (GUI thread only).

// General INI access.
QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def);
void IniWriteString(const QString& value, const QString& file, const QString& section, const QString& key);
void IniReadSectionValues(const QString& file, const QString& section, QStringList& list);
// The section names in file order (a name met twice counts once).
void IniReadSections(const QString& file, QStringList& list);
// Removes the key (every occurrence) from the section; nothing is written
// when it is not there.
void IniDeleteKey(const QString& file, const QString& section, const QString& key);

// Booleans: stored "-1"/"0"; read from any number or "true"/"false".
bool TextToBool(const QString& text); // raises "\"%s\" is not a valid boolean."
QString BoolToText(bool value);

QString SettingsIni(); // <root>usr/tandril.ini
QString ReadSetting(const QString& section, const QString& key, const QString& def);
void WriteSetting(const QString& section, const QString& key, const QString& value);
bool ReadSettingBool(const QString& section, const QString& key, bool def);
void WriteSettingBool(const QString& section, const QString& key, bool value);
QString ReadPref(const QString& key, const QString& def);
void WritePref(const QString& key, const QString& value);
bool ReadPrefBool(const QString& key, bool def);
void WritePrefBool(const QString& key, bool value);

// Typed preferences.
bool IsAutoStart();
bool IsMinimizeWhenRun();
bool IsRunAtStartup();
bool IsAutoVirtualHosts();
bool IsAutoUpdate();
bool IsAutoBackup();
QString ReadBackupInterval();
bool IsFirstRun();
void ClearFirstRun();
bool IsAutoRunLogsViewer();
bool IsUseHotKey();
bool IsAutoCheck();
void ClearAutoCheck();
bool IsNgrokAutoQRCode();
QString ReadNgrokRegion();
QString ReadNgrokQRUrl();
QString ReadPackagesUrl();
QString ReadProxy();
QString ReadCloneList();
void WriteCloneList(const QString& text);
void AddToCloneList(const QString& name);
QString ReadIgnoreList();
QString ReadDocumentRootList();
void WriteDocumentRootList(const QString& text);
void AddDocumentRoot(const QString& dir);
void WriteSupportFlag(const QString& text);
void SetRunMode(const QString& mode); // "1" or "2"
int GetDownloadMethod();

// Profiles.
QString GetProfilesDir();
QString GetProfileName();
void SetProfileName(const QString& name);
QString ProfileFile(); // GetProfilesDir + GetProfileName + ".ini"
QString StripLeadingAmpersand(const QString& text);
void EnsureDefaultProfile();
void MigrateVersionsToProfile(const QString& settingsFile, const QString& profileFile);

// Other INI files.
// [sendmail] Key=Value in <root>bin/sendmail/sendmail.ini.
void WriteSendmailIni(const QString& key, const QString& value);
// [mysqld] port of MySQL's configuration file; defaultPort when missing, 3306 when not a port.
quint16 GetMySQLPortFromConf(const QString& confPath, int defaultPort);
