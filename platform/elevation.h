#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// One command run with administrator rights through pkexec. pkexec clears
// the environment and changes the working folder, so only an absolute
// program with every path as an argument is run through it.

// pkexec found on PATH, or "".
QString FindPkexec();
// Starts pkexec <program> <args...> as a prepared child (platform/child_process.h).
// Null, with *error set, when program is not absolute, pkexec is not on PATH
// or cannot be started. Its exit status is the answer: 0 done, 126 the user
// dismissed the prompt, 127 not authorised or no authentication agent.
std::unique_ptr<QProcess> StartElevated(const QString& program, const QStringList& args,
                                        QString* error = nullptr);
