#pragma once

#include "services/service_thread.h"

#include <QString>

// Mailpit's command line: SMTP on 127.0.0.1 at port, its log in its folder
// dir (without a trailing "/").
TCommandLine MailpitCommandLine(const QString& dir, quint16 port);

// Starts Mailpit on its own worker; a missing program is said and nothing starts.
void StartMailpit();
