#include "ads/adstable.h"

#include "ads/adsformat.h"
#include "ads/adsmemo.h"

#include <unordered_map>

namespace ads {

namespace {

// Where the values of a memo file start, found by walking from the first
// data block value by value up to the next free block. A walk that meets
// something other than a value stops there; references behind that block
// are checked only against the value they point at.
struct ValueStarts {
    std::unordered_map<std::uint32_t, std::uint32_t> lengthAt; // block -> length of the value there
    std::uint64_t walkedUpTo = 0;                              // first block the walk did not reach
};

ValueStarts walkValues(std::span<const std::uint8_t> file, const memo::Header &header)
{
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
        starts.lengthAt.emplace(std::uint32_t(block), length);
        block = next;
    }
    starts.walkedUpTo = block;
    return starts;
}

} // namespace

QStringList TAdsTable::VerifyMemoReferences()
{
    QStringList found;
    if (!Active() || memoFields_.empty() || !memo_.isOpen())
        return found;
    const std::span<const std::uint8_t> file(memo_.data(), memo_.mappedSize());
    const std::optional<memo::Header> header = memo::parseHeader(file, memo_.fileSize());
    if (!header)
        return found;
    const ValueStarts starts = walkValues(file, *header);
    if (starts.walkedUpTo < header->nextFreeBlock)
        found << QStringLiteral("Die Memodatei %1 ist ab Block %2 nicht lesbar; Verweise dahinter werden nur einzeln "
                                "geprüft.").arg(MemoFileName()).arg(starts.walkedUpTo);
    refreshCount();
    restartPass();
    std::unordered_map<std::uint32_t, std::uint32_t> referencedBy; // block -> first record (from 1)
    for (std::uint32_t record = 0; record < count_; ++record) {
        const std::uint8_t *bytes = recordAt(record);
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
            if (block < starts.walkedUpTo) {
                const auto start = starts.lengthAt.find(block);
                if (start == starts.lengthAt.end()) {
                    found << prefix() + QStringLiteral("zeigt nicht auf den Anfang eines Wertes der Memodatei.");
                    continue;
                }
                if (start->second != length) {
                    found << prefix() + QStringLiteral("passt nicht zum Wert dort (%1 Bytes).").arg(start->second);
                    continue;
                }
            }
            const auto [first, isNew] = referencedBy.emplace(block, record + 1);
            if (!isNew)
                found << prefix() + QStringLiteral("zeigt auf denselben Wert wie Datensatz %1.").arg(first->second);
        }
    }
    restartPass();
    return found;
}

} // namespace ads
