// Building a tree: the sorted (or proposed) entries written into new pages,
// and the old orders a rebuild proposes.
#include "ads/index.h"
#include "ads/table/indexshared.h"

#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"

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

namespace {

// Loads the leaves of a tree with `entries` entries in order on two threads:
// `stretch(from, to, into, stop)` adds the entries [from, to) to `into`,
// checking that each follows the one before it (from `from - 1` on), and
// answers false when one does not or `stop` turns true. The second half of
// the leaves goes through a loader behind `loader`, so the checking, copying
// and writing of a large tree share both cores. False when a stretch failed.
using LoadStretch = std::function<bool(std::size_t, std::size_t, btree::BulkLoader &, const std::atomic<bool> *)>;

std::size_t twoThreadSplit(std::size_t entries)
{
    return entries >= kTwoThreadScanMinimum && std::thread::hardware_concurrency() >= 2 ? entries / 2 : 0;
}

bool loadOnTwoThreads(std::size_t entries, btree::BulkLoader &loader, const LoadStretch &stretch)
{
    const std::size_t split = twoThreadSplit(entries);
    loader.breakLeafAt(split);
    if (split == 0)
        return stretch(0, entries, loader, nullptr);
    // Without a temporary file for the second half, one thread loads it all.
    std::optional<btree::BulkLoader> behind;
    try {
        behind.emplace(loader.behind());
    } catch (const btree::BadPage &) {
        return stretch(0, entries, loader, nullptr);
    }
    btree::BulkLoader &second = *behind;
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

template<typename Proposals>
auto proposalFor(Proposals &proposals, const QString &tag)
{
    return std::find_if(proposals.begin(), proposals.end(), [&tag](const auto &proposal) {
        return proposal.first.compare(tag, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

btree::Control TAdsTable::buildTree(index::TagKeys &keys, std::uint64_t offset, const btree::PageWriter &writer,
                                    std::uint64_t &end, bool checkUnique, OldOrder proposal)
{
    const std::size_t entrySize = std::size_t(keys.keyLength) + 4;
    std::vector<std::uint32_t> proposed = std::move(proposal.records);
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
    // Runs that a tag with a key per record spills follow an order in a file
    // that names every record once; it is checked run by run as they are written.
    const bool followsFile = proposal.file && keys.keyPerRecord() && proposal.file->size() == count_
                          && !fitsSortMemory(entrySize, count_);
    if (followsFile)
        sorter.followOrder(proposal.file.get());
    // A tag has an entry per record at most; a proposal says how many words a full-text index has.
    if (!keys.def.fullText)
        sorter.reserve(count_, proposed.empty() && !followsFile);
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
    std::string previous;
    // A start that failed on the way is written over: the tree that replaces
    // it has as many leaves and starts at the same place.
    const auto startTree = [&] {
        loader.emplace(keys.def.pageSize, std::uint32_t(keys.keyLength), keys.def.fullText ? '\0' : ' ', offset, writer);
        previous.clear();
    };
    startTree();
    index::BuildSteps steps(buildProgress_, count_);
    steps.startWriting(!firstEntry.empty() ? firstEntry.back()
                       : ahead              ? ahead->entries
                                            : (proposed.empty() ? count_ : proposed.size()));
    const std::function<void(const std::uint8_t *)> add = [&](const std::uint8_t *entry) {
        steps.wrote();
        if (checkUnique) {
            const std::string_view now(reinterpret_cast<const char *>(entry), entrySize);
            const std::uint32_t record = btree::Tree::recordOf(now);
            if (recordStatus(record) != layout::kStatusDeleted) {
                if (!previous.empty() && now.substr(0, entrySize - 4) == std::string_view(previous).substr(0, entrySize - 4))
                    failKeyTwice(keys, now, btree::Tree::recordOf(previous), record);
                previous.assign(now);
            }
        }
        loader->add(entry);
    };
    bool merging = false; // the entries come from spilled runs merged by rank
    const auto handOut = [&](std::size_t from, std::size_t to, const std::function<void(const std::uint8_t *)> &sink,
                             const std::atomic<bool> *stop) {
        if (merging)
            return sorter.mergeStretch(from, to, sink, stop);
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
    // Entries loaded on one thread break their leaves where two threads would.
    const auto addAll = [&](std::size_t entries, const std::function<bool()> &load) {
        loader->breakLeafAt(twoThreadSplit(entries));
        return load();
    };
    // A unique tag is checked entry by entry in order, on this thread.
    const bool tookProposal =
        !proposed.empty() && (!placeProposal || entryPositions(proposed, firstEntry))
        && (checkUnique ? addAll(proposed.size(), [&] { return handOut(0, proposed.size(), add, nullptr); })
                        : loadOnTwoThreads(proposed.size(), *loader, intoLoader));
    if (!tookProposal) {
        startTree();
        // Spilled runs are merged on two threads, each into its half of the leaves.
        merging = !checkUnique && sorter.prepareMerge();
        if (merging && loadOnTwoThreads(std::size_t(sorter.mergedCount()), *loader, intoLoader)) {
            sorter.endMerge();
        } else {
            startTree();
            addAll(std::size_t(sorter.entryCount()), [&] {
                sorter.finish(add);
                return true;
            });
        }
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
    return newSorter(entrySize, engineSettings().sortMemory);
}

std::unique_ptr<extsort::ExternalSorter> TAdsTable::newSorter(std::size_t entrySize, std::size_t budget)
{
    if (!spareSortMemory_)
        spareSortMemory_ = std::make_unique<extsort::SpareMemory>();
    return std::make_unique<extsort::ExternalSorter>(entrySize, budget, spareSortMemory_.get());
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

void TAdsTable::ProposeOrder(const QString &tag, std::vector<std::uint32_t> records)
{
    ProposeOrder(tag, OldOrder{std::move(records), nullptr});
}

void TAdsTable::ProposeOrder(const QString &tag, OldOrder order)
{
    const auto known = proposalFor(proposals_, tag);
    if (known != proposals_.end())
        known->second = std::move(order);
    else
        proposals_.emplace_back(tag, std::move(order));
}

TAdsTable::OldOrder TAdsTable::takeProposal(const QString &tag)
{
    const auto known = proposalFor(proposals_, tag);
    if (known == proposals_.end())
        return {};
    OldOrder proposal = std::move(known->second);
    proposals_.erase(known);
    return proposal;
}

std::size_t TAdsTable::proposalSize(const QString &tag) const
{
    const auto known = proposalFor(proposals_, tag);
    return known == proposals_.end() ? 0 : known->second.records.size();
}

} // namespace ads
