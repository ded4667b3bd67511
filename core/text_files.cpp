/*
 * Loads, rewrites, appends to and probes text files, turning the line breaks found on disk into CR
 * LF in memory and back into LF on writing. Reads pass through ReadFileStrict and TextFromBytes;
 * rewrites build the full content first and hand it to WriteFileAtomic. AppendLine alone writes
 * into the open file itself. Failures surface in different ways, as a TError, a bool or silence,
 * so check which one a function uses before calling it.
 */
#include "core/text_files.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/strings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines as a text list holds them: a break at the very end starts no line.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines << text.mid(start, i - start);
        // CR LF is one break: without this extra step its LF would add an empty line. "a\r\n\nb"
        // gives "a", "" and "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines << text.mid(start);
    return lines;
}

// Rejoining the lines with CR LF gives one form to search, so a pattern holding CR LF also matches
// a file stored with LF or CR.
QString TextFromBytes(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QString text;
    for (const QString& line : SplitLines(QString::fromUtf8(bytes)))
        text += line + QStringLiteral("\r\n");
    return text;
}

// Every kind of break becomes LF and the last line gets one too: "a\rb" gives "a\nb\n". Empty text
// gives no bytes.
QByteArray LineBytes(const QString& text) {
    QByteArray bytes;
    for (const QString& line : SplitLines(text))
        bytes += line.toUtf8() + '\n';
    return bytes;
}

QByteArray NativePath(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

QString LoadTextFile(const QString& path) {
    return TextFromBytes(ReadFileStrict(path));
}

bool WriteTextFile(const QString& path, const QString& text) {
    if (path.isEmpty()) return false;
    // The result is not looked at; the write below alone decides between true and false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString lf = text;
    // Only the pair is changed and no final break is added: "a\r\nb" is written as "a\nb", where
    // LineBytes would give "a\nb\n".
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString error;
    if (WriteFileAtomic(path, lf.toUtf8(), &error)) return true;
    WriteLog(QStringLiteral("Error writing file: ") + path + QStringLiteral(" - ") + error);
    return false;
}

void SaveTextToExistingFile(const QString& path, const QString& text) {
    // WriteFileAtomic also creates files, as CreateEmptyFile relies on, so a missing file must be
    // caught before it.
    if (!QFileInfo::exists(path)) {
        ShowError(QStringLiteral("Must create file: ") + path);
        return;
    }
    QString error;
    if (!WriteFileAtomic(path, LineBytes(text), &error)) throw TError(error + QStringLiteral(": ") + path);
}

void CreateEmptyFile(const QString& path) {
    (void)WriteFileAtomic(path, QByteArray());
}

void AppendLine(const QString& path, const QString& line) {
    // No O_CREAT: a missing file stays missing.
    const int fd = ::open(NativePath(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st {};
    // Only regular files are appended to. The size read here is also the length the file is cut
    // back to when a write fails.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    QString text = line;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QByteArray bytes = text.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes: if 4 of 10 went out, the next round starts at 4
        // and asks for 6.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A part of the line is worse than none.
            (void)::ftruncate(fd, st.st_size);
            break;
        }
        done += n;
    }
    ::close(fd);
}

void ReplaceInFile(const QString& path, const QString& oldText, const QString& newText) {
    // This test minds case although the replacement does not, so changing "Foo" to "foo" still
    // goes through.
    if (ToForwardSlashes(oldText) == ToForwardSlashes(newText)) return;
    bool exists = false;
    QByteArray bytes;
    try {
        bytes = ReadFileStrict(path, &exists);
    } catch (const TError&) {
        return; // never write over what could not be read
    }
    // A missing file is reported through exists, not by an exception; going on would create it.
    if (!exists) return;
    QString text = TextFromBytes(bytes);
    // QString::replace with an empty pattern would insert at every position.
    if (!oldText.isEmpty()) text.replace(oldText, newText, Qt::CaseInsensitive);
    qsizetype end = text.size();
    // LineBytes puts one LF back afterwards, so "a \r\n\r\n" is cut to "a" and stored as "a\n".
    while (end > 0 &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    text.truncate(end);
    (void)WriteFileAtomic(path, LineBytes(text));
}

bool FileContainsText(const QString& path, const QString& text) {
    // Every string contains the empty one, so an empty text is ruled out first, before the file is
    // read.
    return !text.isEmpty() && LoadTextFile(path).contains(text, Qt::CaseSensitive);
}

qint64 GetFileByteSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

bool IsFileReadOnly(const QString& path) {
    struct stat st {};
    if (::stat(NativePath(path).constData(), &st) != 0) return true;
    return !(st.st_mode & S_IWUSR);
}

bool CanOpenForWrite(const QString& path) {
    // No O_TRUNC: the file stays as it is; O_NONBLOCK: a FIFO without a reader
    // answers at once instead of hanging.
    const int fd = ::open(NativePath(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool CanWriteFile(const QString& path) {
    // Both tests count: root can open a file of mode 0444, and a file with its owner's write bit
    // set may belong to somebody else.
    return CanOpenForWrite(path) && !IsFileReadOnly(path);
}
