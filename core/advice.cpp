/*
 * Builds the advice shown when something outside the program stands in its way: a taken or refused
 * port, a full disk, a service running from another tree, a locked hosts file. The port and Redis
 * functions only return text and leave showing it to the caller, while the process and hosts
 * checks call ShowWarning themselves. Numbered texts go through Translate with an English default,
 * the others are fixed English. No state is kept between calls, so each piece of advice reflects
 * the system at that moment.
 */
#include "core/advice.h"

#include "core/language.h"
#include "core/layout.h"
#include "core/messages.h"
#include "core/text_files.h"
#include "platform/privileges.h"

#include <QFileInfo>

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Canonical form with a trailing "/" for folders that exist; the text as it
// stands otherwise (a deleted program shows " (deleted)" in /proc).
QString Canonical(const QString& path, bool folder) {
    // canonicalFilePath resolves links and gives an empty string for a path that does not exist,
    // which is what the fallback catches.
    QString c = QFileInfo(path).canonicalFilePath();
    if (c.isEmpty()) c = path;
    // The slash makes the later prefix test stop at a folder boundary: "/opt/app/" matches
    // "/opt/app/bin/x" but not "/opt/app2/bin/x".
    if (folder && !c.endsWith('/')) c += '/';
    return c;
}

// The verdict and the answer are passed separately because they can point opposite ways: for the
// read-only line "No" is the good answer, for the write line "Yes" is.
QString PermissionLine(bool ok, const QString& what, const QString& answer) {
    return (ok ? QStringLiteral("**OK: ") : QStringLiteral("**Not Writable: ")) + what +
           QStringLiteral(": ") + answer;
}

} // namespace

QString MakerAddress(const QString& path) {
    return QStringLiteral("https://tandril.dev") + path;
}

QString Port80Advice(bool isRoot, int unprivilegedPortStart) {
    QString text;
    // The comparison is strict because the setting names the first port open to everyone. With
    // 1024 an ordinary user gets the rights advice; with 80 port 80 is already allowed, so only
    // another program can be the cause offered. Root gets the second text whatever the setting.
    if (!isRoot && unprivilegedPortStart > 80)
        text = QStringLiteral("Ports below 1024 need administrator rights on Linux.") + SeparatorLine(40) +
               QStringLiteral("Solution:") + CrLf +
               QStringLiteral("1. Choose a port of 1024 or more in Preferences") + CrLf +
               QStringLiteral("2. Or allow low ports: sudo sysctl net.ipv4.ip_unprivileged_port_start=80");
    else
        text = QStringLiteral("Port 80 is in use!") + SeparatorLine(40) +
               QStringLiteral("To find out which program is using the port:") + CrLf +
               QStringLiteral("1. Click Menu > Tools > netstat") + CrLf +
               QStringLiteral("2. Search for the text \":80\"");
    // Both branches end in the same help link, so it is added once here.
    return text + SeparatorLine(40) + QStringLiteral("Useful help link: ") + CrLf +
           MakerAddress("/troubleshooting");
}

QString Port80Advice() {
    return Port80Advice(IsRootUser(), UnprivilegedPortStart());
}

QString RedisDiskSpaceAdvice() {
    return QStringLiteral(
               "The Windows version of Redis allocates a large memory mapped file for sharing the heap with "
               "the forked process used in persistence operations. However, there is insufficient disk "
               "space available for this file.") +
           CrLf + QStringLiteral("Redis can not continue. Exiting.") + SeparatorLine(40) +
           QStringLiteral("Solution:") + CrLf +
           QStringLiteral("You may fix this problem by moving Tandril folder (") + GetAppDir() +
           QStringLiteral(") to another drive with sufficient space.") + CrLf + CrLf +
           QStringLiteral("For more information, please visit: ") + MakerAddress();
}

bool CheckServiceProcessOwner(const QString& serviceName, const QString& exeName,
                              const TFindProcessPath& findProcessPathContaining) {
    QString path;
    try {
        // The search matches on the program's name alone, so the path it returns may belong to any
        // installation; the comparison with the program's own folder below decides.
        path = findProcessPathContaining(exeName);
    } catch (...) {
        return true;
    }
    if (path.isEmpty()) return true;
    // Paths compare with case here; a prefix test, since a tree whose path
    // merely appears inside another path is not this tree.
    if (Canonical(path, false).startsWith(Canonical(GetAppDir(), true))) return true;
    // The warning shows the path as the search returned it, not the canonical form used for
    // comparing.
    ShowWarning(
        TranslateFmt(713, QStringLiteral("Service %s is running, BUT under other process."), {serviceName}) +
        CrLf +
        Translate(714,
                  QStringLiteral("Please stop your current WAMP stack or Tandril will run unexpectedly.")) +
        SeparatorLine(40) + Translate(715, QStringLiteral("Path of the process:")) + CrLf + path);
    return false;
}

void HostsNotWritableAdvice() {
    const QString hosts = GetHostsFilePath();
    QString text =
        Translate(726,
                  QStringLiteral("Oops! Your system prevents changing hosts file.\r\n"
                                 "Please check the permissions of the hosts file or check if the file is "
                                 "Read-only\r\n"
                                 "Tandril will temporarily disable \"Auto virtual hosts\" feature!")) +
        SeparatorLine(50) +
        TranslateFmt(
            727,
            QStringLiteral("To make this feature effective, you can try:\r\n"
                           "1. Go to: %s\r\n"
                           "2. Give the hosts file its owner's write permission (sudo chmod u+w hosts)"),
            {QFileInfo(hosts).absolutePath()}) +
        SeparatorLine(50) + Translate(728, QStringLiteral("Note: Current permissions on hosts file:")) + CrLf;
    const QString yes = Translate(115, QStringLiteral("Yes"));
    const QString no = Translate(116, QStringLiteral("No"));
    // The two questions are asked separately and each gets its own line, so the user can see which
    // of them fails. Neither result changes the advice above, which is the same in every case.
    const bool readOnly = IsFileReadOnly(hosts);
    const bool writable = CanOpenForWrite(hosts);
    // The two defaults of 729 differ by a trailing blank.
    text +=
        PermissionLine(!readOnly,
                       Translate(729, readOnly ? QStringLiteral("Read-only ") : QStringLiteral("Read-only")),
                       readOnly ? yes : no) +
        CrLf +
        PermissionLine(writable, Translate(730, QStringLiteral("Security > Write")), writable ? yes : no);
    text += CrLf + CrLf + QStringLiteral("Ref: → ") + MakerAddress(QStringLiteral("/docs/pretty-urls"));
    ShowWarning(text);
}
