// First cut of the INI engine and accessors; to be completed to the full rules.
#include "core/settings.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/layout.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

struct TLine {
    QString Text;
};

struct TSection {
    QString Name;
    QStringList Lines;
};

QList<TSection> Parse(const QString& file)
{
    QString text = QString::fromUtf8(ReadFileStrict(file));
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QList<TSection> sections;
    for (QString line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        if (t.startsWith('[') && t.endsWith(']')) {
            sections.append({t.mid(1, t.size() - 2), {}});
            continue;
        }
        if (sections.isEmpty()) continue;
        sections.last().Lines << t;
    }
    return sections;
}

QString Unquote(const QString& v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return v.mid(1, v.size() - 2);
    return v;
}

bool SplitKey(const QString& line, QString* key, QString* value)
{
    if (line.startsWith(';')) return false;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def)
{
    for (const TSection& s : Parse(file)) {
        if (s.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
        for (const QString& line : s.Lines) {
            QString k, v;
            if (SplitKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) return Unquote(v);
        }
    }
    return def;
}

void IniWriteString(const QString& value, const QString& file, const QString& section, const QString& key)
{
    if (section.isEmpty() || key.isEmpty()) return;
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir)) throw TError(QStringLiteral("Could not create directory \"%1\"").arg(dir));
    QList<TSection> sections = Parse(file);
    TSection* target = nullptr;
    for (TSection& s : sections)
        if (s.Name.compare(section, Qt::CaseInsensitive) == 0) {
            target = &s;
            break;
        }
    if (!target) {
        sections.append({section, {}});
        target = &sections.last();
    }
    bool done = false;
    for (QString& line : target->Lines) {
        QString k, v;
        if (SplitKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            line = k + '=' + value;
            done = true;
            break;
        }
    }
    if (!done) target->Lines << key + '=' + value;
    QStringList out;
    for (int i = 0; i < sections.size(); ++i) {
        if (i > 0) out << QString();
        out << '[' + sections[i].Name + ']';
        out << sections[i].Lines;
    }
    QString error;
    if (!WriteFileAtomic(file, (out.join('\n') + '\n').toUtf8(), &error, 0600)) throw TError(error);
}

void IniReadSectionValues(const QString& file, const QString& section, QStringList& list)
{
    list.clear();
    for (const TSection& s : Parse(file)) {
        if (s.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
        for (const QString& line : s.Lines) {
            if (line.startsWith(';')) continue;
            QString k, v;
            list << (SplitKey(line, &k, &v) ? k + '=' + Unquote(v) : line);
        }
        return;
    }
}

bool TextToBool(const QString& text)
{
    bool ok = false;
    const double d = QLocale::c().toDouble(text, &ok);
    if (ok) return d != 0;
    if (text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
    throw TError(QStringLiteral("\"%1\" is not a valid boolean.").arg(text));
}

QString BoolToText(bool value) { return value ? QStringLiteral("-1") : QStringLiteral("0"); }

QString SettingsIni() { return GetAppDir() + QStringLiteral("usr/tandril.ini"); }

QString ReadSetting(const QString& section, const QString& key, const QString& def)
{
    return IniReadString(SettingsIni(), section, key, def);
}

void WriteSetting(const QString& section, const QString& key, const QString& value)
{
    IniWriteString(value, SettingsIni(), section, key);
}

bool ReadSettingBool(const QString& section, const QString& key, bool def)
{
    return TextToBool(ReadSetting(section, key, BoolToText(def)));
}

void WriteSettingBool(const QString& section, const QString& key, bool value)
{
    WriteSetting(section, key, BoolToText(value));
}

QString ReadPref(const QString& key, const QString& def) { return ReadSetting(QStringLiteral("preferences"), key, def); }
void WritePref(const QString& key, const QString& value) { WriteSetting(QStringLiteral("preferences"), key, value); }
bool ReadPrefBool(const QString& key, bool def) { return ReadSettingBool(QStringLiteral("preferences"), key, def); }
void WritePrefBool(const QString& key, bool value) { WriteSettingBool(QStringLiteral("preferences"), key, value); }

bool IsAutoStart() { return ReadPrefBool(QStringLiteral("AutoStart"), false); }
bool IsMinimizeWhenRun() { return ReadPrefBool(QStringLiteral("MinimizeWhenRun"), false); }
bool IsRunAtStartup() { return ReadPrefBool(QStringLiteral("RunAtStartup"), false); }
bool IsAutoVirtualHosts() { return ReadPrefBool(QStringLiteral("AutoVirtualHosts"), true); }
bool IsAutoUpdate() { return ReadPrefBool(QStringLiteral("AutoUpdate"), true); }
bool IsAutoBackup() { return ReadPrefBool(QStringLiteral("AutoBackup"), true); }
QString ReadBackupInterval() { return ReadPref(QStringLiteral("BackupInterval"), QStringLiteral("8")); }
bool IsFirstRun() { return ReadPrefBool(QStringLiteral("FirstRun"), true); }
void ClearFirstRun() { WritePrefBool(QStringLiteral("FirstRun"), false); }
bool IsAutoRunLogsViewer() { return ReadPrefBool(QStringLiteral("AutoRunLogsViewer"), false); }
bool IsUseHotKey() { return ReadPrefBool(QStringLiteral("UseHotKey"), false); }
bool IsAutoCheck() { return ReadPrefBool(QStringLiteral("AutoCheck"), false); }
void ClearAutoCheck() { WritePrefBool(QStringLiteral("AutoCheck"), false); }

QString GetProfilesDir() { return GetAppDir() + QStringLiteral("usr/profile/"); }
QString GetProfileName() { return StripLeadingAmpersand(ReadPref(QStringLiteral("Profile"), QStringLiteral("default"))); }
void SetProfileName(const QString& name) { WritePref(QStringLiteral("Profile"), StripLeadingAmpersand(name)); }
QString ProfileFile() { return GetProfilesDir() + GetProfileName() + QStringLiteral(".ini"); }
QString StripLeadingAmpersand(const QString& text) { return text.startsWith('&') ? text.mid(1) : text; }
void EnsureDefaultProfile() {}
