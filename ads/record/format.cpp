/*
 * Checks the header of a table file and turns it into a TableLayout, builds the header of a new
 * table, and holds the table of field types that the checks look up. Reading goes from the fixed
 * header to the descriptors and ends with a sum over the field lengths; the size checks come
 * before the reads that depend on them, so their order matters. For writing, assignFieldOffsets
 * has to run first, because encodeTableHeader copies the offsets it finds in the fields.
 */
#include "ads/record/format.h"

#include "ads/error.h"
#include "common/core/win1252.h"

#include <array>

namespace ads {

namespace {

// Lookup compares the type in the row, so the position of a row means nothing. The array size has
// to match the number of rows: a larger size would add rows with type 0 and a null keyword.
constexpr std::array<FieldTypeInfo, 18> kTypes = {{
    {FieldType::Logical, "LOGICAL", 1, false},
    {FieldType::Numeric, "NUMERIC", 0, false},
    {FieldType::Date, "DATE", 4, false},
    {FieldType::Character, "CHARACTER", 0, false},
    {FieldType::Memo, "MEMO", kMemoReferenceSize, true},
    {FieldType::Binary, "BINARY", kMemoReferenceSize, true},
    {FieldType::Image, "IMAGE", kMemoReferenceSize, true},
    {FieldType::VarChar, "VARCHAR", 0, false},
    {FieldType::CompactDate, "COMPACTDATE", 4, false},
    {FieldType::Double, "DOUBLE", 8, false},
    {FieldType::Integer, "INTEGER", 4, false},
    {FieldType::ShortInt, "SHORTINT", 2, false},
    {FieldType::Time, "TIME", 4, false},
    {FieldType::TimeStamp, "TIMESTAMP", 8, false},
    {FieldType::AutoInc, "AUTOINC", 4, false},
    {FieldType::Raw, "RAW", kMemoReferenceSize, true},
    {FieldType::CurDouble, "CURDOUBLE", 8, false},
    {FieldType::CiCharacter, "CICHARACTER", 0, false},
}};

[[noreturn]] void headerError(const QString &tableName, const QString &what)
{
    throw EADSDatabaseError(AE_CORRUPT_HEADER,
                            QStringLiteral("Die Tabelle %1 kann nicht geöffnet werden: %2")
                                .arg(tableName, what));
}

// Reads one descriptor; the caller has already made sure that its 200 bytes are there. Whether the
// field lies inside the record is left to parseTableHeader, which knows the record length.
FieldDesc parseDescriptor(const std::uint8_t *d, std::size_t index, const QString &tableName)
{
    FieldDesc field;
    std::size_t nameLength = 0;
    // Stops at the end of the slot, so a name without a closing zero gives nameLength 129 and is
    // refused below.
    while (nameLength < layout::kNameSize && d[nameLength] != 0)
        ++nameLength;
    field.name.assign(reinterpret_cast<const char *>(d), nameLength);
    field.qname = common::fromWin1252(field.name);
    const QString label = field.name.empty() ? QStringLiteral("Nr. %1").arg(index + 1) : field.qname;
    if (field.name.empty() || nameLength == layout::kNameSize)
        headerError(tableName, QStringLiteral("Feld %1 hat keinen gültigen Namen.").arg(label));
    const std::uint16_t nativeType = readU16(d + layout::kDescType);
    const FieldTypeInfo *info = fieldTypeInfo(nativeType);
    if (!info)
        headerError(tableName, QStringLiteral("Feld %1 hat den unbekannten Feldtyp %2.").arg(label).arg(nativeType));
    field.type = info->type;
    field.offset = readU16(d + layout::kDescOffset);
    field.length = readU16(d + layout::kDescLength);
    const std::uint16_t decimals = readU16(d + layout::kDescDecimals);
    // A fixed type must carry exactly its table length, an Integer 4; the others only need a
    // length above 0.
    if (info->fixedLength ? field.length != info->fixedLength : field.length == 0)
        headerError(tableName, QStringLiteral("Feld %1 hat die ungültige Länge %2.").arg(label).arg(field.length));
    if (field.type == FieldType::Numeric) {
        if (field.length > 32 || (decimals > 0 && decimals + 2 > field.length))
            headerError(tableName, QStringLiteral("Feld %1 hat ungültige Nachkommastellen (%2 bei Länge %3).")
                                       .arg(label).arg(decimals).arg(field.length));
        field.decimals = decimals;
    } else if (field.type == FieldType::Double || field.type == FieldType::CurDouble) {
        // Decimals beyond 20 are reset to 0 and the table still opens, unlike a Numeric field with
        // bad decimals, which is refused.
        field.decimals = decimals <= 20 ? decimals : 0;
    }
    return field;
}

} // namespace

const FieldTypeInfo *fieldTypeInfo(std::uint16_t nativeType)
{
    for (const FieldTypeInfo &info : kTypes) {
        if (static_cast<std::uint16_t>(info.type) == nativeType)
            return &info;
    }
    return nullptr;
}

TableLayout parseTableHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                             const QString &tableName)
{
    if (bytes.size() < layout::kHeaderSize || fileSize < layout::kHeaderSize)
        headerError(tableName, QStringLiteral("Der Dateikopf ist unvollständig (die Datei ist kürzer als 400 Bytes)."));
    if (std::memcmp(bytes.data(), layout::kSignature, layout::kSignatureSize) != 0)
        headerError(tableName, QStringLiteral("Die Datei ist keine Tabellendatei (Kennung fehlt)."));
    TableLayout table;
    const std::uint8_t *h = bytes.data();
    table.recordCount = readU32(h + layout::kRecordCount);
    table.dataOffset = readU32(h + layout::kDataOffset);
    table.recordLength = readU32(h + layout::kRecordLength);
    table.nextAutoInc = readI64(h + layout::kNextAutoInc);
    table.flags = h[layout::kFlags];
    const std::size_t fieldCount = readU16(h + layout::kFieldCount);
    if (fieldCount == 0)
        headerError(tableName, QStringLiteral("Der Dateikopf nennt keine Felder."));
    // Descriptors follow the fixed header without a gap, so three fields put the data at 400 + 3 *
    // 200 = 1000.
    const std::uint64_t expectedOffset = layout::kHeaderSize + layout::kDescriptorSize * fieldCount;
    if (table.dataOffset != expectedOffset)
        headerError(tableName, QStringLiteral("Die Feldanzahl %1 passt nicht zum Beginn der Daten bei %2.")
                                   .arg(fieldCount).arg(table.dataOffset));
    // Has to precede the loop below, which reads the descriptors from bytes without a further size
    // check.
    if (bytes.size() < expectedOffset || fileSize < expectedOffset)
        headerError(tableName, QStringLiteral("Der Dateikopf ist unvollständig (Feldbeschreibungen fehlen)."));
    if (table.recordLength <= layout::kRecordHeaderSize || table.recordLength > layout::kMaxRecordLength)
        headerError(tableName, QStringLiteral("Die Satzlänge %1 ist ungültig.").arg(table.recordLength));

    table.fields.reserve(fieldCount);
    std::uint64_t lengthSum = layout::kRecordHeaderSize;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        FieldDesc field = parseDescriptor(h + layout::kHeaderSize + layout::kDescriptorSize * i, i, tableName);
        // The sum is formed in int, so two 16-bit values near 65535 cannot wrap round and slip
        // under the record length.
        if (field.offset < layout::kRecordHeaderSize || field.offset + field.length > table.recordLength)
            headerError(tableName, QStringLiteral("Feld %1 liegt außerhalb des Datensatzes.").arg(field.qname));
        lengthSum += field.length;
        table.hasMemoFields = table.hasMemoFields || isMemoType(field.type);
        table.fields.push_back(std::move(field));
    }
    // The record header and the field lengths must add up to the record length exactly: fields of
    // 4 and 40 bytes call for 5 + 4 + 40 = 49.
    if (lengthSum != table.recordLength)
        headerError(tableName, QStringLiteral("Die Satzlänge %1 passt nicht zu den Feldern (Summe %2).")
                                   .arg(table.recordLength).arg(lengthSum));
    return table;
}

// Fields of 4, 40 and 10 bytes get the offsets 5, 9 and 49, and 59 is returned. The caller has to
// keep the total within kMaxRecordLength, as the cast to 16 bits would cut off larger offsets.
std::uint32_t assignFieldOffsets(std::vector<FieldDesc> &fields)
{
    std::uint32_t offset = layout::kRecordHeaderSize;
    for (FieldDesc &field : fields) {
        field.offset = static_cast<std::uint16_t>(offset);
        offset += field.length;
    }
    return offset;
}

std::vector<std::uint8_t> encodeTableHeader(const std::vector<FieldDesc> &fields)
{
    const std::size_t dataOffset = layout::kHeaderSize + layout::kDescriptorSize * fields.size();
    // The zero fill supplies whatever is not written below, among it a record count and flags of 0
    // and the closing zeros of the names.
    std::vector<std::uint8_t> bytes(dataOffset, 0);
    std::uint8_t *h = bytes.data();
    std::memcpy(h, layout::kSignature, layout::kSignatureSize);
    std::uint32_t recordLength = layout::kRecordHeaderSize;
    for (const FieldDesc &field : fields)
        recordLength += field.length;
    writeU32(h + layout::kDataOffset, static_cast<std::uint32_t>(dataOffset));
    writeU32(h + layout::kRecordLength, recordLength);
    writeI64(h + layout::kNextAutoInc, 1);
    writeU16(h + layout::kFieldCount, static_cast<std::uint16_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t *d = h + layout::kHeaderSize + layout::kDescriptorSize * i;
        const FieldDesc &field = fields[i];
        // Copies 128 bytes at most, which leaves the zero byte parseDescriptor needs to accept the
        // name.
        std::memcpy(d, field.name.data(), std::min(field.name.size(), layout::kNameSize - 1));
        writeU16(d + layout::kDescType, static_cast<std::uint16_t>(field.type));
        writeU16(d + layout::kDescOffset, field.offset);
        writeU16(d + layout::kDescLength, field.length);
        writeU16(d + layout::kDescDecimals, field.decimals);
    }
    return bytes;
}

} // namespace ads
