/*
 * Switches Apache between two ways of running PHP: a loaded module set up in mod_php.conf, or
 * FastCGI set up in fcgid.conf. The choice depends on whether the PHP folder holds a libphp*.so. A
 * switch first brings the chosen handler file up to date, then turns the include lines of
 * httpd.conf towards it and saves httpd.conf last. mod_php.conf is rewritten whole when it no
 * longer fits, while fcgid.conf is made once from a template and patched in place afterwards. The
 * compatibility check stands apart from the switch: it compares binaries and folder names, warns
 * and reports the result.
 */
#include "services/apache_php.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/runners.h"
#include "core/strings.h"
#include "core/text_files.h"
#include "services/config_directives.h"
#include "services/php_ini.h"
#include "services/service_table.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

// UpdateCaption may stay unset; the switch without parameters tests it before the call.
TApachePhpHooks ApachePhpHooks;

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString ModPhpConfName = QStringLiteral("mod_php.conf");
const QString FcgidConfName = QStringLiteral("fcgid.conf");
const QString PreforkLine = QStringLiteral("LoadModule mpm_prefork_module modules/mod_mpm_prefork.so");

// Backslashes are doubled first; in the other order the ones added before quotes would be doubled
// too. The text a"b becomes a\"b. The caller or the template supplies the surrounding quotes.
QString EscapeConf(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', QStringLiteral("\\\\"));
    escaped.replace('"', QStringLiteral("\\\""));
    return escaped;
}

// Expects trimmed text: with a blank before the "#", a comment line would count as active.
bool IsActive(const QString& trimmed) {
    return !trimmed.isEmpty() && !trimmed.startsWith('#');
}

// Knows nothing of quotes, so a quoted path with a blank in it falls apart here; FirstArgument
// handles those. Blank text gives an empty list, which callers read with value(0) as "".
QStringList Words(const QString& trimmed) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return trimmed.split(blanks, Qt::SkipEmptyParts);
}

// The first argument in Rest (the line after the directive's name): a quoted
// one read as Apache reads it ("\\" and "\"" unescaped), else up to a blank.
QString FirstArgument(const QString& rest) {
    const QString text = TrimControls(rest);
    if (text.isEmpty() || (text[0] != '"' && text[0] != '\'')) return Words(text).value(0);
    const QChar quote = text[0];
    QString value;
    // Without a closing quote the value runs to the end of the line.
    for (qsizetype i = 1; i < text.size() && text[i] != quote; ++i) {
        // A backslash is dropped only before another backslash or the quote that opened the value,
        // so "a\"b" reads as a"b while "C:\dir" keeps its backslash. This undoes EscapeConf and
        // lets values be compared with plain paths.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == quote)) ++i;
        value += text[i];
    }
    return value;
}

// The argument after Head on the first active line that contains Head
// (exact case); *index gets that line, -1 when none.
QString ValueAfter(const TConfigLines& lines, const QString& head, int* index) {
    *index = lines.FindIf([&](const QString& t) { return IsActive(t) && t.contains(head); });
    if (*index < 0) return {};
    const QString trimmed = lines.Trimmed(*index);
    return FirstArgument(trimmed.mid(trimmed.indexOf(head) + head.size()));
}

// An active Include or IncludeOptional line of etc/apache2/<name>.
bool IncludesHandlerFile(const QString& trimmed, const QString& name) {
    if (!IsActive(trimmed)) return false;
    const QString directive = Words(trimmed).value(0);
    if (directive.compare(QStringLiteral("Include"), Qt::CaseInsensitive) != 0 &&
        directive.compare(QStringLiteral("IncludeOptional"), Qt::CaseInsensitive) != 0)
        return false;
    const QString value = FirstArgument(trimmed.mid(directive.size()));
    const QString tail = QStringLiteral("etc/apache2/") + name;
    // Accepts the relative path or a longer one ending in it. The added "/" keeps a folder such as
    // "myetc/apache2" from matching.
    return value == tail || value.endsWith('/' + tail);
}

// Every active include of From becomes one of To; only the file name changes.
void SwitchInclude(TConfigLines& httpd, const QString& from, const QString& to) {
    for (int i = 0; i < httpd.Count(); ++i) {
        const QString trimmed = httpd.Trimmed(i);
        if (!IncludesHandlerFile(trimmed, from)) continue;
        // The file name ends the path, so the last occurrence is the right one even if a folder
        // above has the same text. Quotes and folders around it stay as they were.
        const qsizetype at = trimmed.lastIndexOf(from);
        httpd.SetTrimmed(i, trimmed.left(at) + to + trimmed.mid(at + from.size()));
    }
}

// The active LoadModule line of a threaded MPM becomes prefork's, unless
// prefork is loaded already.
void UsePrefork(TConfigLines& httpd) {
    // The first threaded line is only remembered during the scan, because a prefork line may still
    // follow and Apache accepts just one MPM. If neither kind is found, nothing is added.
    int threaded = -1;
    for (int i = 0; i < httpd.Count(); ++i) {
        const QString trimmed = httpd.Trimmed(i);
        if (!IsActive(trimmed)) continue;
        const QStringList words = Words(trimmed);
        if (words.size() < 2 || words[0].compare(QStringLiteral("LoadModule"), Qt::CaseInsensitive) != 0)
            continue;
        if (words[1] == QStringLiteral("mpm_prefork_module")) return;
        if (threaded < 0 && (words[1] == QStringLiteral("mpm_event_module") ||
                             words[1] == QStringLiteral("mpm_worker_module")))
            threaded = i;
    }
    if (threaded >= 0) httpd.SetTrimmed(threaded, PreforkLine);
}

// e_machine of an ELF file; -1 for anything else.
int ElfMachine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    // The first 20 bytes of an ELF header reach just past e_machine, which occupies bytes 18 and
    // 19.
    const QByteArray head = file.read(20);
    if (head.size() < 20 || !head.startsWith("\x7F"
                                             "ELF"))
        return -1;
    const int lo = static_cast<unsigned char>(head[18]);
    const int hi = static_cast<unsigned char>(head[19]);
    // Byte 5 gives the byte order: 1 is little-endian, 2 big-endian. With order 1, the bytes 3E 00
    // give 62, the number of x86-64. The casts to unsigned char above keep bytes from 80 up from
    // turning negative.
    if (head[5] == 1) return lo | (hi << 8);
    if (head[5] == 2) return (lo << 8) | hi;
    return -1;
}

// Both are ELF files of one class and one machine.
bool SameWidth(const QString& a, const QString& b) {
    const int machine = ElfMachine(a);
    if (machine < 0 || machine != ElfMachine(b)) return false;
    try {
        // An equal machine number does not settle the width, since x86-64 also has a 32-bit ABI. A
        // file that cannot be judged counts as a mismatch.
        return IsExe64Bit(a) == IsExe64Bit(b);
    } catch (const TError&) {
        return false;
    }
}

// Tags whose builds may be mixed with each other. Any other tag, such as VC11, has to match
// exactly.
bool InSameVcGroup(const QString& tag) {
    return tag == QStringLiteral("VC14") || tag == QStringLiteral("VC15") || tag == QStringLiteral("VS16");
}

QString ModulesDir() {
    return GetAppDir() + QStringLiteral("etc/apache2/modules");
}

} // namespace

// A line break would end the directive and make the rest of the path a configuration line of its
// own. Callers therefore test their paths before writing and give up on true. The log shows the
// break escaped, which keeps the entry on one line.
bool RefusedPath(const QString& path, const QString& file) {
    if (!path.contains('\n') && !path.contains('\r')) return false;
    QString shown = path;
    shown.replace('\n', QStringLiteral("\\n")).replace('\r', QStringLiteral("\\r"));
    WriteLog(QStringLiteral("Refused a path with a line break for ") + file + QStringLiteral(": ") + shown);
    return true;
}

QString GetModPhpConfPath() {
    return GetAppDir() + QStringLiteral("etc/apache2/") + ModPhpConfName;
}

QString GetFcgidConfPath() {
    return GetAppDir() + QStringLiteral("etc/apache2/") + FcgidConfName;
}

QString GetFcgidConfTemplate() {
    return GetAppDir() + QStringLiteral("bin/tandril/tpl/fcgid.conf.tpl");
}

// With several matches, the first that ListFiles delivers is used.
QString FindApachePhpModule(const QString& phpDir) {
    QStringList files;
    ListFiles(files, phpDir, QStringLiteral("libphp*.so"));
    return files.isEmpty() ? QString() : files.first();
}

bool PhpHasApacheModule(const QString& phpDir) {
    return !FindApachePhpModule(phpDir).isEmpty();
}

QString PhpModuleName(const QString& moduleFile) {
    QString name = LastPathSegment(moduleFile);
    if (name.startsWith(QStringLiteral("lib"))) name.remove(0, 3);
    const QString four = name.left(4);
    const QString rest = QString(four).remove(QStringLiteral("php"));
    if (!IsNumber(rest)) return four;
    // "libphp7.so" is cut to "php7", whose rest "7" gives "php7_module". From 8 on the module's
    // name carries no number, so "libphp8.so" gives "php_module".
    return rest.toInt() < 8 ? four + QStringLiteral("_module") : QStringLiteral("php_module");
}

QString QuoteConfPath(const QString& path) {
    return '"' + EscapeConf(path) + '"';
}

// Lines are joined with CR LF and the last has no line end. UpdateModPhpConf later reads the
// PHPIniDir line back to see which PHP folder the file was written for.
QString ModPhpConfText(const QString& phpDir, const QString& moduleFile) {
    return QStringLiteral("# This file is auto-generated, so please keep it intact.") + Crlf +
           QStringLiteral("LoadModule ") + PhpModuleName(moduleFile) + ' ' + QuoteConfPath(moduleFile) +
           Crlf + QStringLiteral("PHPIniDir ") + QuoteConfPath(phpDir) + Crlf +
           QStringLiteral("<IfModule mime_module>") + Crlf +
           QStringLiteral("    AddType application/x-httpd-php .php") + Crlf + QStringLiteral("</IfModule>");
}

// Replaces the whole file, including edits made by hand. Expects a folder that holds a module,
// which SwitchApachePHPModule has tested before it gets here.
void WriteModPhpConf(const QString& phpDir) {
    const QString module = FindApachePhpModule(phpDir);
    if (RefusedPath(phpDir, GetModPhpConfPath()) || RefusedPath(module, GetModPhpConfPath())) return;
    WriteTextFile(GetModPhpConfPath(), ModPhpConfText(phpDir, module));
}

void UpdateModPhpConf(const QString& phpDir) {
    const QString path = GetModPhpConfPath();
    if (!QFileInfo::exists(path)) {
        WriteModPhpConf(phpDir);
        return;
    }
    const TConfigLines lines(path);
    if (!lines.Exists()) return; // unreadable, and logged
    // The scan stops at whichever comes first: a line of the older module
    // name (the file is then written anew) or the active PHPIniDir.
    const int oldName =
        lines.FindIf([](const QString& t) { return t.contains(QStringLiteral("php8_module ")); });
    int iniDirLine = -1;
    const QString iniDir = ValueAfter(lines, QStringLiteral("PHPIniDir"), &iniDirLine);
    // The old name counts only above the active PHPIniDir, or when there is none: found at index 1
    // with PHPIniDir at index 2, the file is stale.
    const bool stale = oldName >= 0 && (iniDirLine < 0 || oldName < iniDirLine);
    // A missing PHPIniDir reads as "", which differs from phpDir and so also leads to a rewrite.
    if (stale || iniDir != phpDir) WriteModPhpConf(phpDir);
}

// The parts may stand in either order and in any case. An empty part matches every file, which is
// why GetFcgidModule does not search with an empty tag.
QString FindApacheModule(const QString& part1, const QString& part2) {
    QStringList files;
    ListFiles(files, ModulesDir(), QStringLiteral("*.so"));
    for (const QString& file : files)
        if (file.contains(part1, Qt::CaseInsensitive) && file.contains(part2, Qt::CaseInsensitive))
            return file;
    return {};
}

QString GetFcgidModule(const QString& apacheVersion) {
    const QString tag = GetVSBuildTag(apacheVersion);
    QString result = tag.isEmpty() ? QString() : FindApacheModule(QStringLiteral("Win64"), tag);
    if (result.isEmpty()) result = ModulesDir() + QStringLiteral("/mod_fcgid.so");
    if (!QFileInfo::exists(result))
        WriteLog(QStringLiteral("Could not file correspond mod_fcgid for Apache"));
    // The path is returned even if the file does not exist; the log entry is the only sign of
    // that.
    return result;
}

void EnsureFcgidConf(const QString& phpDir) {
    const QString path = GetFcgidConfPath();
    // An existing file is left alone here; UpdateFcgidLoadModule and UpdateFcgidPhpRc adjust it
    // afterwards.
    if (QFileInfo::exists(path)) return;
    const QString app = GetAppDir();
    if (RefusedPath(app, path) || RefusedPath(phpDir, path)) return;
    const QString tpl = GetFcgidConfTemplate();
    QString text;
    try {
        bool exists = false;
        text = QString::fromUtf8(ReadFileStrict(tpl, &exists));
        if (!exists) {
            WriteLog(QStringLiteral("File not found!: ") + tpl);
            return;
        }
    } catch (const TError& e) {
        WriteLog(QStringLiteral("Cannot read file: ") + tpl + QStringLiteral(" - ") + e.Message());
        return;
    }
    // Every placeholder stands inside a quoted argument.
    text.replace(QStringLiteral("<<APP>>"), EscapeConf(app));
    text.replace(QStringLiteral("<<PHP>>"), EscapeConf(phpDir));
    WriteTextFile(path, text);
}

void UpdateFcgidLoadModule(const QString& modulePath) {
    const QString path = GetFcgidConfPath();
    if (RefusedPath(modulePath, path)) return;
    TConfigLines lines(path);
    // The blank after the name matters: it passes over a line like "<IfModule fcgid_module>",
    // which must not be replaced by a LoadModule line.
    const int current = lines.FindIf(
        [](const QString& t) { return IsActive(t) && t.contains(QStringLiteral("fcgid_module ")); });
    if (current < 0) return;
    lines.SetTrimmed(current, QStringLiteral("LoadModule fcgid_module ") + QuoteConfPath(modulePath));
    lines.Save();
}

void UpdateFcgidPhpRc(const QString& phpDir) {
    const QString path = GetFcgidConfPath();
    if (RefusedPath(phpDir, path)) return;
    TConfigLines lines(path);
    int rcLine = -1;
    // The PHPRC value tells which PHP folder the file is set up for, and that path is then
    // replaced throughout the file.
    QString old = ValueAfter(lines, QStringLiteral("FcgidInitialEnv PHPRC"), &rcLine);
    // A trailing "/" would hide occurrences written without one. The size test keeps a lone "/"
    // whole.
    while (old.size() > 1 && old.endsWith('/'))
        old.chop(1);
    if (old.isEmpty() || old == phpDir) return;
    // The old folder as a whole path: "/x/php-8.2" is no part of "/x/php-8.2.1".
    const QRegularExpression occurrence(QStringLiteral("(?<![^\\s\"'])") +
                                        QRegularExpression::escape(EscapeConf(old)) +
                                        QStringLiteral("(?![^\\s\"'/])"));
    // Comment lines are changed too. With old "/x/php-8.2", the path "/x/php-8.2/php-cgi" matches
    // because "/" may follow. Both paths are in escaped form, as they stand inside quotes in the
    // file.
    for (int i = 0; i < lines.Count(); ++i)
        lines.SetText(i, lines.Text(i).replace(occurrence, EscapeConf(phpDir)));
    lines.Save();
}

void SwitchApachePHPModule(const QString& httpdConf, const QString& phpDir, const QString& apacheVersion) {
    if (RefusedPath(phpDir, httpdConf)) return;
    TConfigLines httpd(httpdConf);
    if (PhpHasApacheModule(phpDir)) {
        UpdateModPhpConf(phpDir);
        SwitchInclude(httpd, FcgidConfName, ModPhpConfName);
        // PHP running inside Apache's processes needs prefork unless it was built thread-safe. The
        // FastCGI branch runs PHP in separate processes and leaves the MPM alone.
        UsePrefork(httpd);
    } else {
        // The file has to be created before the next two calls, which only change lines already in
        // it.
        EnsureFcgidConf(phpDir);
        UpdateFcgidLoadModule(GetFcgidModule(apacheVersion));
        UpdateFcgidPhpRc(phpDir);
        SwitchInclude(httpd, ModPhpConfName, FcgidConfName);
    }
    httpd.Save();
}

void SwitchApachePHPModule() {
    if (Apache && PHP) SwitchApachePHPModule(Apache->GetConfPath(), PHP->GetDir(), Apache->Version);
    // Runs even when Apache or PHP is missing and no switch took place.
    if (ApachePhpHooks.UpdateCaption) ApachePhpHooks.UpdateCaption();
}

QString IncompatibleWarning(const QString& phpDir, const QString& apacheDir) {
    // Both names go into one arg call, so a "%2" inside the first name is not taken for a
    // placeholder.
    return QStringLiteral("Your PHP Version (%1)\r\n& Apache Version (%2)\r\nare not compatible!")
               .arg(LastPathSegment(phpDir), LastPathSegment(apacheDir)) +
           Crlf + SeparatorLine(40) + QStringLiteral("Please make sure PHP and Apache are both:") + Crlf +
           QStringLiteral("- x86 (win32) or x64 (win64)") + Crlf +
           QStringLiteral("- Same VC (VC11, VC14, VC15...)");
}

bool CheckPHPApacheCompatibility(const QString& phpDir, const QString& apacheDir) {
    if (IsNTS(phpDir)) return true;
    const QString module = FindApachePhpModule(phpDir);
    const QString httpd = apacheDir + QStringLiteral("/bin/httpd");
    // With no module or no httpd there is nothing to compare, and the pair passes.
    if (module.isEmpty() || !QFileInfo::exists(httpd)) return true;
    bool ok = SameWidth(module, httpd);
    // The tags come from the folders' own names: a "VC" or "VS" higher up
    // the path (a tree under ~/VCS) would give both the same tag.
    const auto folderName = [](const QString& dir) { return QFileInfo(QDir::cleanPath(dir)).fileName(); };
    const QString phpTag = VcTagFromName(folderName(phpDir));
    // A PHP folder without a tag is judged by the binaries alone. With a tag, the Apache folder
    // needs one too: VC15 with VS16 passes, VC15 with VC11 or with no tag does not.
    if (ok && !phpTag.isEmpty()) {
        const QString apacheTag = VcTagFromName(folderName(apacheDir));
        ok = phpTag == apacheTag || (InSameVcGroup(phpTag) && InSameVcGroup(apacheTag));
    }
    if (!ok) ShowWarning(IncompatibleWarning(phpDir, apacheDir));
    return ok;
}

// Case matters, and "VC" anywhere in the name is preferred to "VS". "php-8.1-Win32-VS16-x64" gives
// "VS16"; a name that ends early gives a shorter tag.
QString VcTagFromName(const QString& name) {
    qsizetype at = name.indexOf(QStringLiteral("VC"));
    if (at < 0) at = name.indexOf(QStringLiteral("VS"));
    return at < 0 ? QString() : name.mid(at, 4);
}

QString GetVSBuildTag(const QString& versionName) {
    for (const QString& part : versionName.split('-')) {
        // Stricter than VcTagFromName about form but not about case: a whole part between dashes
        // must be "VS" plus digits, so "VS16" fits and "VS16x" does not. The size test is needed
        // because all_of is true for an empty range and would accept a bare "VS".
        if (part.size() <= 2 || !part.startsWith(QStringLiteral("VS"), Qt::CaseInsensitive)) continue;
        const QString digits = part.mid(2);
        if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
            return part;
    }
    return {};
}

QString UpdateApacheModPhpLoadModule() {
    return {};
}
