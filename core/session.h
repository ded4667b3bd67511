#pragma once

// True while the desktop session ends (log-out, shut-down); the hidden
// runners and the start check start nothing while it is set.
extern bool EndingSession;

// While it lives, the runners may start commands although the session ends
// (the clean stops of the servers); then EndingSession is as it was.
class TStopsWhileEnding {
public:
    TStopsWhileEnding() : Was(EndingSession) { EndingSession = false; }
    ~TStopsWhileEnding() { EndingSession = Was; }
    TStopsWhileEnding(const TStopsWhileEnding&) = delete;
    TStopsWhileEnding& operator=(const TStopsWhileEnding&) = delete;

private:
    bool Was;
};
