#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The routines a command calls that other modules own. Until filled they do
// nothing: the reloads and the creation answer success, the usability tests no.
struct TCommandLineHooks {
    // False when the server rejected its configuration; a "not running" notice is success.
    std::function<bool(bool showBalloon)> ReloadNginx = [](bool) { return true; };
    std::function<bool(bool showBalloon)> ReloadApache = [](bool) { return true; };
    std::function<bool()> NginxUsable = [] { return false; };
    std::function<bool()> ApacheUsable = [] { return false; };
    // Called with a name that passed the checks; false when the folder or database could not be made.
    std::function<bool(const QString& name)> CreateBlankProject = [](const QString&) { return true; };
};

TCommandLineHooks& CommandLineHooks();

// Exit codes of a command process.
enum : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Runs the command the parameters name and answers the exit code; nothing
// to do (and 0) without parameters.
int HandleCommandLine(const QStringList& params);

// The exit code of the last command that ran.
int CommandLineExitCode();

// The text "help" shows.
QString UsageText();
