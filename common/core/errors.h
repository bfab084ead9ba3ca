#pragma once

#include <QString>

#include <stdexcept>

namespace common {

// Base of the programs' own failures: a German text meant for the user.
class OrtivoError : public std::runtime_error {
public:
    explicit OrtivoError(const QString &text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const noexcept { return text_; }

private:
    QString text_;
};

// An input/output failure with the system's error code.
class EInOutError : public OrtivoError {
public:
    EInOutError(const QString &text, int code) : OrtivoError(text), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace common
