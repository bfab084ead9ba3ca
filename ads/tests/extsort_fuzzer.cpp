// Fuzzes the external sort beyond its memory: entries made from the input
// (few distinct bytes, so many ties and shared starts), given one by one or
// in blocks, spill compressed runs, sometimes placed in a proposed order
// that is sound or has two places swapped, and the merged result, as two
// stretches cut at a place the input picks (or whole where a stretch finds
// that the order misled it, as an index build does), must be the entries in
// memcmp order.
#include "ads/sort/extsort.h"
#include "ads/sort/orderfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBudget = 16 * 1024; // runs of 1024 entries, the sorter's least

std::vector<std::string> entriesFrom(const std::uint8_t *data, std::size_t size, std::size_t entrySize, std::size_t count)
{
    std::vector<std::string> entries(count, std::string(entrySize, '\0'));
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t b = 0; b < entrySize; ++b)
            entries[i][b] = char(data[(i * entrySize + b) % size] & (b % 3 == 0 ? 0x03 : 0xFF));
    return entries;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::size_t entrySize = 1 + data[0] % 40;
    const int mode = data[1] % 3; // sorted, a sound order, an order with two places swapped
    const bool inBlocks = data[1] / 3 % 2 == 1;
    const std::size_t count = 1 + (std::size_t(data[2]) << 5 | data[3]) % 6000;
    const std::size_t cut = (std::size_t(data[4]) << 8 | data[5]) % (count + 1);
    data += 6;
    size -= 6;
    const std::vector<std::string> entries = entriesFrom(data, size, entrySize, count);

    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&entries](std::uint32_t a, std::uint32_t b) { return entries[a] < entries[b]; });
    if (mode == 2 && count > 1)
        std::swap(order[data[0] % count], order[data[1 % size] % count]);
    ads::OrderFile file;
    for (const std::uint32_t position : order)
        file.append(position);
    file.close();

    ads::extsort::ExternalSorter sorter(entrySize, kBudget);
    if (mode > 0)
        sorter.followOrder(&file);
    if (inBlocks) {
        for (std::size_t first = 0; first < count;) {
            const std::size_t n = std::min(count - first, sorter.blockRoom());
            const ads::extsort::ExternalSorter::Slots block = sorter.nextBlock(n);
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(block.first + (block.places ? block.places[i] : i) * entrySize, entries[first + i].data(),
                            entrySize);
            first += n;
        }
    } else {
        for (const std::string &entry : entries)
            std::memcpy(sorter.next(), entry.data(), entrySize);
    }
    std::vector<std::string> expected = entries;
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> merged;
    const auto collect = [&merged, entrySize](const std::uint8_t *entry) {
        merged.emplace_back(reinterpret_cast<const char *>(entry), entrySize);
    };
    if (!sorter.prepareMerge()) {
        sorter.finish(collect);
    } else {
        check(sorter.mergedCount() == count);
        if (sorter.mergeStretch(0, cut, collect) && sorter.mergeStretch(cut, count, collect)) {
            sorter.endMerge();
        } else {
            check(sorter.followsOrder()); // runs merged by their keys never fail
            merged.clear();
            sorter.finish(collect);
        }
    }
    check(merged == expected);
    return 0;
}
