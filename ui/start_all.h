#pragma once

// After a change that needs the servers restarted: when a server runs, the
// window restarts them all (Stop All, then Start All after the clean-up).
void RequestRestartAll();
