#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ads {
class BucketedOrder;
class OrderFile;
}
namespace ads::extsort {
class RunFile;
class RunStretch;
}

// Sorts fixed-size byte entries in memcmp order within a memory budget: a
// full buffer is sorted and spilled to a temporary file as a run, and the runs
// are merged at the end, so an index build of any size stays within the budget.
namespace ads::extsort {

// Memory in a mapping of its own that asks for huge pages: the sorter fills
// its blocks once from front to back, and small pages would cost a fault each.
// The mapping is made large enough for the most the block may grow to, so
// that it never moves: pages that a mapping moves to another address cost a
// fault each again on some virtual machines. Only the pages written take memory.
class HugeBlock {
public:
    HugeBlock() = default;
    ~HugeBlock() { release(); }
    HugeBlock(const HugeBlock &) = delete;
    HugeBlock &operator=(const HugeBlock &) = delete;
    HugeBlock(HugeBlock &&other) noexcept { swap(other); }
    HugeBlock &operator=(HugeBlock &&other) noexcept
    {
        HugeBlock gone(std::move(*this));
        swap(other);
        return *this;
    }
    // Keeps the contents up to the smaller size. A fresh mapping sets aside
    // `room` bytes (at least `bytes`); beyond them the block moves.
    void resize(std::size_t bytes, std::size_t room = 0);
    void release();
    std::uint8_t *data() const { return data_; }
    std::size_t size() const { return bytes_; }

private:
    void swap(HugeBlock &other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
        std::swap(mapped_, other.mapped_);
    }
    std::uint8_t *data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t mapped_ = 0;
};

// The memory of finished sorters, kept for the next ones of the same owner:
// pages a build has faulted in are taken over by the next build instead of
// fresh pages that the system must clear first. Holds a few blocks at most.
class SpareMemory {
public:
    // Keeps the block (the smallest is let go when too many are kept).
    void put(HugeBlock &&block);
    // The largest kept block; an empty block when none is kept.
    HugeBlock take();
    void clear();

private:
    static constexpr std::size_t kKept = 2;
    std::mutex mutex_;
    std::vector<HugeBlock> blocks_;
};

class ExternalSorter {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t(96) << 20;
    // With `spare`, the sorter takes its memory from there and leaves it there
    // when it ends; `spare` must outlive it.
    explicit ExternalSorter(std::size_t entrySize, std::size_t memoryBudget = kDefaultBudget,
                            SpareMemory *spare = nullptr);
    ~ExternalSorter();
    ExternalSorter(const ExternalSorter &) = delete;
    ExternalSorter &operator=(const ExternalSorter &) = delete;

    // Room for about `entries` entries (at most the budget's), set aside at
    // once, and (unless `sorting` is false: the entries are expected to come
    // out through handOutInOrder) the memory for sorting them.
    void reserve(std::size_t entries, bool sorting = true);
    // Spilled runs are written in `order` (the positions of all entries, each
    // counting the entries in the order next() gave them out, ascending by
    // their keys as an old index had them) where it puts a run's entries in
    // strictly ascending order, which saves sorting them; otherwise, and from
    // then on, runs are sorted. Each entry is put in its place in the run as
    // it is given, so a run is written front to back. `order` must outlive
    // the sorter.
    void followOrder(const OrderFile *order) { followed_ = order; }
    // Whether runs still follow that order (false once one did not fit it).
    bool followsOrder() const { return followed_ != nullptr; }
    // A slot for the next entry, filled by the caller (spills when full).
    std::uint8_t *next();
    // Slots for `n` entries: the ith goes to first + (places ? places[i] : i) * entry size.
    struct Slots {
        std::uint8_t *first;
        const std::uint32_t *places;
    };
    // Slots for the next `n` entries, filled by the caller; `n` entries must
    // fit in memory (fitsInMemory).
    Slots nextBlock(std::size_t n);
    // How many entries nextBlock gives at once without cutting a run short:
    // the room left before the next spill, or a whole run's once it is full.
    std::size_t blockRoom() const;
    // Hands out every entry in ascending order; the sorter is empty afterwards.
    // A temporary file that cannot be written raises std::runtime_error.
    void finish(const std::function<void(const std::uint8_t *)> &sink);
    // Hands out the entries that positions [from, to) of `order` name (a
    // position counts the entries in the order next() gave them out),
    // checking on the way that each follows the one before it (from position
    // from - 1 on) strictly. Answers true when they all do: for [0, n) of an
    // order of all n entries, every entry came out once and no sorting was
    // needed. Answers false as soon as the order turns out wrong, when it
    // cannot be complete, or when `stop` turns true; the caller then drops
    // what it was handed, and finish() hands out every entry in sorted order.
    // The sorter is left as it was, and threads may hand out different
    // stretches of one order at once.
    bool handOutInOrder(const std::vector<std::uint32_t> &order, std::size_t from, std::size_t to,
                        const std::function<void(const std::uint8_t *)> &sink,
                        const std::atomic<bool> *stop = nullptr) const;
    // The same for entries that were given out in the order they should come
    // out in: the entries [from, to) as they lie.
    bool handOutAsGiven(std::size_t from, std::size_t to, const std::function<void(const std::uint8_t *)> &sink,
                        const std::atomic<bool> *stop = nullptr) const;
    // Merging spilled runs on several threads: prepareMerge() (after the last
    // entry) spills what is still in memory and answers whether there are
    // runs to merge; mergeStretch() then hands out the entries of ranks
    // [from, to) of the merged order, also on several threads at once for
    // different stretches (false when `stop` turned true); endMerge() lets
    // the runs go. finish() does all three for the whole order on one thread.
    bool prepareMerge();
    std::uint64_t mergedCount() const;
    // The entries given so far, held and spilled.
    std::uint64_t entryCount() const { return spilled_ + count_; }
    bool mergeStretch(std::uint64_t from, std::uint64_t to, const std::function<void(const std::uint8_t *)> &sink,
                      const std::atomic<bool> *stop = nullptr) const;
    void endMerge();
    std::size_t runCount() const { return runs_.size(); }
    // Whether that many entries stay in memory (no runs are spilled), as a
    // proposed order needs.
    static bool fitsInMemory(std::size_t entrySize, std::uint64_t entries, std::size_t memoryBudget = kDefaultBudget)
    {
        return entries <= capacityFor(entrySize, memoryBudget);
    }

    // An entry's 16 bytes from some depth on as two numbers that sort like the
    // bytes, so comparisons stay within the item (24 bytes) instead of reading
    // the entries; ties are sorted again on the next 16 bytes.
    struct Item {
        std::uint64_t hi;
        std::uint64_t lo;
        std::uint32_t index;
        std::uint32_t unused;
    };

private:
    static std::size_t capacityFor(std::size_t entrySize, std::size_t memoryBudget)
    {
        return std::max<std::size_t>(memoryBudget / (entrySize + sizeof(Item)), 1024);
    }
    // Sorts the buffer's entries into order_: two halves, each on its own
    // thread when there are many, merged while they are handed out.
    void sortBuffer();
    void sortRange(std::size_t from, std::size_t to);
    void inOrder(const std::function<void(const std::uint8_t *)> &sink) const;
    void spill();
    bool writeAscendingRuns(std::size_t split);
    void placeRun();
    void stopFollowing();
    bool spillPlaced();
    bool writeAscending(std::size_t from, std::size_t to, RunFile &run) const;
    std::size_t slotOf(std::size_t given) const { return given < places_.size() ? places_[given] : given; }
    bool mergedBefore(const std::uint8_t *a, std::size_t runA, const std::uint8_t *b, std::size_t runB) const;
    std::vector<std::uint64_t> cutsAt(std::uint64_t rank) const;
    std::vector<RunStretch> stretchesBetween(const std::vector<std::uint64_t> &first,
                                             const std::vector<std::uint64_t> &end) const;
    bool mergeByKeys(std::vector<RunStretch> &stretches, const std::function<void(const std::uint8_t *)> &sink,
                     const std::atomic<bool> *stop) const;
    bool mergeFollowingOrder(std::uint64_t from, std::uint64_t to, const std::vector<std::uint64_t> &first,
                             std::vector<RunStretch> &stretches, const std::function<void(const std::uint8_t *)> &sink,
                             const std::atomic<bool> *stop) const;
    std::vector<std::uint64_t> runEntries() const;
    template <class PositionAt>
    bool handOut(PositionAt positionAt, std::size_t from, std::size_t to,
                 const std::function<void(const std::uint8_t *)> &sink, const std::atomic<bool> *stop) const;
    void prefault(bool sorting);
    static void populate(const HugeBlock &block);
    void awaitPrefault();
    Item *items() const { return reinterpret_cast<Item *>(order_.data()); }
    const std::uint8_t *entry(std::size_t index) const { return buffer_.data() + index * entrySize_; }
    const std::uint8_t *entry(const Item &item) const { return entry(item.index); }

    void resize(HugeBlock &block, std::size_t bytes);

    std::size_t entrySize_;
    std::size_t capacity_;
    std::size_t budget_;
    SpareMemory *spare_;
    std::size_t count_ = 0;
    std::size_t allocated_ = 0; // entries the buffer has room for
    HugeBlock buffer_;
    HugeBlock order_; // an Item per entry while sorting
    std::size_t half_ = 0; // order_[0, half_) and order_[half_, count_) are each sorted
    std::vector<std::unique_ptr<RunFile>> runs_;
    std::uint64_t spilled_ = 0; // entries in the runs so far, the merged order's length
    const OrderFile *followed_ = nullptr;
    std::unique_ptr<BucketedOrder> laterRuns_; // the followed order's positions of each run after the first
    // While a run is placed: the slot of each entry given to it, its rank
    // among the run's entries in the followed order. Entries given beyond
    // them lie as given, behind them.
    std::vector<std::uint32_t> places_;
    // Where each spill that followed the order went: run `first` took the
    // first `split` of its entries in that order, run `second` the rest (a
    // spill written as one run names it twice).
    struct FollowedSpill {
        std::size_t first;
        std::size_t second;
        std::uint64_t split;
    };
    std::vector<FollowedSpill> followedSpills_;
    std::thread prefault_; // faults the reserved blocks in on the other core while the caller fills them
};

} // namespace ads::extsort
