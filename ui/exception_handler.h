#pragma once

#include <QString>

#include <functional>

// The application-wide exception handler. The application's notify and the
// main block hand every exception that reaches them to
// HandleApplicationException; while a Delay wait runs, it is logged and
// swallowed, otherwise the installed handler gets it (without one: logged,
// printed, exit code 1).
using TApplicationExceptionHandler = std::function<void(const QString& message)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler handler);
void HandleApplicationException(const QString& message);

// Ends the program at once: the main window's destruction runs, nothing else.
[[noreturn]] void Halt(int exitCode);
