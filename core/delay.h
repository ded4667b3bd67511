#pragma once

// Waits while the event loop keeps running (handlers may re-enter).
void Delay(int ms);
// How many Delay waits are running now; while above 0 the application
// swallows (and logs) what handlers throw instead of ending the program.
int DelayDepth();
