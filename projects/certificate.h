#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TWebServer;

// One self-signed certificate serves every local project: its alternative
// names list each project's host name and a wildcard for it. openssl makes
// it from auto.openssl.conf, which is rebuilt from the user's template
// whenever a project's name is missing from it.

// A folder of the document root and the host name it gets.
struct TProjectHost {
    QString Folder; // the folder's name, not its path
    QString Host;
};

// usr/tpl/openssl.conf.tpl, copied from bin/tandril/tpl/ first when missing.
QString GetOpenSSLConfTemplate();
QString GetAutoOpenSSLConfPath(); // etc/ssl/auto.openssl.conf
QString GetSslKeyPath();          // etc/ssl/tandril.key
QString GetSslCsrPath();          // etc/ssl/tandril.csr
QString GetSslCrtPath();          // etc/ssl/tandril.crt

// The projects the certificate names, in the given order: folders of
// host-name characters only that are not in the "|"-separated ignore list.
QList<TProjectHost> CertificateProjects(const QList<TProjectHost>& projects, const QString& ignoreList);
// The number of the first generated name: the largest all-digit number
// between the first "." and the first "=" of the template's [alt_names]
// lines that do not begin with "#" (at least 1), plus 1 when the section
// has any line.
int FirstAltNameNumber(const QStringList& altNames);
// What is appended to the template: "IP.2 = <lanIp>" unless the template
// holds the address, then the numbered "DNS.k = ..." names, each project's
// host and its wildcard (with a domain, its LAN name and that one's wildcard
// right after), with a domain "<lanIp>.<domain>" and "*.<domain>", then
// "*.localhost" and "*.test", and an empty line.
QByteArray AutoOpenSSLConfLines(const QByteArray& templateText, int firstNumber,
                                const QList<TProjectHost>& projects, const QString& lanIp,
                                const QString& domain);

// Rebuilds auto.openssl.conf when forced or stale (missing, an empty
// [alt_names], a template name or a project host missing from it, compared
// without case); true when it was rebuilt. Projects come unfiltered; the
// preferences "IgnoreList" and "WildcardDNS" and LanIp apply. A missing
// template shows a warning and answers false. Raises TError when a file
// cannot be read or written.
bool BuildOpenSSLConf(bool force, const QList<TProjectHost>& projects);

// The certificate expires within 30 days, is missing or does not parse.
bool CertificateExpiresSoon(const QString& openssl, const QString& crt);

// Makes a new key, request and certificate (365 days) when forced, when the
// configuration was rebuilt or when the certificate expires soon. The new
// files replace the old ones only when both openssl runs succeeded and the
// certificate parses; the key has mode 0600. True when a new certificate is
// in place. False when none was needed, or when the work failed: a missing
// template or openssl has shown its warning, any other failure logs the
// output and sets *error (empty in the other cases).
bool GenerateSSLCertificate(bool force, const QList<TProjectHost>& projects, QString* error = nullptr);

// The menu steps the certificate needs from the window and the site-file
// layer. Every member may stay empty; that step then does nothing.
struct TCertificateHooks {
    // Every folder of the document root with its host name, in listing order.
    std::function<QList<TProjectHost>()> Projects;
    // Reloads a running server.
    std::function<void(TWebServer&)> Reload;
    // The site-file steps of the SSL switch.
    std::function<void(TWebServer&)> DeleteAutoVHosts; // all generated files and 00-default.conf
    std::function<void(TWebServer&)> EnsureVHostTemplate;
    std::function<void(TWebServer&)> UpdatePortLabel;
};
extern TCertificateHooks CertificateHooks;

// "Added the Tandril certificate to the browser and system certificate stores."
extern const QString TrustStoreAddedMessage;

// "Add tandril.crt to Trust Store" of the server's SSL submenu: a new
// certificate, the trust-store update, then a reload of the server when it
// runs, else the "Done" balloon. A failure shows an error box instead and
// answers false.
bool AddCertificateToTrustStoreClick(TWebServer& server);
// The "Enabled" item of the server's SSL submenu: switches SSL and, when it
// is now on, runs the trust-store item. Answers the new state, which the
// window shows as the check mark and the SSL images.
bool SwitchSSLClick(TWebServer& server);
