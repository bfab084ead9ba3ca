#include "ads/sort/extsort.h"

#include "ads/sort/orderfile.h"
#include "ads/sort/sortrun.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace ads::extsort {

namespace {

// Eight bytes of an entry from `from` on as a number that sorts like the bytes.
std::uint64_t prefixOf(const std::uint8_t *entry, std::size_t size, std::size_t from)
{
    if (from + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, entry + from, 8);
        return __builtin_bswap64(word);
    }
    std::uint64_t prefix = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        prefix = (prefix << 8) | (i < size ? entry[i] : 0);
    return prefix;
}

using Item = ExternalSorter::Item;

void loadChunk(Item &item, const std::uint8_t *entry, std::size_t size, std::size_t depth)
{
    item.hi = prefixOf(entry, size, depth);
    item.lo = prefixOf(entry, size, depth + 8);
}

bool sameChunk(const Item &a, const Item &b)
{
    return a.hi == b.hi && a.lo == b.lo;
}

bool chunkLess(const Item &a, const Item &b)
{
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

constexpr std::size_t kChunk = 16;
// What the runs' reading buffers of one merging thread take together.
constexpr std::size_t kMergeReadBytes = std::size_t(4) << 20;
// How many entries ahead a pass over sorted items asks for the entry's bytes.
constexpr std::ptrdiff_t kAhead = 8;
// Below this many entries a second thread costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t(1) << 16;
constexpr std::size_t kPrefaultMinimum = std::size_t(1) << 16;

bool twoThreadsPay(std::size_t entries)
{
    return entries >= kParallelMinimum && std::thread::hardware_concurrency() >= 2;
}

} // namespace

void HugeBlock::resize(std::size_t bytes, std::size_t room)
{
    if (bytes == 0) {
        release();
        return;
    }
    if (bytes <= mapped_) {
        bytes_ = bytes;
        return;
    }
    const std::size_t mapped = std::max(bytes, room);
    void *pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    ::madvise(pages, mapped, MADV_HUGEPAGE);
    if (data_)
        std::memcpy(pages, data_, bytes_);
    release();
    data_ = static_cast<std::uint8_t *>(pages);
    bytes_ = bytes;
    mapped_ = mapped;
}

void HugeBlock::release()
{
    if (data_)
        ::munmap(data_, mapped_);
    data_ = nullptr;
    bytes_ = 0;
    mapped_ = 0;
}

void SpareMemory::put(HugeBlock &&block)
{
    if (block.size() == 0)
        return;
    const std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
    std::sort(blocks_.begin(), blocks_.end(), [](const HugeBlock &a, const HugeBlock &b) { return a.size() > b.size(); });
    if (blocks_.size() > kKept)
        blocks_.pop_back();
}

HugeBlock SpareMemory::take()
{
    const std::lock_guard lock(mutex_);
    HugeBlock block;
    if (!blocks_.empty()) {
        block = std::move(blocks_.front());
        blocks_.erase(blocks_.begin());
    }
    return block;
}

void SpareMemory::clear()
{
    const std::lock_guard lock(mutex_);
    blocks_.clear();
}

ExternalSorter::ExternalSorter(std::size_t entrySize, std::size_t memoryBudget, SpareMemory *spare)
    : entrySize_(entrySize), capacity_(capacityFor(entrySize, memoryBudget)), budget_(memoryBudget), spare_(spare)
{
}

ExternalSorter::~ExternalSorter()
{
    awaitPrefault();
    if (spare_) {
        spare_->put(std::move(buffer_));
        spare_->put(std::move(order_));
    }
}

// A block that is still empty comes from the spare memory when there is some;
// a fresh one sets aside room for the whole budget.
void ExternalSorter::resize(HugeBlock &block, std::size_t bytes)
{
    if (block.size() == 0 && spare_)
        block = spare_->take();
    block.resize(bytes, budget_);
}

void ExternalSorter::reserve(std::size_t entries, bool sorting)
{
    const std::size_t wanted = std::min(entries, capacity_);
    if (wanted <= allocated_)
        return;
    awaitPrefault();
    const bool first = allocated_ == 0;
    resize(buffer_, wanted * entrySize_);
    allocated_ = wanted;
    if (first && wanted >= kPrefaultMinimum)
        prefault(sorting);
}

// A fresh page costs a fault and clearing when first written; a second thread
// takes those faults ahead of the caller (without changing a byte) for the
// entries and, when they are to be sorted, the sort items, so the scan of the
// records does not wait for them.
void ExternalSorter::prefault(bool sorting)
{
    if (sorting)
        resize(order_, allocated_ * sizeof(Item));
    try {
        prefault_ = std::thread([this] {
            populate(buffer_);
            populate(order_);
        });
    } catch (const std::system_error &) {
        // No thread to spare: the pages are faulted in as they are written.
    }
}

// Faults the block in a few MiB at a time: the process's mappings stay locked
// against changes while a piece is faulted in, and other threads that map or
// unmap memory meanwhile wait only for one piece.
void ExternalSorter::populate(const HugeBlock &block)
{
    constexpr std::size_t piece = std::size_t(4) << 20;
    for (std::size_t at = 0; at < block.size(); at += piece)
        ::madvise(block.data() + at, std::min(piece, block.size() - at), MADV_POPULATE_WRITE);
}

void ExternalSorter::awaitPrefault()
{
    if (prefault_.joinable())
        prefault_.join();
}

std::uint8_t *ExternalSorter::next()
{
    if (count_ == capacity_)
        spill();
    if (count_ == 0 && followed_)
        placeRun();
    if (count_ == allocated_)
        reserve(std::max<std::size_t>(count_ * 2, 4096));
    return buffer_.data() + slotOf(count_++) * entrySize_;
}

// A block is placed whole or not at all: one that would reach beyond the
// placed entries ends the run before it, or (at a run's start) is given as it comes.
ExternalSorter::Slots ExternalSorter::nextBlock(std::size_t n)
{
    const auto pastPlaces = [this, n] { return count_ < places_.size() && count_ + n > places_.size(); };
    if (count_ + n > capacity_ || pastPlaces())
        spill();
    if (count_ == 0 && followed_)
        placeRun();
    if (pastPlaces()) {
        places_.clear();
        stopFollowing();
    }
    if (count_ + n > allocated_)
        reserve(count_ + n);
    const std::size_t first = count_;
    count_ += n;
    if (first < places_.size())
        return {buffer_.data(), places_.data() + first};
    return {buffer_.data() + first * entrySize_, nullptr};
}

std::size_t ExternalSorter::blockRoom() const
{
    if (count_ < places_.size())
        return places_.size() - count_;
    return count_ < capacity_ ? capacity_ - count_ : capacity_;
}

// Sorts order_[from, to) completely: by the first 16 bytes, then every group
// of equal items again by the next 16 bytes, until the groups are single or
// the entries end.
void ExternalSorter::sortRange(std::size_t from, std::size_t to)
{
    struct Span {
        std::size_t from, to, depth;
    };
    const std::size_t size = entrySize_;
    std::vector<Span> pending{{from, to, 0}};
    while (!pending.empty()) {
        const Span span = pending.back();
        pending.pop_back();
        if (span.to - span.from < 2) // an empty buffer or a single entry: nothing to sort
            continue;
        Item *first = items() + span.from;
        Item *last = items() + span.to;
        for (Item *item = first; item != last; ++item) {
            if (span.depth > 0 && last - item > kAhead) // a group's entries lie far apart
                __builtin_prefetch(entry(item[kAhead]) + span.depth);
            loadChunk(*item, entry(*item), size, span.depth);
        }
        const bool allSame = std::all_of(first + 1, last, [first](const Item &item) { return sameChunk(item, *first); });
        if (!allSame)
            std::sort(first, last, [](const Item &a, const Item &b) { return chunkLess(a, b); });
        if (span.depth + kChunk >= size)
            continue;
        for (Item *group = first; group != last;) {
            Item *end = group + 1;
            while (end != last && sameChunk(*end, *group))
                ++end;
            if (end - group > 1)
                pending.push_back({std::size_t(group - items()), std::size_t(end - items()), span.depth + kChunk});
            group = end;
        }
    }
}

void ExternalSorter::sortBuffer()
{
    awaitPrefault();
    if (order_.size() < count_ * sizeof(Item))
        resize(order_, count_ * sizeof(Item));
    for (std::size_t i = 0; i < count_; ++i)
        items()[i].index = std::uint32_t(slotOf(i));
    if (!twoThreadsPay(count_)) {
        half_ = count_;
        sortRange(0, count_);
        return;
    }
    half_ = count_ / 2;
    std::thread other;
    try {
        other = std::thread([this] { sortRange(0, half_); });
    } catch (const std::system_error &) {
        sortRange(0, half_);
    }
    sortRange(half_, count_);
    if (other.joinable())
        other.join();
}

void ExternalSorter::inOrder(const std::function<void(const std::uint8_t *)> &sink) const
{
    const Item *a = items();
    const Item *aEnd = a + half_;
    const Item *b = aEnd;
    const Item *bEnd = items() + count_;
    // The entries lie in the order they came in, so each comparison reads two
    // places far apart: the entries a few steps ahead are asked for early.
    while (a != aEnd && b != bEnd) {
        if (aEnd - a > kAhead)
            __builtin_prefetch(entry(a[kAhead]));
        if (bEnd - b > kAhead)
            __builtin_prefetch(entry(b[kAhead]));
        if (std::memcmp(entry(*b), entry(*a), entrySize_) < 0)
            sink(entry(*b++));
        else
            sink(entry(*a++));
    }
    for (; a != aEnd; ++a)
        sink(entry(*a));
    for (; b != bEnd; ++b)
        sink(entry(*b));
}

void ExternalSorter::spill()
{
    if (!spillPlaced()) {
        stopFollowing();
        sortBuffer();
        runs_.push_back(std::make_unique<RunFile>(entrySize_));
        RunFile &run = *runs_.back();
        inOrder([&run](const std::uint8_t *entry) { run.add(entry); });
        run.finish();
    }
    spilled_ += count_;
    count_ = 0;
    places_.clear();
}

// An order that failed once is not tried again: runs are sorted from then on.
void ExternalSorter::stopFollowing()
{
    followed_ = nullptr;
    laterRuns_.reset();
    followedSpills_.clear();
}

// Writes the entries in memory as they lie (writeAscending) as one run, or
// with a `split` as two: [0, split) on this thread and [split, count_) on
// another, so that the encoding of a large spill takes both cores. Each part
// is a run of its own, the first before the second. When a part's entries do
// not ascend, the runs are dropped and the answer is false.
bool ExternalSorter::writeAscendingRuns(std::size_t split)
{
    const std::size_t before = runs_.size();
    runs_.push_back(std::make_unique<RunFile>(entrySize_));
    if (split > 0)
        runs_.push_back(std::make_unique<RunFile>(entrySize_));
    const auto writePart = [this](std::size_t from, std::size_t to, RunFile &run) {
        const bool took = writeAscending(from, to, run);
        if (took)
            run.finish();
        return took;
    };
    bool tookRest = true;
    std::exception_ptr restError;
    const auto writeRest = [&, &rest = *runs_.back()] {
        try {
            tookRest = writePart(split, count_, rest);
        } catch (...) {
            restError = std::current_exception();
        }
    };
    std::thread other;
    if (split > 0) {
        try {
            other = std::thread(writeRest);
        } catch (const std::system_error &) {
            // No thread to spare: this thread writes the second part after the first.
        }
    }
    bool took = false;
    try {
        took = writePart(0, split > 0 ? split : count_, *runs_[before]);
    } catch (...) {
        if (other.joinable())
            other.join();
        throw;
    }
    if (other.joinable())
        other.join();
    else if (split > 0 && took)
        writeRest();
    if (restError)
        std::rethrow_exception(restError);
    if (took && tookRest)
        return true;
    runs_.resize(before);
    return false;
}

// Reads where the entries of the run about to be given lie in the followed
// order, so that each is put in its place as it comes: places_[i] is the rank
// of the run's ith entry among the run's entries in that order. The first run
// reads the whole order and deals the positions of the later runs into
// buckets, so that each later run reads only its own. An order that names a
// position twice, one outside the entries, or not every entry of the run is
// given up: the run's entries lie as they come and are sorted.
void ExternalSorter::placeRun()
{
    const std::uint64_t total = followed_->size();
    const std::uint64_t run = spilled_ / capacity_;
    const bool known = spilled_ % capacity_ == 0 && spilled_ < total // runs are spilled full
                    && (run == 0 || (laterRuns_ && run <= laterRuns_->buckets()));
    if (!known) {
        stopFollowing();
        return;
    }
    if (run == 0)
        laterRuns_ = std::make_unique<BucketedOrder>(std::size_t((total - 1) / capacity_));
    constexpr std::uint32_t unplaced = ~std::uint32_t(0);
    const std::uint64_t first = spilled_;
    places_.assign(std::size_t(std::min<std::uint64_t>(capacity_, total - first)), unplaced);
    std::uint32_t ranked = 0;
    const auto dealt = [&](std::uint32_t position) {
        const std::uint64_t bucket = position / capacity_;
        if (run > 0 || position >= total || bucket == 0)
            return false;
        laterRuns_->append(std::size_t(bucket - 1), position);
        return true;
    };
    bool sound = true;
    const auto place = [&](const std::uint32_t *positions, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t offset = std::uint64_t(positions[i]) - first; // huge below the run
            if (offset < places_.size() && places_[offset] == unplaced)
                places_[offset] = ranked++;
            else if (offset < places_.size() || !dealt(positions[i]))
                return sound = false;
        }
        return true;
    };
    if (run == 0)
        followed_->forEachPiece(place);
    else
        laterRuns_->forEachPiece(std::size_t(run - 1), place);
    if (!sound || ranked != places_.size()) {
        places_.clear();
        stopFollowing();
        return;
    }
    reserve(places_.size(), false);
}

// Writes a run whose entries were all placed, in two parts on two threads
// when it is large; false when they do not ascend.
bool ExternalSorter::spillPlaced()
{
    if (places_.empty() || count_ != places_.size())
        return false;
    const std::size_t firstRun = runs_.size();
    const std::size_t split = twoThreadsPay(count_) ? count_ / 2 : 0;
    if (!writeAscendingRuns(split))
        return false;
    followedSpills_.push_back({firstRun, runs_.size() - 1, split > 0 ? split : count_});
    return true;
}

// Adds entries [from, to) as they lie to `run`, checking that each follows
// the one before (from entry from - 1 on) strictly: strictly ascending
// entries are distinct, so the run's entries are each there once.
bool ExternalSorter::writeAscending(std::size_t from, std::size_t to, RunFile &run) const
{
    const std::uint8_t *previous = from > 0 ? entry(from - 1) : nullptr;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t *current = entry(i);
        if (previous && std::memcmp(previous, current, entrySize_) >= 0)
            return false;
        run.add(current);
        previous = current;
    }
    return true;
}

bool ExternalSorter::handOutInOrder(const std::vector<std::uint32_t> &order, std::size_t from, std::size_t to,
                                    const std::function<void(const std::uint8_t *)> &sink,
                                    const std::atomic<bool> *stop) const
{
    if (order.size() != count_ || to > order.size())
        return false;
    return handOut([&order](std::size_t i) { return order[i]; }, from, to, sink, stop);
}

bool ExternalSorter::handOutAsGiven(std::size_t from, std::size_t to,
                                    const std::function<void(const std::uint8_t *)> &sink,
                                    const std::atomic<bool> *stop) const
{
    if (to > count_)
        return false;
    return handOut([](std::size_t i) { return i; }, from, to, sink, stop);
}

// Hands out the entries at positionAt(from) to positionAt(to - 1), each checked
// to follow the one before (from positionAt(from - 1) on).
template <class PositionAt>
bool ExternalSorter::handOut(PositionAt positionAt, std::size_t from, std::size_t to,
                             const std::function<void(const std::uint8_t *)> &sink, const std::atomic<bool> *stop) const
{
    if (!runs_.empty() || !places_.empty() || from > to)
        return false;
    // Entries that lie in another order than they come out in are each a miss
    // in the processor's cache: those further on are asked for early, and each
    // entry is checked and handed out in one visit.
    constexpr std::size_t ahead = 16;
    constexpr std::size_t stopEvery = 4096;
    const std::uint8_t *previous = nullptr;
    if (from > 0) {
        if (positionAt(from - 1) >= count_)
            return false;
        previous = entry(positionAt(from - 1));
    }
    for (std::size_t i = from; i < to; ++i) {
        if (i + ahead < to && positionAt(i + ahead) < count_)
            __builtin_prefetch(entry(positionAt(i + ahead)));
        if (positionAt(i) >= count_ || (stop && i % stopEvery == 0 && stop->load(std::memory_order_relaxed)))
            return false;
        // Strictly ascending entries are distinct, so n of them are every entry once.
        const std::uint8_t *current = entry(positionAt(i));
        if (previous && std::memcmp(previous, current, entrySize_) >= 0)
            return false;
        sink(current);
        previous = current;
    }
    return true;
}

void ExternalSorter::finish(const std::function<void(const std::uint8_t *)> &sink)
{
    if (runs_.empty()) {
        sortBuffer();
        inOrder(sink);
        places_.clear();
    } else {
        prepareMerge();
        std::vector<RunStretch> stretches = stretchesBetween(std::vector<std::uint64_t>(runs_.size(), 0), runEntries());
        mergeByKeys(stretches, sink, nullptr);
        endMerge();
    }
    count_ = 0;
}

std::vector<std::uint64_t> ExternalSorter::runEntries() const
{
    std::vector<std::uint64_t> entries;
    for (const auto &run : runs_)
        entries.push_back(run->entries());
    return entries;
}

bool ExternalSorter::prepareMerge()
{
    if (runs_.empty())
        return false;
    if (count_ > 0)
        spill();
    buffer_.release();
    allocated_ = 0;
    order_.release();
    std::vector<std::uint32_t>().swap(places_);
    return true;
}

std::uint64_t ExternalSorter::mergedCount() const
{
    return spilled_;
}

void ExternalSorter::endMerge()
{
    runs_.clear();
    laterRuns_.reset();
    followedSpills_.clear();
    spilled_ = 0;
    count_ = 0;
}

// Entries of different runs that are equal sort by their run, so that every
// entry has one place in the merged order.
bool ExternalSorter::mergedBefore(const std::uint8_t *a, std::size_t runA, const std::uint8_t *b, std::size_t runB) const
{
    const int order = std::memcmp(a, b, entrySize_);
    return order < 0 || (order == 0 && runA < runB);
}

// Where each run is cut so that the entries before the cuts are the first
// `rank` entries of the merged order: each step takes the middle entry of the
// widest open range as a pivot, counts the entries before it in every run by
// bisection, and narrows the ranges to that side of the pivot where the cut lies.
std::vector<std::uint64_t> ExternalSorter::cutsAt(std::uint64_t rank) const
{
    const std::size_t runs = runs_.size();
    std::vector<std::uint64_t> low(runs, 0);
    const std::vector<std::uint64_t> entries = runEntries();
    std::vector<std::uint64_t> high(entries);
    std::vector<std::uint8_t> pivot(entrySize_);
    std::vector<std::uint8_t> probe(entrySize_);
    const auto entryAt = [&](std::size_t run, std::uint64_t at, std::vector<std::uint8_t> &into) {
        runs_[run]->entryAt(at, into.data());
    };
    for (;;) {
        std::uint64_t below = 0;
        std::size_t widest = runs;
        for (std::size_t r = 0; r < runs; ++r) {
            below += low[r];
            if (high[r] > low[r] && (widest == runs || high[r] - low[r] > high[widest] - low[widest]))
                widest = r;
        }
        if (below == rank || widest == runs)
            return low;
        const std::uint64_t middle = low[widest] + (high[widest] - low[widest]) / 2;
        entryAt(widest, middle, pivot);
        std::vector<std::uint64_t> before(runs);
        std::uint64_t pivotRank = 0;
        for (std::size_t r = 0; r < runs; ++r) {
            std::uint64_t from = 0;
            std::uint64_t to = entries[r];
            if (r == widest) {
                from = to = middle;
            }
            while (from < to) {
                const std::uint64_t at = from + (to - from) / 2;
                entryAt(r, at, probe);
                if (mergedBefore(probe.data(), r, pivot.data(), widest))
                    from = at + 1;
                else
                    to = at;
            }
            before[r] = from;
            pivotRank += from;
        }
        if (pivotRank == rank)
            return before;
        if (pivotRank < rank) { // the pivot and all before it lie before the cut
            for (std::size_t r = 0; r < runs; ++r)
                low[r] = std::max(low[r], before[r]);
            low[widest] = middle + 1;
        } else {
            for (std::size_t r = 0; r < runs; ++r)
                high[r] = std::min(high[r], before[r]);
        }
    }
}

bool ExternalSorter::mergeStretch(std::uint64_t from, std::uint64_t to,
                                  const std::function<void(const std::uint8_t *)> &sink,
                                  const std::atomic<bool> *stop) const
{
    const std::vector<std::uint64_t> first = from == 0 ? std::vector<std::uint64_t>(runs_.size(), 0) : cutsAt(from);
    const std::vector<std::uint64_t> end = to == mergedCount() ? runEntries() : cutsAt(to);
    std::vector<RunStretch> stretches = stretchesBetween(first, end);
    if (followed_ && !followedSpills_.empty())
        return mergeFollowingOrder(from, to, first, stretches, sink, stop);
    return mergeByKeys(stretches, sink, stop);
}

// The stretches [first[r], end[r]) of the runs, whose reading buffers take
// kMergeReadBytes together: more runs read in smaller pieces, so that a
// larger table does not take more memory for its merge.
std::vector<RunStretch> ExternalSorter::stretchesBetween(const std::vector<std::uint64_t> &first,
                                                         const std::vector<std::uint64_t> &end) const
{
    constexpr std::size_t smallestBuffer = std::size_t(16) << 10;
    const std::size_t bufferBytes =
        std::clamp(kMergeReadBytes / std::max<std::size_t>(runs_.size(), 1), smallestBuffer, RunStretch::kLargestBuffer);
    std::vector<RunStretch> stretches;
    stretches.reserve(runs_.size());
    for (std::size_t r = 0; r < runs_.size(); ++r)
        stretches.emplace_back(*runs_[r], first[r], end[r], bufferBytes);
    return stretches;
}

bool ExternalSorter::mergeByKeys(std::vector<RunStretch> &stretches,
                                 const std::function<void(const std::uint8_t *)> &sink,
                                 const std::atomic<bool> *stop) const
{
    // A tournament over the stretches' current entries: node n holds the
    // stretch whose entry comes first among those below it, the stretches
    // are the leaves k..2k-1. Handing out an entry replays only the matches
    // on its leaf's way up, one comparison per level, where a heap takes two.
    const std::size_t k = stretches.size();
    if (k == 0)
        return true;
    const auto winner = [this, &stretches](std::size_t a, std::size_t b) {
        const std::uint8_t *entryA = stretches[a].current();
        const std::uint8_t *entryB = stretches[b].current();
        if (!entryA || !entryB) // a stretch that is through loses every match
            return entryA ? a : b;
        return mergedBefore(entryB, b, entryA, a) ? b : a;
    };
    std::vector<std::size_t> node(2 * k);
    for (std::size_t r = 0; r < k; ++r)
        node[k + r] = r;
    for (std::size_t n = k - 1; n >= 1; --n)
        node[n] = winner(node[2 * n], node[2 * n + 1]);
    const std::size_t top = k > 1 ? 1 : k;
    for (std::uint64_t handed = 0;; ++handed) {
        if (stop && (handed & 0xFFFF) == 0 && *stop)
            return false;
        const std::size_t r = node[top];
        const std::uint8_t *entry = stretches[r].current();
        if (!entry)
            return true;
        sink(entry);
        stretches[r].advance();
        for (std::size_t n = (k + r) / 2; n >= 1; n /= 2)
            node[n] = winner(node[2 * n], node[2 * n + 1]);
    }
}

// Merges runs that followed an order by that order instead of comparing
// their entries with each other: the order names, rank by rank, the spill
// of each entry, and which of the spill's runs holds it follows from how many
// of the spill's entries came before. One comparison per entry checks the
// result: when the entries come out strictly ascending and every stretch is
// through at the end, they are the stretches' entries in sorted order,
// whichever runs the order named. Otherwise the answer is false, as when
// `stop` turned true.
bool ExternalSorter::mergeFollowingOrder(std::uint64_t from, std::uint64_t to, const std::vector<std::uint64_t> &first,
                                         std::vector<RunStretch> &stretches,
                                         const std::function<void(const std::uint8_t *)> &sink,
                                         const std::atomic<bool> *stop) const
{
    std::vector<std::uint64_t> taken(followedSpills_.size());
    for (std::size_t s = 0; s < followedSpills_.size(); ++s) {
        const FollowedSpill &spill = followedSpills_[s];
        taken[s] = first[spill.first] + (spill.second != spill.first ? first[spill.second] : 0);
    }
    std::vector<std::uint8_t> previous(entrySize_);
    bool started = false;
    bool sound = true;
    std::uint64_t rank = from;
    followed_->forEachPiece([&](const std::uint32_t *positions, std::size_t n) {
        const auto wanted = std::size_t(std::min<std::uint64_t>(n, to - rank));
        for (std::size_t i = 0; i < wanted; ++i) {
            const std::size_t s = positions[i] / capacity_;
            if (s >= followedSpills_.size())
                return sound = false;
            const FollowedSpill &spill = followedSpills_[s];
            RunStretch &stretch = stretches[taken[s]++ < spill.split ? spill.first : spill.second];
            const std::uint8_t *entry = stretch.current();
            if (!entry || (started && std::memcmp(previous.data(), entry, entrySize_) >= 0))
                return sound = false;
            sink(entry);
            std::memcpy(previous.data(), entry, entrySize_);
            started = true;
            stretch.advance();
        }
        rank += wanted;
        if (stop && stop->load(std::memory_order_relaxed))
            return sound = false;
        return rank < to;
    }, from);
    return sound && rank == to
        && std::all_of(stretches.begin(), stretches.end(), [](const RunStretch &stretch) { return !stretch.current(); });
}

} // namespace ads::extsort
