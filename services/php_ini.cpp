/*
 * Builds php.ini for a PHP version folder and then reads and changes single settings in it.
 * Creation works on the whole text in a fixed order: default extensions are uncommented, the
 * modules they depend on are put above them, then paths and limits are filled in. Later changes go
 * through TPhpIniLines, which holds raw bytes and separate line ends: load, replace one entry,
 * save by replacing the file. The readers split decoded text instead and write nothing. The
 * extension helpers look in the version folder's ext directory, so a module without a file there
 * is neither switched on nor inserted.
 */
#include "services/php_ini.h"

#include "core/file_io.h"
#include "core/folders.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "services/service_table.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// Text from LoadTextFile is split at this break, and inserted lines carry it too. The byte-wise
// TPhpIniLines does not use it and keeps whatever line ends the file has.
const QString Crlf = QStringLiteral("\r\n");


QString ExtFile(const QString& phpDir, const QString& name) {
    return phpDir + QStringLiteral("/ext/") + PhpExtDllName(name);
}

// Every occurrence of the sample line gets the new line directly below it.
void AddBelow(QString& text, const QString& sample, const QString& line) {
    // The sample has to reach to the end of its line, because anything after it would land behind
    // the inserted text. A sample that does not occur leaves the text unchanged, so edits meant
    // for differing stock files can stand side by side.
    text.replace(sample, sample + Crlf + line);
}

// Uncomments by plain replacement, so a stock text without the commented line stays as it is; no
// line is added here.
void SwitchOnDefaultExtensions(QString& text, const QString& phpDir, bool newStyle) {
    for (const QString& entry : DefaultPhpExtensions()) {
        // The part after "=" is reduced to the short name, "php_curl.dll" to "curl", which ExtFile
        // turns into the module's path. Without that file the line stays commented, as PHP would
        // otherwise warn at each start about a library it cannot load.
        const QString name = NormalizePhpExtName(entry.mid(entry.indexOf('=') + 1));
        if (!QFileInfo::exists(ExtFile(phpDir, name))) continue;
        // By substring: ";extension=gd" also switches ";extension=gd2" on.
        const QString on = newStyle ? NormalizePhpExtName(entry) : entry;
        text.replace(';' + on, on);
    }
}

// Must run on the stock text, since each edit looks for an exact sample or default value. A value
// that already differs is not found and therefore kept.
void ApplyFixedEdits(QString& text, const QString& phpDir) {
    const QString tmp = ToForwardSlashes(GetTmpDir());
    const QString extDir = ToForwardSlashes(phpDir) + QStringLiteral("/ext");
    AddBelow(text, QStringLiteral(";error_log = php_errors.log"),
             QStringLiteral("error_log = \"%1/php_errors.log\"").arg(tmp));
    // ":" separates the folders of include_path here.
    AddBelow(text, QStringLiteral(";include_path = \".;c:\\php\\includes\""),
             QStringLiteral("include_path = \".:%1\"").arg(ToForwardSlashes(GetPhpPearDir())));
    // The sample is spelled with and without a blank after ";". Neither spelling contains the
    // other, so one commented line gets one active line below it.
    AddBelow(text, QStringLiteral("; extension_dir = \"ext\""),
             QStringLiteral("extension_dir = \"%1\"").arg(extDir));
    AddBelow(text, QStringLiteral(";extension_dir = \"ext\""),
             QStringLiteral("extension_dir = \"%1\"").arg(extDir));
    const QString savePath = QStringLiteral("session.save_path = \"%1\"").arg(tmp);
    AddBelow(text, QStringLiteral(";session.save_path = \"/tmp\""), savePath);
    // Debian's sample; left alone, Debian's session clean-up job would delete
    // the sessions in its folder after 24 minutes.
    AddBelow(text, QStringLiteral(";session.save_path = \"/var/lib/php/sessions\""), savePath);
    // Both numbers are seconds: 1440 is 24 minutes, 36000 is 10 hours.
    text.replace(QStringLiteral("session.gc_maxlifetime = 1440"),
                 QStringLiteral("session.gc_maxlifetime = 36000"));
    text.replace(QStringLiteral("max_execution_time = 30"), QStringLiteral("max_execution_time = 36000"));
    text.replace(QStringLiteral("memory_limit = 128M"), QStringLiteral("memory_limit = 512M"));
    text.replace(QStringLiteral("upload_max_filesize = 2M"), QStringLiteral("upload_max_filesize = 2G"));
    // An upload travels inside a POST body, so with post_max_size left at 8M the larger
    // upload_max_filesize would have no effect beyond 8M.
    text.replace(QStringLiteral("post_max_size = 8M"), QStringLiteral("post_max_size = 2G"));
    AddBelow(text, QStringLiteral(";always_populate_raw_post_data = -1"),
             QStringLiteral("always_populate_raw_post_data = -1"));
    // The setting is added only when the certificate file is there: pointing curl at a missing
    // bundle would make its HTTPS requests fail.
    const QString caCert = GetCaCertPemPath();
    if (QFileInfo::exists(caCert))
        AddBelow(text, QStringLiteral(";curl.cainfo ="),
                 QStringLiteral("curl.cainfo = \"%1\"").arg(ToForwardSlashes(caCert)));
}

// The key of an active or commented line: the text before "=" after the
// leading ";" and blanks; "" without "=".
QString KeyOf(const QString& trimmed) {
    // Skips any mix of ";" and blanks, so ";  post_max_size = 8M" starts at index 3 and gives
    // "post_max_size", the same key as its active form. WriteIniValue relies on this to compare
    // both kinds of line alike.
    qsizetype start = 0;
    while (start < trimmed.size() && (trimmed[start] == ';' || trimmed[start].isSpace()))
        ++start;
    return IniLineKey(trimmed.mid(start));
}

QStringList Lines(const QString& path) {
    QStringList lines = LoadTextFile(path).split(Crlf);
    // Text ending in a line break splits into one empty piece too many; that one piece is dropped.
    // Empty text thus gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

} // namespace

QString PhpIniPath(const QString& phpDir) {
    return phpDir + QStringLiteral("/php.ini");
}

const QStringList& DefaultPhpExtensions() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList list = [] {
        QStringList l;
        for (const char* name : {"curl", "gd2", "intl", "mbstring", "mysqli", "pdo_mysql", "openssl", "xsl",
                                 "fileinfo", "gd", "exif", "pdo_sqlite", "sodium", "sqlite3"})
            l << QStringLiteral("extension=php_%1.dll").arg(QLatin1String(name));
        return l;
    }();
    return list;
}

void CreatePhpIniFromTemplate(const QString& phpDir) {
    const QString ini = PhpIniPath(phpDir);
    if (QFileInfo::exists(ini)) return;

    const QString tpl = GetPhpIniTemplatePath();
    if (QFileInfo::exists(tpl)) {
        // QFile::copy never replaces a file, and it writes beside and renames.
        QFile::copy(tpl, ini);
        return;
    }

    // Reached only without a user template. A missing stock file is logged and no php.ini is made.
    const QString stock = ini + QStringLiteral("-development");
    if (!QFileInfo::exists(stock)) {
        WriteLog(QStringLiteral("File not found!: ") + stock);
        return;
    }
    QString text = LoadTextFile(stock);
    // The naming style is taken from the stock file on disk, where a commented
    // ";extension=mbstring" counts as well, so it is known before any line is switched on.
    SwitchOnDefaultExtensions(text, phpDir, PhpIniHasMbstring(stock));

    // Has to follow the switching on, because only active extension lines are examined for what
    // they need.
    QStringList lines = text.split(Crlf);
    InsertNeededPhpExtensions(lines, phpDir);
    text = lines.join(Crlf);

    ApplyFixedEdits(text, phpDir);
    WriteTextFile(ini, text);
}

void CreatePhpIniFromTemplate() {
    if (PHP) CreatePhpIniFromTemplate(PHP->GetDir());
}

bool PhpIniHasMbstring(const QString& fileName) {
    // "extension=php_mbstring.dll" does not contain this text, which is what tells the two naming
    // styles apart.
    return FileContainsText(fileName, QStringLiteral("extension=mbstring"));
}

QString LoadedPhpExtension(const QString& line) {
    const QString trimmed = line.trimmed();
    if (IniLineKey(trimmed) != QLatin1String("extension")) return QString();
    QString value = IniLineValue(trimmed);
    // The value ends at the first blank or ";", then quotes, folder and file affixes go:
    // "extension=/x/ext/mysqli.so ; db" becomes "/x/ext/mysqli.so", then "mysqli.so", then
    // "mysqli". A zend_extension line has another key and gives "".
    const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[\\s;]")));
    if (end >= 0) value.truncate(end);
    value.remove('"').remove('\'');
    return NormalizePhpExtName(LastPathSegment(value));
}

void InsertNeededPhpExtensions(QStringList& lines, const QString& phpDir) {
    static const QList<QPair<QString, QStringList>> needs = {
        {QStringLiteral("mysqli"), {QStringLiteral("mysqlnd")}},
        {QStringLiteral("pdo_mysql"), {QStringLiteral("mysqlnd"), QStringLiteral("pdo")}},
        {QStringLiteral("pdo_sqlite"), {QStringLiteral("pdo")}},
        {QStringLiteral("pdo_pgsql"), {QStringLiteral("pdo")}},
        {QStringLiteral("xsl"), {QStringLiteral("dom")}},
        {QStringLiteral("xmlreader"), {QStringLiteral("dom")}},
    };
    // Names loaded by the lines passed so far, inserted ones included. PHP loads extensions in
    // file order, so a needed module must stand above its user; with mysqli before pdo_mysql,
    // mysqlnd is inserted once, above mysqli.
    QSet<QString> loaded;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = LoadedPhpExtension(lines[i]);
        if (name.isEmpty()) continue;
        for (const auto& [ext, needed] : needs) {
            if (ext != name) continue;
            for (const QString& need : needed) {
                if (loaded.contains(need) || !QFileInfo::exists(ExtFile(phpDir, need))) continue;
                // The insertion pushes the current line down, and i++ follows it. With pdo_mysql
                // at index 0 and both modules present, mysqlnd goes to 0 and pdo to 1, i ends at 2
                // on pdo_mysql again, and the loop moves on without visiting a line twice.
                lines.insert(i++, QStringLiteral("extension=") + need);
                loaded.insert(need);
            }
        }
        loaded.insert(name);
    }
}

QStringList PhpIniArguments(const QString& phpDir) {
    return {QStringLiteral("-c"), PhpIniPath(phpDir)};
}

QProcessEnvironment PhpProcessEnvironment(const QString& phpDir, QProcessEnvironment base) {
    // PHPRC alone falls back to the system's php.ini when ours is missing,
    // hence also "-c"; the scan folder would load the system's conf.d and
    // with it every extension a second time.
    base.insert(QStringLiteral("PHPRC"), phpDir);
    base.insert(QStringLiteral("PHP_INI_SCAN_DIR"), QString());
    return base;
}

QString ValueAfterEquals(const QString& line) {
    return IniLineValue(line);
}

QString ReadIniValue(const QString& phpDir, const QString& key, bool onlyActive) {
    const QString ini = PhpIniPath(phpDir);
    if (!QFileInfo::exists(ini)) return QString();
    for (const QString& raw : Lines(ini)) {
        QString line = raw.trimmed();
        // The key may stand anywhere in the line, and the first hit ends the search. Without
        // onlyActive a commented sample answers too: ";memory_limit = 128M" gives "128M".
        if (!line.contains(key, Qt::CaseInsensitive)) continue;
        if (onlyActive && line.startsWith(';')) continue;
        line.remove('"').remove('\'');
        return ValueAfterEquals(line);
    }
    return QString();
}

void WriteIniValue(const QString& phpDir, const QString& key, const QString& value) {
    // A line break would make a second line out of the one we change.
    const QString newLine = key + '=' + value;
    if (key.trimmed().isEmpty() || newLine.contains('\n') || newLine.contains('\r')) return;
    const QString ini = PhpIniPath(phpDir);
    bool exists = false;
    TPhpIniLines file = TPhpIniLines::Load(ini, &exists);
    if (!exists) return;

    // PHP takes the last active setting; a commented sample only stands in
    // when nothing sets the key.
    qsizetype lastActive = -1, firstCommented = -1;
    // With a commented line at 3 and active ones at 10 and 20, the target is 20; with the
    // commented line alone it is 3. Decoding serves the comparison only, so bytes of other lines
    // that are not valid UTF-8 survive.
    for (qsizetype i = 0; i < file.Text.size(); ++i) {
        const QString line = QString::fromUtf8(file.Text[i]).trimmed();
        if (line.startsWith('#') || KeyOf(line).compare(key, Qt::CaseInsensitive) != 0) continue;
        if (!line.startsWith(';'))
            lastActive = i;
        else if (firstCommented < 0)
            firstCommented = i;
    }
    const qsizetype target = lastActive >= 0 ? lastActive : firstCommented;
    if (target < 0) return;
    // The whole text of the line is replaced, including a leading ";", indentation and a trailing
    // comment. Its entry in Ends is untouched, so the line end stays.
    file.Text[target] = newLine.toUtf8();
    file.Save(ini);
}

bool IsNTS(const QString& versionName) {
    return versionName.contains(QStringLiteral("-nts-"), Qt::CaseInsensitive);
}

QString FindXdebugDll(const QString& phpDir) {
    QStringList files;
    ListFiles(files, phpDir + QStringLiteral("/ext"), QStringLiteral("*.so"));
    for (const QString& path : files) {
        // The file's own name: a folder named for Xdebug says nothing of its files.
        const QString name = LastPathSegment(path);
        if (name.contains(QStringLiteral(".so"), Qt::CaseInsensitive) &&
            name.contains(QStringLiteral("xdebug"), Qt::CaseInsensitive))
            return name;
    }
    return QString();
}

int GetXdebugState(const QString& phpDir) {
    const QString ini = PhpIniPath(phpDir);
    if (!QFileInfo::exists(ini)) return 0;
    for (const QString& raw : Lines(ini)) {
        const QString line = raw.trimmed();
        // The first line naming both words decides, whatever follows: ";zend_extension=xdebug.so"
        // gives 2. A missing php.ini gives 0, just like one without such a line.
        if (line.contains(QStringLiteral("zend_extension"), Qt::CaseInsensitive) &&
            line.contains(QStringLiteral("xdebug"), Qt::CaseInsensitive))
            return line.startsWith(';') ? 2 : 1;
    }
    return 0;
}

TPhpIniLines TPhpIniLines::Load(const QString& path, bool* exists) {
    const QByteArray bytes = ReadFileStrict(path, exists);
    TPhpIniLines lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        // "\r\n" counts as one end, and i then skips its second byte, which would otherwise yield
        // an extra empty line. "a\r\nb\rc" gives the texts a, b, c with the ends "\r\n", "\r" and
        // "".
        const qsizetype endLen = (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        lines.Text << bytes.mid(start, i - start);
        lines.Ends << bytes.mid(i, endLen);
        i += endLen - 1;
        start = i + 1;
    }
    // Only a last line without a line end is left over here; a file ending in a break gets no
    // additional empty line, so Bytes() returns exactly what was read.
    if (start < bytes.size()) {
        lines.Text << bytes.mid(start);
        lines.Ends << QByteArray();
    }
    return lines;
}

QByteArray TPhpIniLines::Bytes() const {
    QByteArray bytes;
    // Text and Ends run in parallel, so a line inserted in the middle needs an entry in both or
    // the later ends shift. A line appended to Text alone gets "\n".
    for (qsizetype i = 0; i < Text.size(); ++i)
        bytes += Text[i] + Ends.value(i, "\n");
    return bytes;
}

bool TPhpIniLines::Save(const QString& path) const {
    QString error;
    // Only a new file renamed over the old one: writing php.ini in place
    // could leave half of it behind.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // Renaming needs write permission on the folder, so that is checked first. Either branch that
    // fails leaves its reason in error for the log.
    if (!folder.isWritable())
        error = QStringLiteral("folder not writable");
    else if (WriteFileAtomic(path, Bytes(), &error))
        return true;
    WriteLog(QStringLiteral("Error writing file: ") + path + QStringLiteral(" - ") + error);
    return false;
}
