#pragma once

#include <QString>

// The one door from the lower layers to the window: message boxes, balloons
// and the few main-window actions they need. ui/ installs the real host at
// start-up; tests install a recording double.
enum class TBoxKind { Error, Warning, Info };

class TUiHost {
public:
    virtual ~TUiHost() = default;
    // Modal; returns when the user closed the box.
    virtual void ShowBox(TBoxKind kind, const QString& text) = 0;
    // Kind: 0 none, 1 information, 2 warning, 3 error.
    virtual void ShowBalloon(const QString& text, int kind, int ms) = 0;
};

// Never null: without an installed host, boxes and balloons go to stderr.
TUiHost& UiHost();
void SetUiHost(TUiHost* host);
