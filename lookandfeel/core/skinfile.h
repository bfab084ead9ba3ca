#pragma once

#include "lookandfeel/core/textlines.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace lookandfeel {

// A colour skin file in memory: its "name=value" lines, and whether its very
// first line asks for the diagnostic listing ("DEBUGOUTPUT").
class TSkinFile {
public:
    static TSkinFile FromBytes(QByteArrayView bytes);

    bool Empty() const { return lines_.lines().isEmpty(); }
    bool DebugOutput() const { return debugOutput_; }
    // A colour entry: a skin colour name or an integer; anything else absent.
    std::optional<std::int32_t> Colour(const QString &name) const;
    // An integer entry: an integer other than -1; anything else absent.
    std::optional<std::int32_t> Integer(const QString &name) const;

private:
    TValueLines lines_;
    bool debugOutput_ = false;
};

} // namespace lookandfeel
