#pragma once

#include "core/tool_locator.h"

#include <QString>
#include <QStringList>

#include <functional>

// The hosts file holds one line per project, each carrying a marker; every
// other line is the user's and survives every rewrite. Texts in memory end
// their lines with CR LF; the file gets LF.

// The marker of the program's lines: "#tandril magic!".
extern const QString HostsMagic;

// "127.0.0.1", six blanks and host; one blank; the marker right-aligned so
// that it ends in column 51 (right after the blank when the host is too long
// for that); three blanks; CR LF.
QString HostsMarkerLine(const QString& host);
// hostsText holds a blank followed by the project's host name, ignoring
// case. A substring test: " blog.testing" and a commented line count too.
bool HostsHasEntry(const QString& name, const QString& hostsText);
// The same test for a host name already formed.
bool HostsHasHost(const QString& host, const QString& hostsText);

// HostsHasHost for many hosts against one text, without a search of the
// whole text for each: the text's words after each blank, sorted once.
class THostsLookup {
public:
    explicit THostsLookup(const QString& hostsText);
    bool HasHost(const QString& host) const;

private:
    QString Text;
    QStringList Words; // case-folded, each from after a blank to the next blank or line end
};
// The user's lines of hostsText (lines end at CR, LF or CR LF), each trimmed
// and followed by CR LF, without the marker lines and without trailing
// empty lines; always ends with one CR LF.
QString StripMagicLines(const QString& hostsText);

QString GetHostsTmpPath(); // <root>tmp/hosts.tmp
QString GetHostsErrPath(); // <root>tmp/hosts.tmp.err
void DeleteHostsErrFile();

// The hosts file's text (CR LF line ends). A missing file or one that cannot
// be read is an error: false, logged "Cannot read hosts file: " + path.
bool ReadHostsFile(QString& text);
// Replaces the existing hosts file with text. A file that is gone shows
// "Must create file: " + path and stays gone; a failed write raises TError.
void SaveHostsFile(const QString& text);

// The copy the elevated command lays over the hosts file: the old copy and
// the error marker deleted first, then text written. False when the copy
// could not be written (logged).
bool PrepareHostsCopy(const QString& text);

// Starts the elevated command and returns at once; done gets its exit
// status when it has ended (-1 when it crashed or could not start). False,
// and done never called, while the session ends.
bool StartElevatedCommand(const TToolCommand& command, const std::function<void(int status)>& done);
// What the finished command's status means. 0: done. 126 (dismissed) and
// 127 (not authorised, no agent): a log line only. Otherwise, when the
// command held the hosts copy and the copy may have failed (anything but 4),
// the error marker is written so the next refresh switches automatic virtual
// hosts off; a failed store update (anything but 3) shows an error box.
void HandleElevatedStatus(int status, bool hostsCopy, bool storeUpdate);
