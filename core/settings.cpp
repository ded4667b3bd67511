/*
 * Reads and writes INI files and builds the program's settings on top of them. A typed preference
 * passes through ReadPref or WritePref to ReadSetting or WriteSetting and ends in IniReadString or
 * IniWriteString, where the file is loaded; a write is a load, a change and a save. Booleans
 * travel the same path as text. Profiles are INI files of their own, chosen by the Profile
 * preference, and EnsureDefaultProfile fills the first one by moving version keys out of the
 * settings file.
 */
#include "core/settings.h"

#include "core/errors.h"
#include "core/ini.h"
#include "core/layout.h"
#include "core/strings.h"

#include <QFileInfo>
#include <QLocale>

namespace {

const QString Preferences = QStringLiteral("preferences");

// A relative path is resolved against the working directory, so the result is absolute and has no
// file name.
QString FolderOf(const QString& file) {
    return QFileInfo(file).absolutePath();
}


} // namespace

// General INI access --------------------------------------------------------

QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def) {
    QString value;
    // def is used only when Find reports no match, and it is returned as given, without unquoting.
    return LoadIniFile(file).Find(section, key, &value) ? UnquoteIniValue(value) : def;
}

void IniWriteString(const QString& value, const QString& file, const QString& section, const QString& key) {
    // An empty section or key is dropped silently, before any folder or file is touched.
    if (section.isEmpty() || key.isEmpty()) return;
    // Comes before the save, so that a file in a new folder can be written.
    EnsureIniFolder(FolderOf(file));
    TIniText text = LoadIniFile(file);
    text.Set(section, key, value);
    SaveIniFile(file, text);
}

void IniReadSectionValues(const QString& file, const QString& section, QStringList& list) {
    // Entries left from an earlier call must not stay in the caller's list.
    list.clear();
    LoadIniFile(file).SectionValues(section, &list);
}

void IniReadSections(const QString& file, QStringList& list) {
    list = LoadIniFile(file).SectionNames();
}

void IniDeleteKey(const QString& file, const QString& section, const QString& key) {
    bool exists = false;
    TIniText text = LoadIniFile(file, &exists);
    // The exists test keeps a delete from creating a file that was not there.
    if (exists && text.Remove(section, key)) SaveIniFile(file, text);
}

// Booleans ------------------------------------------------------------------

bool TextToBool(const QString& text) {
    // The C locale, whatever the user's: "0.5" is a number, "1,5" is not.
    QLocale c = QLocale::c();
    // The C locale takes commas as group separators, so without this "1,500" would pass as a
    // number.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double number = c.toDouble(text, &ok);
    // Any number but zero is true: "-1", "2" and "0.5" are, "0" and "0.0" are not.
    if (ok) return number != 0;
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
    // Empty text ends here too, being neither a number nor one of the two words.
    throw TError('"' + text + QStringLiteral("\" is not a valid boolean."));
}

QString BoolToText(bool value) {
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// The settings file ---------------------------------------------------------

QString SettingsIni() {
    return GetUsrDir() + QStringLiteral("tandril.ini");
}

QString ReadSetting(const QString& section, const QString& key, const QString& def) {
    return IniReadString(SettingsIni(), section, key, def);
}

void WriteSetting(const QString& section, const QString& key, const QString& value) {
    // Mind the order: IniWriteString takes the value first, and since all its parameters are
    // strings the compiler cannot catch a swap.
    IniWriteString(value, SettingsIni(), section, key);
}

bool ReadSettingBool(const QString& section, const QString& key, bool def) {
    // The default is turned into text so that it takes the same path as a stored value: true
    // becomes "-1" and is read back as nonzero. A stored text that TextToBool rejects raises
    // TError; def does not cover for it.
    return TextToBool(ReadSetting(section, key, BoolToText(def)));
}

void WriteSettingBool(const QString& section, const QString& key, bool value) {
    WriteSetting(section, key, BoolToText(value));
}

QString ReadPref(const QString& key, const QString& def) {
    return ReadSetting(Preferences, key, def);
}
void WritePref(const QString& key, const QString& value) {
    WriteSetting(Preferences, key, value);
}
bool ReadPrefBool(const QString& key, bool def) {
    return ReadSettingBool(Preferences, key, def);
}
void WritePrefBool(const QString& key, bool value) {
    WriteSettingBool(Preferences, key, value);
}

// Typed preferences ---------------------------------------------------------

bool IsAutoStart() {
    return ReadPrefBool(QStringLiteral("AutoStart"), false);
}
bool IsMinimizeWhenRun() {
    return ReadPrefBool(QStringLiteral("MinimizeWhenRun"), false);
}
bool IsRunAtStartup() {
    return ReadPrefBool(QStringLiteral("RunAtStartup"), false);
}
bool IsAutoVirtualHosts() {
    return ReadPrefBool(QStringLiteral("AutoVirtualHosts"), true);
}
bool IsAutoUpdate() {
    return ReadPrefBool(QStringLiteral("AutoUpdate"), true);
}
bool IsAutoBackup() {
    return ReadPrefBool(QStringLiteral("AutoBackup"), true);
}
QString ReadBackupInterval() {
    return ReadPref(QStringLiteral("BackupInterval"), QStringLiteral("8"));
}
bool IsFirstRun() {
    // Without the key it counts as a first run, until ClearFirstRun stores false.
    return ReadPrefBool(QStringLiteral("FirstRun"), true);
}
void ClearFirstRun() {
    WritePrefBool(QStringLiteral("FirstRun"), false);
}
bool IsAutoRunLogsViewer() {
    return ReadPrefBool(QStringLiteral("AutoRunLogsViewer"), false);
}
bool IsUseHotKey() {
    return ReadPrefBool(QStringLiteral("UseHotKey"), false);
}
bool IsAutoCheck() {
    return ReadPrefBool(QStringLiteral("AutoCheck"), false);
}
void ClearAutoCheck() {
    WritePrefBool(QStringLiteral("AutoCheck"), false);
}
bool IsNgrokAutoQRCode() {
    return ReadPrefBool(QStringLiteral("NgrokAutoQRCode"), false);
}
QString ReadNgrokRegion() {
    return ReadPref(QStringLiteral("NgrokRegion"), QStringLiteral("eu"));
}

// The "%s" in the address is returned as it stands; the caller has to fill it in.
QString ReadNgrokQRUrl() {
    return ReadPref(QStringLiteral("NgrokQRUrl"),
                    QStringLiteral("https://quickchart.io/chart?cht=qr&chs=300x300&chl=http://%s"));
}

QString ReadPackagesUrl() {
    return ReadPref(QStringLiteral("Packages"), QStringLiteral("https://tandril.dev/packages.conf"));
}

QString ReadProxy() {
    return ReadPref(QStringLiteral("Proxy"), QString());
}
QString ReadCloneList() {
    return ReadPref(QStringLiteral("CloneList"), QString());
}
void WriteCloneList(const QString& text) {
    WritePref(QStringLiteral("CloneList"), text);
}

void AddToCloneList(const QString& name) {
    // A plain substring test, as the clone menu's list has always been read.
    const QString list = ReadCloneList();
    const QString entry = list.contains('|') ? '|' + name : name;
    if (!list.contains(entry)) WriteCloneList(list + entry);
}

QString ReadIgnoreList() {
    return ReadPref(QStringLiteral("IgnoreList"), QString());
}
QString ReadDocumentRootList() {
    return ReadPref(QStringLiteral("DocumentRootList"), GetAppDir() + QStringLiteral("www"));
}
void WriteDocumentRootList(const QString& text) {
    WritePref(QStringLiteral("DocumentRootList"), text);
}
void AddDocumentRoot(const QString& dir) {
    // Reading first brings in the default, so the first addition stores the www folder as well:
    // adding "/srv/a" gives "<root>www|/srv/a". Nothing checks whether dir is already listed.
    WriteDocumentRootList(ReadDocumentRootList() + '|' + dir);
}
void WriteSupportFlag(const QString& text) {
    WritePref(QStringLiteral("SupportTandril"), text);
}
void SetRunMode(const QString& mode) {
    WritePref(QStringLiteral("RunMode"), mode);
}

int GetDownloadMethod() {
    const QString text = ReadPref(QStringLiteral("DownloadMethod"), QStringLiteral("1"));
    bool ok = false;
    // IsNumber turns away signs and blanks that toInt would accept, and toInt clears ok on
    // overflow. So "abc", "-2" and "99999999999" all give 1, while "7" gives 7: the range is not
    // limited here.
    const int method = IsNumber(text) ? text.toInt(&ok) : 0;
    return ok ? method : 1;
}

// Profiles ------------------------------------------------------------------

QString GetProfilesDir() {
    // The trailing slash is needed, as callers append the file name directly.
    return GetUsrDir() + QStringLiteral("profile/");
}
QString GetProfileName() {
    // Stripped on reading as well as in SetProfileName, so a stored "&work" still leads to
    // work.ini.
    return StripLeadingAmpersand(ReadPref(QStringLiteral("Profile"), QStringLiteral("default")));
}
void SetProfileName(const QString& name) {
    WritePref(QStringLiteral("Profile"), StripLeadingAmpersand(name));
}
QString ProfileFile() {
    return GetProfilesDir() + GetProfileName() + QStringLiteral(".ini");
}
QString StripLeadingAmpersand(const QString& text) {
    // Drops one character at most: "&&a" becomes "&a".
    return text.startsWith('&') ? text.mid(1) : text;
}

void EnsureDefaultProfile() {
    const QString dir = GetProfilesDir();
    const QString profile = dir + QStringLiteral("default.ini");
    // An existing default profile is left alone, so the versions are not moved into it again.
    if (QFileInfo::exists(profile)) return;
    EnsureIniFolder(FolderOf(profile));
    // The file comes into being with the first version key written. When there is none to move, it
    // stays missing and the next call tries again.
    MigrateVersionsToProfile(SettingsIni(), profile);
}

void MigrateVersionsToProfile(const QString& settingsFile, const QString& profileFile) {
    if (!QFileInfo::exists(settingsFile)) return;
    QStringList sections;
    // The names are collected before the loop, because each pass rewrites the settings file.
    IniReadSections(settingsFile, sections);
    const QString version = QStringLiteral("Version");
    for (const QString& section : sections) {
        // Only the Version key moves: [php] Version=8.2 goes to the same section and key of the
        // profile, and the section's other keys stay behind. A section with no version, or an
        // empty one, is skipped.
        const QString value = IniReadString(settingsFile, section, version, QString());
        if (value.isEmpty()) continue;
        // The profile first: a failed delete leaves the key in both files,
        // never in neither.
        IniWriteString(value, profileFile, section, version);
        IniDeleteKey(settingsFile, section, version);
    }
}

// Other INI files -----------------------------------------------------------

void WriteSendmailIni(const QString& key, const QString& value) {
    IniWriteString(value, GetSendmailDir() + QStringLiteral("sendmail.ini"), QStringLiteral("sendmail"), key);
}

quint16 GetMySQLPortFromConf(const QString& confPath, int defaultPort) {
    // The default goes through the same check as a configured port, so a defaultPort of 0 comes
    // back as 3306. A port that is present but unreadable, such as "abc", also gives 3306, not
    // defaultPort.
    const QString text = IniReadString(confPath, QStringLiteral("mysqld"), QStringLiteral("port"),
                                       QString::number(defaultPort));
    bool ok = false;
    const int port = text.toInt(&ok);
    // Out of range is no port: a 16-bit cast would turn 70000 into 4464.
    return ok && port >= 1 && port <= 65535 ? quint16(port) : quint16(3306);
}
