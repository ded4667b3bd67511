#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Turns a project's folder name into its folder, its host name and its URL.
// It holds nothing but BinDir: every call reads the settings and the web
// servers afresh, so an edited host-name pattern applies at the next call.
class TTandril {
public:
    TTandril();

    // <root>bin/tandril, no trailing "/".
    QString BinDir;

    // The document root in use, created with every missing level; the program
    // folder (no trailing "/") when it cannot be made.
    QString GetDocumentRoot() const;
    // GetDocumentRoot + "/" + name; the folder need not exist.
    QString GetProjectDir(const QString& name) const;
    QString GetPublicDir() const;
    QString GetHostnameFormat() const;
    // Stored unchecked; the Preferences dialog checks it.
    void SetHostnameFormat(const QString& format) const;
    // Every "{name}" of the pattern (exact case) replaced by name. A pattern
    // that would give no host name, or one with other characters than
    // letters, digits, "-", "." and "_", is not used: "{name}.test" is, and
    // the log says so once per pattern.
    QString FormatHostname(const QString& name) const;
    // FormatHostname of each name, from one reading of the pattern.
    QStringList FormatHostnames(const QStringList& names) const;
    // Scheme + host + ":" + port unless the port is the scheme's default; no trailing "/".
    QString GetProjectURL(const QString& name) const;
    bool IsLaravelProject(const QString& name) const;
    bool IsLumenProject(const QString& name) const;
    // An output handler: LastCaptureOutput := text.
    void CaptureOutput(const QString& text) const;
};

// The one product object; every caller reaches it through this global.
extern std::unique_ptr<TTandril> TandrilInfo;
// Replaces TandrilInfo with a new object (CreateServices runs it on every call).
void RenewTandrilInfo();
