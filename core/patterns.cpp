/*
 * Runs Perl-style delimited patterns on top of QRegularExpression. Compile turns the delimited
 * text into a pattern and options, or shows the error box and returns null. Both replace functions
 * go through Replace, which copies the text between matches and lets Expand fill in the
 * replacement; the group lookup uses Compile directly. No compiled pattern is kept between calls.
 */
#include "core/patterns.h"

#include "core/messages.h"

#include <QRegularExpression>

#include <optional>

namespace {

void ShowPatternError() {
    ShowError(QStringLiteral("Sorry! Unknown error occured!"));
}

// Null on any error, after the box.
std::optional<QRegularExpression> Compile(const QString& delimited) {
    // Taking the last slash lets the pattern hold slashes itself: in "/a\/b/i" close is 5, the
    // pattern is a\/b and the flags are "i". A lone "/" has close 0 and is refused, since one
    // slash cannot both open and close.
    const qsizetype close = delimited.lastIndexOf('/');
    if (!delimited.startsWith('/') || close < 1) {
        ShowPatternError();
        return std::nullopt;
    }
    QRegularExpression::PatternOptions options;
    for (const QChar flag : delimited.mid(close + 1)) {
        switch (flag.unicode()) {
        case 'i':
            options |= QRegularExpression::CaseInsensitiveOption;
            break;
        case 'm':
            options |= QRegularExpression::MultilineOption;
            break;
        case 's':
            options |= QRegularExpression::DotMatchesEverythingOption;
            break;
        case 'x':
            options |= QRegularExpression::ExtendedPatternSyntaxOption;
            break;
        default:
            ShowPatternError();
            return std::nullopt;
        }
    }
    QRegularExpression re(delimited.mid(1, close - 1), options);
    if (!re.isValid()) {
        ShowPatternError();
        return std::nullopt;
    }
    return re;
}

// Qt's own replace knows only "\1"; the callers write "$1", "$0" and "$&".
QString Expand(const QString& replacement, const QRegularExpressionMatch& match, int groups) {
    // The replacement is scanned once and captured text is appended as it is, so a "$1" inside a
    // captured value is not expanded again.
    QString out;
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        // At the end of the text next is a null QChar, which makes a trailing '$' come out
        // literally.
        const QChar next = i + 1 < replacement.size() ? replacement[i + 1] : QChar();
        if (c != '$' || next.isNull()) {
            out += c;
        } else if (next == '&') {
            out += match.captured(0);
            ++i;
        } else if (next == '$') {
            out += '$';
            ++i;
        } else if (next >= '0' && next <= '9') {
            int group = next.unicode() - '0';
            ++i;
            const QChar second = i + 1 < replacement.size() ? replacement[i + 1] : QChar();
            // A second digit is taken only when that group exists. With 3 groups "$12" is group 1
            // followed by the text "2"; with 12 groups it is group 12.
            if (second >= '0' && second <= '9' && group * 10 + (second.unicode() - '0') <= groups) {
                group = group * 10 + (second.unicode() - '0');
                ++i;
            }
            out += match.captured(group);
        } else {
            out += c;
        }
    }
    return out;
}

QString Replace(const QString& pattern, const QString& replacement, const QString& input, bool all) {
    const std::optional<QRegularExpression> re = Compile(pattern);
    // A failed pattern gives "", whereas a pattern that matches nothing gives the input back
    // unchanged.
    if (!re) return QString();
    const int groups = re->captureCount();
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = re->globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // done is the end of the previous match. For /b/ with "X" on "abcb", the passes append "a"
        // and "X", then "c" and "X"; stopping after the first leaves "cb" for the tail.
        out += QStringView(input).mid(done, match.capturedStart(0) - done);
        out += Expand(replacement, match, groups);
        done = match.capturedEnd(0);
        if (!all) break;
    }
    out += QStringView(input).mid(done);
    return out;
}

} // namespace

QString RegexReplaceOnce(const QString& pattern, const QString& replacement, const QString& input) {
    return Replace(pattern, replacement, input, false);
}

QString RegexReplaceAll(const QString& pattern, const QString& replacement, const QString& input) {
    return Replace(pattern, replacement, input, true);
}

QString RegexFirstGroup(const QString& pattern, const QString& input) {
    const std::optional<QRegularExpression> re = Compile(pattern);
    if (!re) return QString();
    // captured(1) is also empty when the pattern has no group or the group took no part in the
    // match.
    return re->match(input).captured(1);
}
