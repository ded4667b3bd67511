#pragma once

#include <QString>

#include <functional>

// The maker's web address with path appended ("/troubleshooting", ...).
QString MakerAddress(const QString& path = QString());

// Advice for a web server that cannot bind port 80. Below the kernel's
// unprivileged port start an ordinary user is refused the bind, so that is
// the likelier cause than another program holding the port.
QString Port80Advice(bool isRoot, int unprivilegedPortStart);
QString Port80Advice(); // for the running program

QString RedisDiskSpaceAdvice();

// The image path of the first running process whose path contains the text,
// or "" (the process search of the platform layer).
using TFindProcessPath = std::function<QString(const QString& text)>;

// True when no process of exeName runs, or when it runs from this tree;
// otherwise warns that the service runs from another installation and
// answers false. A search that raises counts as no process.
bool CheckServiceProcessOwner(const QString& serviceName, const QString& exeName,
                              const TFindProcessPath& findProcessPathContaining);

// Warns that the hosts file cannot be changed, with its current permissions.
// It only informs: the callers switch automatic virtual hosts off.
void HostsNotWritableAdvice();
