#pragma once

#include <QString>

// Local date and time, "yyyy-mm-dd hh:nn:ss", 24-hour.
QString NowStr();
// <root>bin/tandril/tandril.log; creates the file empty when missing, never its folder.
QString GetLogFilePath();
// Appends NowStr + ": " + msg as one line. Never fails towards the caller.
void WriteLog(const QString& msg);
