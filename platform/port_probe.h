#pragma once

#include <QHostAddress>

// Binds a TCP socket to the IPv4 address and port for an instant, with
// SO_REUSEADDR set, and closes it. True only when the kernel refuses the bind
// with EADDRINUSE: a socket that cannot be made, or a bind refused for lack
// of privilege (EACCES below the unprivileged port start), does not count.
bool BindFailsInUse(const QHostAddress& ipv4, quint16 port);
