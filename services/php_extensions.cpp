/*
 * Lists and switches the PHP extensions in php.ini and turns them, with a few quick settings, into
 * menu entries and click actions. Reading goes from ListPhpExtensions to the entry builders; a
 * click brings an entry back, changes php.ini through SwitchExtension or WriteIniValue, and then
 * has the servers reload through the hooks. The entries carry the state between the two halves:
 * Checked is the state before the click, and an "=" in a quick setting's caption means that its
 * value must be asked for. Edits keep the line ends of the other lines.
 */
#include "services/php_extensions.h"

#include "core/folders.h"
#include "core/messages.h"
#include "core/strings.h"
#include "services/php_ini.h"
#include "services/reload.h"
#include "services/service.h"
#include "services/service_table.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The blanks do not matter, as PhpQuickSettingKeys trims each piece. "xdebug" is matched exactly
// further down and handled as a module, not as a php.ini value.
const QString DefaultQuickSettings =
    QStringLiteral("xdebug, max_execution_time, upload_max_filesize, post_max_size, memory_limit");

QString ExtFile(const QString& phpDir, const QString& name) {
    return phpDir + QStringLiteral("/ext/") + PhpExtDllName(name);
}

// The stock file's prose shows how to load a module (";   extension=mysqli");
// such a line neither loads one nor is a line to switch.
bool IsExtensionExample(const QString& line) {
    // The second test catches prose that quotes the directive, such as 'extension=mysqli'.
    return line.contains(QStringLiteral(";   extension")) || line.contains(QStringLiteral("'extension"));
}

// The match is strict: "; extension=gd" with a blank after the semicolon does not count. This only
// helps to choose the place of a new line, so a missed line does no more than shift that place.
bool IsExtensionLineStart(const QString& trimmed) {
    static const QStringList starts = {QStringLiteral("extension="), QStringLiteral("zend_extension="),
                                       QStringLiteral(";extension="), QStringLiteral(";zend_extension=")};
    for (const QString& start : starts)
        if (trimmed.startsWith(start)) return true;
    return false;
}

// Inserts text as a new line after line i (-1: before the first), keeping the
// file's line ends.
void InsertLineAfter(TPhpIniLines& file, qsizetype i, const QByteArray& text) {
    // Text and Ends run in parallel and must grow together. The new line takes the end of the line
    // above it, so a CRLF file stays CRLF; "\n" serves at the top of the file or after a line
    // without an end.
    QByteArray end = "\n";
    if (i >= 0 && !file.Ends[i].isEmpty()) end = file.Ends[i];
    if (i >= 0 && file.Ends[i].isEmpty()) {
        // The old last line had no line end; the new one is now last.
        file.Ends[i] = end;
        end.clear();
    }
    file.Text.insert(i + 1, text);
    file.Ends.insert(i + 1, end);
}

// The extensions an active line needs come above it; the new lines are
// matched back into the file so that every other line keeps its line end.
void AddNeededExtensions(TPhpIniLines& file, const QString& phpDir) {
    QStringList lines;
    for (const QByteArray& text : file.Text)
        lines.append(QString::fromUtf8(text));
    // The walk below relies on this call adding lines without changing or reordering the others.
    // With a, c in the file and a, b, c in lines, index 1 differs, b is inserted after index 0,
    // and c matches again at index 2.
    InsertNeededPhpExtensions(lines, phpDir);
    if (lines.size() == file.Text.size()) return;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray text = lines[i].toUtf8();
        if (i < file.Text.size() && file.Text[i] == text) continue;
        InsertLineAfter(file, i - 1, text);
    }
}

void SwitchExtension(const QString& phpDir, const QString& name, bool enable, bool byFile) {
    const QString ini = PhpIniPath(phpDir);
    bool exists = false;
    TPhpIniLines file = TPhpIniLines::Load(ini, &exists);
    if (!exists) return;
    // A snapshot for the comparison at the end, so that a php.ini that comes out the same is not
    // written again.
    const QByteArray before = file.Bytes();

    // A full path, a file name and a short name all come down to the same short name here, so
    // callers may pass whichever they have.
    const QString shortName = NormalizePhpExtName(LastPathSegment(name.trimmed()));
    // opcache and xdebug are Zend extensions, which PHP loads through zend_extension instead of
    // extension.
    const bool zend = name.contains(QStringLiteral("opcache")) || name.contains(QStringLiteral("xdebug"));
    const QString prefix = zend ? QStringLiteral("zend_extension") : QStringLiteral("extension");
    const QString wanted = prefix + '=' + (byFile ? PhpExtDllName(shortName) : shortName);

    static const QRegularExpression valueEnd(QStringLiteral("[\\s;]"));
    qsizetype target = -1;
    QString tail;
    for (qsizetype i = 0; i < file.Text.size() && target < 0; ++i) {
        QString line = QString::fromUtf8(file.Text[i]).trimmed();
        if (IsExtensionExample(line)) continue;
        // This evens out the usual spacing around "=" before the key is read. It changes only the
        // local copy; the file's line is rewritten only if it is the target.
        line.replace(QStringLiteral(" = "), QStringLiteral("="));
        qsizetype start = 0;
        // Commented-out lines are searched as well, because enabling a module normally means
        // uncommenting its line.
        while (start < line.size() && line[start] == ';')
            ++start;
        const QString body = line.mid(start);
        if (IniLineKey(body) != prefix) continue;
        // Only the whole value counts: "pdo" is not "pdo_mysql".
        const qsizetype eq = body.indexOf('=');
        qsizetype from = eq + 1;
        while (from < body.size() && body[from].isSpace())
            ++from;
        // The value ends at the first blank or semicolon. In ";extension=mysqli ; db" the body has
        // its "=" at 9, so the value runs from 10 to 16, "mysqli", and the tail " ; db" is kept
        // when the line is rewritten.
        qsizetype to = body.indexOf(valueEnd, from);
        if (to < 0) to = body.size();
        QString value = body.mid(from, to - from);
        value.remove('"').remove('\'');
        if (NormalizePhpExtName(LastPathSegment(value)).compare(shortName, Qt::CaseInsensitive) != 0)
            continue;
        target = i;
        tail = body.mid(to);
    }

    if (target >= 0) {
        // The whole line is rebuilt, so a module listed by file name changes to the short form, or
        // the reverse, as byFile asks.
        file.Text[target] = ((enable ? QString() : QStringLiteral(";")) + wanted + tail).toUtf8();
    } else if (enable) {
        const QString anchor = QStringLiteral("extension=") +
                               (byFile ? PhpExtDllName(QStringLiteral("gd2")) : QStringLiteral("gd2"));
        bool anchored = false;
        for (qsizetype i = file.Text.size() - 1; i >= 0; --i) {
            if (!QString::fromUtf8(file.Text[i]).contains(anchor, Qt::CaseInsensitive)) continue;
            InsertLineAfter(file, i, wanted.toUtf8());
            anchored = true;
        }
        if (!anchored) {
            // A php.ini without the anchor still gets its line: below the
            // last extension line, else at the end.
            qsizetype last = file.Text.size() - 1;
            // If no extension line turns up, last stays at the final line, or at -1 for an empty
            // file, which InsertLineAfter takes as the top.
            for (qsizetype i = file.Text.size() - 1; i >= 0; --i) {
                if (IsExtensionLineStart(QString::fromUtf8(file.Text[i]).trimmed())) {
                    last = i;
                    break;
                }
            }
            InsertLineAfter(file, last, wanted.toUtf8());
        }
    }
    // This runs after the switch, as the newly active line may itself need others above it.
    if (enable) AddNeededExtensions(file, phpDir);
    if (file.Bytes() != before) file.Save(ini);
}

} // namespace

void ListPhpExtensions(const QString& phpDir, QStringList& enabled, QStringList& files) {
    enabled.clear();
    files.clear();
    bool exists = false;
    const TPhpIniLines ini = TPhpIniLines::Load(PhpIniPath(phpDir), &exists);
    for (const QByteArray& raw : ini.Text) {
        QString line = QString::fromUtf8(raw).trimmed();
        if (!line.contains(QStringLiteral("extension"))) continue;
        // This test must come before the blanks are removed, since it recognises an example by the
        // blanks after its semicolon.
        if (IsExtensionExample(line)) continue;
        line.remove(QRegularExpression(QStringLiteral("\\s")));
        // With the blanks gone this also accepts "extension = gd" and zend_extension lines, while
        // extension_dir drops out.
        if (!line.contains(QStringLiteral("extension="))) continue;
        const qsizetype eq = line.indexOf('=');
        const qsizetype semi = line.indexOf(';');
        QString value;
        // A semicolon after the "=" begins a remark: "extension=gd;note" has "=" at 9 and ";" at
        // 12, which leaves the two characters "gd". A semicolon before the "=" leaves the value
        // empty, so the line is not listed.
        if (semi < 0)
            value = line.mid(eq + 1);
        else if (semi > eq)
            value = line.mid(eq + 1, semi - eq - 1);
        const QString name = NormalizePhpExtName(LastPathSegment(value));
        if (!line.startsWith(';') && !name.isEmpty()) enabled.append(name);
    }
    ListFiles(files, phpDir + QStringLiteral("/ext"), QStringLiteral("*.so"));
}

void SetPhpExtension(const QString& phpDir, const QString& name, bool enable) {
    SwitchExtension(phpDir, name, enable, false);
}

void SetPhpExtensionOld(const QString& phpDir, const QString& name, bool enable) {
    SwitchExtension(phpDir, name, enable, true);
}

QStringList PhpQuickSettingKeys() {
    // Without a PHP service object there is no stored preference to read, and the default list
    // applies.
    const QString list =
        PHP ? PHP->ReadSetting(QStringLiteral("QuickSettings"), DefaultQuickSettings) : DefaultQuickSettings;
    QStringList keys;
    for (const QString& key : SplitString(list, QStringLiteral(",")))
        if (!key.trimmed().isEmpty()) keys.append(key.trimmed());
    return keys;
}

QList<TPhpMenuEntry> PhpExtensionEntries(const QString& phpDir) {
    QStringList enabled;
    QStringList files;
    ListPhpExtensions(phpDir, enabled, files);
    QList<TPhpMenuEntry> entries;
    for (const QString& path : files) {
        if (!QFileInfo::exists(path)) continue;
        const QString name = NormalizePhpExtName(LastPathSegment(path));
        // The state comes from php.ini and the list from the ext folder, so a module that php.ini
        // enables but whose file is absent gets no entry.
        entries.append({name, enabled.contains(name, Qt::CaseInsensitive), name});
    }
    return entries;
}

QList<TPhpMenuEntry> PhpQuickSettingEntries(const QString& phpDir, const QStringList& keys) {
    QList<TPhpMenuEntry> entries;
    for (const QString& key : keys) {
        QString value = ReadIniValue(phpDir, key, false);
        if (value.isEmpty()) value = ReadIniValue(phpDir, key, true);
        TPhpMenuEntry entry{key, false, key};
        // The caption stays the bare "xdebug", which PhpQuickSettingClick compares against.
        if (key == QLatin1String("xdebug")) {
            entry.Checked = GetXdebugState(phpDir) == 1;
        } else {
            const QString lower = value.toLower();
            entry.Checked = lower == QLatin1String("on");
            // On and off are shown by the check mark alone; other values go into the caption, as
            // in "memory_limit=128M". An empty value gives "key=", whose "=" still makes a click
            // ask for a value.
            if (lower != QLatin1String("on") && lower != QLatin1String("off"))
                entry.Caption = key + '=' + value;
        }
        entries.append(entry);
    }
    return entries;
}

TPhpChangeHooks DefaultPhpChangeHooks() {
    // The lambdas read the service pointers when they are called, so the hooks follow later
    // changes of state and cope with a service that is null. RequestRestartAll and UpdateCaption
    // are not assigned here, although PhpExtensionItemClick uses both.
    TPhpChangeHooks hooks;
    hooks.PhpUse = [] { return PHP && PHP->Use; };
    hooks.ApacheRunning = [] { return Apache && Apache->Running; };
    hooks.NginxRunning = [] { return Nginx && Nginx->Running; };
    hooks.ReloadApache = [] { ReloadApache(true); };
    hooks.ReloadNginx = [] { ReloadNginx(true); };
    return hooks;
}

void PhpExtensionItemClick(const QString& phpDir, const TPhpMenuEntry& item, const TPhpChangeHooks& hooks) {
    const QString name = item.Data;
    const bool enable = !item.Checked;
    // Without the module's file nothing happens at all: php.ini stays as it is and no server
    // reloads.
    if (!QFileInfo::exists(ExtFile(phpDir, name))) return;
    // The answer selects the form that is written, the short name or the file name. The old form
    // is given a file name, which SwitchExtension reduces to the short name before it searches.
    if (PhpIniHasMbstring(PhpIniPath(phpDir)))
        SetPhpExtension(phpDir, name, enable);
    else
        SetPhpExtensionOld(phpDir, PhpExtDllName(name), enable);
    // Only the first case that applies acts: a restart of everything when PHP is in use, else a
    // reload of Apache, else one of Nginx.
    if (hooks.PhpUse())
        hooks.RequestRestartAll();
    else if (hooks.ApacheRunning())
        hooks.ReloadApache();
    else if (hooks.NginxRunning())
        hooks.ReloadNginx();
    hooks.UpdateCaption();
}

const QString XdebugHelpAddress = QStringLiteral("https://xdebug.org/docs/install");

void PhpQuickSettingClick(const QString& phpDir, const TPhpMenuEntry& item, const TPhpChangeHooks& hooks,
                          const TPhpPrompt& prompt, const TPhpOpener& open) {
    // In a menu caption "&" marks the shortcut key, so it is removed before the text serves as a
    // key.
    const QString caption = QString(item.Caption).remove('&').trimmed();
    QString key;
    QString value;
    // A bare caption is a switch: a checked "display_errors" becomes "off". A caption such as
    // "memory_limit=128M" opens the prompt with 128M filled in.
    if (!caption.contains('=')) {
        key = caption;
        value = item.Checked ? QStringLiteral("off") : QStringLiteral("on");
    } else {
        key = IniLineKey(caption);
        const std::optional<QString> answer = prompt(caption, key + ':', IniLineValue(caption));
        if (!answer) return;
        value = answer->trimmed();
    }
    // Only the prompt can lead here with an empty value; a blank answer, like a cancelled prompt,
    // leaves php.ini unchanged.
    if (value.isEmpty()) return;

    // The on or off worked out above is not used for xdebug: its line in php.ini is switched as an
    // extension, by Checked.
    if (caption == QLatin1String("xdebug")) {
        const QString dll = FindXdebugDll(phpDir);
        if (dll.isEmpty()) {
            ShowInfo(QStringLiteral("This feature helps you toggle Xdebug just 1 click.\r\n"
                                    "However, you haven't installed Xdebug yet.\r\n"
                                    "You can add it easily to Tandril.\r\n"
                                    "Here's how:\r\n") +
                     XdebugHelpAddress);
            open(XdebugHelpAddress);
            return;
        }
        if (PhpIniHasMbstring(PhpIniPath(phpDir)))
            SetPhpExtension(phpDir, dll, !item.Checked);
        else
            SetPhpExtensionOld(phpDir, dll, !item.Checked);
    } else {
        WriteIniValue(phpDir, key, value);
    }
    // The two tests are independent, so both servers reload when both run. This point is also
    // reached when the new value equals the old one.
    if (hooks.ApacheRunning()) hooks.ReloadApache();
    if (hooks.NginxRunning()) hooks.ReloadNginx();
}
