// Collecting the keys of an index: the entries a record puts into a tag,
// read through the table or from the file on a second thread.
#include "ads/index.h"
#include "ads/table/indexshared.h"

#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"
#include "common/core/win1252.h"


#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ads {

const std::uint8_t *TAdsTable::recordBytes(std::uint32_t record) const
{
    return recordAt(record);
}

// Makes a stored record the current one for reading a field, and restores
// the cursor afterwards.
class TAdsTable::RecordVisit {
public:
    RecordVisit(TAdsTable &table, std::uint32_t record)
        : table_(table), state_(table.state_), recno_(table.recno_), eof_(table.eof_)
    {
        table.state_ = State::Browse;
        table.recno_ = record;
        table.eof_ = false;
    }
    ~RecordVisit()
    {
        table_.state_ = state_;
        table_.recno_ = recno_;
        table_.eof_ = eof_;
    }
    RecordVisit(const RecordVisit &) = delete;
    RecordVisit &operator=(const RecordVisit &) = delete;

private:
    TAdsTable &table_;
    State state_;
    std::uint32_t recno_;
    bool eof_;
};

AdsValue TAdsTable::storedValue(std::uint32_t record, int field)
{
    const FieldDesc &desc = layout_.fields[std::size_t(field)];
    try {
        if (!isMemoType(desc.type))
            return codec::readValue(desc, recordAt(record) + desc.offset);
        const RecordVisit visit(*this, record);
        return fields_[std::size_t(field)].Value();
    } catch (const codec::BadFieldValue &) {
        return {};
    } catch (const EADSDatabaseError &) {
        return {};
    }
}

// The bytes of a stored value for its full-text words; a memo value is read
// where it lies instead of being copied. Unreadable values are empty.
std::string_view TAdsTable::storedText(std::uint32_t record, int field, std::string &scratch)
{
    if (!isMemoType(layout_.fields[std::size_t(field)].type)) {
        scratch = storedValue(record, field).bytes();
        return scratch;
    }
    const RecordVisit visit(*this, record);
    try {
        const std::span<const std::uint8_t> bytes = memoBytes(field);
        return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
    } catch (const EADSDatabaseError &) {
        return {};
    }
}

std::unique_ptr<index::TagKeys> TAdsTable::fullTextKeys(const index::TagDef &def)
{
    auto keys = std::make_unique<index::TagKeys>();
    keys->def = def;
    const TAdsField *field = FindField(def.fts.field);
    keys->field = field ? field->Index() : -1;
    keys->keyLength = int(def.fts.maxWordLength);
    keys->prepareWords();
    return keys;
}

index::TagKeys &TAdsTable::tagKeys(int slot)
{
    auto &tag = indexes_->tags[std::size_t(slot)];
    if (tag)
        return *tag;
    const index::TagDef &def = indexes_->defs[std::size_t(slot)];
    if (def.fullText) {
        tag = fullTextKeys(def);
        return *tag;
    }
    auto keys = std::make_unique<index::TagKeys>();
    keys->def = def;
    keys->key = expr::Expression::parse(def.expression, layout_.fields, QStringLiteral("Indexausdruck"));
    keys->keyLength = int(keys->key.key(expr::Value{keys->key.type(), {}, 0, 0, false}).size());
    QString condition = def.condition;
    if (!def.whileClause.isEmpty())
        condition = condition.isEmpty() ? def.whileClause
                                        : QStringLiteral("(%1) .AND. (%2)").arg(condition, def.whileClause);
    if (!condition.isEmpty()) {
        keys->condition = expr::Expression::parse(condition, layout_.fields, QStringLiteral("Bedingung"));
        keys->hasCondition = true;
    }
    tag = std::move(keys);
    return *tag;
}

// The entries (key bytes and big-endian record number) record `record` puts
// into the tag, written into out[0..n) (reusing its strings): none when it
// fails the condition, one per distinct word for a full-text index.
std::size_t TAdsTable::entriesOf(index::TagKeys &keys, std::uint32_t record, std::vector<std::string> &out)
{
    const std::size_t length = std::size_t(keys.keyLength);
    if (keys.def.fullText) {
        if (keys.field < 0)
            return 0;
        std::string words;
        std::string text;
        const std::size_t n = keys.distinctWords(storedText(record, keys.field, text), length, words);
        if (out.size() < n)
            out.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            out[i].assign(words, i * length, length);
            out[i].resize(length + 4);
            putRecord(out[i], length, record);
        }
        return n;
    }
    const expr::FieldSource source = [this, record](int field) { return storedValue(record, field); };
    if (keys.hasCondition && !keys.condition.evaluate(source).logical)
        return 0;
    if (out.empty())
        out.emplace_back();
    std::string &key = out.front();
    key.resize(length + 4);
    if (!keys.key.directKey(recordBytes(record), key.data())) {
        key = keys.key.key(source);
        key.resize(length, ' ');
        key.resize(length + 4);
    }
    putRecord(key, length, record);
    return 1;
}

// Taking the direct keys on two threads pays from kTwoThreadScanMinimum records on.
bool TAdsTable::directKeysOnTwoThreadsPay(const index::TagKeys &keys) const
{
    return keys.directKeys() && exclusive_ && count_ >= kTwoThreadScanMinimum && std::thread::hardware_concurrency() > 1;
}

bool TAdsTable::directKeysOnTwoThreadsFit(const index::TagKeys &keys) const
{
    return directKeysOnTwoThreadsPay(keys) && fitsSortMemory(std::size_t(keys.keyLength) + 4, count_);
}

// Puts every record's entries into the sorter in record order. With
// `wantStarts`, answers where each record's entries begin and, last, where
// they end, to place a proposed order's entries.
std::vector<std::uint32_t> TAdsTable::collectEntries(index::TagKeys &keys, extsort::ExternalSorter &sorter,
                                                     bool wantStarts)
{
    const index::BuildSteps steps(buildProgress_, count_);
    const std::size_t length = std::size_t(keys.keyLength);
    const std::size_t entrySize = length + 4;
    const bool direct = keys.directKeys();
    if (!wantStarts && directKeysOnTwoThreadsPay(keys)) {
        directKeysOnTwoThreads(keys, sorter, nullptr, &steps);
        return {};
    }
    std::vector<std::uint32_t> starts;
    if (wantStarts)
        starts.reserve(std::size_t(count_) + 1);
    std::uint32_t produced = 0;
    std::vector<std::string> entries;
    std::string words;
    std::string text;
    restartPass();
    for (std::uint32_t r = 0; r < count_; ++r) {
        if (!exclusive_) // an exclusive pass reads through its window
            file_.prepare(layout_.dataOffset + std::uint64_t(r) * layout_.recordLength, layout_.recordLength, false);
        if (wantStarts)
            starts.push_back(produced);
        std::size_t n = 1;
        if (direct) {
            char *slot = reinterpret_cast<char *>(sorter.next());
            keys.key.directKey(recordBytes(r), slot);
            putRecord(slot, length, r);
        } else if (keys.def.fullText && keys.field >= 0) {
            n = keys.distinctWords(storedText(r, keys.field, text), length, words);
            putWords(sorter, words, n, length, r);
        } else {
            n = entriesOf(keys, r, entries);
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(sorter.next(), entries[i].data(), entrySize);
        }
        produced += std::uint32_t(n);
        file_.noteTouched(layout_.recordLength);
        steps.collected(r);
    }
    if (wantStarts)
        starts.push_back(produced);
    return starts;
}

// Writes every record's direct key into the sorter on two threads, a block
// of records at a time: as many as fill the sorter's memory up to its next
// spill (where the sorter says, when it places them in an order it follows),
// or all of them at once where a proposal's `places` put them.
void TAdsTable::directKeysOnTwoThreads(const index::TagKeys &keys, extsort::ExternalSorter &sorter,
                                       const std::uint32_t *places, const index::BuildSteps *steps)
{
    const std::size_t entrySize = std::size_t(keys.keyLength) + 4;
    for (std::uint32_t first = 0; first < count_;) {
        const auto n = places ? count_ - first : std::uint32_t(std::min<std::size_t>(count_ - first, sorter.blockRoom()));
        const extsort::ExternalSorter::Slots block = sorter.nextBlock(n);
        directKeysOfBlock(keys, {block.first, places ? places : block.places, first, entrySize}, first, first + n, steps);
        first += n;
    }
}

// The direct keys of records [from, to) on two threads that take the records
// in pieces of one read window each, as they come free: this one through the
// table's own read window, the other from blocks of the file it reads itself
// (the records of an exclusive open do not change meanwhile). A thread slowed
// down by other work thus takes fewer pieces. A piece the other thread cannot
// read, and every piece when no thread can be had, this thread takes itself.
void TAdsTable::directKeysOfBlock(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from,
                                  std::uint32_t to, const index::BuildSteps *steps)
{
    const std::uint32_t perPiece = std::max<std::uint32_t>(1, std::uint32_t(kWindowBytes / layout_.recordLength));
    const std::uint32_t pieces = std::uint32_t((std::uint64_t(to - from) + perPiece - 1) / perPiece);
    const auto piece = [&](std::uint32_t number) { // its first record and the one behind it
        const auto first = std::uint32_t(from + std::uint64_t(number) * perPiece);
        return std::pair{first, std::uint32_t(std::min<std::uint64_t>(to, std::uint64_t(first) + perPiece))};
    };
    std::atomic<std::uint32_t> nextPiece = 0;
    std::uint32_t unread = pieces;
    std::thread other;
    try {
        other = std::thread([&] {
            std::vector<std::uint8_t> block(std::size_t(perPiece) * layout_.recordLength);
            for (std::uint32_t number; (number = nextPiece++) < pieces;) {
                const auto [first, end] = piece(number);
                if (!directKeysFromFile(keys, into, first, end, block)) {
                    unread = number;
                    return;
                }
            }
        });
    } catch (const std::system_error &) {
    }
    restartPass();
    for (std::uint32_t number; (number = nextPiece++) < pieces;) {
        const auto [first, end] = piece(number);
        directKeysThroughWindow(keys, into, first, end, steps);
    }
    if (other.joinable())
        other.join();
    if (unread < pieces) {
        const auto [first, end] = piece(unread);
        restartPass();
        directKeysThroughWindow(keys, into, first, end, steps);
    }
}

void TAdsTable::directKeysThroughWindow(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from,
                                        std::uint32_t to, const index::BuildSteps *steps)
{
    const std::size_t length = std::size_t(keys.keyLength);
    for (std::uint32_t r = from; r < to; ++r) {
        char *slot = into.of(r);
        keys.key.directKey(recordBytes(r), slot);
        putRecord(slot, length, r);
        file_.noteTouched(layout_.recordLength);
        if (steps)
            steps->collected(r);
    }
}

// The direct keys of records [from, to), read into `block` (which holds them all) with one pread.
bool TAdsTable::directKeysFromFile(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from,
                                   std::uint32_t to, std::vector<std::uint8_t> &block) const
{
    const std::size_t length = std::size_t(keys.keyLength);
    if (!readRecords(from, to - from, block.data()))
        return false;
    for (std::uint32_t r = from; r < to; ++r) {
        char *slot = into.of(r);
        keys.key.directKey(block.data() + std::size_t(r - from) * layout_.recordLength, slot);
        putRecord(slot, length, r);
    }
    return true;
}

} // namespace ads
