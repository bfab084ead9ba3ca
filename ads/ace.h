#pragma once

#include "ads/table.h"

#include <QString>

// The client-engine calls: creating a table from a field list, closing it by
// handle, and the table facts a rebuild asks for. Failures raise EADSDatabaseError.
namespace ads {

enum AdsLockType : std::uint16_t { ADS_COMPATIBLE_LOCKING = 0, ADS_PROPRIETARY_LOCKING = 1 };
enum AdsRightsCheck : std::uint16_t { ADS_CHECKRIGHTS = 1, ADS_IGNORERIGHTS = 2 };
inline constexpr std::uint16_t ADS_DEFAULT_MEMO_BLOCK_SIZE = 8;

// Creates an empty table (and its memo file when a field needs one) at `path`,
// relative to the connection's folder when one is given, and opens it
// exclusively. An existing table there is replaced unless another process has it open.
ADSHANDLE AdsCreateTable(TAdsConnection *connection, const QString &path, const QString &alias,
                         AdsTableType tableType, AdsCharType charType, AdsLockType lockType,
                         AdsRightsCheck rights, std::uint16_t memoBlockSize, const QString &fieldList);
// Closes the table of the handle; a table made by AdsCreateTable is freed too.
void AdsCloseTable(ADSHANDLE handle);

// The open table of a handle; an unknown handle raises.
TAdsTable &AdsTableForHandle(ADSHANDLE handle);
std::uint16_t AdsGetFieldType(ADSHANDLE table, const QString &field);
std::uint32_t AdsGetFieldLength(ADSHANDLE table, const QString &field);
std::uint16_t AdsGetFieldDecimals(ADSHANDLE table, const QString &field);
bool AdsIsRecordDeleted(ADSHANDLE table);
std::uint32_t AdsGetRecordCount(ADSHANDLE table);

// Handles of open tables, kept by the tables themselves.
ADSHANDLE registerTable(TAdsTable *table);
void unregisterTable(ADSHANDLE handle);

} // namespace ads
