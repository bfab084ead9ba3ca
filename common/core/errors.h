#pragma once

#include <QString>

#include <stdexcept>

namespace common {

// Base of the programs' own failures: a German text meant for the user and,
// where a system call failed, its errno value (0 otherwise).
class OrtivoError : public std::runtime_error {
public:
    explicit OrtivoError(const QString &text, int systemError = 0)
        : std::runtime_error(text.toStdString()), text_(text), systemError_(systemError) {}
    const QString &text() const noexcept { return text_; }
    int systemError() const noexcept { return systemError_; }

private:
    QString text_;
    int systemError_;
};

// An input/output failure with the system's error code.
class EInOutError : public OrtivoError {
public:
    EInOutError(const QString &text, int code) : OrtivoError(text, code) {}
    int code() const noexcept { return systemError(); }
};

} // namespace common
