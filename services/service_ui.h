#pragma once

#include <QString>

// A service's row in the main window and its tray items, as the service
// layer sees them; the window implements it.
class TServiceUI {
public:
    virtual ~TServiceUI() = default;
    // Color: 0 running (green), 255 failed (red), 0x808080 starting/unknown;
    // the values the start check and the start routines pass.
    virtual void Update(int color) = 0;
    virtual void HideAll() = 0;
};
