/*
 * Walks a format once from left to right, copying plain characters and replacing each placeholder
 * with the next unused argument, and raises TError through Fail as soon as the two do not fit.
 */
#include "core/format.h"

#include "core/errors.h"

namespace {

[[noreturn]] void Fail(const QString& fmt, const QString& why) {
    throw TError(QStringLiteral("Format \"") + fmt + QStringLiteral("\" is invalid: ") + why);
}

} // namespace

QString FormatStr(const QString& fmt, const TFormatArgs& args) {
    QString out;
    out.reserve(fmt.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // Checked before the ++i below, which would otherwise step past the end of the format.
        if (i + 1 >= fmt.size()) Fail(fmt, QStringLiteral("it ends with \"%\""));
        const QChar spec = fmt[++i];
        if (spec == '%') {
            out += '%';
            continue;
        }
        if (spec != 's' && spec != 'd') Fail(fmt, QStringLiteral("unknown specifier \"%") + spec + '"');
        if (next >= args.size())
            Fail(fmt, QStringLiteral("more placeholders than the %1 argument(s)").arg(args.size()));
        // With "%d%%" and the number 90, the first pass takes the argument and writes 90; the
        // second writes one "%" and takes none.
        const TFormatArg& arg = args[next++];
        if (spec == 's') {
            if (arg.IsNumber) Fail(fmt, QStringLiteral("\"%s\" given a number"));
            out += arg.Text;
        } else {
            if (!arg.IsNumber) Fail(fmt, QStringLiteral("\"%d\" given a text"));
            out += QString::number(arg.Number);
        }
    }
    return out;
}
