#pragma once

#include <QString>
#include <QStringList>

// A program run to its end with merged output and /dev/null as input;
// Code is -1 when it crashed or timed out.
struct TProgramRun {
    int Code = -1;
    QString Output;
};
TProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 60000);
