#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

// The on-disk layout of table files (.adt): constants, field descriptors and
// the header check that every open runs before anything else happens.
namespace ads {

enum class FieldType : std::uint16_t {
    Logical = 1,
    Numeric = 2,
    Date = 3,
    Character = 4,
    Memo = 5,
    Binary = 6,
    Image = 7,
    VarChar = 8,
    CompactDate = 9,
    Double = 10,
    Integer = 11,
    ShortInt = 12,
    Time = 13,
    TimeStamp = 14,
    AutoInc = 15,
    Raw = 16,
    CurDouble = 17,
    CiCharacter = 20,
};

namespace layout {
inline constexpr char kSignature[] = "Advantage Table"; // 15 characters and a zero byte
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr std::size_t kRecordCount = 24;    // u32
inline constexpr std::size_t kDataOffset = 32;     // u32
inline constexpr std::size_t kRecordLength = 36;   // u32
inline constexpr std::size_t kNextAutoInc = 80;    // i64
inline constexpr std::size_t kFlags = 88;          // u8
inline constexpr std::size_t kFieldCount = 358;    // u16
inline constexpr std::size_t kHeaderSize = 400;
inline constexpr std::size_t kDescriptorSize = 200;
inline constexpr std::size_t kNameSize = 129;
inline constexpr std::size_t kDescType = 129;      // u16
inline constexpr std::size_t kDescOffset = 131;    // u16
inline constexpr std::size_t kDescLength = 135;    // u16
inline constexpr std::size_t kDescDecimals = 137;  // u16
inline constexpr std::size_t kRecordHeaderSize = 5;
inline constexpr std::uint8_t kStatusLive = 4;
inline constexpr std::uint8_t kStatusDeleted = 5;
inline constexpr std::size_t kMaxRecordLength = 65535;
} // namespace layout

inline std::uint16_t readU16(const std::uint8_t *p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t readU32(const std::uint8_t *p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline std::int64_t readI64(const std::uint8_t *p)
{
    std::int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void writeU16(std::uint8_t *p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void writeU32(std::uint8_t *p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void writeI64(std::uint8_t *p, std::int64_t v) { std::memcpy(p, &v, 8); }

// How many bytes of a and b agree from the start, up to n (eight at a time).
inline std::size_t commonStart(const std::uint8_t *a, const std::uint8_t *b, std::size_t n)
{
    std::size_t same = 0;
    while (same + 8 <= n) {
        std::uint64_t x, y;
        std::memcpy(&x, a + same, 8);
        std::memcpy(&y, b + same, 8);
        if (x != y)
            return same + std::size_t(__builtin_ctzll(x ^ y) / 8); // little-endian: the lowest byte comes first
        same += 8;
    }
    while (same < n && a[same] == b[same])
        ++same;
    return same;
}

// The length of bytes[0, n) without the bytes equal to `pad` at its end (a
// key's padding), compared eight at a time.
inline std::size_t withoutTrailing(const std::uint8_t *bytes, std::size_t n, std::uint8_t pad)
{
    const std::uint64_t pattern = 0x0101010101010101ull * pad;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + n - 8, 8);
        if (const std::uint64_t differ = word ^ pattern; differ != 0)
            return n - std::size_t(__builtin_clzll(differ) / 8); // little-endian: the highest byte comes last
        n -= 8;
    }
    while (n > 0 && bytes[n - 1] == pad)
        --n;
    return n;
}

struct FieldTypeInfo {
    FieldType type;
    const char *keyword;      // the keyword this engine writes in field lists
    std::uint16_t fixedLength; // 0: the length comes from the field list
    bool inMemoFile;          // value lives in the memo file, the record holds a reference
};

// Facts about a native type; nullptr for a number that is no field type.
const FieldTypeInfo *fieldTypeInfo(std::uint16_t nativeType);
inline bool isMemoType(FieldType type)
{
    return type == FieldType::Memo || type == FieldType::Binary || type == FieldType::Image
        || type == FieldType::Raw;
}
// Character, case-insensitive character and varchar.
inline bool isCharacterType(FieldType type)
{
    return type == FieldType::Character || type == FieldType::CiCharacter || type == FieldType::VarChar;
}

inline constexpr std::size_t kMemoReferenceSize = 8;

struct FieldDesc {
    std::string name;          // Windows-1252 bytes as stored
    QString qname;             // the same name for the user
    FieldType type = FieldType::Character;
    std::uint16_t offset = 0;  // inside the record, record header included
    std::uint16_t length = 0;
    std::uint16_t decimals = 0;
};

struct TableLayout {
    std::vector<FieldDesc> fields;
    std::uint32_t recordCount = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t recordLength = 0;
    std::int64_t nextAutoInc = 0;
    std::uint8_t flags = 0;
    bool hasMemoFields = false;
};

// Checks the header bytes (at least the header and descriptors; `fileSize` is the
// size of the whole file) and returns the layout. A header that does not check
// out raises EADSDatabaseError naming `tableName`.
TableLayout parseTableHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                             const QString &tableName);

// Header bytes (fixed header plus descriptors) of a new, empty table.
std::vector<std::uint8_t> encodeTableHeader(const std::vector<FieldDesc> &fields);

// Lays out the fields one after the other behind the record header, sets each
// offset and returns the record length.
std::uint32_t assignFieldOffsets(std::vector<FieldDesc> &fields);

} // namespace ads
