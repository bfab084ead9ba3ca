// Fuzzes the index file reader, the page reader of the key trees and the
// key-expression parser and evaluator. The first byte picks the target:
// definition bytes as given, definition bytes behind a correct header and
// checksum (so the tag reader is reached), an expression parsed against a
// fixed set of fields and evaluated on values taken from the rest of the
// input, a file head, or pages behind a control entry with a correct
// checksum, walked, searched, checked and inserted into, or a text split into
// full-text words under settings taken from the input. Engine errors are
// expected, crashes and hangs are not.
#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/expression.h"
#include "ads/index/indexfile.h"

#include <algorithm>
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

void superblock(std::span<const std::uint8_t> bytes)
{
    try {
        ads::index::decodeSuperblock(bytes, bytes.size());
    } catch (const ads::index::BadIndexFile &) {
    }
}

std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return at + 4 <= bytes.size() ? ads::readU32(bytes.data() + at) : 0;
}

// The input's first 16 bytes shape the tree (page size, key length, root,
// height, page count); the rest are its pages from offset 512 on.
void pages(std::span<const std::uint8_t> bytes)
{
    using namespace ads::btree;
    Control control;
    control.flags = Control::kBuilt;
    control.pageSize = 512u << (u32(bytes, 0) % 5);
    control.keyLength = u32(bytes, 4) % 24;
    control.root = 1 + u32(bytes, 8) % 64;
    control.height = 1 + u32(bytes, 12) % 4;
    control.pageCount = 1 + std::uint32_t(bytes.size() / 512) + u32(bytes, 0) % 3;
    control.covered = 100;
    PageArea area;
    area.openMemory();
    std::uint8_t head[kControlSize];
    encodeControl(control, head);
    area.write(0, head, kControlSize);
    if (bytes.size() > 16)
        area.write(512, bytes.data() + 16, bytes.size() - 16);
    else
        area.write(511, "", 1);
    Tree tree(area, 0);
    try {
        tree.load();
        tree.check([](std::string_view) {});
        const std::string key(bytes.size() > 20 ? std::string(reinterpret_cast<const char *>(bytes.data()) + 16, 4) : "");
        int steps = 0;
        for (Cursor at = tree.lowerBound(key); at.valid && steps < 2000; tree.next(at), ++steps)
            tree.entry(at);
        steps = 0;
        for (Cursor at = tree.last(); at.valid && steps < 2000; tree.prev(at), ++steps)
            tree.entry(at);
        std::uint64_t entries = 0;
        tree.forEachLeaf([&entries](const std::uint8_t *, std::uint32_t count) { entries += count; });
        for (int i = 0; i < 40; ++i) {
            std::string entry(tree.entrySize(), char(i * 7));
            tree.insert(entry);
        }
        tree.check([](std::string_view) {});
    } catch (const BadPage &) {
    }
}

// The words the full-text build collects from a text are the words the
// splitter finds (appends, checks and searches use it), once each, in order.
void fullTextWords(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 7)
        return;
    const auto chars = [&bytes](std::size_t at, std::size_t count) {
        return QString::fromLatin1(reinterpret_cast<const char *>(bytes.data()) + at, qsizetype(count));
    };
    ads::index::TagKeys keys;
    keys.def.fullText = true;
    keys.def.fts.minWordLength = 1 + bytes[0] % 6;
    keys.def.fts.maxWordLength = keys.def.fts.minWordLength + bytes[1] % 24;
    keys.def.fts.delimiters = chars(2, 2);
    keys.def.fts.dropChars = chars(4, 1);
    keys.def.fts.conditionalDropChars = chars(5, 2);
    keys.def.fts.noiseWords = QStringLiteral("und oder");
    keys.prepareWords();
    const std::string text(reinterpret_cast<const char *>(bytes.data()) + 7, bytes.size() - 7);
    const std::size_t width = keys.def.fts.maxWordLength;
    std::vector<std::string> split;
    keys.split(text, split);
    for (std::string &word : split)
        word.resize(width, '\0');
    std::sort(split.begin(), split.end());
    split.erase(std::unique(split.begin(), split.end()), split.end());
    std::string flat;
    const std::size_t count = keys.distinctWords(text, width, flat);
    if (count != split.size())
        __builtin_trap();
    for (std::size_t i = 0; i < count; ++i)
        if (flat.compare(i * width, width, split[i]) != 0)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 6) {
    case 0: decode(rest); break;
    case 1: decodeWithHeader(rest); break;
    case 2: expression(rest); break;
    case 3: superblock(rest); break;
    case 4: pages(rest); break;
    default: fullTextWords(rest); break;
    }
    return 0;
}
