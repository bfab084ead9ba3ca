#include "ads/memoverify.h"

#include "ads/table.h"

#include "ads/file/mappedfile.h"
#include "ads/record/format.h"
#include "ads/record/memo.h"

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
        memo.prepare(at, memo::kEntryHeaderSize, false);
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

// A memo reference of a record that points where another record's does.
struct SharedMemoReference {
    qsizetype finding; // the place of its line among the findings
    std::uint32_t block;
    QString prefix;    // the line up to the record it shares the value with
};

} // namespace

struct MemoReferenceCheck::Walk {
    ValueStarts values;
    BlockSet referenced;
    std::vector<SharedMemoReference> shared;
    QStringList found;

    Walk(ValueStarts starts, std::uint64_t blocks) : values(std::move(starts)), referenced(blocks) {}
};

MemoReferenceCheck::MemoReferenceCheck(TAdsTable &table) : table_(table)
{
    if (!table.Active() || table.memoFields_.empty() || !table.memo_.isOpen())
        return;
    MappedFile &memo = table.memo_;
    const std::optional<memo::Header> header =
        memo::parseHeader(std::span<const std::uint8_t>(memo.data(), memo.mappedSize()), memo.fileSize());
    if (!header)
        return;
    walk_ = std::make_unique<Walk>(walkValues(memo, *header), header->nextFreeBlock);
    if (walk_->values.walkedUpTo < header->nextFreeBlock)
        walk_->found << QStringLiteral("Die Memodatei %1 ist ab Block %2 nicht lesbar; Verweise dahinter werden nur "
                                       "einzeln geprüft.").arg(table.MemoFileName()).arg(walk_->values.walkedUpTo);
}

MemoReferenceCheck::~MemoReferenceCheck() = default;

void MemoReferenceCheck::takeRecord()
{
    if (walk_)
        noteReferences(table_.currentRecord(), table_.RecNo());
}

void MemoReferenceCheck::noteReferences(const std::uint8_t *bytes, std::uint32_t record)
{
    for (const int field : table_.memoFields_) {
        const FieldDesc &desc = table_.layout_.fields[std::size_t(field)];
        const std::uint32_t block = readU32(bytes + desc.offset);
        const std::uint32_t length = readU32(bytes + desc.offset + 4);
        if (block == 0)
            continue;
        const auto prefix = [&] {
            return QStringLiteral("Datensatz %1, Feld %2: der Memoverweis (Block %3, %4 Bytes) ")
                .arg(record).arg(desc.qname).arg(block).arg(length);
        };
        if (block < walk_->values.walkedUpTo) {
            const std::optional<std::uint32_t> stored = walk_->values.lengthAt(block);
            if (!stored) {
                walk_->found << prefix() + QStringLiteral("zeigt nicht auf den Anfang eines Wertes der Memodatei.");
                continue;
            }
            if (*stored != length) {
                walk_->found << prefix() + QStringLiteral("passt nicht zum Wert dort (%1 Bytes).").arg(*stored);
                continue;
            }
        }
        if (!walk_->referenced.insert(block)) {
            walk_->shared.push_back({walk_->found.size(), block, prefix()});
            walk_->found << QString();
        }
    }
}

// Calls visit(bytes, record counted from 1) for every stored record, in a
// pass of its own from the first record on.
template <typename Visit>
void MemoReferenceCheck::forEachStoredRecord(Visit visit)
{
    table_.refreshCount();
    table_.restartPass();
    for (std::uint32_t record = 0; record < table_.count_; ++record) {
        visit(table_.recordAt(record), record + 1);
        table_.file_.noteTouched(table_.layout_.recordLength);
    }
    table_.restartPass();
}

// Fills in, for each shared reference, the first record that named its
// block: a second pass over the stored records.
QStringList MemoReferenceCheck::findings()
{
    if (!walk_)
        return {};
    if (!walk_->shared.empty()) {
        std::unordered_map<std::uint32_t, std::uint32_t> firstRecord; // block -> record (from 1)
        for (const SharedMemoReference &reference : walk_->shared)
            firstRecord.emplace(reference.block, 0);
        forEachStoredRecord([&](const std::uint8_t *bytes, std::uint32_t record) {
            for (const int field : table_.memoFields_) {
                const auto first = firstRecord.find(readU32(bytes + table_.layout_.fields[std::size_t(field)].offset));
                if (first != firstRecord.end() && first->second == 0)
                    first->second = record;
            }
        });
        for (const SharedMemoReference &reference : walk_->shared)
            walk_->found[reference.finding] =
                reference.prefix
                + QStringLiteral("zeigt auf denselben Wert wie Datensatz %1.").arg(firstRecord[reference.block]);
    }
    return walk_->found;
}

QStringList TAdsTable::VerifyMemoReferences()
{
    MemoReferenceCheck check(*this);
    if (check.walk_)
        check.forEachStoredRecord(
            [&check](const std::uint8_t *bytes, std::uint32_t record) { check.noteReferences(bytes, record); });
    return check.findings();
}

} // namespace ads
