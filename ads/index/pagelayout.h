#pragma once

#include "ads/index/btree.h"
#include "ads/record/format.h"

#include <cstdint>
#include <cstring>

// The page header every page of a tree starts with (docs/formats/adi.md),
// shared by the tree and its bulk loader.
namespace ads::btree {

inline constexpr std::uint16_t kLeaf = 1;
inline constexpr std::uint16_t kInner = 2;

inline std::uint32_t roundUp(std::uint32_t n)
{
    return (n + kUnit - 1) / kUnit * kUnit;
}

inline void putHeader(std::uint8_t *page, std::uint16_t kind, std::uint16_t count, std::uint32_t level,
                      std::uint32_t a, std::uint32_t b)
{
    std::memcpy(page, &kind, 2);
    std::memcpy(page + 2, &count, 2);
    writeU32(page + 4, level);
    writeU32(page + 8, a);
    writeU32(page + 12, b);
}

inline std::uint16_t countOf(const std::uint8_t *page)
{
    std::uint16_t c;
    std::memcpy(&c, page + 2, 2);
    return c;
}

inline void setCount(std::uint8_t *page, std::uint16_t count)
{
    std::memcpy(page + 2, &count, 2);
}

} // namespace ads::btree
