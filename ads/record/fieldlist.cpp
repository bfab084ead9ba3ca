/*
 * Turns field-list text into field descriptors and back. Reading splits the text at semicolons,
 * checks one entry at a time against the type table, and applies the rules that need the whole
 * list: unique names, the record size limit and at least one field. Offsets are set last, once the
 * fields are complete. The first problem found throws, so a caller gets either a full list or
 * none.
 */
#include "ads/record/fieldlist.h"

#include "ads/error.h"
#include "common/core/win1252.h"

#include <QSet>

namespace ads {

namespace {

struct Alias {
    const char *keyword;
    FieldType type;
};

// Extra spellings accepted on input only. A field entered as MONEY is written back by
// formatFieldList as CURDOUBLE, the keyword in the type table.
constexpr Alias kAliases[] = {
    {"CHAR", FieldType::Character},   {"CICHAR", FieldType::CiCharacter},
    {"SHORT", FieldType::ShortInt},   {"BLOB", FieldType::Binary},
    {"MONEY", FieldType::CurDouble},
};

[[noreturn]] void listError(const QString &field, const QString &what)
{
    throw EADSDatabaseError(AE_INVALID_FIELD_LIST,
                            QStringLiteral("Ungültige Felddefinition für Feld %1: %2").arg(field, what));
}

const FieldTypeInfo *typeForKeyword(const QString &keyword)
{
    const QByteArray upper = keyword.trimmed().toUpper().toLatin1();
    // Walks the numbers of FieldType; 18 and 19 belong to no type, hence the null check.
    for (int native = 1; native <= 20; ++native) {
        const FieldTypeInfo *info = fieldTypeInfo(static_cast<std::uint16_t>(native));
        if (info && upper == info->keyword)
            return info;
    }
    for (const Alias &alias : kAliases) {
        if (upper == alias.keyword)
            return fieldTypeInfo(static_cast<std::uint16_t>(alias.type));
    }
    return nullptr;
}

// Returns -1 for empty text, so that parseEntry can tell a missing number from a zero. A typed
// negative number is an error and does not come back as -1.
int parseNumber(const QString &text, const QString &field, const QString &what)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok || value < 0)
        listError(field, QStringLiteral("%1 \"%2\" ist keine Zahl.").arg(what, trimmed));
    return value;
}

FieldDesc parseEntry(const QString &entry)
{
    const QStringList parts = entry.split(QLatin1Char(','));
    const QString name = parts.value(0).trimmed();
    if (name.isEmpty())
        listError(QStringLiteral("\"%1\"").arg(entry), QStringLiteral("der Feldname fehlt."));
    if (parts.size() < 2 || parts.size() > 4)
        listError(name, QStringLiteral("erwartet wird NAME,TYP,LÄNGE,NACHKOMMASTELLEN."));
    const FieldTypeInfo *info = typeForKeyword(parts[1]);
    if (!info)
        listError(name, QStringLiteral("unbekannter Feldtyp \"%1\".").arg(parts[1].trimmed()));
    const int length = parseNumber(parts.value(2), name, QStringLiteral("Die Länge"));
    const int decimals = parseNumber(parts.value(3), name, QStringLiteral("Die Nachkommastellenzahl"));

    FieldDesc field;
    field.qname = name;
    field.name = common::toWin1252(name);
    field.type = info->type;
    // Counts the Windows-1252 bytes that go into the file: 128 fit, and the last byte of the
    // 129-byte slot remains for the closing zero.
    if (field.name.size() >= layout::kNameSize)
        listError(name, QStringLiteral("der Name ist länger als 128 Zeichen."));
    if (info->fixedLength) {
        field.length = info->fixedLength;
    } else {
        const int maxLength = field.type == FieldType::Numeric ? 32 : 65000;
        // A missing length arrives here as -1 and fails the same test as 0.
        if (length < 1 || length > maxLength)
            listError(name, QStringLiteral("die Länge muss zwischen 1 und %1 liegen.").arg(maxLength));
        field.length = static_cast<std::uint16_t>(length);
    }
    const bool hasDecimals = field.type == FieldType::Numeric || field.type == FieldType::Double
        || field.type == FieldType::CurDouble;
    if (hasDecimals && decimals > 0) {
        // Numeric keeps two places beyond the decimals, enough for a digit and the decimal point:
        // NUMERIC,10,2 passes because 4 <= 10, while length 3 allows one decimal at most.
        if (field.type == FieldType::Numeric ? decimals + 2 > field.length : decimals > 20)
            listError(name, QStringLiteral("%1 Nachkommastellen passen nicht zur Länge %2.")
                                .arg(decimals).arg(field.length));
        field.decimals = static_cast<std::uint16_t>(decimals);
    }
    return field;
}

} // namespace

std::vector<FieldDesc> parseFieldList(const QString &text)
{
    std::vector<FieldDesc> fields;
    QSet<QString> names;
    std::uint64_t recordLength = layout::kRecordHeaderSize;
    for (const QString &entry : text.split(QLatin1Char(';'))) {
        // A closing semicolon leaves an empty last piece, which is no entry.
        if (entry.trimmed().isEmpty())
            continue;
        FieldDesc field = parseEntry(entry);
        // Upper case makes NR and nr the same name.
        const QString key = field.qname.toUpper();
        if (names.contains(key))
            listError(field.qname, QStringLiteral("der Feldname kommt doppelt vor."));
        names.insert(key);
        recordLength += field.length;
        // Must hold before assignFieldOffsets runs, because that stores each offset in 16 bits.
        if (recordLength > layout::kMaxRecordLength)
            listError(field.qname, QStringLiteral("der Datensatz wird länger als %1 Bytes.").arg(layout::kMaxRecordLength));
        fields.push_back(std::move(field));
    }
    if (fields.empty())
        throw EADSDatabaseError(AE_INVALID_FIELD_LIST, QStringLiteral("Die Feldliste enthält keine Felder."));
    if (fields.size() > 65535)
        throw EADSDatabaseError(AE_INVALID_FIELD_LIST, QStringLiteral("Die Feldliste enthält zu viele Felder."));
    assignFieldOffsets(fields);
    return fields;
}

QString formatFieldList(const std::vector<FieldDesc> &fields)
{
    QString text;
    for (const FieldDesc &field : fields) {
        const FieldTypeInfo *info = fieldTypeInfo(static_cast<std::uint16_t>(field.type));
        text += QStringLiteral("%1,%2,%3,%4;").arg(field.qname, QLatin1String(info->keyword))
                    .arg(field.length).arg(field.decimals);
    }
    return text;
}

} // namespace ads
