#pragma once

#include <QString>

// Local web addresses and the document root, from what the web servers
// (the service facts of "apache" and "nginx") say.

// "https://" or "http://": a running server decides, else the SSL switches.
QString GetWebScheme();
// 443 for "https://", 80 for any other text.
quint16 DefaultPortOfScheme(const QString& scheme);
// The port of the server that answers for that scheme.
quint16 GetWebPortForScheme(const QString& scheme);
// "localhost" for port 80, else "localhost:" + port (443 included).
QString HostWithPort(quint16 port);
// "" for the default port of the current scheme, else ":" + port.
QString PortSuffix(quint16 port);
// phpMyAdmin's address, HeidiSQL, Robomongo, Adminer's address, or "".
QString GetDbToolUrl();
// The document root in use, without a trailing slash; never "" or "/".
QString GetDocumentRoot();
