#pragma once

#include <QString>

#include <stdexcept>

// Failures that reach the caller as exceptions
// (bad booleans, folders that cannot be made, files that cannot be read).
class TError : public std::runtime_error {
public:
    explicit TError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};
