#pragma once

#include <QString>

#include <cstdint>

// What defines a tag besides its expressions: the option and flag bits, the
// page sizes an index file allows, and the settings of a full-text index. The
// index file stores them; the table's index calls take and give them.
namespace ads {

// Option and flag bits of an index (AdsCreateIndex options, AdsGetIndexFlags).
enum AdsIndexOption : std::uint32_t {
    ADS_DEFAULT = 0,
    ADS_UNIQUE = 0x1,
    ADS_COMPOUND = 0x2,     // a tag of a file that holds several tags
    ADS_CONDITIONAL = 0x4,  // the tag has a FOR condition (flag only)
    ADS_DESCENDING = 0x8,
    ADS_WHILE = 0x10,       // the tag was built with a WHILE clause (flag only)
    ADS_FTS_INDEX = 0x20,   // a full-text index (flag only)
};
inline constexpr std::uint32_t ADS_DEFAULT_INDEX_PAGE_SIZE = 1024;
inline constexpr std::uint32_t ADS_MIN_INDEX_PAGE_SIZE = 512;
inline constexpr std::uint32_t ADS_MAX_INDEX_PAGE_SIZE = 8192;

// Settings of a full-text index, handed in and out exactly as given.
struct AdsFtsSettings {
    QString field;
    std::uint32_t pageSize = 0; // 0: the engine's default
    std::uint32_t minWordLength = 3;
    std::uint32_t maxWordLength = 30;
    QString delimiters;
    QString noiseWords;          // words separated by blanks
    QString dropChars;
    QString conditionalDropChars;
    std::uint32_t options = 0;
    bool operator==(const AdsFtsSettings &) const = default;
};

} // namespace ads
