#pragma once

#include <QString>

#include <functional>

// How Apache runs PHP: as a module (mod_php.conf, generated whole) or through
// mod_fcgid (fcgid.conf, seeded once from its template and then only patched
// line by line). httpd.conf includes one of the two; which one follows from
// the current PHP folder every time SwitchApachePHPModule runs.

QString GetModPhpConfPath();    // <root>etc/apache2/mod_php.conf
QString GetFcgidConfPath();     // <root>etc/apache2/fcgid.conf
QString GetFcgidConfTemplate(); // <root>bin/tandril/tpl/fcgid.conf.tpl

// The Apache module of a PHP folder: the first libphp*.so (sorted without
// case), full path; "" when there is none.
QString FindApachePhpModule(const QString& phpDir);
bool PhpHasApacheModule(const QString& phpDir);
// The name LoadModule gives the module in File (a path or a file name): the
// first four characters of the name without a leading "lib", "php" taken out
// of them; a number below 8 gives those four + "_module" ("php7_module"), 8
// or more "php_module", anything else the four alone ("phpx").
QString PhpModuleName(const QString& moduleFile);

// A path as a double-quoted argument of a configuration directive, with
// "\" and '"' escaped the way Apache reads them back.
QString QuoteConfPath(const QString& path);
// A line break in a path would end the directive and start one of the
// path's choosing: such a path is logged as refused for File, and true.
bool RefusedPath(const QString& path, const QString& file);

// The text of mod_php.conf for that PHP folder and module: lines joined by
// CR LF (LF in the file), no line break after the last.
QString ModPhpConfText(const QString& phpDir, const QString& moduleFile);
// Writes mod_php.conf for the PHP folder.
void WriteModPhpConf(const QString& phpDir);
// Writes mod_php.conf when it is missing, when it still names a module
// "php8_module", or when its active PHPIniDir is not the PHP folder (exact
// case). A file that exists but cannot be read is left alone.
void UpdateModPhpConf(const QString& phpDir);

// The mod_fcgid build for Apache's version folder name: a build tag in the
// name (GetVSBuildTag) picks the first etc/apache2/modules/*.so whose path
// holds "Win64" and the tag (any case); otherwise, or when there is none,
// etc/apache2/modules/mod_fcgid.so. A missing file is logged and still answered.
QString GetFcgidModule(const QString& apacheVersion);
// The first etc/apache2/modules/*.so (sorted) whose full path contains both
// parts, ignoring case; "".
QString FindApacheModule(const QString& part1, const QString& part2);

// fcgid.conf from its template when it is missing; an existing file stays.
void EnsureFcgidConf(const QString& phpDir);
// fcgid.conf's first active "fcgid_module " line becomes the LoadModule line
// of that module when it differs (exact case).
void UpdateFcgidLoadModule(const QString& modulePath);
// When fcgid.conf's active PHPRC names another folder than PhpDir, every
// occurrence of that folder in fcgid.conf (as a whole path, so FcgidWrapper
// follows) becomes PhpDir. An empty PHPRC changes nothing.
void UpdateFcgidPhpRc(const QString& phpDir);

// Points httpd.conf at the handler that fits the PHP folder: with an Apache
// module mod_php.conf is brought up to date, the active Include of
// etc/apache2/fcgid.conf becomes etc/apache2/mod_php.conf and a threaded MPM
// becomes prefork (Debian's module is not thread-safe); without one,
// fcgid.conf is brought up to date and the include goes the other way. No
// other line of httpd.conf changes, and a file is written only when a line of
// it changed.
void SwitchApachePHPModule(const QString& httpdConf, const QString& phpDir, const QString& apacheVersion);
// The same on the Apache and PHP objects; then the caption hook.
void SwitchApachePHPModule();

// Whether the PHP folder's module can run in that Apache: true for a folder
// named as a build without thread safety ("-nts-"), for a missing module or
// httpd, and when both are ELF files of the same class and machine whose
// build tags (VcTagFromName) agree. Otherwise the warning box, and false.
bool CheckPHPApacheCompatibility(const QString& phpDir, const QString& apacheDir);
// The warning CheckPHPApacheCompatibility shows.
QString IncompatibleWarning(const QString& phpDir, const QString& apacheDir);

// The four characters (fewer at the end) from the first "VC" of Name, else
// from its first "VS" (exact case); "".
QString VcTagFromName(const QString& name);
// Of a version folder name split at "-": the first part longer than two
// characters that begins with "VS" (any case) followed by digits only; "".
QString GetVSBuildTag(const QString& versionName);

// Older trees loaded the PHP module from httpd.conf itself; no Linux tree
// does, so this finds no old version ("") and changes nothing.
QString UpdateApacheModPhpLoadModule();

// What the window plugs in; an empty member skips its step.
struct TApachePhpHooks {
    // Shows " [TS]" or " [NTS]" in the caption.
    std::function<void()> UpdateCaption;
};
extern TApachePhpHooks ApachePhpHooks;
