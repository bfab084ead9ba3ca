#pragma once

#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

// Colour numbers as the look and skin files write them: 0x00BBGGRR for a plain
// colour, 0x80000000 plus the index for a system colour, and the two markers
// clNone and clDefault. Colour properties hold them as (signed) int.
namespace lookandfeel {

constexpr std::int32_t clNone = 0x1FFFFFFF;
constexpr std::int32_t clDefault = 0x20000000;

struct TColourName {
    const char *name;
    std::uint32_t value;
};

// The 42 names a colour skin file knows.
std::span<const TColourName> SkinColourTable();
// The 71 names a look file knows, in search order.
std::span<const TColourName> LookColourTable();

// Looks the name up without regard to letter case (ASCII), first match wins.
std::optional<std::int32_t> SkinColourByName(QStringView name);
std::optional<std::int32_t> LookColourByName(QStringView name);

// A 32-bit integer: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$" or "0x". Hexadecimal takes the full 32 bits
// (so "$80000000" is the first system colour); decimal must fit an int.
// Anything else, trailing characters included, gives no value.
std::optional<std::int32_t> ParseInteger(QStringView text);

// A colour value of a skin file: a skin colour name or an integer.
std::optional<std::int32_t> ParseSkinColour(QStringView text);
// A value of a look file for an integer-valued property: a look colour name,
// else an integer, else 0.
std::int32_t LookIntegerValue(QStringView text);

} // namespace lookandfeel
