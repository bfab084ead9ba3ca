// Keeping the trees up to the records: appended records taken into each tree,
// interrupted changes repaired, keys of unique tags checked before an append.
#include "ads/index.h"
#include "ads/table/indexshared.h"

#include "ads/ace.h"
#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"
#include "common/core/win1252.h"

#include <QScopeGuard>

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

// Holds the table's write lock (unless already held) and the index file's
// write lock while the trees change.
class IndexWriteScope {
public:
    IndexWriteScope(MappedFile &table, bool shared, index::IndexState &state)
        : tableLock_(table, shared && !state.writeLocked), state_(state), outer_(state.writeLocked)
    {
        state_.writeLocked = true;
        if (state_.area.isFile())
            lockIndexFile(state_.area.fd(), F_WRLCK);
    }
    ~IndexWriteScope() // the table's write lock goes after the index file's
    {
        if (state_.area.isFile())
            lockIndexFile(state_.area.fd(), F_UNLCK);
        state_.writeLocked = outer_;
    }
    IndexWriteScope(const IndexWriteScope &) = delete;
    IndexWriteScope &operator=(const IndexWriteScope &) = delete;

private:
    WriteLockGuard tableLock_;
    index::IndexState &state_;
    bool outer_;
};

// A unique tag's tree answers whether an appended key is taken, so it takes
// each append's keys at once, also in a bulk append.
bool checkedOnAppend(const index::TagDef &def)
{
    return !def.fullText && (def.options & ADS_UNIQUE);
}

} // namespace

// Whether the tree of `def` takes each append's keys at once: outside a bulk
// append every tree does, within one only a unique tag whose keys are left to it.
bool TAdsTable::takesEachAppend(const index::TagDef &def) const
{
    return !bulkAppend_ || (checkedOnAppend(def) && !uniqueBehind_);
}

// Inserts the keys of the records the tree does not cover yet; with
// `checkUnique`, a live record's key that a live record already holds is refused.
void TAdsTable::extendTree(index::TagKeys &keys, btree::Tree &tree, bool checkUnique)
{
    btree::Control control = tree.control();
    if (control.covered >= count_)
        return;
    tree.load();
    tree.beginChange();
    std::vector<std::string> entries;
    for (std::uint32_t r = control.covered; r < count_; ++r) {
        const std::size_t n = entriesOf(keys, r, entries);
        const bool checked = checkUnique && recordStatus(r) != layout::kStatusDeleted;
        for (std::size_t i = 0; i < n; ++i) {
            if (checked) {
                const std::string_view key = std::string_view(entries[i]).substr(0, std::size_t(keys.keyLength));
                if (const std::optional<std::uint32_t> holder = liveHolder(tree, key))
                    failKeyTwice(keys, entries[i], *holder, r);
            }
            tree.insert(entries[i]);
        }
    }
    btree::Control shape = tree.shape();
    shape.covered = count_;
    tree.endChange(shape);
}

// The first live record whose key in `tree` is `key`, if any.
std::optional<std::uint32_t> TAdsTable::liveHolder(btree::Tree &tree, std::string_view key) const
{
    for (btree::Cursor at = tree.lowerBound(std::string(key)); at.valid; tree.next(at)) {
        const std::string_view entry = tree.entry(at);
        if (entry.substr(0, key.size()) != key)
            break;
        const std::uint32_t record = btree::Tree::recordOf(entry);
        if (record < count_ && recordStatus(record) != layout::kStatusDeleted)
            return record;
    }
    return std::nullopt;
}

// Names the key where it is text; the bytes of a number or date key are not
// readable, and the two records say enough.
void TAdsTable::failKeyTwice(const index::TagKeys &keys, std::string_view entry, std::uint32_t firstRecord,
                             std::uint32_t secondRecord)
{
    const QString head = QStringLiteral("der eindeutige Index %1 kann nicht angelegt werden: ").arg(keys.def.name);
    if (keys.key.type() != expr::Type::String)
        fail(AE_DUPLICATE_KEY, head + QStringLiteral("die Datensätze %1 und %2 haben denselben Schlüssel.")
                                          .arg(firstRecord + 1).arg(secondRecord + 1));
    const std::string key(entry.substr(0, std::size_t(keys.keyLength)));
    fail(AE_DUPLICATE_KEY, head + QStringLiteral("der Schlüssel \"%1\" steht in den Datensätzen %2 und %3.")
                                      .arg(common::fromWin1252(key).trimmed())
                                      .arg(firstRecord + 1).arg(secondRecord + 1));
}

// Brings the file's tree of `slot` up to the table (under the write locks):
// extends it by the records appended since, or builds it anew after an
// interrupted change. False when the tree is damaged.
bool TAdsTable::repairTag(int slot)
{
    index::TagKeys &keys = tagKeys(slot);
    const bool checkUnique = uniqueBehind_ && checkedOnAppend(keys.def); // a bulk's keys that nobody checked yet
    btree::Tree disk(indexes_->area, indexes_->block.controlOffset + std::uint64_t(slot) * btree::kControlSize);
    QString why;
    switch (inspect(disk, count_, why)) {
    case TreeState::Damaged:
        keys.problem = why;
        return false;
    case TreeState::Behind:
        if (count_ - disk.shape().covered < std::max<std::uint32_t>(4096, count_ / 8)) {
            try {
                extendTree(keys, disk, checkUnique);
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
                                           end, checkUnique);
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
    } catch (const EADSDatabaseError &) { // a unique key held twice says so itself
        throw;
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
        if (!takesEachAppend(indexes_->defs[slot]))
            continue;
        try {
            syncTag(int(slot));
        } catch (const btree::BadPage &) {
        } catch (const EADSDatabaseError &) {
        } catch (const std::runtime_error &) {
        }
    }
    indexes_->writeLocked = false;
}

void TAdsTable::BeginBulkAppend(BulkUniqueKeys unique)
{
    if (!Active())
        fail(AE_WRONG_STATE, QStringLiteral("die Tabelle ist nicht geöffnet."));
    bulkAppend_ = exclusive_;
    uniqueBehind_ = exclusive_ && unique == BulkUniqueKeys::ByCaller;
}

void TAdsTable::EndBulkAppend()
{
    if (!bulkAppend_)
        return;
    bulkAppend_ = false;
    const auto caughtUp = qScopeGuard([this] { uniqueBehind_ = false; });
    if (!indexes_)
        return;
    for (std::size_t slot = 0; slot < indexes_->defs.size(); ++slot)
        readyTag(int(slot));
}

void TAdsTable::checkUniqueKeys()
{
    if (uniqueBehind_) // the caller checked them, and the trees do as they catch up
        return;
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
        if (!checkedOnAppend(def))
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
        // Before Post an automatic number is not yet drawn; a key built on
        // it is one no record has, and Post checks it again with the number.
        bool numberedOnPost = false;
        const expr::FieldSource source = [this, locked, &numberedOnPost](int field) {
            const std::size_t i = std::size_t(field);
            if (!locked && layout_.fields[i].type == FieldType::AutoInc && !autoIncSet_[i])
                numberedOnPost = true;
            return isMemoType(layout_.fields[i].type) ? AdsValue() : fields_[i].Value();
        };
        if (keys.hasCondition && !keys.condition.evaluate(source).logical)
            continue;
        std::string key = keys.key.key(source);
        if (numberedOnPost)
            continue;
        key.resize(std::size_t(keys.keyLength), ' ');
        btree::Tree &tree = *keys.tree;
        std::optional<std::uint32_t> holder;
        try {
            readStable(*indexes_, keys, [&] { holder = liveHolder(tree, key); });
        } catch (const btree::BadPage &bad) {
            keys.problem = bad.reason;
            readyTag(int(slot));
        }
        if (holder)
            fail(AE_DUPLICATE_KEY, QStringLiteral("der Schlüssel \"%1\" steht im eindeutigen Index %2 schon in Datensatz %3.")
                                       .arg(common::fromWin1252(key).trimmed(), def.name)
                                       .arg(*holder + 1));
        found.emplace_back(def.name, key);
    }
    return found;
}

} // namespace ads
