#include "ui/exception_handler.h"

#include "core/delay.h"
#include "core/log.h"
#include "ui/main_form.h"

#include <cstdio>
#include <cstdlib>

namespace {
TApplicationExceptionHandler Handler;
bool Handling = false;
} // namespace

void SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
    Handler = std::move(handler);
}

void HandleApplicationException(const QString& message) {
    // Handlers run inside Delay waits; what they throw there ends nothing.
    // The same holds while the error box of an earlier exception is open.
    if (DelayDepth() > 0 || Handling) {
        WriteLog(QStringLiteral("Exception during a wait: ") + message);
        return;
    }
    Handling = true;
    if (Handler) Handler(message);
    WriteLog(QStringLiteral("An unhandled exception occurred: ") + message);
    std::fprintf(stderr, "An unhandled exception occurred: %s\n", qPrintable(message));
    Halt(1);
}

void Halt(int exitCode) {
    if (MainForm) MainForm->FormDestroy();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
