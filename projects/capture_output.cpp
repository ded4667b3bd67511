#include "projects/capture_output.h"

// PROVISIONAL, see capture_output.h.
#if !__has_include("core/runners.h")
QString LastCaptureOutput;
#endif
