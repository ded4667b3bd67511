/*
 * Picks the SSL picture; with SSL off, Running makes no difference.
 */
#include "services/service_ui.h"

#include "services/service.h"

int GetSSLImageIndex(const TWebServer& server) {
    if (!server.SSLEnabled) return 8;
    return server.Running ? 7 : 9;
}
