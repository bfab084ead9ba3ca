#include "ads/adstable.h"

#include "ads/adsformat.h"
#include "ads/adsmemo.h"
#include "ads/mappedfile.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ads {

namespace {

// Where the values of a memo file start, found by walking from the first
// data block value by value up to the next free block, with their lengths, in
// ascending order. A walk that meets something other than a value stops
// there; references behind that block are checked only against the value
// they point at.
struct ValueStarts {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> values; // block, length
    std::uint64_t walkedUpTo = 0;                                   // first block the walk did not reach

    // The length of the value starting at `block`, nothing when none starts
    // there. Records mostly name values in the order they were written, so
    // the search starts where the last one ended.
    std::optional<std::uint32_t> lengthAt(std::uint32_t block) const
    {
        if (hint_ < values.size() && values[hint_].first == block)
            return values[hint_++].second;
        const auto found = std::lower_bound(values.begin(), values.end(), std::pair(block, std::uint32_t(0)));
        if (found == values.end() || found->first != block)
            return std::nullopt;
        hint_ = std::size_t(found - values.begin()) + 1;
        return found->second;
    }

private:
    mutable std::size_t hint_ = 0;
};

ValueStarts walkValues(MappedFile &memo, const memo::Header &header)
{
    const std::span<const std::uint8_t> file(memo.data(), memo.mappedSize());
    ValueStarts starts;
    std::uint64_t block = memo::firstDataBlock(header.blockSize);
    while (block < header.nextFreeBlock) {
        const std::uint64_t at = block * header.blockSize;
        if (at + memo::kEntryHeaderSize > file.size())
            break;
        const std::uint32_t length = readU32(file.data() + at);
        if (readU32(file.data() + at + 4) != ~length)
            break;
        const std::uint64_t next = block + memo::blocksFor(length, header.blockSize);
        if (next > header.nextFreeBlock)
            break;
        starts.values.emplace_back(std::uint32_t(block), length);
        memo.noteTouched(std::size_t(next - block) * header.blockSize); // the pages passed leave the process
        block = next;
    }
    starts.walkedUpTo = block;
    return starts;
}

// One bit per memo block: a set of block numbers that costs an eighth of a
// byte per block of the file and answers without hashing.
class BlockSet {
public:
    explicit BlockSet(std::uint64_t blocks) : bits_((blocks + 63) / 64, 0) {}
    // True when the block was not in the set yet (blocks beyond the size are not kept).
    bool insert(std::uint64_t block)
    {
        if (block / 64 >= bits_.size())
            return true;
        const std::uint64_t bit = std::uint64_t(1) << (block % 64);
        const bool fresh = (bits_[block / 64] & bit) == 0;
        bits_[block / 64] |= bit;
        return fresh;
    }

private:
    std::vector<std::uint64_t> bits_;
};

} // namespace

// A memo reference of a record that points where another record's does.
struct TAdsTable::SharedMemoReference {
    qsizetype finding; // the place of its line among the findings
    std::uint32_t block;
    QString prefix;    // the line up to the record it shares the value with
};

QStringList TAdsTable::VerifyMemoReferences()
{
    QStringList found;
    if (!Active() || memoFields_.empty() || !memo_.isOpen())
        return found;
    const std::span<const std::uint8_t> file(memo_.data(), memo_.mappedSize());
    const std::optional<memo::Header> header = memo::parseHeader(file, memo_.fileSize());
    if (!header)
        return found;
    const ValueStarts values = walkValues(memo_, *header);
    if (values.walkedUpTo < header->nextFreeBlock)
        found << QStringLiteral("Die Memodatei %1 ist ab Block %2 nicht lesbar; Verweise dahinter werden nur einzeln "
                                "geprüft.").arg(MemoFileName()).arg(values.walkedUpTo);
    refreshCount();
    restartPass();
    BlockSet referenced(header->nextFreeBlock);
    std::vector<SharedMemoReference> shared;
    for (std::uint32_t record = 0; record < count_; ++record) {
        const std::uint8_t *bytes = recordAt(record);
        file_.noteTouched(layout_.recordLength);
        for (const int field : memoFields_) {
            const FieldDesc &desc = layout_.fields[std::size_t(field)];
            const std::uint32_t block = readU32(bytes + desc.offset);
            const std::uint32_t length = readU32(bytes + desc.offset + 4);
            if (block == 0)
                continue;
            const auto prefix = [&] {
                return QStringLiteral("Datensatz %1, Feld %2: der Memoverweis (Block %3, %4 Bytes) ")
                    .arg(record + 1).arg(desc.qname).arg(block).arg(length);
            };
            if (block < values.walkedUpTo) {
                const std::optional<std::uint32_t> stored = values.lengthAt(block);
                if (!stored) {
                    found << prefix() + QStringLiteral("zeigt nicht auf den Anfang eines Wertes der Memodatei.");
                    continue;
                }
                if (*stored != length) {
                    found << prefix() + QStringLiteral("passt nicht zum Wert dort (%1 Bytes).").arg(*stored);
                    continue;
                }
            }
            if (!referenced.insert(block)) {
                shared.push_back({found.size(), block, prefix()});
                found << QString();
            }
        }
    }
    nameFirstReferences(found, shared);
    restartPass();
    return found;
}

// Fills in, for each shared reference, the first record that named its block:
// a second pass, taken only when the first found shared values.
void TAdsTable::nameFirstReferences(QStringList &found, const std::vector<SharedMemoReference> &shared)
{
    if (shared.empty())
        return;
    std::unordered_map<std::uint32_t, std::uint32_t> firstRecord; // block -> record (from 1)
    for (const SharedMemoReference &reference : shared)
        firstRecord.emplace(reference.block, 0);
    restartPass();
    for (std::uint32_t record = 0; record < count_; ++record) {
        const std::uint8_t *bytes = recordAt(record);
        file_.noteTouched(layout_.recordLength);
        for (const int field : memoFields_) {
            const auto first = firstRecord.find(readU32(bytes + layout_.fields[std::size_t(field)].offset));
            if (first != firstRecord.end() && first->second == 0)
                first->second = record + 1;
        }
    }
    for (const SharedMemoReference &reference : shared)
        found[reference.finding] = reference.prefix
                                 + QStringLiteral("zeigt auf denselben Wert wie Datensatz %1.").arg(firstRecord[reference.block]);
}

} // namespace ads
