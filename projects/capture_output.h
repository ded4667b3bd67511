#pragma once

// LastCaptureOutput belongs to the hidden runners (core/runners.h). Until
// they are in, it is defined here. PROVISIONAL: once core/runners.h exists
// everywhere, include it directly and delete this file and capture_output.cpp.
#if __has_include("core/runners.h")
#include "core/runners.h"
#else
#include <QString>
extern QString LastCaptureOutput;
#endif
