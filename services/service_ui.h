#pragma once

#include <QString>

class TWebServer;

// A service's row in the main window and its tray items, as the service
// layer sees them; the window implements it.
class TServiceUI {
public:
    // The state Update gets when a start has just failed.
    static constexpr int StartFailed = 255;

    virtual ~TServiceUI() = default;
    // Redraws row and tray items from the service. StartFailed marks the row
    // failed; any other value (callers pass 0 or $808080) is a plain refresh.
    virtual void Update(int state) = 0;
    // Hides every row control; the tray items stay as they are.
    virtual void HideAll() = 0;
    // Puts a passing text into the name label (data folder initialising, ...);
    // the next Update replaces it.
    virtual void ShowNameText(const QString& caption, const QString& hint) {}
};

// Picture of a web server's SSL switch in the tray menu's list: 7 SSL on and
// running, 9 SSL on and idle, 8 SSL off.
int GetSSLImageIndex(const TWebServer& server);
