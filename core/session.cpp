/*
 * Defines the one process-wide flag, false from the start.
 */
#include "core/session.h"

bool EndingSession = false;
