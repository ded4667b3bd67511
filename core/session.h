#pragma once

// True while the desktop session ends (log-out, shut-down); the hidden
// runners and the start check start nothing while it is set.
extern bool EndingSession;
