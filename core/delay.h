#pragma once

// Waits while the event loop keeps running (handlers may re-enter).
void Delay(int ms);
