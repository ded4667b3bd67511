#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A real child for process tests, started as Tandril starts its children
// (own session and group, default signals, /dev/null input). Its output goes
// to logFile, or nowhere. The destructor kills its group and reaps it.
class TTestChild {
public:
    TTestChild(const QString& program, const QStringList& args, const QString& logFile = QString());
    ~TTestChild();
    TTestChild(const TTestChild&) = delete;
    TTestChild& operator=(const TTestChild&) = delete;

    bool Started() const { return Pid > 0; }
    // Waits up to ms for the child to end; true when it has.
    bool WaitEnded(int ms);
    QProcess Process;
    qint64 Pid = 0;
};

// Lays target at path as a copy (owner may run it) or as a symlink, making
// the folders; as the tree holds programs.
bool LayProgram(const QString& path, const QString& target, bool copy);

// Waits up to ms for a file to exist.
bool WaitForFile(const QString& path, int ms);
