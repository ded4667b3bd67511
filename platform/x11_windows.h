#pragma once

#include <QString>

#include <cstdint>

// Top-level windows of other programs (a terminal to reuse, a Procfile
// console) on X11, through xcb and the window manager's EWMH hints. The
// caller passes its xcb connection (Qt's, from the X11 native interface);
// without one (Wayland, offscreen) every routine answers null or false.
struct xcb_connection_t;
using TWindowId = std::uint32_t;

// The first window of the window manager's client list (or, without a
// window manager, of the root's children, topmost first) whose title, up
// to 255 characters, equals Title without regard to case (Exact) or
// contains it with case; 0 when none does or Title is empty.
TWindowId FindWindowByTitle(xcb_connection_t* connection, const QString& title, bool exact);
// Brings a minimised window back. With its placement a maximised window
// stays maximised; without, a window that is not minimised but maximised is
// set back to its normal size. True when the requests were taken.
bool RestoreWindow(xcb_connection_t* connection, TWindowId window, bool usePlacement);
// Makes Window the active one (a _NET_ACTIVE_WINDOW request as a pager
// sends it, which no focus-stealing guard refuses); true at once when it is
// active already, else true when it became active within a second.
bool ForceForegroundWindow(xcb_connection_t* connection, TWindowId window);
