// Fuzzes the index file reader and the key-expression parser and evaluator.
// The first byte picks the target: index file bytes as given, index file
// bytes behind a correct header and checksum (so the tag reader is reached),
// or an expression parsed against a fixed set of fields and evaluated on
// values taken from the rest of the input. Engine errors are expected,
// crashes and hangs are not.
#include "ads/adserror.h"
#include "ads/adsexpr.h"
#include "ads/adsindexfile.h"

#include <cstddef>
#include <cstdint>

namespace {

std::vector<ads::FieldDesc> fields()
{
    std::vector<ads::FieldDesc> f(5);
    const ads::FieldType types[] = {ads::FieldType::Character, ads::FieldType::Numeric, ads::FieldType::Date,
                                    ads::FieldType::Logical, ads::FieldType::CiCharacter};
    const char *names[] = {"NAME", "BETRAG", "DATUM", "AKTIV", "ORT"};
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i].name = names[i];
        f[i].qname = QString::fromLatin1(names[i]);
        f[i].type = types[i];
        f[i].length = 12;
    }
    return f;
}

void decode(std::span<const std::uint8_t> bytes)
{
    try {
        ads::index::decode(bytes);
    } catch (const ads::index::BadIndexFile &) {
    }
}

void decodeWithHeader(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return;
    std::vector<std::uint8_t> file = {'O', 'R', 'T', 'A', 'D', 'I', '1', 0, 1, 0, 0, 0};
    const std::uint32_t words[] = {payload[0] % 8u, std::uint32_t(payload.size() - 1),
                                   ads::index::checksum(payload.subspan(1))};
    for (const std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            file.push_back(std::uint8_t(w >> (8 * i)));
    file.insert(file.end(), payload.begin() + 1, payload.end());
    decode(file);
}

void expression(std::span<const std::uint8_t> bytes)
{
    static const std::vector<ads::FieldDesc> f = fields();
    if (bytes.empty())
        return;
    const std::size_t split = std::min<std::size_t>(bytes[0], bytes.size() - 1);
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()) + 1, qsizetype(split));
    const std::string values(reinterpret_cast<const char *>(bytes.data()) + 1 + split, bytes.size() - 1 - split);
    try {
        const ads::expr::Expression e = ads::expr::Expression::parse(text, f, QStringLiteral("Ausdruck"));
        const ads::expr::FieldSource source = [&values](int index) {
            switch (index) {
            case 1: return ads::AdsValue::floating(double(values.size()) - 3.5);
            case 2: return ads::AdsValue::date(ads::kFirstJulianDay + std::int32_t(values.size()));
            case 3: return ads::AdsValue::boolean(values.size() % 2);
            default: return ads::AdsValue::string(values);
            }
        };
        e.key(source);
        e.searchKey(QString::fromLatin1(values.data(), qsizetype(values.size())));
    } catch (const ads::EADSDatabaseError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: decode(rest); break;
    case 1: decodeWithHeader(rest); break;
    default: expression(rest); break;
    }
    return 0;
}
