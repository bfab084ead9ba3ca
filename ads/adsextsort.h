#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// Sorts fixed-size byte entries in memcmp order within a memory budget: a
// full buffer is sorted and spilled to a temporary file as a run, and the runs
// are merged at the end, so an index build of any size stays within the budget.
namespace ads::extsort {

class ExternalSorter {
public:
    explicit ExternalSorter(std::size_t entrySize, std::size_t memoryBudget = std::size_t(96) << 20);
    ~ExternalSorter();
    ExternalSorter(const ExternalSorter &) = delete;
    ExternalSorter &operator=(const ExternalSorter &) = delete;

    // Room for about `entries` entries (at most the budget's), set aside at once.
    void reserve(std::size_t entries);
    // A slot for the next entry, filled by the caller (spills when full).
    std::uint8_t *next();
    // Hands out every entry in ascending order; the sorter is empty afterwards.
    // A temporary file that cannot be written raises std::runtime_error.
    void finish(const std::function<void(const std::uint8_t *)> &sink);
    std::size_t runCount() const { return runs_.size(); }

private:
    // An entry's first 20 bytes as numbers that sort like the bytes, so most
    // comparisons stay within the item (24 bytes) instead of reading the entries.
    struct Item {
        std::uint64_t prefix[2];
        std::uint32_t tail;
        std::uint32_t index;
    };
    void sortBuffer();
    void spill();

    std::size_t entrySize_;
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::vector<Item> order_;
    std::vector<std::FILE *> runs_;
};

} // namespace ads::extsort
