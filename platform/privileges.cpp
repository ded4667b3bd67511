/*
 * Looks up the effective user id and the kernel's port limit afresh on each call; a limit that is
 * not a number counts as 1024.
 */
#include "platform/privileges.h"

#include <QFile>

#include <unistd.h>

bool IsRootUser() {
    return ::geteuid() == 0;
}

int UnprivilegedPortStart() {
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (!file.open(QIODevice::ReadOnly)) return 1024;
    bool ok = false;
    const int port = file.readAll().trimmed().toInt(&ok);
    return ok ? port : 1024;
}
