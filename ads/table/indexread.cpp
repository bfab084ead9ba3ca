// Reading in a tag's order: the ordered walk of the cursor and seeking a key.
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

} // namespace ads
