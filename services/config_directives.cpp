/*
 * Reads and patches single directives in the configuration files of Apache, Nginx, PostgreSQL and
 * MongoDB, one line at a time, so the rest of a file keeps its bytes. TConfigLines is the base: it
 * loads a file as raw lines, finds a line by its trimmed text, swaps that text and writes the file
 * back when something changed. The functions that take paths do the work on top of it, and their
 * short overloads fetch paths, ports and roots from the global service objects, which may be null.
 * The Apply functions carry ports from the files into the objects, while the Sync functions near
 * the end push the ports of the objects out to files. Order matters where a function still needs
 * the old port or root, as that value is gone once the object or file is updated.
 */
#include "services/config_directives.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/folders.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/web_address.h"
#include "services/server_ports.h"
#include "services/service_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// Each hook is tested before it is called, so a hook left empty skips its step.
TDirectiveHooks DirectiveHooks;

namespace {

// The cast matters where char is signed: without it the bytes of a UTF-8 letter from 0x80 up would
// be negative, count as blanks and be cut off as padding in SetTrimmed.
bool IsControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// "/" alone becomes an empty string, which RewriteRootLines relies on to tell the disk root from a
// real folder.
QString WithoutTrailingSlash(const QString& path) {
    QString result = path;
    while (result.endsWith('/'))
        result.chop(1);
    return result;
}

// Works on its own copy, so the caller's text stays. Every occurrence goes, not just the one at
// the start.
QString Removed(QString text, const QString& what, Qt::CaseSensitivity cs) {
    return text.remove(what, cs);
}

// The value after a "begins" key: the key, quotes, the key again in any case.
QString BeginsValue(const QString& line, const QString& key) {
    // For the key "dbPath:" the line dbPath: "/var/lib/mongodb" gives /var/lib/mongodb.
    QString value = Removed(line, key, Qt::CaseSensitive);
    value.remove('"');
    value.remove('\'');
    value = TrimControls(value);
    return TrimControls(Removed(value, key, Qt::CaseInsensitive));
}

// An Nginx listen value: Word, ";" and tabs removed; the whole text when it
// ends in a digit, else the text before the first blank.
QString NginxListenValue(const QString& line, const QString& word) {
    // "listen 8080 default_server;" becomes "8080 default_server" here; it ends in a letter, so
    // the text before the blank, "8080", is the answer. "listen [::]:80;" ends in a digit and
    // comes back as "[::]:80", which PortFromValue then turns down.
    QString value = Removed(line, word, Qt::CaseInsensitive);
    value.remove(';');
    value.remove('\t');
    value = TrimControls(value);
    if (!value.isEmpty() && value.back().isDigit()) return value;
    const qsizetype blank = value.indexOf(' ');
    return blank < 0 ? value : value.left(blank);
}

// Every whole number Old in Text becomes New; digits that merely hold Old
// inside a longer number stay.
QString ReplaceNumber(const QString& text, const QString& oldDigits, const QString& newDigits) {
    // With 80 as the old number, "80 default_server" matches, while the 80 inside 8080 fails one
    // of the two digit checks and stays.
    QRegularExpression number(QStringLiteral("(?<![0-9])") + QRegularExpression::escape(oldDigits) +
                              QStringLiteral("(?![0-9])"));
    QString result = text;
    return result.replace(number, newDigits);
}

// Where the value of a root line sits in its trimmed text: the start and the
// length; -1 when the line is no DocumentRoot, root or <Directory line.
std::pair<qsizetype, qsizetype> RootValueSpan(const QString& trimmed) {
    // The blank after the word is part of the match, so a longer directive that merely starts with
    // "root" is not taken for a root line.
    static const QRegularExpression head(QStringLiteral("^(DocumentRoot|root|<Directory)[ \\t]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(trimmed);
    if (!m.hasMatch()) return {-1, 0};
    qsizetype start = m.capturedEnd();
    if (start >= trimmed.size()) return {-1, 0};
    const QChar quote = trimmed[start];
    if (quote == '"' || quote == '\'') {
        // The span leaves the quotes out, so a replacement keeps them: <Directory "/srv/www">
        // gives start 12 and length 8. Without a closing quote the value runs to the end of the
        // line.
        ++start;
        const qsizetype end = trimmed.indexOf(quote, start);
        return {start, (end < 0 ? trimmed.size() : end) - start};
    }
    // An unquoted value ends at a blank, ";" or ">", so "root /srv/www;" gives start 5 and length
    // 8 and the semicolon survives a rewrite.
    qsizetype end = start;
    while (end < trimmed.size() && !trimmed[end].isSpace() && trimmed[end] != ';' && trimmed[end] != '>')
        ++end;
    return {start, end - start};
}

// Beside the Apache object's site folders: <root>etc/apache2/httpd-ssl.conf.
QString ApacheSSLConfPath() {
    return Apache ? GetAppDir() + QStringLiteral("etc/") + Apache->ConfDirName +
                        QStringLiteral("/httpd-ssl.conf")
                  : QString();
}

QString DefaultSitePath(const TWebServer* server) {
    // The file name is joined on directly, so the site folder has to end in a slash.
    return server ? server->GetSitesEnabledDir() + QStringLiteral("00-default.conf") : QString();
}

bool DirExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// On the first line beginning with Key, its current value becomes NewValue.
void ReplaceValueOnLine(const QString& conf, const QString& key, const QString& newValue) {
    TConfigLines lines(conf);
    const int index = lines.Find(key, TKeyTest::Begins);
    if (index < 0) return;
    const QString line = lines.Trimmed(index);
    const QString value = BeginsValue(line, key);
    // An empty search text would make replace() insert the new value between all characters of the
    // line, so a key without a value is left as it is.
    if (value.isEmpty()) return;
    // The value is swapped inside the line rather than the line rebuilt, which keeps the quotes
    // and whatever else stands on it.
    lines.SetTrimmed(index, QString(line).replace(value, newValue, Qt::CaseSensitive));
    lines.Save();
}

// The line of Key becomes Key + " " + Value unless its value names an existing folder.
QString SyncMongoDBPath(const QString& conf, const QString& key, const QString& wanted) {
    // The answer is the path to use: the folder in the file if it exists, else the wanted path.
    // When the key is missing the wanted path is still returned, but nothing is added to the file.
    TConfigLines lines(conf);
    const int index = lines.Find(key, TKeyTest::Begins);
    const QString value = index < 0 ? QString() : BeginsValue(lines.Trimmed(index), key);
    if (DirExists(value)) return value;
    if (index >= 0) {
        lines.SetTrimmed(index, key + ' ' + wanted);
        lines.Save();
    }
    return wanted;
}

} // namespace

QString TrimControls(const QString& text) {
    // Cuts everything up to and including the space character, control characters too, but no
    // wider Unicode blanks such as the no-break space. Text made of blanks alone ends with start
    // equal to end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 0x20)
        ++start;
    while (end > start && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(start, end - start);
}

// After a failed read, or for a missing file, Present stays false and there are no lines. Save
// then writes nothing, so a file that could not be read is not replaced by an empty one.
TConfigLines::TConfigLines(const QString& path) : Path(path) {
    bool exists = false;
    QByteArray bytes;
    try {
        bytes = ReadFileStrict(path, &exists);
    } catch (const TError& e) {
        WriteLog(QStringLiteral("Cannot read file: ") + path + QStringLiteral(" - ") + e.Message());
        return;
    }
    if (!exists) return;
    Present = true;
    // The byte order mark is set aside so that a key on the first line can still match at its
    // start; Save puts it back in front.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        Bom = bytes.left(3);
        bytes.remove(0, 3);
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Each raw line keeps its own line end, so "a\r\nb" is stored as "a\r\n" and "b". Joining
        // the lines again gives the same bytes, even with mixed line ends or no final one.
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        Lines.append(bytes.mid(start, end - start));
        start = end;
    }
}

namespace {
// The length of a raw line's end: "\n", "\r\n" or nothing.
qsizetype LineEndLength(const QByteArray& raw) {
    if (!raw.endsWith('\n')) return 0;
    return raw.size() >= 2 && raw[raw.size() - 2] == '\r' ? 2 : 1;
}
} // namespace

QString TConfigLines::Text(int index) const {
    const QByteArray& raw = Lines.at(index);
    return QString::fromUtf8(raw.left(raw.size() - LineEndLength(raw)));
}

QString TConfigLines::Trimmed(int index) const {
    return TrimControls(Text(index));
}

// Commented lines are skipped whichever test is used. Contains ignores case, but Begins is exact,
// so with Begins the key must be spelled as the file spells it.
int TConfigLines::Find(const QString& key, TKeyTest test) const {
    return FindIf([&](const QString& trimmed) {
        if (trimmed.startsWith('#')) return false;
        return test == TKeyTest::Contains ? trimmed.contains(key, Qt::CaseInsensitive)
                                          : trimmed.startsWith(key, Qt::CaseSensitive);
    });
}

// The first match wins, and -1 means none. Unlike Find this also offers commented lines to the
// test, which the patchers need when they switch a commented directive on.
int TConfigLines::FindIf(const std::function<bool(const QString&)>& test) const {
    for (int i = 0; i < Count(); ++i)
        if (test(Trimmed(i))) return i;
    return -1;
}

// Swaps the text between the leading and trailing blanks and keeps those blanks and the line end.
// The indentation has to survive because it carries meaning in MongoDB's YAML file. In "    port:
// 27017\r\n" lead stops at 4 and the "\r\n" stays in place.
void TConfigLines::SetTrimmed(int index, const QString& text) {
    const QByteArray& raw = Lines.at(index);
    const qsizetype bodyEnd = raw.size() - LineEndLength(raw);
    qsizetype lead = 0;
    while (lead < bodyEnd && IsControl(raw[lead]))
        ++lead;
    qsizetype tail = bodyEnd;
    while (tail > lead && IsControl(raw[tail - 1]))
        --tail;
    const QByteArray updated = raw.left(lead) + text.toUtf8() + raw.mid(tail);
    // Equal bytes do not set Dirty, so setting a value that is already there causes no write.
    if (updated == raw) return;
    Lines[index] = updated;
    Dirty = true;
}

// Replaces the whole body, indentation included, and keeps just the line end. It therefore pairs
// with Text, not with Trimmed.
void TConfigLines::SetText(int index, const QString& text) {
    const QByteArray& raw = Lines.at(index);
    const QByteArray updated = text.toUtf8() + raw.right(LineEndLength(raw));
    if (updated == raw) return;
    Lines[index] = updated;
    Dirty = true;
}

void TConfigLines::Append(const QString& line) {
    // A last line without a line break gets one first, or the new line would be glued to it.
    if (!Lines.isEmpty() && !Lines.back().endsWith('\n')) Lines.back().append('\n');
    Lines.append(line.toUtf8() + '\n');
    Dirty = true;
}

// True means that no write failed, not that the file exists: an unchanged or unloaded file also
// gives true. After a failed write Dirty stays set, so another call tries again.
bool TConfigLines::Save() {
    if (!Dirty || !Present) return true;
    QString error;
    if (!WriteFileAtomic(Path, Bom + Lines.join(), &error)) {
        WriteLog(QStringLiteral("Error writing file: ") + Path + QStringLiteral(" - ") + error);
        return false;
    }
    Dirty = false;
    return true;
}

// Returns the whole trimmed line with the key still in it, which the callers then strip; an empty
// string when no active line matches.
QString ScanDirective(const QString& path, const QString& key, TKeyTest test) {
    const TConfigLines lines(path);
    const int index = lines.Find(key, test);
    return index < 0 ? QString() : lines.Trimmed(index);
}

// toUInt reports overflow through ok, and the range test drops 0 and values such as 70000. The
// callers choose def: 0 where "no port found" must be told apart, the usual port of the service
// elsewhere.
quint16 PortFromValue(const QString& value, quint16 def) {
    if (!IsNumber(value)) return def;
    bool ok = false;
    const uint port = value.toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? quint16(port) : def;
}

// Moves the root lines that name the old folder or something below it. From "/srv/www/" to
// "/home/w", the value "/srv/www/blog" becomes "/home/w/blog", while "/srv/www2" stays because a
// slash must follow the old base. Commented lines are left alone, and an empty old root changes
// nothing.
bool RewriteRootLines(const QString& path, const QString& oldRoot, const QString& newRoot) {
    if (oldRoot.isEmpty()) return false;
    // "/srv/www/" and "/srv/www" name one folder; "/" alone names only itself.
    const QString oldBase = WithoutTrailingSlash(oldRoot);
    const QString newBase = WithoutTrailingSlash(newRoot);
    TConfigLines lines(path);
    for (int i = 0; i < lines.Count(); ++i) {
        const QString trimmed = lines.Trimmed(i);
        if (trimmed.startsWith('#')) continue;
        const auto [start, length] = RootValueSpan(trimmed);
        if (start < 0) continue;
        const QString value = trimmed.mid(start, length);
        QString updated;
        if (value == oldRoot || (!oldBase.isEmpty() && value == oldBase))
            updated = newRoot;
        else if (!oldBase.isEmpty() && value.startsWith(oldBase + '/'))
            updated = newBase + value.mid(oldBase.size());
        else
            continue;
        // Only the value's span is replaced, so quotes, a closing ">" or ";" and any text after
        // them stay.
        lines.SetTrimmed(i, trimmed.left(start) + updated + trimmed.mid(start + length));
    }
    // Taken before Save, which clears the dirty mark. The result tells whether a line changed,
    // even if the write then failed.
    const bool changed = lines.Changed();
    lines.Save();
    return changed;
}

// Readers.

quint16 GetApacheListenPort(const QString& httpdConf) {
    QString value = Removed(ScanDirective(httpdConf, QStringLiteral("Listen"), TKeyTest::Contains),
                            QStringLiteral("Listen"), Qt::CaseInsensitive);
    value = TrimControls(value);
    value.remove('"');
    return PortFromValue(value, 0);
}

quint16 GetApacheSSLListenPort(const QString& sslConf) {
    QString value = ScanDirective(sslConf, QStringLiteral("Listen"), TKeyTest::Contains);
    value.remove('"');
    value.remove(QStringLiteral("Listen"), Qt::CaseSensitive);
    return PortFromValue(TrimControls(value), 0);
}

QString GetApacheDocumentRoot(const QString& httpdConf) {
    QString value = Removed(ScanDirective(httpdConf, QStringLiteral("DocumentRoot"), TKeyTest::Contains),
                            QStringLiteral("DocumentRoot"), Qt::CaseInsensitive);
    value = TrimControls(value);
    value.remove('"');
    return value;
}

// Not a plain reader: it also points ServerRoot at apacheDir and saves the file. The answer comes
// from the line as it was before, so a second call reports on the new line.
QString GetApacheServerRoot(const QString& httpdConf, const QString& apacheDir) {
    TConfigLines lines(httpdConf);
    const int index = lines.Find(QStringLiteral("ServerRoot"), TKeyTest::Contains);
    if (index < 0) return QString();
    const QString oldLine = lines.Trimmed(index);
    QString value = Removed(oldLine, QStringLiteral("ServerRoot"), Qt::CaseSensitive);
    value.remove('"');
    value.remove('\'');
    value = TrimControls(value);

    QString result;
    if (value.compare(QStringLiteral("c:/Apache24"), Qt::CaseInsensitive) == 0) {
        result = value; // the stock file, never prepared
    } else {
        // Finds the application root the file was last set up for: "/opt/x/bin/apache/2.4" gives
        // "/opt/x/", slash included. A value without "/bin/apache" leaves the result empty.
        const qsizetype at = value.indexOf(QStringLiteral("/bin/apache"));
        if (at >= 0) result = value.left(at + 1);
    }
    // Paths compare with case: a tree renamed from Tandril to tandril is a move.
    const QString newLine = QStringLiteral("ServerRoot \"%1\"").arg(apacheDir);
    if (newLine != oldLine) {
        lines.SetTrimmed(index, newLine);
        lines.Save();
    }
    return result;
}

QString GetNginxIncludeRoot(const QString& nginxConf) {
    const QString key = QStringLiteral("etc/nginx/sites-enabled");
    const QString line = ScanDirective(nginxConf, key, TKeyTest::Contains);
    const qsizetype at = line.indexOf(key, 0, Qt::CaseSensitive);
    if (at < 0) return QString();
    QString value = line.left(at);
    value.remove(QStringLiteral("include"), Qt::CaseSensitive);
    value.remove('"');
    value.remove('\'');
    return TrimControls(value);
}

quint16 GetNginxListenPort(const QString& defaultSite) {
    const QString line = ScanDirective(defaultSite, QStringLiteral("listen"), TKeyTest::Contains);
    // A missing line, or one whose value is not a bare port, counts as 8080.
    return PortFromValue(NginxListenValue(line, QStringLiteral("listen")), 8080);
}

quint16 GetPostgreSQLPort(const QString& conf) {
    // The key includes the blank and the equals sign, so a line written "port=5433" is not found
    // and the answer is 5432.
    const QString key = QStringLiteral("port =");
    return PortFromValue(BeginsValue(ScanDirective(conf, key, TKeyTest::Begins), key), 5432);
}

quint16 GetMongoDBPort(const QString& conf) {
    const QString key = QStringLiteral("port:");
    return PortFromValue(BeginsValue(ScanDirective(conf, key, TKeyTest::Begins), key), 27017);
}

// Brings the default site to documentRoot but returns the root it had before. SyncNginxRoot needs
// that old root to find the matching lines in nginx.conf.
QString SyncNginxDefaultRoot(const QString& defaultSite, const QString& documentRoot) {
    QString value = ScanDirective(defaultSite, QStringLiteral("root "), TKeyTest::Contains);
    value = TrimControls(Removed(value, QStringLiteral("root "), Qt::CaseInsensitive));
    value = TrimControls(Removed(value, QStringLiteral("\""), Qt::CaseSensitive));
    value = TrimControls(Removed(value, QStringLiteral("'"), Qt::CaseSensitive));
    value.remove(';');

    if (value == QLatin1String("/") || value == QLatin1String("\\")) {
        // A root of the whole disk: the site is made again from its template.
        QFile::remove(defaultSite);
        return GetAppDir() + QStringLiteral("www");
    }
    // An empty value means no root was found, so there is nothing to rewrite. The trailing slash
    // is dropped for the comparison alone; the rewrite gets the value as the file has it.
    if (!value.isEmpty() && WithoutTrailingSlash(value) != documentRoot)
        RewriteRootLines(defaultSite, value, documentRoot);
    return value;
}

QString SyncMongoDBDataPath(const QString& conf, const QString& dataDir) {
    return SyncMongoDBPath(conf, QStringLiteral("dbPath:"), dataDir);
}

QString SyncMongoDBLogPath(const QString& conf, const QString& mongoDir) {
    // The key must begin the line, in this case, so "path:" does not catch the "dbPath:" line.
    // Trimming the folder first leaves one slash before the file name.
    return SyncMongoDBPath(conf, QStringLiteral("path:"),
                           WithoutTrailingSlash(mongoDir) + QStringLiteral("/mongod.log"));
}

// Patchers.

void SetApacheListen(const QString& sslConf, quint16 sslPort, bool enable) {
    // Switches one line between "Listen 443" and "#Listen 443", so it must find the line in either
    // state. The port has to match as well; if it does not, the file stays and a warning is
    // logged.
    TConfigLines lines(sslConf);
    if (!lines.Exists()) return;
    const QString wanted = QStringLiteral("Listen ") + QString::number(sslPort);
    // "Listen 443" must not take "Listen 4433" for its own line.
    const QRegularExpression wantedLine(QRegularExpression::escape(wanted) + QStringLiteral("(?![0-9])"));
    const int index = lines.FindIf([&](const QString& trimmed) {
        if (!trimmed.contains(QStringLiteral("Listen"), Qt::CaseSensitive)) return false;
        // Runs of blanks are collapsed on a copy for the comparison, so "Listen   443" is found
        // too.
        QString collapsed = trimmed;
        CollapseSpaces(collapsed);
        return collapsed.contains(wantedLine);
    });
    if (index < 0) {
        WriteLog(QStringLiteral("Warning: No Listen directive in: ") + sslConf);
        return;
    }
    lines.SetTrimmed(index, enable ? wanted : '#' + wanted);
    lines.Save();
}

// The old root is taken from the file itself, so Directory lines at or below it move together with
// DocumentRoot. If the file has no root, RewriteRootLines does nothing.
void SyncApacheDocumentRoot(const QString& httpdConf, const QString& apacheRoot) {
    const QString old = GetApacheDocumentRoot(httpdConf);
    const QString wanted = apacheRoot.trimmed();
    if (wanted != old) RewriteRootLines(httpdConf, old, wanted);
}

void SyncNginxRoot(const QString& nginxConf, const QString& defaultSite, const QString& nginxRoot,
                   const QString& documentRoot) {
    // This must come first: it returns the default site's previous root, which the lines of
    // nginx.conf are then matched against.
    const QString root = SyncNginxDefaultRoot(defaultSite, documentRoot);
    const QString wanted = nginxRoot.trimmed();
    if (wanted != root) RewriteRootLines(nginxConf, root, wanted);
}

// Changes the first active listen line, or with isSSL the first that also mentions ssl; later ones
// stay as they are.
void SyncNginxListenPort(const QString& file, bool isSSL, quint16 port) {
    TConfigLines lines(file);
    const QString word = QStringLiteral("listen ");
    const int index = lines.FindIf([&](const QString& trimmed) {
        if (trimmed.startsWith('#') || !trimmed.contains(word, Qt::CaseInsensitive)) return false;
        return !isSSL || trimmed.contains(QStringLiteral("ssl"), Qt::CaseInsensitive);
    });
    if (index < 0) return;
    const QString line = lines.Trimmed(index);
    const QString value = NginxListenValue(line, word);
    const quint16 found = PortFromValue(value, 0);
    // 0 means the value is not a bare port, for example one with an address, and such a line is
    // left alone. Past this point value is a plain number, which ReplaceNumber needs.
    if (found == 0 || found == port) return;
    lines.SetTrimmed(index, ReplaceNumber(line, value, QString::number(port)));
    lines.Save();
}

void UpdateNginxVhostPorts(const QString& sitesDir, bool isSSL, quint16 port) {
    QStringList files;
    ListFiles(files, sitesDir, QStringLiteral("*.conf"));
    for (const QString& file : files)
        SyncNginxListenPort(file, isSSL, port);
}

void UpdateApacheVhostPorts(const QString& sitesDir, quint16 oldPort, quint16 newPort) {
    // "." stops at the line end, so a match never leaves its line.
    const QRegularExpression opening(QStringLiteral("(.*<VirtualHost.+:)\\s*") + QString::number(oldPort) +
                                         QStringLiteral(">"),
                                     QRegularExpression::CaseInsensitiveOption);
    // The new port follows "\1" directly, as in "\18081>". Qt takes a second digit into the group
    // number only when the pattern has that many groups; with a single group it stays group 1.
    const QString replacement = QStringLiteral("\\1") + QString::number(newPort) + QStringLiteral(">");
    QStringList files;
    ListFiles(files, sitesDir, QStringLiteral("*.conf"));
    for (const QString& file : files) {
        TConfigLines lines(file);
        for (int i = 0; i < lines.Count(); ++i) {
            QString text = lines.Text(i);
            // Text and SetText keep the indentation, and a line without a match comes back
            // unchanged, so it does not cause a write.
            lines.SetText(i, text.replace(opening, replacement));
        }
        lines.Save();
    }
}

// An active line wins, then the commented default, which is thereby switched on, and failing both
// a blank line and the directive are appended. The whole line is replaced, so a remark behind the
// old port goes. A missing file is not created.
void SetPostgreSQLPort(const QString& conf, quint16 port) {
    TConfigLines lines(conf);
    if (!lines.Exists()) return;
    const QString wanted = QStringLiteral("port = %1").arg(port);
    int index = lines.FindIf([](const QString& t) { return t.startsWith(QStringLiteral("port =")); });
    if (index < 0)
        index = lines.FindIf([](const QString& t) { return t.startsWith(QStringLiteral("#port =")); });
    if (index >= 0) {
        lines.SetTrimmed(index, wanted);
    } else {
        lines.Append(QString());
        lines.Append(wanted);
    }
    lines.Save();
}

void SetMongoDBPort(const QString& conf, quint16 port) {
    // Changes an existing "port:" line; a file without one stays as it is.
    ReplaceValueOnLine(conf, QStringLiteral("port:"), QString::number(port));
}

void SetMongoDBDataPath(const QString& conf, const QString& newPath) {
    ReplaceValueOnLine(conf, QStringLiteral("dbPath:"), newPath);
}

// On the service objects.

TConfigPaths CurrentConfigPaths() {
    // The paths of a service whose object is null stay empty.
    TConfigPaths paths;
    if (Apache) {
        paths.HttpdConf = Apache->GetConfPath();
        paths.ApacheSSLConf = ApacheSSLConfPath();
        paths.ApacheSitesDir = Apache->GetSitesEnabledDir();
    }
    if (Nginx) {
        paths.NginxConf = Nginx->GetConfPath();
        paths.NginxSitesDir = Nginx->GetSitesEnabledDir();
    }
    return paths;
}

quint16 GetApacheListenPort() {
    return Apache ? GetApacheListenPort(Apache->GetConfPath()) : 0;
}

quint16 GetApacheSSLListenPort() {
    return Apache ? GetApacheSSLListenPort(ApacheSSLConfPath()) : 0;
}

QString GetApacheDocumentRoot() {
    return Apache ? GetApacheDocumentRoot(Apache->GetConfPath()) : QString();
}

QString GetApacheServerRoot() {
    return Apache ? GetApacheServerRoot(Apache->GetConfPath(), Apache->GetDir()) : QString();
}

QString GetNginxIncludeRoot() {
    return Nginx ? GetNginxIncludeRoot(Nginx->GetConfPath()) : QString();
}

quint16 GetNginxListenPort() {
    return GetNginxListenPort(DefaultSitePath(Nginx));
}

quint16 GetMongoDBPort() {
    return MongoDB ? GetMongoDBPort(MongoDB->GetConfPath()) : 27017;
}

QString SyncNginxDefaultRoot() {
    return Nginx ? SyncNginxDefaultRoot(DefaultSitePath(Nginx), GetDocumentRoot()) : QString();
}

QString SyncMongoDBLogPath() {
    return MongoDB ? SyncMongoDBLogPath(MongoDB->GetConfPath(), MongoDB->GetDir()) : QString();
}

void SetApacheListen(bool enable) {
    if (Apache) SetApacheListen(ApacheSSLConfPath(), Apache->GetSSLPort(), enable);
}

void SetApacheDocumentRoot(const TConfigPaths& paths, const QString& dir) {
    // Read before any rewrite: once httpd.conf has the new root, the old one needed to match the
    // default site's lines could no longer be read from it.
    const QString old = GetApacheDocumentRoot(paths.HttpdConf);
    if (!old.trimmed().isEmpty()) {
        RewriteRootLines(paths.HttpdConf, old, dir);
        RewriteRootLines(paths.ApacheDefaultSite(), old, dir);
    }
    const QString root = SyncNginxDefaultRoot(paths.NginxDefaultSite(), GetDocumentRoot());
    if (!root.trimmed().isEmpty()) RewriteRootLines(paths.NginxDefaultSite(), root, dir);
}

void SetApacheDocumentRoot(const QString& dir) {
    SetApacheDocumentRoot(CurrentConfigPaths(), dir);
}

void SyncApacheDocumentRoot() {
    if (Apache) SyncApacheDocumentRoot(Apache->GetConfPath(), Apache->DocumentRoot);
}

void SyncNginxRoot() {
    if (Nginx)
        SyncNginxRoot(Nginx->GetConfPath(), DefaultSitePath(Nginx), Nginx->DocumentRoot, GetDocumentRoot());
}

void SyncNginxListenPort(const QString& file, bool isSSL) {
    if (Nginx) SyncNginxListenPort(file, isSSL, isSSL ? Nginx->GetSSLPort() : Nginx->Port);
}

void UpdateApacheVhostPorts(quint16 newPort, bool isSSL) {
    if (Apache)
        UpdateApacheVhostPorts(Apache->GetSitesEnabledDir(), isSSL ? Apache->GetSSLPort() : Apache->Port,
                               newPort);
}

void UpdateNginxVhostPorts(bool isSSL) {
    if (Nginx)
        UpdateNginxVhostPorts(Nginx->GetSitesEnabledDir(), isSSL, isSSL ? Nginx->GetSSLPort() : Nginx->Port);
}

void ApplyApachePorts() {
    if (!Apache) return;
    const quint16 port = GetApacheListenPort();
    if (port != 0 && port != Apache->Port) {
        // The virtual hosts go first, while Apache->Port still holds the port they use. With
        // Listen 8081 in the file and 80 in the object, "*:80>" becomes "*:8081>" and then the
        // object takes 8081.
        UpdateApacheVhostPorts(port, false);
        Apache->SetPort(port);
    }
    const quint16 sslPort = GetApacheSSLListenPort();
    if (sslPort != 0 && sslPort != Apache->GetSSLPort()) {
        UpdateApacheVhostPorts(sslPort, true);
        Apache->SetSSLPort(sslPort);
    }
}

void ApplyNginxPort() {
    if (!Nginx) return;
    const quint16 port = GetNginxListenPort();
    if (port == 0 || port == Nginx->Port) return;
    // The reverse of the Apache order: UpdateNginxVhostPorts writes Nginx->Port into the sites, so
    // the object must have the new port first. The old one is not needed, as each file's own
    // listen value is read.
    Nginx->SetPort(port);
    UpdateNginxVhostPorts(false);
}

void SetMongoDBPort(quint16 port) {
    if (MongoDB) SetMongoDBPort(MongoDB->GetConfPath(), port);
}

void SetMongoDBDataPath(const QString& newPath) {
    if (MongoDB) SetMongoDBDataPath(MongoDB->GetConfPath(), newPath);
}

namespace {
// The port of the MySQL object wins over both files. The tool's config is compared through the
// hook and skipped without one; the ini file is checked either way.
void SyncMySQLToolPort(const std::function<quint16()>& reported, const QString& config) {
    if (!MySQL) return;
    if (reported && reported() != MySQL->Port) SetPhpMyAdminPort(config, MySQL->Port);
    if (GetMySQLIniPort() != MySQL->Port) SetMySQLIniPort(MySQL->Port);
}
} // namespace

void SyncPhpMyAdminPort() {
    SyncMySQLToolPort(DirectiveHooks.EnsurePhpMyAdminConfig, GetPhpMyAdminConfig());
}

void SyncPhpMyAdmin6Port() {
    SyncMySQLToolPort(DirectiveHooks.EnsurePhpMyAdmin6Config, GetPhpMyAdmin6Config());
}

// The admin tool's port and the server's own are compared separately, and a difference in the
// tool's config alone does not restart Redis.
void SyncRedisPort() {
    if (!Redis) return;
    if (DirectiveHooks.GetPhpRedisAdminPort && DirectiveHooks.GetPhpRedisAdminPort() != Redis->Port)
        SetPhpRedisAdminPort(Redis->Port);
    if (GetRedisPort() != Redis->Port) {
        SetRedisPort(Redis->Port);
        // The port is written before the stop and start, so that the restarted server reads the
        // new value.
        if (DirectiveHooks.StopRedis) DirectiveHooks.StopRedis();
        if (DirectiveHooks.StartRedis) DirectiveHooks.StartRedis();
    }
}

// The switch may rewrite httpd.conf, so the ports are read from the files after it.
void FixFcgidSystemDrive() {
    if (DirectiveHooks.SwitchApachePHPModule) DirectiveHooks.SwitchApachePHPModule();
    ApplyApachePorts();
    CopyPHPDllsToApache();
}

void CopyPHPDllsToApache() {}
