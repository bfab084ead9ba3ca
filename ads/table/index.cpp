// The index definitions of a table: reading the index file, creating a tag
// or full-text index, checking the trees, and the client-engine index calls.
#include "ads/index.h"
#include "ads/table/indexshared.h"

#include "ads/ace.h"
#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"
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

// The top bit marks an index handle, the low 12 bits hold the slot plus one, and the table handle
// lies between them. Table 3 with slot 0 gives 0x80003001.
constexpr std::uint32_t kIndexHandleBit = 0x80000000u;
constexpr int kSlotBits = 12;

// The slot must not exceed 4094 and the table handle must fit below the top bit, or the parts run
// into each other; neither is checked here.
ADSHANDLE indexHandle(ADSHANDLE table, int slot)
{
    return kIndexHandleBit | (table << kSlotBits) | ADSHANDLE(slot + 1);
}

// Keeps the slot instead of a pointer to the definition, because the vector of definitions is
// replaced when the index file is read again. A reference from def() lasts only until then.
struct IndexRef {
    TAdsTable *table;
    int slot;
    const index::TagDef &def() const { return table->TagDefs()[std::size_t(slot)]; }
};

IndexRef indexForHandle(ADSHANDLE handle)
{
    // Low bits of zero give slot -1, which is refused below; that is why the slot is stored plus
    // one.
    const int slot = int(handle & ((1u << kSlotBits) - 1)) - 1;
    if (!(handle & kIndexHandleBit) || slot < 0)
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    TAdsTable &table = AdsTableForHandle((handle & ~kIndexHandleBit) >> kSlotBits);
    // A well-formed handle can still name a slot the table does not have, for instance after its
    // definitions were read again and became fewer.
    if (slot >= int(table.TagDefs().size()))
        throw EADSDatabaseError(AE_INVALID_HANDLE, QStringLiteral("Ungültiges Indexhandle %1.").arg(handle));
    return {&table, slot};
}

// Opens the index file at `path` into `state` and reads its definitions;
// answers why it cannot be used (empty when it can).
QString openIndexFile(index::IndexState &state, const QString &path, bool readOnly)
{
    if (state.area.openFile(path, readOnly) != 0)
        return QStringLiteral("die Indexdatei %1 kann nicht gelesen werden").arg(path);
    struct stat info {};
    // Device and inode identify the opened file, so that indexFileReplaced() can later tell
    // whether another one has taken its path.
    if (fstat(state.area.fd(), &info) == 0) {
        state.device = info.st_dev;
        state.inode = info.st_ino;
    }
    const std::uint64_t size = state.area.size();
    const std::uint8_t *bytes = state.area.at(0, std::size_t(std::min<std::uint64_t>(size, index::kSuperblockSize)));
    try {
        if (!bytes || size == 0)
            throw index::BadIndexFile{QStringLiteral("die Indexdatei ist leer")};
        // The first bytes decide between two forms. A file of definitions only is decoded as a
        // whole and hasTrees stays unset; otherwise the superblock says where the definitions lie.
        if (index::isDefinitionsOnly(std::span(bytes, std::size_t(std::min<std::uint64_t>(size, 8))))) {
            state.defs = index::decode(std::span(state.area.at(0, size), size));
        } else {
            state.block = index::decodeSuperblock(std::span(bytes, std::size_t(std::min<std::uint64_t>(size, 512))), size);
            const std::uint8_t *definitions = state.area.at(state.block.definitionsOffset, state.block.definitionsLength);
            if (!definitions)
                throw index::BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten")};
            state.defs = index::decode(std::span(definitions, state.block.definitionsLength));
            // A tree's control is found by the position of its definition, so a differing count
            // would make positions unreliable.
            if (state.defs.size() != state.block.tagCount)
                throw index::BadIndexFile{QStringLiteral("Dateikopf und Definitionen nennen verschieden viele Indexe")};
            // Set last, after the superblock and the definitions have passed their checks, since
            // the lookups of stored trees go by this flag.
            state.hasTrees = true;
        }
    } catch (const index::BadIndexFile &bad) {
        // Decoding may have filled the definitions before a later check failed; none of them may
        // stay in use.
        state.defs.clear();
        state.hasTrees = false;
        return QStringLiteral("die Indexdatei %1 ist beschädigt: %2").arg(path, bad.reason);
    }
    return {};
}

// The definition of the named tag or full-text index of `state`, or null.
const index::TagDef *namedDef(const index::IndexState &state, const QString &tag)
{
    const auto named = std::find_if(state.defs.begin(), state.defs.end(), [&tag](const index::TagDef &def) {
        return def.name.compare(tag, Qt::CaseInsensitive) == 0;
    });
    // The pointer goes into state.defs and is valid only while that vector is unchanged.
    // currentTree() needs exactly such a pointer's target, not a copy.
    return named == state.defs.end() ? nullptr : &*named;
}

// The tree of the tag `def` of `state` when it is up to date for a table of
// `records` records; nothing when it is behind, being changed or damaged.
std::optional<btree::Tree> currentTree(index::IndexState &state, const index::TagDef &def, std::uint32_t records)
{
    // The definition's position in state.defs selects its control: the third tag's lies at
    // controlOffset + 2 * kControlSize. A copied TagDef would give a meaningless offset.
    btree::Tree tree(state.area,
                     state.block.controlOffset + std::uint64_t(&def - state.defs.data()) * btree::kControlSize);
    QString why;
    // The reason is dropped: callers treat any tree that is not current as absent and do without
    // its order.
    if (inspect(tree, records, why) != TreeState::Current)
        return std::nullopt;
    return tree;
}

// The record numbers of the named tag's tree in the index file of `state`,
// for a table of `records` records (see TAdsTable::StoredOrders): in memory
// when a build can check them there, else in a file for a tag that has a
// key for every record.
TAdsTable::OldOrder storedOrderIn(index::IndexState &state, const QString &tag, std::uint32_t records)
{
    const index::TagDef *def = state.hasTrees ? namedDef(state, tag) : nullptr;
    if (!def)
        return {};
    std::optional<btree::Tree> current = currentTree(state, *def, records);
    if (!current)
        return {};
    btree::Tree &tree = *current;
    const std::uint32_t size = tree.entrySize();
    TAdsTable::OldOrder order;
    const bool inMemory = fitsSortMemory(size, tree.shape().entries);
    if (!inMemory && (def->fullText || !def->condition.isEmpty())) // a build would have to sort anyway
        return {};
    // The entry count comes from the tree's control and may be wrong, so the reservation is capped
    // by what the file could hold: a file of 1,000,000 bytes with entries of 20 bytes reserves at
    // most 50,000 numbers.
    if (inMemory)
        order.records.reserve(std::size_t(std::min<std::uint64_t>(tree.shape().entries, state.area.size() / size)));
    else
        order.file = std::make_unique<OrderFile>();
    try {
        tree.forEachLeaf([&order, size](const std::uint8_t *entries, std::uint32_t count) {
            const auto recordAt = [&](std::uint32_t i) {
                return btree::Tree::recordOf({reinterpret_cast<const char *>(entries) + i * size, size});
            };
            if (order.file) {
                for (std::uint32_t i = 0; i < count; ++i)
                    order.file->append(recordAt(i));
                return;
            }
            // Checked before each leaf is added, so that a tree with more entries than its control
            // states cannot grow the vector past the sort memory. It is then treated like a
            // damaged page.
            if (!fitsSortMemory(size, order.records.size() + count)) // more than the control says
                throw btree::BadPage{};
            for (std::uint32_t i = 0; i < count; ++i)
                order.records.push_back(recordAt(i));
        });
        if (order.file)
            order.file->close();
    } catch (const btree::BadPage &) {
        // What was gathered up to the bad page is thrown away; half an order is of no use as a
        // proposal.
        return {};
    }
    return order;
}

} // namespace

const std::vector<index::TagDef> &TAdsTable::TagDefs() const
{
    // Gives callers a valid reference to an empty list while no index state has been loaded.
    static const std::vector<index::TagDef> none;
    return indexes_ ? indexes_->defs : none;
}

const AdsIndexDef &TAdsTable::IndexDefs(int index) const
{
    if (index < 0 || index >= IndexDefCount())
        fail(AE_TAG_NOT_FOUND, QStringLiteral("es gibt keine Indexdefinition mit der Nummer %1.").arg(index));
    return indexDefs_[std::size_t(index)];
}

// Replaces the whole index state, so references to definitions, tag keys or the cursor taken
// before are invalid afterwards. A missing file leaves an empty state and no problem; an unusable
// one sets indexProblem_ and leaves indexDefs_ empty.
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
    // One entry for each definition, so that a slot indexes defs, tags and indexDefs_ alike.
    state.tags.resize(state.defs.size());
    for (const index::TagDef &def : state.defs)
        indexDefs_.push_back({def.name, def.expression, bool(def.options & ADS_UNIQUE),
                              bool(def.options & ADS_DESCENDING), def.fullText});
}

bool TAdsTable::indexFileReplaced() const
{
    struct stat info {};
    const bool exists = ::stat(QFile::encodeName(IndexFileName()).constData(), &info) == 0;
    // When no index file was open, the appearance of one is the change. Otherwise a vanished file
    // or another device or inode is. Needs loadIndexes() to have run, as indexes_ is not tested
    // for null.
    if (!indexes_->area.isFile())
        return exists;
    return !exists || info.st_dev != indexes_->device || info.st_ino != indexes_->inode;
}

// Reads the index file again; the current tag (slots only ever grow) and the
// place in its order stay.
void TAdsTable::reloadKeepingOrder()
{
    // Copied first, because loadIndexes() destroys the state that holds the cursor.
    index::OrderCursor cursor = indexes_->cursor;
    loadIndexes();
    // The position inside the tree belongs to the state just discarded and must be found anew; the
    // other parts of the cursor are carried over.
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
    // Unlike reloadKeepingOrder(), this selects the order again by its name, so it is found even
    // if its slot has changed. The name is copied because indexName_ is cleared before the
    // selection.
    const QString order = indexName_;
    loadIndexes();
    orderSlot_ = -1;
    indexName_.clear();
    if (!order.isEmpty() && indexProblem_.isEmpty())
        SetIndexName(order);
}

// Compares names without regard to case and never answers -1: an unknown tag or an unusable index
// file ends in fail(), so callers use the result as an index without testing it.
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

// Refuses what can be judged from the definition alone, then takes the lock, reads the index file
// again, adds the definition in memory, writes the file with the new tree and loads the result.
// The definition stands in memory before its tree exists, so a failure during the build must load
// the file again.
void TAdsTable::CreateIndex(const index::TagDef &definition)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    ensureWritable();
    finishJournal(); // the index is built from the records in the file
    // Always leaves by an exception through fail(); the steps after a refusal rely on that, such
    // as the use of field once it has been tested for null.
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
    // An exclusive table needs no lock against others. A shared one holds it from before the
    // reload until the new file is in place, so no other index can be added in between.
    WriteLockGuard lock(file_, !exclusive_);
    loadIndexes(); // another process may have added indexes meanwhile
    if (!indexProblem_.isEmpty())
        refuse(indexProblem_);
    // Tested only after the reload, so that a tag of the same name just added by another process
    // is seen.
    for (const index::TagDef &existing : indexes_->defs)
        if (existing.name.compare(def.name, Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("es gibt schon einen Index dieses Namens."));
    // The copy is the list handed to the writer. The loaded state gets the definition and an empty
    // tag as well, because tagKeys() is asked for the new index by its slot.
    std::vector<index::TagDef> defs = indexes_->defs;
    defs.push_back(def);
    indexes_->defs.push_back(def);
    indexes_->tags.emplace_back();
    const int slot = int(defs.size()) - 1;
    try {
        index::TagKeys &keys = tagKeys(slot);
        const int limit = index::maxKeyLength(def.pageSize);
        // The key length is known only once the expression has been prepared by tagKeys(), so this
        // limit cannot be tested with the earlier ones. Full-text keys are tested by
        // wordLengthProblem() before the lock.
        if (!def.fullText && keys.keyLength > limit)
            fail(AE_INVALID_INDEX, QStringLiteral("Indexausdruck \"%1\": der Schlüssel ist %2 Bytes lang, eine Indexseite von "
                                                  "%3 Bytes fasst höchstens %4 an Position 1.")
                                       .arg(def.expression).arg(keys.keyLength).arg(def.pageSize).arg(limit));
        // Done under the lock, so the build covers the records that other users have appended up
        // to now.
        refreshCount();
        index::IndexState &state = *indexes_;
        // Null stands for what does not exist yet: no index file at all, or one that holds
        // definitions but no trees.
        index::writeWithNewTag(IndexFileName(), state.area.isFile() ? &state.area : nullptr,
                               state.hasTrees ? &state.block : nullptr, exclusive_, !syncedByCaller_, defs,
                               [&](std::uint64_t offset, const btree::PageWriter &writer, std::uint64_t &end) {
                                   // Uniqueness is enforced only for expression tags; a word of a
                                   // full-text index may occur in many records. The proposed order
                                   // for this name goes along to the build.
                                   return buildTree(keys, offset, writer, end, !def.fullText && (def.options & ADS_UNIQUE),
                                                    takeProposal(def.name));
                               });
    } catch (const btree::BadPage &bad) {
        // Each handler here loads the file again before it throws, which removes the definition
        // added above that has no tree.
        loadIndexes();
        refuse(bad.reason, bad.error);
    } catch (const EADSDatabaseError &) {
        // Already carries its full message, for example the one about the key length, so it passes
        // on without being wrapped by refuse().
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
    // Only the order held in memory is handed out. One too large for the sort memory comes back as
    // a file and gives an empty result here, the same as no usable order.
    return storedOrderIn(*indexes_, tag, count_).records;
}

// Reads an index file by its path without an open table. A missing or damaged file, an unknown tag
// and a tree that is not current for this number of records all answer 0.
std::uint64_t TAdsTable::StoredEntries(const QString &indexPath, const QString &tag, std::uint32_t records)
{
    index::IndexState state;
    if (!QFile::exists(indexPath) || !openIndexFile(state, indexPath, true).isEmpty())
        return 0;
    const index::TagDef *def = state.hasTrees ? namedDef(state, tag) : nullptr;
    const std::optional<btree::Tree> tree = def ? currentTree(state, *def, records) : std::nullopt;
    return tree ? tree->shape().entries : 0;
}

std::vector<TAdsTable::OldOrder> TAdsTable::StoredOrders(const QString &indexPath, const QStringList &tags,
                                                          std::uint32_t records)
{
    // orders[i] belongs to tags[i]. A tag without a usable order keeps its empty entry, so one
    // damaged tree does not cost the others theirs.
    std::vector<OldOrder> orders(std::size_t(tags.size()));
    index::IndexState state;
    if (!QFile::exists(indexPath) || !openIndexFile(state, indexPath, true).isEmpty())
        return orders;
    for (qsizetype i = 0; i < tags.size(); ++i)
        orders[std::size_t(i)] = storedOrderIn(state, tags[i], records);
    return orders;
}

// An order-free fingerprint of a multiset of index entries: their count and
// two sums of independent 64-bit mixes. The keys the records give and the
// entries a tree holds agree when their fingerprints do (the tree's own check
// has seen its order), without sorting either side or holding them.
struct TAdsTable::EntryDigest {
    std::uint64_t count = 0;
    std::uint64_t sumA = 0;
    std::uint64_t sumB = 0;

    void add(std::string_view entry)
    {
        // Eight bytes at a time into two lanes; the tail is padded with zeros
        // and the length taken in, so entries of different lengths differ.
        std::uint64_t a = 0x9e3779b97f4a7c15ull ^ entry.size();
        std::uint64_t b = 0xc2b2ae3d27d4eb4full + entry.size();
        std::size_t i = 0;
        // An entry of 20 bytes is taken as words at offsets 0 and 8 and a tail of 4 bytes.
        for (; i + 8 <= entry.size(); i += 8)
            take(a, b, word(entry.data() + i, 8));
        if (i < entry.size())
            take(a, b, word(entry.data() + i, entry.size() - i));
        ++count;
        // Addition wraps and does not depend on the order, and equal entries add up; with XOR a
        // pair of them would cancel out.
        sumA += mix(a);
        sumB += mix(b ^ 0x94d049bb133111ebull);
    }
    bool operator==(const EntryDigest &) const = default;

private:
    static std::uint64_t word(const char *bytes, std::size_t n)
    {
        // Starting from zero gives the padding of a short tail. The word depends on the machine's
        // byte order, which does no harm because both fingerprints are made in the same run.
        std::uint64_t w = 0;
        std::memcpy(&w, bytes, n);
        return w;
    }
    // The lanes combine the word differently, one by XOR and one by addition, so that two entries
    // that collide in one are unlikely to collide in the other as well.
    static void take(std::uint64_t &a, std::uint64_t &b, std::uint64_t w)
    {
        a = ((a ^ w) * 0x100000001b3ull) ^ (a >> 23);
        b = (b + w) * 0xff51afd7ed558ccdull;
        b ^= b >> 29;
    }
    // Spreads each lane over all 64 bits before it is summed; without this, small differences
    // between entries could balance out in the sum. Different inputs give different results, as
    // each step can be reversed.
    static std::uint64_t mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
};

// The result for one tag, filled by the tree thread and read after it has been joined. The digest
// is compared only when sound() holds, since a tree with problems is reported by those alone.
struct TAdsTable::TreeWalk {
    EntryDigest digest;
    QStringList problems;
    bool sound() const { return problems.isEmpty(); }
};

QStringList TAdsTable::VerifyIndexes()
{
    if (!indexProblem_.isEmpty())
        return {indexProblem_};
    QStringList problems;
    std::vector<index::TagKeys *> tags(TagDefs().size(), nullptr);
    for (std::size_t slot = 0; slot < tags.size(); ++slot) {
        try {
            // A tag that cannot be made ready keeps its null pointer and is passed over by both
            // walks, so the other tags are still checked.
            tags[slot] = &readyTag(int(slot));
        } catch (const EADSDatabaseError &error) {
            problems << QStringLiteral("Index %1: %2").arg(TagDefs()[slot].name, error.text());
        }
    }
    // The trees are walked on a thread of their own while the records are
    // read: the two touch different files and different parts of a tag.
    std::vector<TreeWalk> walks(tags.size());
    // The thread works on tags and walks by reference. Both have their final size before it starts
    // and must not be resized or read for results until the join.
    std::thread treeThread([&] { walkTrees(tags, walks); });
    std::vector<EntryDigest> fromRecords;
    try {
        fromRecords = digestRecordEntries(tags);
    } catch (...) {
        // A std::thread destroyed while joinable ends the program, so the join comes before the
        // exception leaves.
        treeThread.join();
        throw;
    }
    treeThread.join();
    for (std::size_t slot = 0; slot < tags.size(); ++slot) {
        if (!tags[slot])
            continue;
        const TreeWalk &walk = walks[slot];
        problems << walk.problems;
        // The costly search for single entries is made only for a tree whose structure is in order
        // but whose fingerprint differs.
        if (walk.sound() && !(walk.digest == fromRecords[slot]))
            problems << entryMismatches(*tags[slot], fromRecords[slot].count);
    }
    return problems;
}

// Every tag's tree in order: its structure checked, its entries fingerprinted,
// entries of records that do not exist named (ten at most).
void TAdsTable::walkTrees(const std::vector<index::TagKeys *> &tags, std::vector<TreeWalk> &walks) const
{
    for (std::size_t slot = 0; slot < tags.size(); ++slot) {
        if (!tags[slot])
            continue;
        const QString &name = TagDefs()[slot].name;
        TreeWalk &walk = walks[slot];
        std::uint64_t beyond = 0;
        const QStringList structure = tags[slot]->tree->check([&](std::string_view entry) {
            walk.digest.add(entry);
            const std::uint32_t record = btree::Tree::recordOf(entry);
            // beyond goes on counting, but only the first ten are named. Tree entries number
            // records from 0 and messages from 1. One such entry makes the walk unsound, so its
            // fingerprint is not compared.
            if (record >= count_ && beyond++ < 10)
                walk.problems << QStringLiteral("Index %1: Datensatz %2 gibt es nicht.").arg(name).arg(record + 1);
        });
        for (const QString &problem : structure)
            walk.problems << QStringLiteral("Index %1: %2.").arg(name, problem);
    }
}

// One pass over the records in file order: the fingerprint of the entries
// each tag should hold.
std::vector<TAdsTable::EntryDigest> TAdsTable::digestRecordEntries(const std::vector<index::TagKeys *> &tags)
{
    std::vector<EntryDigest> digests(tags.size());
    std::vector<std::string> entries;
    restartPass();
    for (std::uint32_t r = 0; r < count_; ++r) {
        if (!exclusive_) // an exclusive pass reads through its window
            file_.prepare(layout_.dataOffset + std::uint64_t(r) * layout_.recordLength, layout_.recordLength, false);
        // The tags are the inner loop, so each record is fetched once for all of them.
        for (std::size_t slot = 0; slot < tags.size(); ++slot) {
            if (!tags[slot])
                continue;
            // entries is a buffer kept from call to call; only its first n strings belong to this
            // record, and the rest may be left from an earlier one.
            const std::size_t n = entriesOf(*tags[slot], r, entries);
            for (std::size_t i = 0; i < n; ++i)
                digests[slot].add(entries[i]);
        }
        file_.noteTouched(layout_.recordLength);
    }
    return digests;
}

// The entries of a tag that disagrees with its records, named one by one:
// each tree entry is looked for among its record's keys (at most ten named),
// and a shortfall of entries is counted. Only a damaged index comes here.
QStringList TAdsTable::entryMismatches(index::TagKeys &keys, std::uint64_t expected)
{
    QStringList problems;
    const QString &name = keys.def.name;
    std::vector<std::string> entries;
    std::uint64_t wrong = 0;
    keys.tree->check([&](std::string_view entry) {
        // The record exists: a tree with entries beyond the table never gets here, because its
        // walk was not sound.
        const std::uint32_t record = btree::Tree::recordOf(entry);
        const auto end = entries.begin() + std::ptrdiff_t(entriesOf(keys, record, entries));
        if (std::find(entries.begin(), end, entry) == end && wrong++ < 10)
            problems << QStringLiteral("Index %1: ein Schlüssel von Datensatz %2 passt nicht zum Datensatz.")
                            .arg(name).arg(record + 1);
    });
    // expected is the number of entries the records gave in digestRecordEntries().
    if (keys.tree->shape().entries != expected)
        problems << QStringLiteral("Index %1: %2 Schlüssel erwartet, %3 gefunden (es fehlen Schlüssel).")
                        .arg(name).arg(expected).arg(keys.tree->shape().entries);
    // Reached when each entry fits its record and the count agrees, yet the fingerprints differ.
    // Records that give A and B against a tree holding A twice are such a case.
    if (problems.isEmpty())
        problems << QStringLiteral("Index %1: die Schlüssel passen nicht zu den Datensätzen.").arg(name);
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
    // The slot is looked up by name after the build, since the definitions have been loaded again.
    // A refusal has already left as an exception, so a handle is given only for an index that
    // exists.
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
    // CreateIndex() tests the page size of the definition, not that of the settings, so it has to
    // be copied.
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
    // A full-text index has no expression to show, so the name of its field stands in for it.
    return (ref.def().fullText ? ref.def().fts.field : ref.def().expression).left(ADS_MAX_INDEX_EXPR_LEN);
}

QString AdsGetIndexCondition(ADSHANDLE index)
{
    return indexForHandle(index).def().condition;
}

std::uint32_t AdsGetIndexFlags(ADSHANDLE index)
{
    const index::TagDef &def = indexForHandle(index).def();
    // Starts from the stored options and adds what follows from the definition itself: a
    // condition, a while clause or full text sets its flag even if the stored options lack it.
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
    // Counts by building the list, so an unusable index file throws here as well.
    return std::uint16_t(AdsGetFTSIndexes(table).size());
}

std::vector<ADSHANDLE> AdsGetFTSIndexes(ADSHANDLE table)
{
    TAdsTable &t = AdsTableForHandle(table);
    // An empty list would look like a table without full-text indexes, so an unusable index file
    // is an error.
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
    // The size is counted in characters, with 5 added for the five strings: a field name of 5 and
    // delimiters of 2, the others empty, need 12.
    const std::uint32_t needed = std::uint32_t(def.fts.field.size() + def.fts.delimiters.size() + def.fts.noiseWords.size()
                                               + def.fts.dropChars.size() + def.fts.conditionalDropChars.size()) + 5;
    if (!length)
        throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Die Längenangabe fehlt."));
    // Allows a first call with no buffer to ask for the size. *length then receives the needed
    // size, info stays untouched and the shortage is a return code, while a missing length or a
    // wrong kind of index throws.
    if (!info || *length < needed) {
        *length = needed;
        return AE_INSUFFICIENT_BUFFER;
    }
    *info = def.fts;
    *length = needed;
    return AE_SUCCESS;
}

} // namespace ads
