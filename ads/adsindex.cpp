#include "ads/adsindex.h"

#include "ads/ace.h"
#include "ads/adscodec.h"
#include "ads/adserror.h"
#include "ads/adsbtree.h"
#include "ads/adsextsort.h"
#include "ads/adsindexfile.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ads {


namespace {

constexpr std::uint32_t kIndexHandleBit = 0x80000000u;
constexpr int kSlotBits = 12;

ADSHANDLE indexHandle(ADSHANDLE table, int slot)
{
    return kIndexHandleBit | (table << kSlotBits) | ADSHANDLE(slot + 1);
}

struct IndexRef {
    TAdsTable *table;
    int slot;
    const index::TagDef &def() const { return table->TagDefs()[std::size_t(slot)]; }
};

IndexRef indexForHandle(ADSHANDLE handle)
{
    const int slot = int(handle & ((1u << kSlotBits) - 1)) - 1;
    if (!(handle & kIndexHandleBit) || slot < 0)
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    TAdsTable &table = AdsTableForHandle((handle & ~kIndexHandleBit) >> kSlotBits);
    if (slot >= int(table.TagDefs().size()))
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    return {&table, slot};
}

std::uint32_t effectivePageSize(std::uint32_t pageSize)
{
    return pageSize == 0 ? ADS_DEFAULT_INDEX_PAGE_SIZE : pageSize;
}

// Why the word lengths of a full-text definition cannot be used (empty when they can).
QString wordLengthProblem(const index::TagDef &def)
{
    if (def.fts.minWordLength < 1 || def.fts.maxWordLength < def.fts.minWordLength)
        return QStringLiteral("die Wortlängen %1 bis %2 sind ungültig.").arg(def.fts.minWordLength).arg(def.fts.maxWordLength);
    if (int(def.fts.maxWordLength) > index::maxKeyLength(def.pageSize))
        return QStringLiteral("Wörter bis %1 Zeichen passen nicht in Seiten von %2 Bytes (höchstens %3).")
            .arg(def.fts.maxWordLength).arg(def.pageSize).arg(index::maxKeyLength(def.pageSize));
    return {};
}

// A definition as it is stored: the default page size filled in and only the
// options a stored definition keeps.
index::TagDef storedDefinition(const index::TagDef &definition)
{
    index::TagDef def = definition;
    def.pageSize = effectivePageSize(def.pageSize);
    if (def.fullText)
        def.fts.pageSize = def.pageSize;
    def.options &= ADS_UNIQUE | ADS_DESCENDING;
    if (def.fileName.isEmpty())
        def.options |= ADS_COMPOUND;
    return def;
}

} // namespace

// --- TAdsTable: definitions, keys, order and search -------------------------

namespace {

// A lock byte of the index file far beyond its data: held for writing while a
// tree changes, taken for reading by a process that waits for such a change.
constexpr off_t kIndexLockByte = off_t(0x7000000000000000LL);

void lockIndexFile(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kIndexLockByte;
    lock.l_len = 1;
    while (fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
}

// Holds the table's write lock (unless already held) and the index file's
// write lock while the trees change.
class IndexWriteScope {
public:
    IndexWriteScope(MappedFile &table, bool shared, index::IndexState &state)
        : table_(shared && !state.writeLocked ? &table : nullptr), state_(state), outer_(state.writeLocked)
    {
        if (table_)
            table_->lockWrites();
        state_.writeLocked = true;
        if (state_.area.isFile())
            lockIndexFile(state_.area.fd(), F_WRLCK);
    }
    ~IndexWriteScope()
    {
        if (state_.area.isFile())
            lockIndexFile(state_.area.fd(), F_UNLCK);
        state_.writeLocked = outer_;
        if (table_)
            table_->unlockWrites();
    }
    IndexWriteScope(const IndexWriteScope &) = delete;
    IndexWriteScope &operator=(const IndexWriteScope &) = delete;

private:
    MappedFile *table_;
    index::IndexState &state_;
    bool outer_;
};

enum class TreeState { Current, Behind, Rebuild, Damaged };

TreeState inspect(btree::Tree &tree, std::uint32_t count, QString &why)
{
    if (tree.sequence() & 1u)
        return TreeState::Rebuild;
    try {
        const btree::Control control = tree.control();
        if (control.flags & btree::Control::kDamaged) {
            why = QStringLiteral("der Index ist als beschädigt markiert");
            return TreeState::Damaged;
        }
        if (!(control.flags & btree::Control::kBuilt) || control.covered > count)
            return TreeState::Rebuild;
        tree.load();
        return control.covered < count ? TreeState::Behind : TreeState::Current;
    } catch (const btree::BadPage &bad) {
        why = bad.reason;
        return TreeState::Damaged;
    }
}

// Runs `read` over the tree of `keys`. When another process changed the tree
// meanwhile (its sequence moved or is odd), waits for that change to end and
// reads again from the same cursor, so a page caught in the middle of a change
// is neither believed nor taken for damage. A BadPage of an unchanged tree is
// real damage and goes to the caller.
void readStable(index::IndexState &state, index::TagKeys &keys, const std::function<void()> &read)
{
    const index::OrderCursor saved = state.cursor;
    for (int attempt = 0;; ++attempt) {
        const std::uint32_t before = keys.tree->sequence();
        std::optional<btree::BadPage> bad;
        try {
            read();
        } catch (const btree::BadPage &page) {
            bad = page;
        }
        const bool stable = before == keys.tree->sequence() && !(before & 1u);
        if (stable || attempt == 16) {
            if (bad)
                throw *bad;
            return;
        }
        if (state.area.isFile()) {
            lockIndexFile(state.area.fd(), F_RDLCK);
            lockIndexFile(state.area.fd(), F_UNLCK);
        }
        state.cursor = saved;
        keys.tree->load();
    }
}

// Below this many records (or entries) a second thread for the keys or the
// leaves costs more than it saves.
constexpr std::uint32_t kTwoThreadScanMinimum = 1u << 16;

// Loads the leaves of a tree with `entries` entries in order on two threads:
// `stretch(from, to, into, stop)` adds the entries [from, to) to `into`,
// checking that each follows the one before it (from `from - 1` on), and
// answers false when one does not or `stop` turns true. The second half of
// the leaves goes through a loader behind `loader`, so the checking, copying
// and writing of a large tree share both cores. False when a stretch failed.
using LoadStretch = std::function<bool(std::size_t, std::size_t, btree::BulkLoader &, const std::atomic<bool> *)>;

bool loadOnTwoThreads(std::size_t entries, btree::BulkLoader &loader, const LoadStretch &stretch)
{
    const std::uint64_t split = loader.halfway(entries);
    if (split == 0 || entries < kTwoThreadScanMinimum || std::thread::hardware_concurrency() < 2) {
        loader.expect(entries);
        return stretch(0, entries, loader, nullptr);
    }
    btree::BulkLoader second = loader.behind(split);
    loader.expect(split);
    second.expect(entries - split);
    std::atomic<bool> failed{false};
    bool secondTook = false;
    std::exception_ptr secondError;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                secondTook = stretch(split, entries, second, &failed);
            } catch (...) {
                secondError = std::current_exception();
            }
            if (!secondTook)
                failed = true;
        });
    } catch (const std::system_error &) {
        return stretch(0, entries, loader, nullptr);
    }
    bool firstTook = false;
    try {
        firstTook = stretch(0, split, loader, &failed);
    } catch (...) {
        failed = true;
        other.join();
        throw;
    }
    if (!firstTook)
        failed = true;
    other.join();
    if (secondError)
        std::rethrow_exception(secondError);
    if (!firstTook || !secondTook)
        return false;
    loader.join(std::move(second));
    return true;
}

void putRecord(char *entry, std::size_t at, std::uint32_t record)
{
    entry[at] = char(record >> 24);
    entry[at + 1] = char(record >> 16);
    entry[at + 2] = char(record >> 8);
    entry[at + 3] = char(record);
}

void putRecord(std::string &entry, std::size_t at, std::uint32_t record)
{
    putRecord(entry.data(), at, record);
}

// Puts a record's `n` full-text words (each `length` bytes, one after another
// in `words`) into the sorter as entries.
void putWords(extsort::ExternalSorter &sorter, const std::string &words, std::size_t n, std::size_t length,
              std::uint32_t record)
{
    for (std::size_t i = 0; i < n; ++i) {
        char *slot = reinterpret_cast<char *>(sorter.next());
        std::memcpy(slot, words.data() + i * length, length);
        putRecord(slot, length, record);
    }
}

// The place of each record in a proposed order that names every one of
// `records` records once; empty when it does not.
std::vector<std::uint32_t> placesIn(const std::vector<std::uint32_t> &order, std::uint32_t records)
{
    constexpr std::uint32_t unplaced = ~std::uint32_t(0);
    if (order.size() != records)
        return {};
    std::vector<std::uint32_t> places(records, unplaced);
    for (std::uint32_t i = 0; i < records; ++i) {
        const std::uint32_t record = order[i];
        if (record >= records || places[record] != unplaced)
            return {};
        places[record] = i;
    }
    return places;
}

// Turns a proposed order of record numbers into the positions of their
// entries: record r's entries lie at first[r] to first[r + 1] - 1 in
// ascending order, and the proposal names r once for each of them. False when
// it names a record more often than that.
bool entryPositions(std::vector<std::uint32_t> &order, const std::vector<std::uint32_t> &first)
{
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::uint32_t &record : order) {
        if (record >= next.size() || next[record] == first[record + 1])
            return false;
        record = next[record]++;
    }
    return true;
}

} // namespace

const std::uint8_t *TAdsTable::recordBytes(std::uint32_t record) const
{
    return recordAt(record);
}

const std::vector<index::TagDef> &TAdsTable::TagDefs() const
{
    static const std::vector<index::TagDef> none;
    return indexes_ ? indexes_->defs : none;
}

const AdsIndexDef &TAdsTable::IndexDefs(int index) const
{
    if (index < 0 || index >= IndexDefCount())
        fail(AE_TAG_NOT_FOUND, QStringLiteral("es gibt keine Indexdefinition mit der Nummer %1.").arg(index));
    return indexDefs_[std::size_t(index)];
}

namespace {

// Opens the index file at `path` into `state` and reads its definitions;
// answers why it cannot be used (empty when it can).
QString openIndexFile(index::IndexState &state, const QString &path, bool readOnly)
{
    if (state.area.openFile(path, readOnly) != 0)
        return QStringLiteral("die Indexdatei %1 kann nicht gelesen werden").arg(path);
    struct stat info {};
    if (fstat(state.area.fd(), &info) == 0) {
        state.device = info.st_dev;
        state.inode = info.st_ino;
    }
    const std::uint64_t size = state.area.size();
    const std::uint8_t *bytes = state.area.at(0, std::size_t(std::min<std::uint64_t>(size, index::kSuperblockSize)));
    try {
        if (!bytes || size == 0)
            throw index::BadIndexFile{QStringLiteral("die Indexdatei ist leer")};
        if (index::isDefinitionsOnly(std::span(bytes, std::size_t(std::min<std::uint64_t>(size, 8))))) {
            state.defs = index::decode(std::span(state.area.at(0, size), size));
        } else {
            state.block = index::decodeSuperblock(std::span(bytes, std::size_t(std::min<std::uint64_t>(size, 512))), size);
            const std::uint8_t *definitions = state.area.at(state.block.definitionsOffset, state.block.definitionsLength);
            if (!definitions)
                throw index::BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten")};
            state.defs = index::decode(std::span(definitions, state.block.definitionsLength));
            if (state.defs.size() != state.block.tagCount)
                throw index::BadIndexFile{QStringLiteral("Dateikopf und Definitionen nennen verschieden viele Indexe")};
            state.hasTrees = true;
        }
    } catch (const index::BadIndexFile &bad) {
        state.defs.clear();
        state.hasTrees = false;
        return QStringLiteral("die Indexdatei %1 ist beschädigt: %2").arg(path, bad.reason);
    }
    return {};
}

// The record numbers of the named tag's tree in the index file of `state`,
// for a table of `records` records (see TAdsTable::StoredOrder).
std::vector<std::uint32_t> storedOrderIn(index::IndexState &state, const QString &tag, std::uint32_t records)
{
    if (!state.hasTrees)
        return {};
    const std::vector<index::TagDef> &defs = state.defs;
    const auto named = std::find_if(defs.begin(), defs.end(), [&tag](const index::TagDef &def) {
        return def.name.compare(tag, Qt::CaseInsensitive) == 0;
    });
    if (named == defs.end())
        return {};
    const auto slot = std::uint64_t(named - defs.begin());
    btree::Tree tree(state.area, state.block.controlOffset + slot * btree::kControlSize);
    QString why;
    if (inspect(tree, records, why) != TreeState::Current)
        return {};
    const std::uint32_t size = tree.entrySize();
    if (!extsort::ExternalSorter::fitsInMemory(size, tree.shape().entries)) // a build would spill runs and sort anyway
        return {};
    std::vector<std::uint32_t> order;
    order.reserve(std::size_t(std::min<std::uint64_t>(tree.shape().entries, state.area.size() / size)));
    try {
        tree.forEachLeaf([&order, size](const std::uint8_t *entries, std::uint32_t count) {
            if (!extsort::ExternalSorter::fitsInMemory(size, order.size() + count)) // more than the control says
                throw btree::BadPage{};
            for (std::uint32_t i = 0; i < count; ++i)
                order.push_back(btree::Tree::recordOf({reinterpret_cast<const char *>(entries) + i * size, size}));
        });
    } catch (const btree::BadPage &) {
        return {};
    }
    return order;
}

} // namespace

void TAdsTable::loadIndexes()
{
    indexes_ = std::make_unique<index::IndexState>();
    indexDefs_.clear();
    indexProblem_.clear();
    const QString path = IndexFileName();
    if (!QFile::exists(path))
        return;
    index::IndexState &state = *indexes_;
    indexProblem_ = openIndexFile(state, path, readOnly_ || !file_.writable());
    if (!indexProblem_.isEmpty())
        return;
    state.tags.resize(state.defs.size());
    for (const index::TagDef &def : state.defs)
        indexDefs_.push_back({def.name, def.expression, bool(def.options & ADS_UNIQUE),
                              bool(def.options & ADS_DESCENDING), def.fullText});
}

bool TAdsTable::indexFileReplaced() const
{
    struct stat info {};
    const bool exists = ::stat(QFile::encodeName(IndexFileName()).constData(), &info) == 0;
    if (!indexes_->area.isFile())
        return exists;
    return !exists || info.st_dev != indexes_->device || info.st_ino != indexes_->inode;
}

// Reads the index file again; the current tag (slots only ever grow) and the
// place in its order stay.
void TAdsTable::reloadKeepingOrder()
{
    index::OrderCursor cursor = indexes_->cursor;
    loadIndexes();
    cursor.at = {};
    cursor.seq = 0;
    indexes_->cursor = cursor;
    if (orderSlot_ >= int(indexes_->defs.size()) || !indexProblem_.isEmpty()) {
        orderSlot_ = -1;
        indexName_.clear();
    }
}

void TAdsTable::RefreshIndexDefs()
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    const QString order = indexName_;
    loadIndexes();
    orderSlot_ = -1;
    indexName_.clear();
    if (!order.isEmpty() && indexProblem_.isEmpty())
        SetIndexName(order);
}

int TAdsTable::TagSlot(const QString &tag) const
{
    if (!indexProblem_.isEmpty())
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist nicht verfügbar: %2.").arg(tag, indexProblem_));
    const std::vector<index::TagDef> &defs = TagDefs();
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name.compare(tag, Qt::CaseInsensitive) == 0)
            return int(i);
    fail(AE_TAG_NOT_FOUND, QStringLiteral("es gibt keinen Index namens \"%1\".").arg(tag));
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

bool TAdsTable::directKeysOnTwoThreadsFit(const index::TagKeys &keys) const
{
    return keys.directKeys() && exclusive_ && count_ >= kTwoThreadScanMinimum
        && extsort::ExternalSorter::fitsInMemory(std::size_t(keys.keyLength) + 4, count_)
        && std::thread::hardware_concurrency() > 1;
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
    if (!wantStarts && directKeysOnTwoThreadsFit(keys)) {
        directKeysOnTwoThreads(keys, sorter, nullptr);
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

btree::Control TAdsTable::buildTree(index::TagKeys &keys, std::uint64_t offset, const btree::PageWriter &writer,
                                    std::uint64_t &end, bool checkUnique, std::vector<std::uint32_t> proposed)
{
    const std::size_t entrySize = std::size_t(keys.keyLength) + 4;
    const std::unique_ptr<index::WordsAhead> ahead = keys.def.fullText ? takeWordsAhead(keys.def) : nullptr;
    const std::unique_ptr<extsort::ExternalSorter> taken =
        ahead ? std::move(ahead->sorter) : newSorter(entrySize);
    extsort::ExternalSorter &sorter = *taken;
    // With a proposal that names every record once, each direct key is put
    // where the proposal places it, so the keys come out front to back.
    std::vector<std::uint32_t> places;
    if (!proposed.empty() && directKeysOnTwoThreadsFit(keys)) {
        places = placesIn(proposed, count_);
        if (places.empty())
            proposed.clear();
    }
    // A tag has an entry per record at most; a proposal says how many words a full-text index has.
    if (!keys.def.fullText)
        sorter.reserve(count_, proposed.empty());
    else if (!proposed.empty() && !ahead)
        sorter.reserve(proposed.size(), false);
    // A proposal's record numbers become positions of entries; a direct key
    // is one entry per record, at the record's own position.
    const bool placeProposal = !proposed.empty() && !keys.directKeys();
    std::vector<std::uint32_t> firstEntry;
    if (ahead)
        firstEntry = std::move(ahead->starts);
    else if (!places.empty())
        directKeysOnTwoThreads(keys, sorter, places.data());
    else
        firstEntry = collectEntries(keys, sorter, placeProposal);
    std::optional<btree::BulkLoader> loader;
    loader.emplace(keys.def.pageSize, std::uint32_t(keys.keyLength), offset, writer);
    std::string previous;
    index::BuildSteps steps(buildProgress_, count_);
    steps.startWriting(firstEntry.empty() ? (proposed.empty() ? count_ : proposed.size()) : firstEntry.back());
    const std::function<void(const std::uint8_t *)> add = [&](const std::uint8_t *entry) {
        steps.wrote();
        if (checkUnique) {
            const std::string_view now(reinterpret_cast<const char *>(entry), entrySize);
            const std::uint32_t record = btree::Tree::recordOf(now);
            if (recordStatus(record) != layout::kStatusDeleted) {
                if (!previous.empty() && now.substr(0, entrySize - 4) == std::string_view(previous).substr(0, entrySize - 4))
                    fail(AE_DUPLICATE_KEY,
                         QStringLiteral("der eindeutige Index %1 kann nicht angelegt werden: der Schlüssel \"%2\" "
                                        "steht in den Datensätzen %3 und %4.")
                             .arg(keys.def.name, common::fromWin1252(std::string(now.substr(0, entrySize - 4))).trimmed())
                             .arg(btree::Tree::recordOf(previous) + 1).arg(record + 1));
                previous.assign(now);
            }
        }
        loader->add(entry);
    };
    const auto handOut = [&](std::size_t from, std::size_t to, const std::function<void(const std::uint8_t *)> &sink,
                             const std::atomic<bool> *stop) {
        return places.empty() ? sorter.handOutInOrder(proposed, from, to, sink, stop)
                              : sorter.handOutAsGiven(from, to, sink, stop);
    };
    // Only the loader of this thread (the first half) tells how far it is.
    const auto intoLoader = [&](std::size_t from, std::size_t to, btree::BulkLoader &into, const std::atomic<bool> *stop) {
        if (&into == &*loader)
            return handOut(from, to, [&into, &steps](const std::uint8_t *entry) {
                steps.wrote();
                into.add(entry);
            }, stop);
        return handOut(from, to, [&into](const std::uint8_t *entry) { into.add(entry); }, stop);
    };
    // A unique tag is checked entry by entry in order, on this thread.
    const bool tookProposal = !proposed.empty() && (!placeProposal || entryPositions(proposed, firstEntry))
                           && (checkUnique ? handOut(0, proposed.size(), add, nullptr)
                                           : loadOnTwoThreads(proposed.size(), *loader, intoLoader));
    if (!tookProposal) {
        // The pages of a proposal that failed on the way are written over:
        // the sorted tree has as many leaves and starts at the same place.
        loader.emplace(keys.def.pageSize, std::uint32_t(keys.keyLength), offset, writer);
        previous.clear();
        sorter.finish(add);
    }
    const btree::Control control = loader->finish(count_);
    end = loader->endOffset();
    steps.finished();
    return control;
}

// A sorter for an index build that takes the memory earlier builds of this
// open left and leaves its own to later ones.
std::unique_ptr<extsort::ExternalSorter> TAdsTable::newSorter(std::size_t entrySize)
{
    if (!spareSortMemory_)
        spareSortMemory_ = std::make_unique<extsort::SpareMemory>();
    return std::make_unique<extsort::ExternalSorter>(entrySize, extsort::ExternalSorter::kDefaultBudget,
                                                     spareSortMemory_.get());
}

// Writes every record's direct key into the sorter on two threads that take
// the records in pieces of one read window each, as they come free: this one
// through the table's own read window, the other from blocks of the file it
// reads itself (the records of an exclusive open do not change meanwhile). A
// thread slowed down by other work thus takes fewer pieces. A piece the other
// thread cannot read, and every piece when no thread can be had, this thread
// takes itself.
void TAdsTable::directKeysOnTwoThreads(const index::TagKeys &keys, extsort::ExternalSorter &sorter,
                                       const std::uint32_t *places)
{
    std::uint8_t *keySlots = sorter.nextBlock(count_);
    const std::uint32_t perPiece = std::max<std::uint32_t>(1, std::uint32_t(kWindowBytes / layout_.recordLength));
    const std::uint32_t pieces = std::uint32_t((std::uint64_t(count_) + perPiece - 1) / perPiece);
    const auto piece = [&](std::uint32_t number) { // its first record and the one behind it
        const auto from = std::uint32_t(std::uint64_t(number) * perPiece);
        return std::pair{from, std::uint32_t(std::min<std::uint64_t>(count_, std::uint64_t(from) + perPiece))};
    };
    std::atomic<std::uint32_t> nextPiece = 0;
    std::uint32_t unread = pieces;
    std::thread other;
    try {
        other = std::thread([&] {
            std::vector<std::uint8_t> block(std::size_t(perPiece) * layout_.recordLength);
            for (std::uint32_t number; (number = nextPiece++) < pieces;) {
                const auto [from, to] = piece(number);
                if (!directKeysFromFile(keys, keySlots, places, from, to, block)) {
                    unread = number;
                    return;
                }
            }
        });
    } catch (const std::system_error &) {
    }
    restartPass();
    for (std::uint32_t number; (number = nextPiece++) < pieces;) {
        const auto [from, to] = piece(number);
        directKeysThroughWindow(keys, keySlots, places, from, to);
    }
    if (other.joinable())
        other.join();
    if (unread < pieces) {
        const auto [from, to] = piece(unread);
        restartPass();
        directKeysThroughWindow(keys, keySlots, places, from, to);
    }
}

void TAdsTable::directKeysThroughWindow(const index::TagKeys &keys, std::uint8_t *keySlots, const std::uint32_t *places,
                                        std::uint32_t from, std::uint32_t to)
{
    const std::size_t length = std::size_t(keys.keyLength);
    for (std::uint32_t r = from; r < to; ++r) {
        char *slot = reinterpret_cast<char *>(keySlots + std::size_t(places ? places[r] : r) * (length + 4));
        keys.key.directKey(recordBytes(r), slot);
        putRecord(slot, length, r);
        file_.noteTouched(layout_.recordLength);
    }
}

// The direct keys of records [from, to), read into `block` (which holds them all) with one pread.
bool TAdsTable::directKeysFromFile(const index::TagKeys &keys, std::uint8_t *keySlots, const std::uint32_t *places,
                                   std::uint32_t from, std::uint32_t to, std::vector<std::uint8_t> &block) const
{
    const std::size_t length = std::size_t(keys.keyLength);
    if (!readRecords(from, to - from, block.data()))
        return false;
    for (std::uint32_t r = from; r < to; ++r) {
        char *slot = reinterpret_cast<char *>(keySlots + std::size_t(places ? places[r] : r) * (length + 4));
        keys.key.directKey(block.data() + std::size_t(r - from) * layout_.recordLength, slot);
        putRecord(slot, length, r);
    }
    return true;
}

void TAdsTable::extendTree(index::TagKeys &keys, btree::Tree &tree)
{
    btree::Control control = tree.control();
    if (control.covered >= count_)
        return;
    tree.load();
    tree.beginChange();
    std::vector<std::string> entries;
    for (std::uint32_t r = control.covered; r < count_; ++r) {
        const std::size_t n = entriesOf(keys, r, entries);
        for (std::size_t i = 0; i < n; ++i)
            tree.insert(entries[i]);
    }
    btree::Control shape = tree.shape();
    shape.covered = count_;
    tree.endChange(shape);
}

void TAdsTable::useMemoryTree(index::TagKeys &keys)
{
    keys.memory = std::make_unique<btree::PageArea>();
    keys.memory->openMemory();
    std::uint64_t end = 0;
    btree::PageArea &area = *keys.memory;
    const btree::Control control = buildTree(keys, btree::kUnit, [&area](std::uint64_t at, const std::uint8_t *bytes,
                                                                         std::size_t n) { area.write(at, bytes, n); },
                                             end, false);
    keys.tree = std::make_unique<btree::Tree>(area, 0);
    keys.tree->storeControl(control);
    keys.tree->load();
}

// Brings the file's tree of `slot` up to the table (under the write locks):
// extends it by the records appended since, or builds it anew after an
// interrupted change. False when the tree is damaged.
bool TAdsTable::repairTag(int slot)
{
    index::TagKeys &keys = tagKeys(slot);
    btree::Tree disk(indexes_->area, indexes_->block.controlOffset + std::uint64_t(slot) * btree::kControlSize);
    QString why;
    switch (inspect(disk, count_, why)) {
    case TreeState::Damaged:
        keys.problem = why;
        return false;
    case TreeState::Behind:
        if (count_ - disk.shape().covered < std::max<std::uint32_t>(4096, count_ / 8)) {
            try {
                extendTree(keys, disk);
            } catch (const btree::BadPage &bad) {
                // Marked in the file, so no process builds on the damaged tree or takes it for interrupted.
                keys.problem = bad.reason;
                btree::Control marked = disk.shape();
                marked.flags |= btree::Control::kDamaged;
                disk.endChange(marked);
                return false;
            }
            break;
        }
        [[fallthrough]];
    case TreeState::Rebuild: {
        disk.beginChange();
        btree::PageArea &area = indexes_->area;
        std::uint64_t end = 0;
        btree::Control control = buildTree(keys, area.end(), [&area](std::uint64_t at, const std::uint8_t *bytes,
                                                                     std::size_t n) { area.write(at, bytes, n); },
                                           end, false);
        disk.endChange(control);
        break;
    }
    case TreeState::Current:
        break;
    }
    keys.tree = std::make_unique<btree::Tree>(disk);
    keys.tree->load();
    return true;
}

// Makes the tree of `slot` cover every record of the table: the file's tree
// as it is, extended or rebuilt (when this process may write), or keys built
// in memory (read-only, or an index file of the first version).
void TAdsTable::syncTag(int slot)
{
    refreshCount();
    index::TagKeys &keys = tagKeys(slot);
    if (!keys.problem.isEmpty())
        return;
    if (keys.memory) {
        extendTree(keys, *keys.tree);
        return;
    }
    if (!indexes_->hasTrees) {
        useMemoryTree(keys);
        return;
    }
    // Nothing changed since the tree was last found current: no need to check it again.
    if (keys.tree && keys.tree->shape().covered == count_ && keys.tree->sequence() == keys.checkedSeq)
        return;
    index::IndexState &state = *indexes_;
    btree::Tree disk(state.area, state.block.controlOffset + std::uint64_t(slot) * btree::kControlSize);
    QString why;
    const TreeState found = inspect(disk, count_, why);
    if (found == TreeState::Current) {
        if (!keys.tree)
            keys.tree = std::make_unique<btree::Tree>(disk);
        keys.tree->load();
        keys.checkedSeq = keys.tree->sequence();
        return;
    }
    if (found == TreeState::Damaged) {
        keys.problem = why;
        return;
    }
    if (state.area.writable() && !damaged_) {
        IndexWriteScope scope(file_, !exclusive_, state);
        refreshCount();
        if (indexFileReplaced())
            fail(AE_INVALID_INDEX, QStringLiteral("die Indexdatei wurde von einem anderen Programm ersetzt; "
                                                  "die Indexdefinitionen müssen neu gelesen werden."));
        repairTag(slot);
        return;
    }
    // Read-only: wait for a change that another process may have under way, then look again.
    lockIndexFile(state.area.fd(), F_RDLCK);
    lockIndexFile(state.area.fd(), F_UNLCK);
    refreshCount();
    if (inspect(disk, count_, why) == TreeState::Current) {
        keys.tree = std::make_unique<btree::Tree>(disk);
        keys.tree->load();
        return;
    }
    useMemoryTree(keys);
}

// The tag of `slot` with a tree that covers the table; raises when it is damaged.
index::TagKeys &TAdsTable::readyTag(int slot)
{
    try {
        syncTag(slot);
    } catch (const btree::BadPage &bad) {
        tagKeys(slot).problem = bad.reason;
    } catch (const std::runtime_error &error) {
        fail(AE_WRITE_FAILED, QStringLiteral("der Index %1 kann nicht aufgebaut werden: %2")
                                  .arg(TagDefs()[std::size_t(slot)].name, QString::fromLocal8Bit(error.what())));
    }
    index::TagKeys &keys = tagKeys(slot);
    if (!keys.problem.isEmpty())
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist beschädigt: %2. Er wird nicht verwendet; "
                                              "eine Reparatur der Tabelle baut ihn neu auf.")
                                   .arg(keys.def.name, keys.problem));
    return keys;
}

// Called under the write lock after a record was appended: every tree takes
// the new record's keys. A tree that cannot is left marked as interrupted
// and is built anew on its next use.
void TAdsTable::indexAppendedRecords()
{
    if (!indexes_ || indexes_->defs.empty())
        return;
    indexes_->writeLocked = true;
    for (std::size_t slot = 0; slot < indexes_->defs.size(); ++slot) {
        try {
            syncTag(int(slot));
        } catch (const btree::BadPage &) {
        } catch (const EADSDatabaseError &) {
        } catch (const std::runtime_error &) {
        }
    }
    indexes_->writeLocked = false;
}

// --- ordered walks -----------------------------------------------------------

// Moves onto the cursor's entry (step false) or the next one in the tag's
// order, skipping deleted records; sets the record or the end.
bool TAdsTable::orderedSettle(index::TagKeys &keys, bool step)
{
    index::OrderCursor &cursor = indexes_->cursor;
    btree::Tree &tree = *keys.tree;
    const bool descending = keys.def.options & ADS_DESCENDING;
    std::string &previous = cursor.scratch;
    previous = cursor.entry;
    bool have = cursor.at.valid;
    for (;;) {
        if (step) {
            have = descending ? tree.prev(cursor.at) : tree.next(cursor.at);
        }
        step = true;
        if (!have)
            break;
        const std::string_view now = tree.entry(cursor.at);
        if (!previous.empty() && (descending ? now >= previous : now <= previous))
            throw btree::BadPage{QStringLiteral("Schlüssel außer der Reihe oder ein Zyklus der Seiten")};
        previous.assign(now);
        const std::uint32_t record = btree::Tree::recordOf(now);
        if (record >= count_)
            refreshCount(); // another process may have appended it since
        if (record >= count_)
            throw btree::BadPage{QStringLiteral("der Index nennt den Datensatz %1, den es nicht gibt").arg(record + 1)};
        if (engineSettings().showDeleted || recordStatus(record) != layout::kStatusDeleted) {
            cursor.entry.assign(now);
            cursor.seq = tree.sequence();
            recno_ = record;
            eof_ = false;
            return true;
        }
    }
    cursor.entry.clear();
    eof_ = true;
    recno_ = count_;
    return false;
}

void TAdsTable::orderedFirst()
{
    index::TagKeys &keys = readyTag(orderSlot_);
    index::OrderCursor &cursor = indexes_->cursor;
    try {
        readStable(*indexes_, keys, [&] {
            cursor.entry.clear();
            cursor.at = (keys.def.options & ADS_DESCENDING) ? keys.tree->last() : keys.tree->first();
            orderedSettle(keys, false);
        });
    } catch (const btree::BadPage &bad) {
        keys.problem = bad.reason;
        eof_ = true;
        readyTag(orderSlot_);
    }
}

void TAdsTable::orderedNext()
{
    index::TagKeys &keys = readyTag(orderSlot_);
    try {
        readStable(*indexes_, keys, [&] { orderedStep(keys); });
    } catch (const btree::BadPage &bad) {
        keys.problem = bad.reason;
        eof_ = true;
        readyTag(orderSlot_);
    }
}

// One step of Next on the current tag's tree.
void TAdsTable::orderedStep(index::TagKeys &keys)
{
    index::OrderCursor &cursor = indexes_->cursor;
    btree::Tree &tree = *keys.tree;
    const bool moved = cursor.seq != tree.sequence() || !cursor.at.valid || cursor.entry.empty()
                       || tree.entry(cursor.at) != cursor.entry;
    if (!moved) {
        orderedSettle(keys, true);
        return;
    }
    // The tree changed since (or the cursor was placed on a record): find the place again by key.
    if (!(keys.def.options & ADS_DESCENDING)) {
        cursor.at = tree.upperBound(cursor.entry);
        orderedSettle(keys, false);
        return;
    }
    cursor.at = tree.lowerBound(cursor.entry);
    if (!tree.prev(cursor.at) || tree.entry(cursor.at) >= cursor.entry) {
        eof_ = true;
        recno_ = count_;
        return;
    }
    orderedSettle(keys, false);
}

// Places the cursor of the current tag on `record` (or where its key would
// be, when the tag leaves it out), so Next goes on in the tag's order.
void TAdsTable::orderedPlaceAt(std::uint32_t record)
{
    index::TagKeys &keys = readyTag(orderSlot_);
    index::OrderCursor &cursor = indexes_->cursor;
    std::vector<std::string> entries;
    if (entriesOf(keys, record, entries) == 0) { // left out by the condition: where its key would be
        const expr::FieldSource source = [this, record](int field) { return storedValue(record, field); };
        std::string key = keys.key.key(source);
        key.resize(std::size_t(keys.keyLength), ' ');
        key.resize(std::size_t(keys.keyLength) + 4);
        putRecord(key, std::size_t(keys.keyLength), record);
        entries.assign(1, key);
    }
    cursor.entry = entries.front();
    cursor.at = {}; // Next finds the place by key
}

void TAdsTable::SetIndexName(const QString &tag)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    if (tag.isEmpty()) {
        orderSlot_ = -1;
        indexName_.clear();
        First();
        return;
    }
    const int slot = TagSlot(tag);
    if (TagDefs()[std::size_t(slot)].fullText)
        fail(AE_INVALID_INDEX, QStringLiteral("der Volltextindex %1 legt keine Reihenfolge fest.").arg(tag));
    readyTag(slot);
    orderSlot_ = slot;
    indexName_ = TagDefs()[std::size_t(slot)].name;
    First();
}

bool TAdsTable::Seek(const QString &key)
{
    if (orderSlot_ < 0)
        fail(AE_WRONG_STATE, QStringLiteral("zum Suchen muss ein Index gewählt sein."));
    Cancel();
    index::TagKeys &keys = readyTag(orderSlot_);
    const std::optional<std::string> searched = keys.key.searchKey(key);
    if (!searched) { // no value of the key's type: no key starts with it
        eof_ = true;
        recno_ = count_;
        return false;
    }
    std::string wanted = *searched;
    if (keys.key.type() == expr::Type::String && keys.def.expression.contains(QLatin1String("UPPER"), Qt::CaseInsensitive))
        for (char &c : wanted)
            c = char(common::win1252UpperTable()[std::uint8_t(c)]);
    wanted.resize(std::min(wanted.size(), std::size_t(keys.keyLength)));
    const bool descending = keys.def.options & ADS_DESCENDING;
    index::OrderCursor &cursor = indexes_->cursor;
    btree::Tree &tree = *keys.tree;
    try {
        bool found = false;
        readStable(*indexes_, keys, [&] {
            cursor.entry.clear();
            if (descending) {
                cursor.at = tree.upperBound(wanted);
                if (!tree.prev(cursor.at))
                    cursor.at.valid = false;
            } else {
                cursor.at = tree.lowerBound(wanted);
            }
            found = orderedSettle(keys, false) && tree.entry(cursor.at).substr(0, wanted.size()) == wanted;
        });
        if (found)
            return true;
    } catch (const btree::BadPage &bad) {
        keys.problem = bad.reason;
        readyTag(orderSlot_);
    }
    eof_ = true;
    recno_ = count_;
    return false;
}

void TAdsTable::checkUniqueKeys()
{
    uniqueKeysOfAppend(true);
}

std::vector<std::pair<QString, std::string>> TAdsTable::CheckUniqueKeys()
{
    requireInsert();
    return uniqueKeysOfAppend(false);
}

std::vector<std::pair<QString, std::string>> TAdsTable::uniqueKeysOfAppend(bool locked)
{
    std::vector<std::pair<QString, std::string>> found;
    if (!indexes_)
        return found;
    // Another process may have added a tag since the file was read.
    if (!exclusive_ && indexFileReplaced())
        reloadKeepingOrder();
    for (std::size_t slot = 0; slot < indexes_->defs.size(); ++slot) {
        const index::TagDef &def = indexes_->defs[slot];
        if (def.fullText || !(def.options & ADS_UNIQUE))
            continue;
        indexes_->writeLocked = locked;
        index::TagKeys *ready = nullptr;
        try {
            ready = &readyTag(int(slot));
        } catch (...) {
            indexes_->writeLocked = false;
            throw;
        }
        indexes_->writeLocked = false;
        index::TagKeys &keys = *ready;
        const expr::FieldSource source = [this](int field) {
            return isMemoType(layout_.fields[std::size_t(field)].type) ? AdsValue() : fields_[std::size_t(field)].Value();
        };
        if (keys.hasCondition && !keys.condition.evaluate(source).logical)
            continue;
        std::string key = keys.key.key(source);
        key.resize(std::size_t(keys.keyLength), ' ');
        btree::Tree &tree = *keys.tree;
        std::uint32_t holder = 0;
        try {
            readStable(*indexes_, keys, [&] {
                holder = 0;
                for (btree::Cursor at = tree.lowerBound(key); at.valid && holder == 0; tree.next(at)) {
                    const std::string_view entry = tree.entry(at);
                    if (entry.substr(0, key.size()) != key)
                        break;
                    const std::uint32_t record = btree::Tree::recordOf(entry);
                    if (record < count_ && recordStatus(record) != layout::kStatusDeleted)
                        holder = record + 1;
                }
            });
        } catch (const btree::BadPage &bad) {
            keys.problem = bad.reason;
            readyTag(int(slot));
        }
        if (holder != 0)
            fail(AE_DUPLICATE_KEY, QStringLiteral("der Schlüssel \"%1\" steht im eindeutigen Index %2 schon in Datensatz %3.")
                                       .arg(common::fromWin1252(key).trimmed(), def.name)
                                       .arg(holder));
        found.emplace_back(def.name, key);
    }
    return found;
}

void TAdsTable::CreateIndex(const index::TagDef &definition)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    ensureWritable();
    finishJournal(); // the index is built from the records in the file
    const auto refuse = [this, &definition](const QString &why, int systemError = 0) {
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 kann nicht angelegt werden: %2").arg(definition.name, why),
             systemError);
    };
    if (!indexProblem_.isEmpty())
        refuse(indexProblem_);
    const index::TagDef def = storedDefinition(definition);
    if (def.name.isEmpty() || def.name.size() > 128)
        refuse(QStringLiteral("der Name muss 1 bis 128 Zeichen lang sein."));
    if (def.pageSize < ADS_MIN_INDEX_PAGE_SIZE || def.pageSize > ADS_MAX_INDEX_PAGE_SIZE)
        refuse(QStringLiteral("die Seitengröße %1 liegt nicht zwischen 512 und 8192.").arg(def.pageSize));
    if (!def.fullText && def.expression.size() > ADS_MAX_INDEX_EXPR_LEN)
        refuse(QStringLiteral("der Ausdruck ist länger als %1 Zeichen.").arg(ADS_MAX_INDEX_EXPR_LEN));
    if (def.fullText) {
        const TAdsField *field = FindField(def.fts.field);
        if (!field)
            refuse(QStringLiteral("es gibt kein Feld %1.").arg(def.fts.field));
        const FieldType type = field->NativeType();
        if (!isCharacterType(type) && type != FieldType::Memo)
            refuse(QStringLiteral("das Feld %1 ist kein Text- oder Memofeld.").arg(def.fts.field));
        if (const QString problem = wordLengthProblem(def); !problem.isEmpty())
            refuse(problem);
    }
    WriteLockGuard lock(file_, !exclusive_);
    loadIndexes(); // another process may have added indexes meanwhile
    if (!indexProblem_.isEmpty())
        refuse(indexProblem_);
    for (const index::TagDef &existing : indexes_->defs)
        if (existing.name.compare(def.name, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("es gibt schon einen Index dieses Namens."));
    std::vector<index::TagDef> defs = indexes_->defs;
    defs.push_back(def);
    indexes_->defs.push_back(def);
    indexes_->tags.emplace_back();
    const int slot = int(defs.size()) - 1;
    try {
        index::TagKeys &keys = tagKeys(slot);
        const int limit = index::maxKeyLength(def.pageSize);
        if (!def.fullText && keys.keyLength > limit)
            fail(AE_INVALID_INDEX, QStringLiteral("Indexausdruck \"%1\": der Schlüssel ist %2 Bytes lang, eine Indexseite von "
                                                  "%3 Bytes fasst höchstens %4 an Position 1.")
                                       .arg(def.expression).arg(keys.keyLength).arg(def.pageSize).arg(limit));
        refreshCount();
        index::IndexState &state = *indexes_;
        index::writeWithNewTag(IndexFileName(), state.area.isFile() ? &state.area : nullptr,
                               state.hasTrees ? &state.block : nullptr, exclusive_, !syncedByCaller_, defs,
                               [&](std::uint64_t offset, const btree::PageWriter &writer, std::uint64_t &end) {
                                   return buildTree(keys, offset, writer, end, !def.fullText && (def.options & ADS_UNIQUE),
                                                    takeProposal(def.name));
                               });
    } catch (const btree::BadPage &bad) {
        loadIndexes();
        refuse(bad.reason, bad.error);
    } catch (const EADSDatabaseError &) {
        loadIndexes();
        throw;
    } catch (const common::OrtivoError &error) {
        loadIndexes();
        refuse(error.text(), error.systemError());
    } catch (const std::runtime_error &error) {
        loadIndexes();
        refuse(QString::fromLocal8Bit(error.what()), common::SystemErrorOf(error));
    } catch (...) {
        loadIndexes();
        throw;
    }
    reloadKeepingOrder();
}

std::vector<std::uint32_t> TAdsTable::StoredOrder(const QString &tag)
{
    if (!Active() || !indexes_ || !indexProblem_.isEmpty())
        return {};
    refreshCount();
    return storedOrderIn(*indexes_, tag, count_);
}

std::vector<std::vector<std::uint32_t>> TAdsTable::StoredOrders(const QString &indexPath, const QStringList &tags,
                                                                std::uint32_t records)
{
    std::vector<std::vector<std::uint32_t>> orders(std::size_t(tags.size()));
    index::IndexState state;
    if (!QFile::exists(indexPath) || !openIndexFile(state, indexPath, true).isEmpty())
        return orders;
    for (qsizetype i = 0; i < tags.size(); ++i)
        orders[std::size_t(i)] = storedOrderIn(state, tags[i], records);
    return orders;
}

namespace {

template<typename Proposals>
auto proposalFor(Proposals &proposals, const QString &tag)
{
    return std::find_if(proposals.begin(), proposals.end(), [&tag](const auto &proposal) {
        return proposal.first.compare(tag, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

void TAdsTable::ProposeOrder(const QString &tag, std::vector<std::uint32_t> records)
{
    const auto known = proposalFor(proposals_, tag);
    if (known != proposals_.end())
        known->second = std::move(records);
    else
        proposals_.emplace_back(tag, std::move(records));
}

std::vector<std::uint32_t> TAdsTable::takeProposal(const QString &tag)
{
    const auto known = proposalFor(proposals_, tag);
    if (known == proposals_.end())
        return {};
    std::vector<std::uint32_t> proposal = std::move(known->second);
    proposals_.erase(known);
    return proposal;
}

std::size_t TAdsTable::proposalSize(const QString &tag) const
{
    const auto known = proposalFor(proposals_, tag);
    return known == proposals_.end() ? 0 : known->second.size();
}

void TAdsTable::PrepareFullTextIndex(const QString &tag, const AdsFtsSettings &settings)
{
    dropWordsAhead();
    if (!Active() || !exclusive_ || !file_.writable() || damaged_ || !memo_.isOpen() || !indexProblem_.isEmpty())
        return;
    index::TagDef definition;
    definition.name = tag;
    definition.fullText = true;
    definition.fts = settings;
    definition.pageSize = settings.pageSize;
    const index::TagDef def = storedDefinition(definition);
    const TAdsField *field = FindField(def.fts.field);
    if (!field || field->NativeType() != FieldType::Memo || !wordLengthProblem(def).isEmpty()
        || layout_.recordLength > kWindowBytes)
        return; // CreateIndex refuses it or takes the words itself
    finishJournal(); // the words are taken from the records in the file
    refreshCount();
    memo_.remap();
    const auto header = memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()),
                                          memo_.mappedSize());
    if (!header)
        return;
    auto ahead = std::make_unique<index::WordsAhead>();
    ahead->def = def;
    ahead->keys = fullTextKeys(def);
    ahead->memoHeader = *header;
    ahead->records = count_;
    ahead->sorter = newSorter(std::size_t(def.fts.maxWordLength) + 4);
    if (const std::size_t expected = proposalSize(tag))
        ahead->sorter->reserve(expected, false);
    try {
        ahead->thread = std::thread([this, taking = ahead.get()] { taking->complete = wordsFromFiles(*taking); });
    } catch (const std::system_error &) {
        return;
    }
    wordsAhead_ = std::move(ahead);
}

// Takes every record's full-text words into the sorter, as collectEntries
// does, reading the files in blocks of its own (on a thread beside the
// table's). False when it was stopped, a block cannot be read, or a memo
// value cannot be read in a forward pass; the build takes the words itself then.
bool TAdsTable::wordsFromFiles(index::WordsAhead &ahead) const
{
    try {
        const index::TagKeys &keys = *ahead.keys;
        const std::size_t length = std::size_t(keys.keyLength);
        const std::uint32_t recordLength = layout_.recordLength;
        const std::uint32_t fieldOffset = layout_.fields[std::size_t(keys.field)].offset;
        const std::uint32_t perBlock = std::uint32_t(kWindowBytes / recordLength);
        std::vector<std::uint8_t> block(std::size_t(perBlock) * recordLength);
        memo::PassWindow memos(kWindowBytes);
        std::string words;
        std::uint32_t produced = 0;
        ahead.starts.reserve(std::size_t(ahead.records) + 1);
        for (std::uint32_t first = 0; first < ahead.records; first += perBlock) {
            const std::uint32_t n = std::min(perBlock, ahead.records - first);
            if (ahead.stop || !readRecords(first, n, block.data()))
                return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t *record = block.data() + std::size_t(i) * recordLength;
                std::string_view text; // a record with another status has no readable value
                const std::uint32_t at = readU32(record + fieldOffset);
                if ((record[0] == layout::kStatusLive || record[0] == layout::kStatusDeleted) && at != 0) {
                    const auto value = memos.value(memo_.fd(), ahead.memoHeader, at, readU32(record + fieldOffset + 4));
                    if (!value)
                        return false;
                    text = {reinterpret_cast<const char *>(value->data()), value->size()};
                }
                ahead.starts.push_back(produced);
                const std::size_t count = keys.distinctWords(text, length, words);
                putWords(*ahead.sorter, words, count, length, first + i);
                produced += std::uint32_t(count);
            }
        }
        ahead.starts.push_back(produced);
        return true;
    } catch (...) { // out of memory or a run that cannot be written: the build tries itself and reports
        return false;
    }
}

// The words taken ahead for the full-text index `def`, when they are complete
// and the records have not changed since; what was taken for another
// definition is dropped.
std::unique_ptr<index::WordsAhead> TAdsTable::takeWordsAhead(const index::TagDef &def)
{
    std::unique_ptr<index::WordsAhead> ahead = std::move(wordsAhead_);
    if (!ahead || !(ahead->def == def))
        return nullptr;
    ahead->thread.join();
    if (!ahead->complete || ahead->records != count_)
        return nullptr;
    return ahead;
}

void TAdsTable::dropWordsAhead()
{
    wordsAhead_.reset();
}

namespace {

// A full-text query: words (a trailing * matches as prefix), AND, OR, NOT and
// parentheses; two words side by side mean AND.
class FtsQuery {
public:
    using Set = std::vector<std::uint32_t>;
    using Lookup = std::function<Set(const std::string &word, bool prefix)>;

    FtsQuery(const QString &query, std::uint32_t records, Lookup lookup) : records_(records), lookup_(std::move(lookup))
    {
        QString current;
        for (const QChar c : query) {
            if (c == u'(' || c == u')' || c.isSpace()) {
                if (!current.isEmpty())
                    tokens_.push_back(current);
                current.clear();
                if (!c.isSpace())
                    tokens_.push_back(QString(c));
            } else {
                current += c;
            }
        }
        if (!current.isEmpty())
            tokens_.push_back(current);
    }

    Set run(const QString &text)
    {
        Set result = parseOr();
        if (pos_ < tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage \"%1\": unerwartetes \"%2\".")
                                                             .arg(text, tokens_[pos_]));
        return result;
    }

private:
    bool peek(const char *word) const
    {
        return pos_ < tokens_.size() && tokens_[pos_].compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    Set parseOr()
    {
        Set left = parseAnd();
        while (peek("OR")) {
            ++pos_;
            const Set right = parseAnd();
            Set merged;
            std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(merged));
            left = std::move(merged);
        }
        return left;
    }

    Set parseAnd()
    {
        Set left = parseNot();
        while (pos_ < tokens_.size() && !peek("OR") && tokens_[pos_] != u")") {
            if (peek("AND"))
                ++pos_;
            const Set right = parseNot();
            Set both;
            std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
            left = std::move(both);
        }
        return left;
    }

    Set parseNot()
    {
        if (!peek("NOT"))
            return parseWord();
        ++pos_;
        const Set inner = parseNot();
        Set result;
        std::size_t i = 0;
        for (std::uint32_t r = 0; r < records_; ++r) {
            while (i < inner.size() && inner[i] < r)
                ++i;
            if (i == inner.size() || inner[i] != r)
                result.push_back(r);
        }
        return result;
    }

    Set parseWord()
    {
        if (pos_ >= tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ein Suchwort fehlt."));
        const QString token = tokens_[pos_++];
        if (token == u"(") {
            Set inner = parseOr();
            if (pos_ >= tokens_.size() || tokens_[pos_] != u")")
                throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ')' fehlt."));
            ++pos_;
            return inner;
        }
        const bool prefix = token.endsWith(u'*');
        std::string word = common::toWin1252(prefix ? token.chopped(1) : token);
        for (char &c : word)
            c = char(common::win1252UpperTable()[std::uint8_t(c)]);
        return lookup_(word, prefix);
    }

    std::uint32_t records_;
    Lookup lookup_;
    std::vector<QString> tokens_;
    std::size_t pos_ = 0;
};

} // namespace

std::vector<std::uint32_t> TAdsTable::Search(const QString &tag, const QString &query)
{
    const int slot = TagSlot(tag);
    if (!TagDefs()[std::size_t(slot)].fullText)
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist kein Volltextindex.").arg(tag));
    index::TagKeys &keys = readyTag(slot);
    btree::Tree &tree = *keys.tree;
    const std::size_t length = std::size_t(keys.keyLength);
    const auto lookup = [&tree, length](const std::string &word, bool prefix) {
        FtsQuery::Set found;
        if (word.size() > length)
            return found;
        std::string key = word;
        if (!prefix)
            key.resize(length, '\0');
        for (btree::Cursor at = tree.lowerBound(key); at.valid; tree.next(at)) {
            const std::string_view entry = tree.entry(at);
            if (entry.substr(0, key.size()) != key)
                break;
            found.push_back(btree::Tree::recordOf(entry));
        }
        if (prefix) {
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        return found;
    };
    std::vector<std::uint32_t> found;
    try {
        readStable(*indexes_, keys, [&] { found = FtsQuery(query, count_, lookup).run(query); });
    } catch (const btree::BadPage &bad) {
        keys.problem = bad.reason;
        readyTag(slot);
    }
    std::vector<std::uint32_t> result;
    for (const std::uint32_t record : found)
        if (record < count_ && (engineSettings().showDeleted || recordStatus(record) != layout::kStatusDeleted))
            result.push_back(record + 1);
    return result;
}

QStringList TAdsTable::VerifyIndexes()
{
    if (!indexProblem_.isEmpty())
        return {indexProblem_};
    QStringList problems;
    for (std::size_t slot = 0; slot < TagDefs().size(); ++slot) {
        const index::TagDef &def = TagDefs()[slot];
        try {
            index::TagKeys &keys = readyTag(int(slot));
            std::vector<char> seen(count_, 0);
            std::uint64_t expected = 0;
            std::vector<std::string> entries;
            for (std::uint32_t r = 0; r < count_; ++r)
                expected += entriesOf(keys, r, entries);
            std::uint64_t wrong = 0;
            const QStringList structure = keys.tree->check([&](std::string_view entry) {
                const std::uint32_t record = btree::Tree::recordOf(entry);
                if (record >= count_) {
                    if (wrong++ < 10)
                        problems << QStringLiteral("Index %1: Datensatz %2 gibt es nicht.").arg(def.name).arg(record + 1);
                    return;
                }
                const auto end = entries.begin() + std::ptrdiff_t(entriesOf(keys, record, entries));
                if (std::find(entries.begin(), end, entry) == end && wrong++ < 10)
                    problems << QStringLiteral("Index %1: ein Schlüssel von Datensatz %2 passt nicht zum Datensatz.")
                                    .arg(def.name).arg(record + 1);
            });
            for (const QString &problem : structure)
                problems << QStringLiteral("Index %1: %2.").arg(def.name, problem);
            if (structure.isEmpty() && keys.tree->shape().entries != expected)
                problems << QStringLiteral("Index %1: %2 Schlüssel erwartet, %3 gefunden (es fehlen Schlüssel).")
                                .arg(def.name).arg(expected).arg(keys.tree->shape().entries);
        } catch (const EADSDatabaseError &error) {
            problems << QStringLiteral("Index %1: %2").arg(def.name, error.text());
        }
    }
    return problems;
}

// --- the client-engine calls --------------------------------------------------

ADSHANDLE AdsCreateIndex(ADSHANDLE table, const QString &fileName, const QString &tag, const QString &expression,
                         const QString &condition, const QString &whileClause, std::uint32_t options,
                         std::uint32_t pageSize)
{
    TAdsTable &t = AdsTableForHandle(table);
    index::TagDef def;
    def.name = tag;
    def.fileName = fileName;
    def.expression = expression;
    def.condition = condition;
    def.whileClause = whileClause;
    def.options = options;
    def.pageSize = pageSize;
    t.CreateIndex(def);
    return indexHandle(table, t.TagSlot(tag));
}

ADSHANDLE AdsCreateFTSIndex(ADSHANDLE table, const QString &fileName, const QString &tag, const AdsFtsSettings &settings)
{
    TAdsTable &t = AdsTableForHandle(table);
    index::TagDef def;
    def.name = tag;
    def.fileName = fileName;
    def.fullText = true;
    def.fts = settings;
    def.pageSize = settings.pageSize;
    t.CreateIndex(def);
    return indexHandle(table, t.TagSlot(tag));
}

ADSHANDLE AdsGetIndexHandle(ADSHANDLE table, const QString &tag)
{
    return indexHandle(table, AdsTableForHandle(table).TagSlot(tag));
}

QString AdsGetIndexExpr(ADSHANDLE index)
{
    const IndexRef ref = indexForHandle(index);
    return (ref.def().fullText ? ref.def().fts.field : ref.def().expression).left(ADS_MAX_INDEX_EXPR_LEN);
}

QString AdsGetIndexCondition(ADSHANDLE index)
{
    return indexForHandle(index).def().condition;
}

std::uint32_t AdsGetIndexFlags(ADSHANDLE index)
{
    const index::TagDef &def = indexForHandle(index).def();
    std::uint32_t flags = def.options;
    if (!def.condition.isEmpty())
        flags |= ADS_CONDITIONAL;
    if (!def.whileClause.isEmpty())
        flags |= ADS_WHILE;
    if (def.fullText)
        flags |= ADS_FTS_INDEX;
    return flags;
}

std::uint32_t AdsGetIndexPageSize(ADSHANDLE index)
{
    return indexForHandle(index).def().pageSize;
}

QString AdsGetIndexName(ADSHANDLE index)
{
    return indexForHandle(index).def().name;
}

std::uint16_t AdsGetNumFTSIndexes(ADSHANDLE table)
{
    return std::uint16_t(AdsGetFTSIndexes(table).size());
}

std::vector<ADSHANDLE> AdsGetFTSIndexes(ADSHANDLE table)
{
    TAdsTable &t = AdsTableForHandle(table);
    if (!t.IndexProblem().isEmpty())
        throw EADSDatabaseError(AE_INVALID_INDEX, QStringLiteral("Tabelle %1: %2.").arg(t.TableName(), t.IndexProblem()));
    std::vector<ADSHANDLE> handles;
    for (std::size_t i = 0; i < t.TagDefs().size(); ++i)
        if (t.TagDefs()[i].fullText)
            handles.push_back(indexHandle(table, int(i)));
    return handles;
}

int AdsGetFTSIndexInfo(ADSHANDLE index, AdsFtsSettings *info, std::uint32_t *length)
{
    const index::TagDef &def = indexForHandle(index).def();
    if (!def.fullText)
        throw EADSDatabaseError(AE_INVALID_INDEX, QStringLiteral("Der Index %1 ist kein Volltextindex.").arg(def.name));
    const std::uint32_t needed = std::uint32_t(def.fts.field.size() + def.fts.delimiters.size() + def.fts.noiseWords.size()
                                               + def.fts.dropChars.size() + def.fts.conditionalDropChars.size()) + 5;
    if (!length)
        throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Die Längenangabe fehlt."));
    if (!info || *length < needed) {
        *length = needed;
        return AE_INSUFFICIENT_BUFFER;
    }
    *info = def.fts;
    *length = needed;
    return AE_SUCCESS;
}

} // namespace ads
