#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

// Sorts fixed-size byte entries in memcmp order within a memory budget: a
// full buffer is sorted and spilled to a temporary file as a run, and the runs
// are merged at the end, so an index build of any size stays within the budget.
namespace ads::extsort {

// Memory in a mapping of its own that asks for huge pages: the sorter fills
// its blocks once from front to back, and small pages would cost a fault each.
class HugeBlock {
public:
    HugeBlock() = default;
    ~HugeBlock() { release(); }
    HugeBlock(const HugeBlock &) = delete;
    HugeBlock &operator=(const HugeBlock &) = delete;
    // Keeps the contents up to the smaller size; may move the block.
    void resize(std::size_t bytes);
    void release();
    std::uint8_t *data() const { return data_; }
    std::size_t size() const { return bytes_; }

private:
    std::uint8_t *data_ = nullptr;
    std::size_t bytes_ = 0;
};

class ExternalSorter {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t(96) << 20;
    explicit ExternalSorter(std::size_t entrySize, std::size_t memoryBudget = kDefaultBudget);
    ~ExternalSorter();
    ExternalSorter(const ExternalSorter &) = delete;
    ExternalSorter &operator=(const ExternalSorter &) = delete;

    // Room for about `entries` entries (at most the budget's), set aside at
    // once, and (unless `sorting` is false: the entries are expected to come
    // out through finishInOrder) the memory for sorting them.
    void reserve(std::size_t entries, bool sorting = true);
    // A slot for the next entry, filled by the caller (spills when full).
    std::uint8_t *next();
    // Slots for the next `n` entries one after another, filled by the caller;
    // `n` entries must fit in memory (fitsInMemory).
    std::uint8_t *nextBlock(std::size_t n);
    // Hands out every entry in ascending order; the sorter is empty afterwards.
    // A temporary file that cannot be written raises std::runtime_error.
    void finish(const std::function<void(const std::uint8_t *)> &sink);
    // Hands out the entries in the order `order` names them by position (in
    // the order next() gave them out), checking on the way that they ascend
    // strictly, and answers true when every entry came out once: no sorting
    // was needed. Answers false as soon as the order turns out wrong (or at
    // once when it cannot be complete); the caller then drops what it was
    // handed so far, and finish() hands out every entry in sorted order.
    bool finishInOrder(const std::vector<std::uint32_t> &order,
                       const std::function<void(const std::uint8_t *)> &sink);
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
    void prefault(bool sorting);
    static void populate(const HugeBlock &block);
    void awaitPrefault();
    Item *items() const { return reinterpret_cast<Item *>(order_.data()); }
    const std::uint8_t *entry(std::size_t index) const { return buffer_.data() + index * entrySize_; }
    const std::uint8_t *entry(const Item &item) const { return entry(item.index); }

    std::size_t entrySize_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::size_t allocated_ = 0; // entries the buffer has room for
    HugeBlock buffer_;
    HugeBlock order_; // an Item per entry while sorting
    std::size_t half_ = 0; // order_[0, half_) and order_[half_, count_) are each sorted
    std::vector<std::FILE *> runs_;
    std::thread prefault_; // faults the reserved blocks in on the other core while the caller fills them
};

} // namespace ads::extsort
