#pragma once

// The effective user is root.
bool IsRootUser();

// The lowest port an ordinary user may bind (net.ipv4.ip_unprivileged_port_start);
// the kernel's default, 1024, when it cannot be read.
int UnprivilegedPortStart();
