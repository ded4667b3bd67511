#pragma once

#include "core/runners.h"
#include "core/tool_locator.h"

#include <QString>
#include <QStringList>

// Where the local certificate must be trusted. Chromium reads only the
// user's NSS databases, Firefox its profiles' databases, curl, PHP and
// OpenSSL only the system store, so all of them are updated.

// The nickname under which the certificate sits in every NSS database.
extern const QString TrustNickname; // "tandril"

// The user's NSS databases: ~/.pki/nssdb first, then every profile folder
// holding cert9.db under the Firefox roots (plain, snap, flatpak), each
// root's folders sorted by name.
QStringList UserNssDatabases();
// For each database (~/.pki/nssdb made first: certutil cannot create its
// folder): every entry named TrustNickname deleted, then crt added with the
// trust "P,," (a self-signed leaf; Chromium refuses "C,,"). False when
// certutil is missing or any run failed; *error names what failed.
bool UpdateUserTrustStores(const QString& crt, QString* error);

// The system store of this distribution.
enum class TSystemStoreKind { None, Debian, Fedora, Arch };
struct TSystemTrustStore {
    TSystemStoreKind Kind = TSystemStoreKind::None;
    QString AnchorPath;     // where the store's copy of the certificate lies
    QStringList UpdateArgs; // extra arguments of the update program (Debian only)
};
// Looks below root ("/" for the machine): Debian's update-ca-certificates,
// then Fedora's anchors folder with update-ca-trust, then Arch's anchors
// folder with trust.
TSystemTrustStore FindSystemTrustStore(const QString& root = QStringLiteral("/"));
// The store in use: the machine's, or the one a test set.
TSystemTrustStore SystemTrustStore();
// Tests point the system store at temporary folders; null returns to the machine's.
void SetSystemTrustStoreForTests(const TSystemTrustStore* store);
// The store's copy is missing or not byte for byte crt.
bool SystemStoreCopyDiffers(const TSystemTrustStore& store, const QString& crt);

// The one elevated command: the hosts copy (hostsCopy over hostsFile, skipped
// when hostsCopy is "") and the system-store update (crt into the store,
// skipped when crt is ""), as a fixed shell text with every path an
// argument. Exit 3: the hosts copy failed; 4: the store update failed. Goes
// through pkexec, or runs directly when Tandril runs as root.
TToolCommand BuildElevatedTrustCommand(const QString& hostsCopy, const QString& hostsFile, const QString& crt,
                                       const TSystemTrustStore& store);
// Runs it and waits, the event loop running (consent can take minutes).
// The exit status; -1 when it could not be started.
int RunElevatedTrustCommand(const TToolCommand& command);
// What a failed status of the store update tells the user; "" for 0 and
// for 3 (the hosts copy, which its caller reports).
QString ElevatedTrustFailure(int status);

// The whole update: the user's NSS databases, then the system store when its
// copy differs. False with *error when anything failed.
bool AddCertificateToTrustStore(const QString& crt, QString* error);
