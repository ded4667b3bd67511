#pragma once

#include <QList>
#include <QString>

#include <concepts>

// One argument of FormatStr: a text for "%s" or a whole number for "%d".
class TFormatArg {
public:
    TFormatArg(const QString& text) : Text(text) {}
    TFormatArg(const char* text) : Text(QString::fromUtf8(text)) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) TFormatArg(T number) : IsNumber(true), Number(qint64(number)) {}

    bool IsNumber = false;
    QString Text;
    qint64 Number = 0;
};

using TFormatArgs = QList<TFormatArg>;

// Fills "%s" with a text and "%d" with a number, in order; "%%" is one "%".
// Language files are outside text used as formats, so this knows nothing
// else and never reads past its arguments: a missing argument, an argument
// of the wrong kind or any other specifier raises TError. Arguments left
// over are no fault.
QString FormatStr(const QString& fmt, const TFormatArgs& args);
