#pragma once

#include <QString>

class TService;

// The version switches of the tray's "Version" submenus. NewVersion is a
// version folder name; a switch to the version in use, or to a folder that
// is gone, changes nothing (Apache and Nginx warn about the folder first).

// Node.js, Go, Java, Python, Redis, Memcached, Ruby, PostgreSQL and MongoDB:
// the choice is stored and shown; nothing is stopped or restarted.
void SwitchVersion(TService& service, const QString& newVersion);
// PHP: Apache's handler, php.ini, the restart of the running web servers.
void SwitchPHPVersion(const QString& newVersion);
// MySQL: refused while it runs.
void MySQLVersionItemClick(const QString& newVersion);
void ApacheVersionItemClick(const QString& newVersion);
void MnuNginxSubdirClick(const QString& newVersion);
// The switch of the product with that service key.
void SwitchVersionOf(const QString& serviceKey, const QString& newVersion);

// Runs the user's PHP switch hook with the two versions in its environment,
// in a terminal, not waited for. A missing or empty hook is not an error; one
// that cannot be read is shown as an error and not run.
void WriteTriggerPhpBat(const QString& newVersion);

// The terminal emulator: $TERMINAL, then x-terminal-emulator, then xterm; "".
QString FindTerminalEmulator();
// The console launcher as far as the switch hook needs it: "/bin/sh file" in
// the terminal emulator, working folder workDir, not waited for.
void RunInTerminal(const QString& file, const QString& workDir);
