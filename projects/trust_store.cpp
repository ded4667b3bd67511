/*
 * Gets the local certificate trusted in two places: the user's NSS databases, written directly
 * with certutil, and the system store, written by one shell command with administrator rights.
 * AddCertificateToTrustStore drives both: it updates the databases, finds the store, compares the
 * store's copy with the certificate and runs the elevated command when they differ, so an
 * up-to-date system store asks for no consent. A failure in one part does not stop the other; the
 * messages are collected and joined at the end.
 */
#include "projects/trust_store.h"

#include "core/file_io.h"
#include "core/log.h"
#include "platform/privileges.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

const QString TrustNickname = QStringLiteral("tandril");

namespace {

const int CertutilTimeoutMs = 10000;
// A database never holds this many entries of one nickname; the bound only
// keeps a certutil that always answers 0 from looping for ever.
const int MaxDeletions = 100;

// Not owned: the object a test passes must live until the pointer is reset with null.
const TSystemTrustStore* StoreForTests = nullptr;

// Positional arguments: $1 hosts copy, $2 hosts file, $3 certificate, $4 the
// store's copy; the store's update program gets whatever follows.
const char* const ElevatedHead = "if [ -n \"$1\" ]; then /bin/cp -- \"$1\" \"$2\" || exit 3; fi\n"
                                 "[ -n \"$3\" ] || exit 0\n"
                                 "/usr/bin/install -D -m 0644 -- \"$3\" \"$4\" || exit 4\n"
                                 "shift 4\n";
// After the "shift 4" of ElevatedHead, "$@" holds just the store's UpdateArgs, and it expands to
// nothing when there are none.
const char* const DebianUpdate = "/usr/sbin/update-ca-certificates \"$@\" || exit 4\n";
const char* const FedoraUpdate = "/usr/bin/update-ca-trust extract || exit 4\n";
// Arch's update-ca-trust is this same extraction over its anchors folder.
const char* const ArchUpdate = "/usr/bin/trust extract-compat || exit 4\n";

QString UpdateText(TSystemStoreKind kind) {
    switch (kind) {
    case TSystemStoreKind::Debian:
        return QString::fromLatin1(DebianUpdate);
    case TSystemStoreKind::Fedora:
        return QString::fromLatin1(FedoraUpdate);
    case TSystemStoreKind::Arch:
        return QString::fromLatin1(ArchUpdate);
    case TSystemStoreKind::None:
        break;
    }
    return {};
}

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

bool IsDir(const QString& path) {
    return QFileInfo(path).isDir();
}

// The folder of ~/.pki/nssdb, made private when Tandril makes it.
QString ChromiumNssDb() {
    const QString home = QDir::homePath();
    const QString db = home + QStringLiteral("/.pki/nssdb");
    if (!IsDir(db)) {
        QDir().mkpath(db);
        // Permissions are narrowed in this branch only: a database folder that already exists
        // keeps the modes it has.
        const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        QFile::setPermissions(home + QStringLiteral("/.pki"), owner);
        QFile::setPermissions(db, owner);
    }
    return db;
}

} // namespace

QStringList UserNssDatabases() {
    const QString home = QDir::homePath();
    QStringList databases{home + QStringLiteral("/.pki/nssdb")};
    const QStringList firefoxRoots{
        home + QStringLiteral("/.mozilla/firefox"),
        home + QStringLiteral("/snap/firefox/common/.mozilla/firefox"),
        home + QStringLiteral("/.var/app/org.mozilla.firefox/.mozilla/firefox"),
    };
    for (const QString& root : firefoxRoots) {
        const QStringList profiles = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                          QDir::Name | QDir::IgnoreCase);
        for (const QString& profile : profiles) {
            const QString dir = root + '/' + profile;
            // cert9.db marks a folder as a profile with an NSS database; other folders under the
            // root, and roots that do not exist, add nothing.
            if (IsFile(dir + QStringLiteral("/cert9.db"))) databases << dir;
        }
    }
    return databases;
}

bool UpdateUserTrustStores(const QString& crt, QString* error) {
    const QString certutil = QStandardPaths::findExecutable(QStringLiteral("certutil"));
    if (certutil.isEmpty()) {
        if (error)
            *error = QStringLiteral("No certutil: install the package \"libnss3-tools\" so that the browsers "
                                    "trust the Tandril certificate.");
        WriteLog(QStringLiteral("certutil not found (package libnss3-tools)"));
        return false;
    }
    ChromiumNssDb();
    QStringList failures;
    // One failing database does not end the loop, so the remaining browsers still get the
    // certificate.
    for (const QString& db : UserNssDatabases()) {
        const QString store = QStringLiteral("sql:") + db;
        // certutil deletes one entry per run; a remade certificate would
        // otherwise sit beside the old one.
        for (int i = 0; i < MaxDeletions; ++i)
            if (!RunTool(certutil, {"-d", store, "-D", "-n", TrustNickname}, {}, CertutilTimeoutMs).Ok())
                break;
        // Runs although the loop above ended on a failed deletion, since that is its normal end:
        // certutil fails once no entry of the name is left.
        const TToolRun add =
            RunTool(certutil, {"-d", store, "-A", "-t", "P,,", "-n", TrustNickname, "-i", crt}, {},
                    CertutilTimeoutMs);
        if (!add.Ok()) {
            const QString text = QStringLiteral("certutil could not add the certificate to ") + db +
                                 QStringLiteral(":\r\n") + add.Output.trimmed();
            WriteLog(text);
            failures << text;
        }
    }
    // On success this empties *error, so old text from the caller does not survive.
    if (error) *error = failures.join(QStringLiteral("\r\n"));
    return failures.isEmpty();
}

TSystemTrustStore FindSystemTrustStore(const QString& root) {
    const QString base = root.endsWith('/') ? root : root + '/';
    TSystemTrustStore store;
    const QString fedoraAnchors = base + QStringLiteral("etc/pki/ca-trust/source/anchors");
    const QString archAnchors = base + QStringLiteral("etc/ca-certificates/trust-source/anchors");
    // Debian needs no check for the anchors folder, because "install -D" creates missing levels;
    // the other two kinds are accepted only with their folder present. The first match wins.
    if (IsFile(base + QStringLiteral("usr/sbin/update-ca-certificates"))) {
        store.Kind = TSystemStoreKind::Debian;
        store.AnchorPath = base + QStringLiteral("usr/local/share/ca-certificates/tandril.crt");
    } else if (IsFile(base + QStringLiteral("usr/bin/update-ca-trust")) && IsDir(fedoraAnchors)) {
        store.Kind = TSystemStoreKind::Fedora;
        store.AnchorPath = fedoraAnchors + QStringLiteral("/tandril.crt");
    } else if (IsFile(base + QStringLiteral("usr/bin/trust")) && IsDir(archAnchors)) {
        store.Kind = TSystemStoreKind::Arch;
        store.AnchorPath = archAnchors + QStringLiteral("/tandril.crt");
    }
    return store;
}

TSystemTrustStore SystemTrustStore() {
    return StoreForTests ? *StoreForTests : FindSystemTrustStore();
}

void SetSystemTrustStoreForTests(const TSystemTrustStore* store) {
    StoreForTests = store;
}

bool SystemStoreCopyDiffers(const TSystemTrustStore& store, const QString& crt) {
    try {
        bool exists = false;
        const QByteArray copy = ReadFileStrict(store.AnchorPath, &exists);
        return !exists || copy != ReadFileStrict(crt);
    } catch (const std::exception&) {
        // A file that cannot be read counts as different, so the update is attempted rather than
        // skipped.
        return true;
    }
}

TToolCommand BuildElevatedTrustCommand(const QString& hostsCopy, const QString& hostsFile, const QString& crt,
                                       const TSystemTrustStore& store) {
    const bool storeStep = !crt.isEmpty() && store.Kind != TSystemStoreKind::None;
    // With "sh -c" the word after the script becomes $0, so the "sh" here keeps hostsCopy at $1. A
    // skipped step passes empty strings instead of leaving its arguments out: for a certificate
    // alone, $1 and $2 are "" while $3 and $4 still hold crt and the anchor path.
    QStringList args{QStringLiteral("-c"),
                     QString::fromLatin1(ElevatedHead) + UpdateText(store.Kind),
                     QStringLiteral("sh"),
                     hostsCopy,
                     hostsCopy.isEmpty() ? QString() : hostsFile,
                     storeStep ? crt : QString(),
                     storeStep ? store.AnchorPath : QString()};
    if (storeStep && store.Kind == TSystemStoreKind::Debian) args += store.UpdateArgs;
    const QString shell = QStringLiteral("/bin/sh");
    if (IsRootUser()) return {shell, args};
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // The bare name is used when pkexec is not found, so that starting it fails and
    // RunElevatedTrustCommand reports -1.
    return {pkexec.isEmpty() ? QStringLiteral("pkexec") : pkexec, QStringList{shell} + args};
}

int RunElevatedTrustCommand(const TToolCommand& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, the command cannot block waiting for an answer on standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Other errors, such as a crash, are followed by finished; a failed start is not, so it has to
    // end the loop itself.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    process.start(command.Program, command.Arguments);
    // A start that has already failed must not enter the loop: its quit came before exec and has
    // no effect, so exec would never return.
    if (process.state() != QProcess::NotRunning) loop.exec();
    if (process.error() == QProcess::FailedToStart) {
        WriteLog(QStringLiteral("Could not start ") + command.Program + QStringLiteral(": ") +
                 process.errorString());
        return -1;
    }
    // exitCode means something only after a normal exit; a command ended by a signal becomes -1.
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (status != 0)
        WriteLog(QStringLiteral("Elevated command ended with ") + QString::number(status) +
                 QStringLiteral(": ") + QString::fromUtf8(process.readAll()).trimmed());
    return status;
}

// 3 and 4 come from the script of BuildElevatedTrustCommand, 126 and 127 from pkexec. An update
// program missing inside the script still ends as 4, because its line carries "|| exit 4".
QString ElevatedTrustFailure(int status) {
    switch (status) {
    case 0:
    case 3:
        return {};
    case 4:
        return QStringLiteral("The system certificate store could not be updated.");
    case 126:
        return QStringLiteral("The request for administrator rights was dismissed: the system certificate "
                              "store was not updated.");
    case 127:
        return QStringLiteral("Not authorised, or no authentication agent: the system certificate store was "
                              "not updated.");
    case -1:
        return QStringLiteral("pkexec could not be started: the system certificate store was not updated.");
    default:
        return QStringLiteral("The system certificate store update failed (exit %1).").arg(status);
    }
}

bool AddCertificateToTrustStore(const QString& crt, QString* error) {
    QStringList failures;
    if (!IsFile(crt)) {
        failures << QStringLiteral("No file: ") + crt;
    } else {
        QString userError;
        if (!UpdateUserTrustStores(crt, &userError)) failures << userError;
        const TSystemTrustStore store = SystemTrustStore();
        // A machine without a store is logged but is no failure: the browsers read their own
        // databases, so the result depends on those alone.
        if (store.Kind == TSystemStoreKind::None) {
            WriteLog(QStringLiteral("No system certificate store found: curl and PHP will not trust ") + crt);
        } else if (SystemStoreCopyDiffers(store, crt)) {
            // The empty hosts arguments make the script skip its copy step, so exit 3, for which
            // ElevatedTrustFailure has no text, does not come from it here.
            const int status = RunElevatedTrustCommand(BuildElevatedTrustCommand({}, {}, crt, store));
            if (status != 0) failures << ElevatedTrustFailure(status);
        }
    }
    if (error) *error = failures.join(QStringLiteral("\r\n"));
    return failures.isEmpty();
}
