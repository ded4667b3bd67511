/*
 * Edits the text of the hosts file in memory and brings it to disk, either directly or through an
 * elevated command. Lines holding HostsMagic are the program's own: StripMagicLines drops them and
 * HostsMarkerLine forms new ones, so the user's entries outlive a rewrite. On the elevated way
 * PrepareHostsCopy has to write the temporary copy before StartElevatedCommand runs a command that
 * uses it. The exit status arrives later through the callback, and HandleElevatedStatus turns it
 * into a log line, an error marker file or an error box.
 */
#include "projects/hosts_file.h"

#include "core/errors.h"
#include "core/layout.h"
#include "core/log.h"
#include "core/messages.h"
#include "core/session.h"
#include "core/text_files.h"
#include "platform/child_process.h"
#include "projects/project_naming.h"
#include "projects/trust_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

const QString HostsMagic = QStringLiteral("#tandril magic!");

namespace {

const QString CrLf = QStringLiteral("\r\n");
// The marker ends in this column when the host leaves room for it.
const int MarkerField = 50;

// Unlike QString::trimmed, this leaves the start of the text alone, so StripMagicLines keeps
// leading empty lines.
QString TrimmedRight(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}

// Where a word of THostsLookup ends.
bool EndsWord(QChar c) {
    return c == ' ' || c == '\r' || c == '\n';
}

} // namespace

// For blog.test the address part is 24 characters, so the 15-character marker is padded to 26 and
// ends in column 51 after the single blank. Hosts of up to 20 characters line up this way; for
// longer ones rightJustified adds nothing and does not cut the marker.
QString HostsMarkerLine(const QString& host) {
    const QString address = QStringLiteral("127.0.0.1") + QString(6, ' ') + host;
    return address + ' ' + HostsMagic.rightJustified(MarkerField - address.size()) + QString(3, ' ') + CrLf;
}

bool HostsHasHost(const QString& host, const QString& hostsText) {
    return hostsText.contains(' ' + host, Qt::CaseInsensitive);
}

// Each blank starts a word, so a run of six blanks before a host gives five empty words and then
// the host. Tabs do not end a word.
THostsLookup::THostsLookup(const QString& hostsText) : Text(hostsText) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != ' ') continue;
        qsizetype end = i + 1;
        while (end < Text.size() && !EndsWord(Text[end]))
            ++end;
        Words << Text.mid(i + 1, end - i - 1).toCaseFolded();
    }
    std::sort(Words.begin(), Words.end());
}

bool THostsLookup::HasHost(const QString& host) const {
    // The words hold no blank or line end: such a host takes the plain search.
    for (const QChar c : host)
        if (EndsWord(c)) return HostsHasHost(host, Text);
    // The words that begin with host follow one another from the first one
    // not less than it.
    const QString key = host.toCaseFolded();
    // A prefix match is enough to equal the substring test: searching for blog.test also finds the
    // word blog.testing.
    const auto at = std::lower_bound(Words.begin(), Words.end(), key);
    return at != Words.end() && at->startsWith(key);
}

bool HostsHasEntry(const QString& name, const QString& hostsText) {
    if (!TandrilInfo) RenewTandrilInfo();
    return HostsHasHost(TandrilInfo->FormatHostname(name), hostsText);
}

// The pattern tries CR LF first, so that pair counts as one line end and adds no empty line. Empty
// input comes back as a single CR LF.
QString StripMagicLines(const QString& hostsText) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString result;
    for (const QString& line : hostsText.split(lineEnd)) {
        if (line.contains(HostsMagic)) continue;
        result += line.trimmed() + CrLf;
    }
    return TrimmedRight(result) + CrLf;
}

QString GetHostsTmpPath() {
    return GetTmpDir() + QStringLiteral("/hosts.tmp");
}

QString GetHostsErrPath() {
    return GetHostsTmpPath() + QStringLiteral(".err");
}

void DeleteHostsErrFile() {
    if (QFileInfo::exists(GetHostsErrPath())) QFile::remove(GetHostsErrPath());
}

// On failure text keeps its earlier value, so callers must check the answer before using it.
bool ReadHostsFile(QString& text) {
    const QString path = GetHostsFilePath();
    try {
        if (QFileInfo(path).isFile()) {
            text = LoadTextFile(path);
            return true;
        }
    } catch (const TError&) {
    }
    WriteLog(QStringLiteral("Cannot read hosts file: ") + path);
    return false;
}

void SaveHostsFile(const QString& text) {
    SaveTextToExistingFile(GetHostsFilePath(), text);
}

// The old error marker goes too, so that one found later belongs to the new attempt.
bool PrepareHostsCopy(const QString& text) {
    const QString copy = GetHostsTmpPath();
    QFile::remove(copy); // a copy that stays is replaced below, or the write fails
    DeleteHostsErrFile();
    return WriteTextFile(copy, text);
}

bool StartElevatedCommand(const TToolCommand& command, const std::function<void(int status)>& done) {
    if (EndingSession) return false;
    // Parented to the application, so a prompt still open at exit goes with it.
    auto* process = new QProcess(QCoreApplication::instance());
    PrepareChildProcess(*process);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs inside one of the process's own signals, hence deleteLater instead of delete. The
    // program name is copied because command is only a reference and may be gone by then.
    const auto finish = [process, done, program = command.Program](int status) {
        if (status != 0)
            WriteLog(QStringLiteral("Elevated command (") + program + QStringLiteral(") ended with ") +
                     QString::number(status) + QStringLiteral(": ") +
                     QString::fromUtf8(process->readAll()).trimmed());
        process->disconnect();
        process->deleteLater();
        done(status);
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus how) {
        finish(how == QProcess::NormalExit ? code : -1);
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, finish](QProcess::ProcessError error) {
                         // A crash also emits finished, which reports it; only a failed start does
                         // not. Handling other errors here would call done twice.
                         if (error != QProcess::FailedToStart) return;
                         WriteLog(QStringLiteral("Could not start ") + process->program() +
                                  QStringLiteral(": ") + StartFailureMessage(*process));
                         finish(-1);
                     });
    process->start(command.Program, command.Arguments);
    return true;
}

// When the command held both jobs, status 3 writes only the marker, 4 shows only the box, and
// another failure such as 1 does both.
void HandleElevatedStatus(int status, bool hostsCopy, bool storeUpdate) {
    if (status == 0) return;
    if (status == 126 || status == 127) {
        WriteLog(status == 126
                     ? QStringLiteral("The request for root rights was dismissed; nothing was changed.")
                     : QStringLiteral("Not authorised, or no authentication agent; nothing was changed."));
        return;
    }
    if (hostsCopy && status != 4) {
        const QString text = QStringLiteral("The copy of ") + GetHostsTmpPath() + QStringLiteral(" over ") +
                             GetHostsFilePath() + QStringLiteral(" failed (exit ") + QString::number(status) +
                             QStringLiteral(").");
        WriteLog(text);
        if (!WriteTextFile(GetHostsErrPath(), text + CrLf))
            WriteLog(QStringLiteral("Could not write ") + GetHostsErrPath());
    }
    if (storeUpdate && status != 3) ShowError(ElevatedTrustFailure(status));
}
