#pragma once

#include "ads/record/format.h"
#include "ads/record/value.h"

#include <QString>

// Encoding of the values of the fields stored inside the record (everything but
// the memo-file types). Broken bytes and unusable values raise BadFieldValue;
// the table turns that into an error naming the table and field.
namespace ads::codec {

struct BadFieldValue {
    QString reason;
};

// Bytes of a field that holds no value ("null").
void clear(const FieldDesc &field, std::uint8_t *p);
bool isNull(const FieldDesc &field, const std::uint8_t *p);

// True when the bytes hold a value readValue() accepts, so they can be copied
// as they are into a field of the same type, length and decimals. Types whose
// every byte pattern is a value answer without looking at the bytes.
bool holdsReadableValue(const FieldDesc &field, const std::uint8_t *p);
inline bool isCopyable(const FieldDesc &field, const std::uint8_t *p)
{
    switch (field.type) {
    case FieldType::Character:
    case FieldType::CiCharacter:
    case FieldType::VarChar:
    case FieldType::Integer:
    case FieldType::ShortInt:
    case FieldType::AutoInc:
    case FieldType::Double:
    case FieldType::CurDouble: return true;
    default: return holdsReadableValue(field, p);
    }
}

void readText(const FieldDesc &field, const std::uint8_t *p, QString &out);
AdsValue readValue(const FieldDesc &field, const std::uint8_t *p);
void writeValue(const FieldDesc &field, std::uint8_t *p, const AdsValue &value);
void writeText(const FieldDesc &field, std::uint8_t *p, QStringView text);

// The text form of any value (dates in the settings' date format).
QString textOfValue(const AdsValue &value);

// Windows-1252 bytes into a QString, reusing its buffer.
void decodeWin1252(const std::uint8_t *bytes, std::size_t size, QString &out);

// Hexadecimal text of bytes and back (the text form of binary values).
void appendHex(std::span<const std::uint8_t> bytes, QString &out);
bool parseHex(QStringView text, std::string &out);

// A plain decimal number text ("-12.5", "3", ",5") brought to exactly `decimals`
// places, rounding half away from zero; false when it is no number.
bool normalizeDecimal(std::string_view text, int decimals, std::string &out);

} // namespace ads::codec
