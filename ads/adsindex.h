#pragma once

#include "ads/adstable.h"

#include <QString>

#include <cstdint>
#include <vector>

// Index calls of the client engine: creating an index or a full-text index
// and reading their definitions back by handle. Failures raise EADSDatabaseError.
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
inline constexpr int ADS_MAX_INDEX_EXPR_LEN = 510;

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

// Creates a tag in the table's own index file (fileName empty) or in the named
// index file next to the table. pageSize 0 takes the engine's default.
// A failure leaves every index file as it was.
ADSHANDLE AdsCreateIndex(ADSHANDLE table, const QString &fileName, const QString &tag, const QString &expression,
                         const QString &condition, const QString &whileClause, std::uint32_t options,
                         std::uint32_t pageSize);
ADSHANDLE AdsCreateFTSIndex(ADSHANDLE table, const QString &fileName, const QString &tag,
                            const AdsFtsSettings &settings);

// A tag name that does not exist raises.
ADSHANDLE AdsGetIndexHandle(ADSHANDLE table, const QString &tag);
QString AdsGetIndexExpr(ADSHANDLE index); // at most ADS_MAX_INDEX_EXPR_LEN characters
std::uint32_t AdsGetIndexFlags(ADSHANDLE index);
std::uint32_t AdsGetIndexPageSize(ADSHANDLE index);
QString AdsGetIndexName(ADSHANDLE index);
QString AdsGetIndexCondition(ADSHANDLE index);

std::uint16_t AdsGetNumFTSIndexes(ADSHANDLE table);
std::vector<ADSHANDLE> AdsGetFTSIndexes(ADSHANDLE table);
// With info null or *length smaller than needed: answers AE_INSUFFICIENT_BUFFER
// (5005, no exception) and sets *length to the needed length (the characters of
// field and lists); else fills info and answers AE_SUCCESS.
int AdsGetFTSIndexInfo(ADSHANDLE index, AdsFtsSettings *info, std::uint32_t *length);

} // namespace ads
