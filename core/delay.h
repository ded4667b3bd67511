#pragma once

// Waits Ms milliseconds while the event loop keeps running, so clicks,
// timers and queued updates are handled meanwhile and handlers may re-enter.
// Zero or a negative count returns at once and handles nothing.
void Delay(int ms);
// How many Delay waits are running now; while above 0 the application's
// notify override swallows (and logs) what handlers throw, so the wait goes
// on and nothing reaches the program-wide handler.
int DelayDepth();
