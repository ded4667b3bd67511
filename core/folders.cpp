/*
 * Lists, copies, moves and deletes files and folders, using Qt for listing and path questions and
 * std::filesystem for the changes. Copy and move share one way of finding the target and making
 * its parent folder, and a move falls back on the copy when the two ends lie on different file
 * systems. Deletion first compares the canonical path with a few protected folders. Failures come
 * back as false, or for deletion go unreported unless it was refused, which is logged.
 */
#include "core/folders.h"

#include "core/layout.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString WithSlash(const QString& dir) {
    return dir.endsWith('/') ? dir : dir + '/';
}

// encodeName gives the same bytes Qt uses for the name on disk, so both libraries address the same
// file.
fs::path FsPath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString WithoutTrailingSlashes(QString path) {
    // The length test keeps "/" itself from becoming an empty path.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// cp -r and mv: an existing folder To receives From inside it.
fs::path TargetFor(const QString& from, const QString& to) {
    // fileName() is empty for a path ending in "/", so the slashes go first: "a/site/" into an
    // existing folder "b" gives "b/site".
    const QString source = WithoutTrailingSlashes(from);
    if (QFileInfo(to).isDir()) return FsPath(WithSlash(to) + QFileInfo(source).fileName());
    return FsPath(WithoutTrailingSlashes(to));
}

bool EntryExists(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined, not what it points to, so a dangling link counts as present.
    return fs::exists(fs::symlink_status(path, ec));
}

// Stops at the first failure.
bool CopyEntry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // Links are not followed: a link is copied as a link, and one pointing back up the tree cannot
    // cause endless recursion.
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec) return false;
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(from, ec);
        if (ec) return false;
        // create_symlink fails on a taken name, so an old file or link is removed first. A real
        // folder is left in place and makes the copy fail.
        if (EntryExists(to) && !fs::is_directory(fs::symlink_status(to, ec))) fs::remove(to, ec);
        fs::create_symlink(target, to, ec);
        return !ec;
    }
    if (fs::is_directory(status)) {
        // Made writable first, given the source's mode last: a read-only
        // source folder still receives its files.
        fs::create_directory(to, ec);
        // An existing folder is accepted, which merges the copy into it. A link to a folder is
        // refused, so nothing is written through it to another place.
        if (ec || !fs::is_directory(fs::symlink_status(to, ec))) return false;
        fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::directory_iterator it(from, ec);
        if (ec) return false;
        for (const fs::directory_entry& entry : it)
            if (!CopyEntry(entry.path(), to / entry.path().filename())) return false;
        fs::permissions(to, status.permissions(), ec);
        return !ec;
    }
    if (fs::is_regular_file(status)) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    return true; // sockets, FIFOs and devices are no content to copy
}

bool MakeParent(const fs::path& target) {
    // A bare name such as "site" has no parent part, hence nothing to create.
    if (target.parent_path().empty()) return true;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // The error code is what counts, since create_directories also returns false when the folders
    // were already there.
    return !ec;
}

// Canonical, without a trailing slash ("/" stays "/").
QString Canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QString() : WithoutTrailingSlashes(c);
}

// Path is Inner or a folder above it.
bool IsAtOrAbove(const QString& path, const QString& inner) {
    // A protected folder that could not be resolved is empty here and protects nothing.
    if (inner.isEmpty()) return false;
    // "/home/a" is above "/home/a/x" but not above "/home/ab", thanks to the added slash. Root
    // needs its own test because it would turn into "//".
    return path == inner || path == QLatin1String("/") || inner.startsWith(path + '/');
}

QStringList ProtectedFolders() {
    QStringList folders{Canonical(GetAppDir()), Canonical(QDir::homePath())};
    // homePath follows the HOME variable, which may differ from the account's entry in the user
    // database, so both are protected.
    if (const passwd* pw = ::getpwuid(::getuid())) folders << Canonical(QFile::decodeName(pw->pw_dir));
    return folders;
}

} // namespace

void ListSubDirs(const QString& dir, QStringList& list) {
    list.clear();
    const QString base = WithSlash(dir);
    // Without QDir::Hidden, names beginning with "." stay out.
    for (const QString& name :
         QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        list << base + name;
}

// Adds to what the list already holds, where ListSubDirs clears it first; the closing sort covers
// old and new entries together.
void ListFiles(QStringList& list, const QString& dir, const QString& mask) {
    QDir d(dir);
    QDir::Filters filters = QDir::Files | QDir::Hidden;
    // QDir would match "*.*" only against names holding a dot.
    if (mask != QLatin1String("*.*")) {
        d.setNameFilters({mask});
        filters |= QDir::CaseSensitive;
    }
    const QString base = WithSlash(dir);
    for (const QString& name : d.entryList(filters))
        list << base + name;
    list.sort(Qt::CaseInsensitive);
}

bool HasFewFiles(const QString& dir) {
    // Hidden files count, subfolders do not. A missing folder lists nothing and so also answers
    // true.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden).size() < 3;
}

bool CopyDir(const QString& from, const QString& to) {
    const fs::path source = FsPath(WithoutTrailingSlashes(from));
    const fs::path target = TargetFor(from, to);
    if (!EntryExists(source) || !MakeParent(target)) return false;
    return CopyEntry(source, target);
}

bool MoveDir(const QString& from, const QString& to) {
    const fs::path source = FsPath(WithoutTrailingSlashes(from));
    const fs::path target = TargetFor(from, to);
    if (!EntryExists(source) || !MakeParent(target)) return false;
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec) return true;
    // Only a move across file systems is retried as a copy. The target must not exist yet, so that
    // clearing up after a failed copy removes nothing that was there before.
    if (ec != std::errc::cross_device_link || EntryExists(target)) return false;
    // Another file system: the source goes only once its whole copy is there.
    if (!CopyEntry(source, target)) {
        fs::remove_all(target, ec);
        return false;
    }
    fs::remove_all(source, ec);
    return !ec;
}

void DeleteDirSilent(const QString& dir) {
    auto refuse = [&] { WriteLog(QStringLiteral("Refused to delete: ") + dir); };
    if (dir.isEmpty()) return refuse();
    const fs::path path = FsPath(dir);
    if (!EntryExists(path)) return;
    // A dangling link has no canonical path; it is removed as itself.
    QString canonical = Canonical(dir);
    if (canonical.isEmpty())
        canonical = WithoutTrailingSlashes(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));
    // Root is refused on its own, even if none of the protected folders could be resolved.
    if (canonical == QLatin1String("/")) return refuse();
    // Only these folders and those above them are refused; a folder inside the program's own tree
    // can be deleted.
    for (const QString& kept : ProtectedFolders())
        if (IsAtOrAbove(canonical, kept)) return refuse();
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool ShellCopyFile(const QString& from, const QString& to) {
    const QFileInfo source(from);
    if (!source.isFile()) return false;
    QString target = QFileInfo(to).isDir() ? WithSlash(to) + source.fileName() : to;
    // exists() follows links and is false for a dangling one, so links are asked about separately.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        const QFileInfo taken(target);
        const QString name = taken.fileName();
        const qsizetype dot = name.lastIndexOf('.');
        // A dot in first place does not start an extension: ".env" becomes ".env (2)", while
        // "a.tar.gz" becomes "a.tar (2).gz".
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString ext = dot > 0 ? name.mid(dot) : QString();
        for (int n = 2;; ++n) {
            target = taken.path() + '/' + stem + QStringLiteral(" (%1)").arg(n) + ext;
            if (!QFileInfo(target).exists() && !QFileInfo(target).isSymLink()) break;
        }
    }
    if (!MakeParent(FsPath(target))) return false;
    // QFile::copy never overwrites, so a name taken since the check gives false.
    return QFile::copy(from, target);
}
