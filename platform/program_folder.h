#pragma once

#include <QString>

// The folder of the running program file, links resolved, without a trailing "/".
QString ProgramFolder();
