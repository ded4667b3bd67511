/*
 * Keeps one self-signed certificate in step with the local projects. The user's template plus
 * generated alternative names becomes auto.openssl.conf, and openssl makes a key, a request and a
 * certificate from it under temporary names, which are renamed over the old files once every run
 * has passed. The expiry check is the last resort, started only when neither force nor a rebuilt
 * configuration already asks for a new certificate. The two menu handlers sit on top: the SSL
 * switch calls the trust-store handler, which forces a new certificate before handing it to the
 * stores. Window and site-file steps come in through CertificateHooks.
 */
#include "projects/certificate.h"

#include "core/errors.h"
#include "core/file_io.h"
#include "core/language.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/network.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/tool_locator.h"
#include "core/ui_host.h"
#include "projects/auto_virtual_hosts.h"
#include "projects/trust_store.h"
#include "services/config_directives.h"
#include "services/service.h"
#include "services/service_table.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

TCertificateHooks CertificateHooks;

const QString TrustStoreAddedMessage =
    QStringLiteral("Added the Tandril certificate to the browser and system certificate stores.");

namespace {

const QString AltNames = QStringLiteral("alt_names");
// The limit is given to each openssl run separately, so an expiry check followed by the three
// generation steps may wait up to 16 seconds in all.
const int OpenSSLTimeoutMs = 4000;
// openssl x509 -checkend: renewed 30 days before it runs out.
const QString RenewSeconds = QStringLiteral("2592000");

bool IsFile(const QString& path) {
    return QFileInfo(path).isFile();
}

bool IsCommentValue(const QString& line) {
    return line.trimmed().startsWith('#');
}

// The text after the first "=" (the whole line without one), trimmed.
QString AltNameValue(const QString& line) {
    return line.mid(line.indexOf('=') + 1).trimmed();
}

// The suffix keeps the new file in the directory of the old one, so the final rename stays inside
// one file system.
QString NewFile(const QString& path) {
    return path + QStringLiteral(".new");
}

void RemoveNewFiles() {
    for (const QString& path : {GetSslKeyPath(), GetSslCsrPath(), GetSslCrtPath()})
        QFile::remove(NewFile(path));
}

} // namespace

QString GetOpenSSLConfTemplate() {
    return EnsureUserTemplate(QStringLiteral("openssl.conf.tpl"));
}

QString GetAutoOpenSSLConfPath() {
    return GetSslDir() + QStringLiteral("/auto.openssl.conf");
}

QString GetSslKeyPath() {
    return GetSslDir() + QStringLiteral("/tandril.key");
}

QString GetSslCsrPath() {
    return GetSslDir() + QStringLiteral("/tandril.csr");
}

QString GetSslCrtPath() {
    return GetSslDir() + QStringLiteral("/tandril.crt");
}

// The ignore list is matched against the folder's name, not its host name. The order is kept
// because the generated names are numbered by position.
QList<TProjectHost> CertificateProjects(const QList<TProjectHost>& projects, const QString& ignoreList) {
    QList<TProjectHost> result;
    for (const TProjectHost& project : projects)
        if (!project.Folder.isEmpty() && IsHostNameChars(project.Folder) &&
            !IsIgnoredProject(project.Folder, ignoreList))
            result << project;
    return result;
}

int FirstAltNameNumber(const QStringList& altNames) {
    int number = 1;
    for (const QString& line : altNames) {
        if (IsCommentValue(line)) continue;
        const qsizetype dot = line.indexOf('.');
        const qsizetype eq = line.indexOf('=');
        // An equals sign before the first dot means the dot belongs to the value, as in "x = a.b".
        // A line without an equals sign has eq at -1 and fails the same test.
        if (dot < 0 || eq <= dot) continue;
        const QString candidate = line.mid(dot + 1, eq - dot - 1).trimmed();
        bool ok = false;
        const int value = candidate.toInt(&ok);
        // toInt alone would also take a signed number such as "+7"; ok is false for a number too
        // large for an int.
        if (ok && IsNumber(candidate) && value > number) number = value;
    }
    return altNames.isEmpty() ? number : number + 1;
}

// The lines go to the very end of the template, so its [alt_names] section has to be the last one
// for the names to belong to it. With firstNumber 4, one project blog.test and no domain, the
// result is DNS.4 = blog.test, DNS.5 = *.blog.test, DNS.6 = *.localhost and DNS.7 = *.test.
QByteArray AutoOpenSSLConfLines(const QByteArray& templateText, int firstNumber,
                                const QList<TProjectHost>& projects, const QString& lanIp,
                                const QString& domain) {
    QString out;
    // The names must start on a line of their own.
    if (!templateText.isEmpty() && !templateText.endsWith('\n')) out += '\n';
    // An empty address would make openssl refuse the whole file.
    if (!lanIp.isEmpty() && !QString::fromUtf8(templateText).contains(lanIp))
        out += QStringLiteral("IP.2 = ") + lanIp + '\n';
    QStringList names;
    for (const TProjectHost& project : projects) {
        names << project.Host << QStringLiteral("*.") + project.Host;
        if (!domain.isEmpty()) {
            // Built from the folder's bare name, not from Host. A certificate wildcard stands for
            // a single label, so "*." before the domain alone would not cover this longer name.
            const QString lanName = project.Folder + '.' + lanIp + '.' + domain;
            names << lanName << QStringLiteral("*.") + lanName;
        }
    }
    if (!domain.isEmpty()) names << lanIp + '.' + domain << QStringLiteral("*.") + domain;
    names << QStringLiteral("*.localhost") << QStringLiteral("*.test");
    for (qsizetype i = 0; i < names.size(); ++i)
        out += QStringLiteral("DNS.%1 = %2\n").arg(firstNumber + i).arg(names[i]);
    out += '\n';
    return out.toUtf8();
}

// Only a missing name makes the file stale; one left over from a deleted folder does not. False
// means either up to date or no template, and GenerateSSLCertificate tells the two apart by
// looking for the template again.
bool BuildOpenSSLConf(bool force, const QList<TProjectHost>& projects) {
    const QString domain = ReadPref(QStringLiteral("WildcardDNS"), QString());
    const QString templatePath = GetOpenSSLConfTemplate();
    if (!IsFile(templatePath)) {
        ShowWarning(QStringLiteral("No file: \r\n") + templatePath + QStringLiteral("\r\n") +
                    QStringLiteral("You should disable SSL to avoid problems!"));
        return false;
    }
    QStringList templateLines;
    IniReadSectionValues(templatePath, AltNames, templateLines);
    const int firstNumber = FirstAltNameNumber(templateLines);

    bool changed = force;
    const QString autoPath = GetAutoOpenSSLConfPath();
    QSet<QString> present; // lower case
    if (!QFileInfo::exists(autoPath)) {
        changed = true;
    } else {
        QStringList autoLines;
        IniReadSectionValues(autoPath, AltNames, autoLines);
        if (autoLines.isEmpty()) changed = true;
        for (const QString& line : autoLines)
            if (!IsCommentValue(line)) present.insert(AltNameValue(line).toLower());
    }
    for (const QString& line : templateLines)
        if (!IsCommentValue(line) && !present.contains(AltNameValue(line).toLower())) changed = true;
    const QList<TProjectHost> named = CertificateProjects(projects, ReadIgnoreList());
    for (const TProjectHost& project : named)
        if (!present.contains(project.Host.toLower())) changed = true;
    if (!changed) return false;

    // Starting from the template each time, not from the previous auto file, keeps generated names
    // from piling up and carries over the user's other sections unchanged.
    QByteArray text = ReadFileStrict(templatePath);
    text += AutoOpenSSLConfLines(text, firstNumber, named, LanIp, domain);
    QString error;
    if (!WriteFileAtomic(autoPath, text, &error))
        throw TError(QStringLiteral("Could not write ") + autoPath + QStringLiteral(": ") + error);
    return true;
}

// Any run that is not Ok counts as expiring, so an unreadable certificate is replaced as well.
// With 20 days left, -checkend exits non-zero and the answer is true.
bool CertificateExpiresSoon(const QString& openssl, const QString& crt) {
    if (!IsFile(crt)) return true;
    return !RunTool(openssl, {"x509", "-checkend", RenewSeconds, "-noout", "-in", crt}, GetSslDir(),
                    OpenSSLTimeoutMs)
                .Ok();
}

bool GenerateSSLCertificate(bool force, const QList<TProjectHost>& projects, QString* error) {
    if (error) error->clear();
    const QString exe = GetOpenSSLExe();
    if (!IsFile(exe)) {
        UiHost().ShowBalloon(
            QStringLiteral("No file:\r\n") + exe + QStringLiteral("\r\n") +
                QStringLiteral("You can install the package \"openssl\" to add it then try again!"),
            2, 3000);
        return false;
    }
    // Returns false so that a caller can log, report and leave in one statement; error may be
    // null.
    const auto fail = [error](const QString& text) {
        WriteLog(text);
        if (error) *error = text;
        return false;
    };
    bool rebuilt = false;
    try {
        rebuilt = BuildOpenSSLConf(force, projects);
    } catch (const TError& e) {
        return fail(QStringLiteral("The certificate was not made: ") + e.Message());
    }
    // No template: BuildOpenSSLConf has shown its warning.
    if (!rebuilt && !IsFile(GetOpenSSLConfTemplate())) return false;
    if (!force && !rebuilt && !CertificateExpiresSoon(exe, GetSslCrtPath())) return false;

    // Made beside the old files, which stay until the new set is complete.
    const QString conf = GetAutoOpenSSLConfPath();
    const QString key = NewFile(GetSslKeyPath());
    const QString csr = NewFile(GetSslCsrPath());
    const QString crt = NewFile(GetSslCrtPath());
    RemoveNewFiles();
    // The order matters: the first run writes the key and the request, the second signs that
    // request with the same key, and the third reads the certificate back so that one that does
    // not parse stops the replacement. The configuration is passed again as -extfile because x509
    // does not by default copy extensions from the request.
    const QList<QStringList> steps{
        {"req", "-new", "-nodes", "-keyout", key, "-out", csr, "-config", conf, "-batch"},
        {"x509", "-req", "-extfile", conf, "-days", "365", "-in", csr, "-signkey", key, "-out", crt,
         "-extensions", "v3_req"},
        {"x509", "-noout", "-in", crt},
    };
    for (const QStringList& args : steps) {
        const TToolRun run = RunTool(exe, args, GetSslDir(), OpenSSLTimeoutMs);
        if (!run.Ok()) {
            RemoveNewFiles();
            return fail(QStringLiteral("The certificate was not made: openssl ") + args.join(' ') +
                        QStringLiteral(" failed (exit %1):\r\n").arg(run.ExitCode) + run.Output.trimmed());
        }
        if (args.first() == QStringLiteral("req"))
            QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    }
    for (const QString& target : {GetSslKeyPath(), GetSslCsrPath(), GetSslCrtPath()}) {
        // std::rename replaces an existing target, which QFile::rename refuses to do.
        if (std::rename(QFile::encodeName(NewFile(target)).constData(),
                        QFile::encodeName(target).constData()) != 0) {
            RemoveNewFiles();
            return fail(QStringLiteral("The certificate was not made: could not replace ") + target);
        }
    }
    return true;
}

// An empty error after a failed generation means the user has already seen a warning or balloon,
// so no second box is shown.
bool AddCertificateToTrustStoreClick(TWebServer& server) {
    const QList<TProjectHost> projects =
        CertificateHooks.Projects ? CertificateHooks.Projects() : QList<TProjectHost>();
    QString error;
    if (!GenerateSSLCertificate(true, projects, &error)) {
        if (!error.isEmpty()) ShowError(error);
        return false;
    }
    if (!AddCertificateToTrustStore(GetSslCrtPath(), &error)) {
        ShowError(error);
        return false;
    }
    if (server.Running) {
        if (CertificateHooks.Reload) CertificateHooks.Reload(server);
    } else {
        UiHost().ShowBalloon(Translate(818, QStringLiteral("Done")) + QStringLiteral("!\r\n") +
                                 TrustStoreAddedMessage,
                             1, 1000);
    }
    return true;
}

// DeleteAutoVHosts runs while the server still holds its old SSL state; the later hooks see the
// new one. The answer is that state, not the outcome of the trust-store step.
bool SwitchSSLClick(TWebServer& server) {
    const bool enable = !server.SSLEnabled;
    if (CertificateHooks.DeleteAutoVHosts) CertificateHooks.DeleteAutoVHosts(server);
    server.WriteSetting(QStringLiteral("SSLEnabled"), BoolToText(enable));
    server.Init();
    // Init's web-project part sets it too once the site-file layer is plugged in.
    server.SSLEnabled = server.GetSSLEnabled();
    if (CertificateHooks.EnsureVHostTemplate) CertificateHooks.EnsureVHostTemplate(server);
    if (&server == Apache) SetApacheListen(server.SSLEnabled);
    if (CertificateHooks.UpdatePortLabel) CertificateHooks.UpdatePortLabel(server);
    if (server.GetSSLEnabled()) AddCertificateToTrustStoreClick(server);
    return server.SSLEnabled;
}
