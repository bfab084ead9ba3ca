#pragma once

#include "ads/index/tagsettings.h"
#include "ads/table.h"

#include <QString>

#include <cstdint>
#include <vector>

// Index calls of the client engine: creating an index or a full-text index
// and reading their definitions back by handle. Failures raise EADSDatabaseError.
namespace ads {

inline constexpr int ADS_MAX_INDEX_EXPR_LEN = 510;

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
