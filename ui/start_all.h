#pragma once

// A Start All is under way; Stop All does nothing while it is set.
extern bool StartingAll;
// A Stop All is under way; a second Stop All and Start All do nothing while
// it is set (the tray item, the restart timer and Exit could nest one).
extern bool StoppingAll;

// After a change that needs the servers restarted: when a server runs, the
// window restarts them all (Stop All, then Start All after the clean-up).
void RequestRestartAll();
