/*
 * Turns the text files of /proc into process records and filters them. ReadProcess parses one
 * pid's stat and, on request, its exe link and command line; ScanProcesses runs it over the sorted
 * pid list, and FindProcessesByName keeps the running ones that match by name and folder. No
 * snapshot is taken: a process may end between the listing and the reading, so a failed read gives
 * nullopt or an empty field and the scan goes on.
 */
#include "platform/proc_scan.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// /proc files report a size of 0, so they are read until their end.
std::optional<QByteArray> ReadProcFile(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, n);
            continue;
        }
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        ::close(fd);
        if (n < 0) return std::nullopt;
        return data;
    }
}

QString ReadExeLink(const QByteArray& path) {
    char buffer[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    if (n <= 0) return QString();
    QString target = QFile::decodeName(QByteArray(buffer, n));
    static const QString deleted = QStringLiteral(" (deleted)");
    // Linux adds this suffix once the file is unlinked, as when an upgrade replaces a running
    // server; without it the name and folder tests still match.
    if (target.endsWith(deleted)) target.chop(deleted.size());
    return target;
}

QString BaseName(const QString& path) {
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

QList<qint64> ListProcessIds() {
    QList<qint64> ids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return ids;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!*name) continue;
        qint64 pid = 0;
        bool digits = true;
        for (const char* c = name; *c && digits; ++c) {
            digits = *c >= '0' && *c <= '9';
            // For a name such as "12a" this adds a meaningless value, but digits is false by then
            // and the number is dropped.
            pid = pid * 10 + (*c - '0');
        }
        if (digits && pid > 0) ids.append(pid);
    }
    ::closedir(dir);
    // readdir promises no order, and callers rely on ascending pids.
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

// The state of some thread of the process other than its leader that has
// not ended, if there is one.
std::optional<char> LiveThreadState(const QByteArray& base, qint64 pid) {
    const QStringList threads =
        QDir(QFile::decodeName(base + "task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& tid : threads) {
        // The leader's thread id equals the pid; its state is the one the caller already has.
        if (tid.toLongLong() == pid) continue;
        const std::optional<QByteArray> stat = ReadProcFile(base + "task/" + tid.toLatin1() + "/stat");
        if (!stat) continue;
        const qsizetype close = stat->lastIndexOf(')');
        // The text goes on as ") S ...", so the state letter stands two places after the last ")".
        if (close < 0 || close + 2 >= stat->size()) continue;
        const char state = stat->at(close + 2);
        if (state != 'Z' && state != 'X') return state;
    }
    return std::nullopt;
}

} // namespace

std::optional<TProcInfo> ReadProcess(qint64 pid, bool details) {
    if (pid <= 0) return std::nullopt;
    const QByteArray base = "/proc/" + QByteArray::number(pid) + '/';
    const std::optional<QByteArray> stat = ReadProcFile(base + "stat");
    if (!stat) return std::nullopt;
    // The name in parentheses may itself hold ") ": the fields start after the last ")".
    const qsizetype open = stat->indexOf('(');
    const qsizetype close = stat->lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    const QList<QByteArray> fields = stat->mid(close + 1).simplified().split(' ');
    // fields[0] is stat field 3 (state), so field N is fields[N - 3].
    if (fields.size() < 20 || fields[0].isEmpty()) return std::nullopt;
    TProcInfo info;
    info.Pid = pid;
    // For "7 (a) b) S 1" open is 2 and close is 7, so the four characters from index 3, "a) b",
    // are the name.
    info.Comm = QString::fromUtf8(stat->mid(open + 1, close - open - 1));
    info.State = fields[0][0];
    // A leader that has ended while other threads of its process still run
    // (they are tearing down, or its main thread left on its own) shows 'Z',
    // but the process lives and holds its files and ports until they end.
    if (info.State == 'Z') info.State = LiveThreadState(base, pid).value_or(info.State);
    info.ParentPid = fields[1].toLongLong();
    info.Group = fields[2].toLongLong();
    info.StartTime = fields[19].toULongLong();
    if (details) {
        info.Exe = ReadExeLink(base + "exe");
        if (const std::optional<QByteArray> cmdline = ReadProcFile(base + "cmdline")) {
            // The arguments are separated by NUL bytes; a rewritten title without one is taken
            // whole.
            const qsizetype end = cmdline->indexOf('\0');
            info.Argv0 = QFile::decodeName(end < 0 ? *cmdline : cmdline->left(end));
        }
    }
    return info;
}

QList<TProcInfo> ScanProcesses(bool details) {
    QList<TProcInfo> list;
    for (const qint64 pid : ListProcessIds())
        if (std::optional<TProcInfo> info = ReadProcess(pid, details)) list.append(*info);
    return list;
}

bool IsSameProcess(qint64 pid, quint64 startTime) {
    // Reads stat only, as neither the state nor the start time needs the details. A zombie with
    // the right start time still gives false.
    const std::optional<TProcInfo> info = ReadProcess(pid, false);
    return info && info->Running() && info->StartTime == startTime;
}

bool SameNameNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return true;
}

bool ProcessMatchesName(const TProcInfo& process, const QString& name) {
    if (name.isEmpty()) return false;
    if (!process.Exe.isEmpty() && SameNameNoCase(BaseName(process.Exe), name)) return true;
    if (!process.Argv0.isEmpty() && SameNameNoCase(BaseName(process.Argv0), name)) return true;
    // Comm is cut at 15 characters, so a longer name could never equal it and a cut one must not
    // count as a match.
    return name.size() <= 15 && SameNameNoCase(process.Comm, name);
}

bool ProcessInFolder(const TProcInfo& process, const QString& folder) {
    // The prefix ends in exactly one slash, so "/opt/web" and "/opt/web//" both match
    // "/opt/web/bin/x" but not "/opt/web2/bin/x". A folder of slashes alone becomes empty and
    // matches nothing.
    QString prefix = folder;
    while (prefix.endsWith('/'))
        prefix.chop(1);
    if (prefix.isEmpty()) return false;
    prefix += '/';
    if (process.Exe.startsWith(prefix) || process.Argv0.startsWith(prefix)) return true;
    static const QString master = QStringLiteral("master process ");
    const qsizetype at = process.Argv0.indexOf(master);
    return at >= 0 && process.Argv0.mid(at + master.size()).startsWith(prefix);
}

QList<TProcInfo> FindProcessesByName(const QStringList& names, const QString& folder) {
    QList<TProcInfo> named;
    for (const TProcInfo& process : ScanProcesses())
        if (process.Running() && std::any_of(names.begin(), names.end(), [&](const QString& n) {
                return ProcessMatchesName(process, n);
            }))
            named.append(process);
    if (folder.isEmpty()) return named;

    // Runs parallel to named, so the result keeps the ascending pid order whatever the order in
    // which processes are found to belong.
    QList<bool> inside(named.size());
    QList<qint64> insidePids;
    for (qsizetype i = 0; i < named.size(); ++i)
        if ((inside[i] = ProcessInFolder(named[i], folder))) insidePids.append(named[i].Pid);
    // Children of a process of the folder belong to it, also when their
    // parent's pid is higher than theirs (ids wrap).
    for (bool grew = true; grew;) {
        // Passes repeat until one adds nothing. Say 30 is in the folder, 9 is a child of 30 and 5
        // a child of 9: the first pass reaches 5 too early and adds only 9, the second adds 5, the
        // third ends the loop.
        grew = false;
        for (qsizetype i = 0; i < named.size(); ++i)
            if (!inside[i] && insidePids.contains(named[i].ParentPid)) {
                inside[i] = true;
                insidePids.append(named[i].Pid);
                grew = true;
            }
    }
    QList<TProcInfo> result;
    for (qsizetype i = 0; i < named.size(); ++i)
        if (inside[i]) result.append(named[i]);
    return result;
}
