/*
 * Routes boxes and balloons to the installed host, or to stderr while there is none.
 */
#include "core/ui_host.h"

#include "core/strings.h"

#include <cstdio>

namespace {

class TStderrHost : public TUiHost {
public:
    void ShowBox(TBoxKind kind, const QString& text) override
    {
        const char* tag = kind == TBoxKind::Error ? "Error" : kind == TBoxKind::Warning ? "Warning" : "Info";
        std::fprintf(stderr, "%s: %s\n", tag, qPrintable(ToDisplayText(text)));
    }
    void ShowBalloon(const QString& text, int, int) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(ToDisplayText(text)));
    }
};

TStderrHost StderrHost;
TUiHost* Current = nullptr;

} // namespace

TUiHost& UiHost() { return Current ? *Current : StderrHost; }

// The host is not owned: it must outlive its use here, and passing null brings the stderr host
// back.
void SetUiHost(TUiHost* host) { Current = host; }
