#include "ads/index/btree.h"
#include "ads/sort/extsort.h"
#include "ads/sort/orderfile.h"
#include "ads/sort/sortrun.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace ads;

namespace {

// Gives the sorter `count` entries of pseudo-random bytes below 1 << (32 - shift)
// (few distinct bytes: many ties, and many equal entries when they are short)
// and answers them in sorted order.
std::vector<std::string> giveRandomEntries(extsort::ExternalSorter &sorter, std::size_t size, int count,
                                           std::uint32_t seed, int shift)
{
    std::vector<std::string> given;
    std::uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
        std::string entry(size, '\0');
        for (char &c : entry) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> shift);
        }
        std::memcpy(sorter.next(), entry.data(), size);
        given.push_back(entry);
    }
    std::sort(given.begin(), given.end());
    return given;
}

// With a budget far below the data, the sorter spills runs to temporary files
// and merges them; the result is the same as sorting in memory.
TEST(AdsExternalSort, SpilledRunsMergeIntoOneOrder)
{
    static constexpr std::size_t kEntry = 12;
    extsort::ExternalSorter sorter(kEntry, 64 * 1024);
    const std::vector<std::string> expected = giveRandomEntries(sorter, kEntry, 20000, 1, 29);
    EXPECT_GT(sorter.runCount(), 4u);
    std::vector<std::string> sorted;
    sorter.finish([&sorted](const std::uint8_t *entry) { sorted.emplace_back(reinterpret_cast<const char *>(entry), kEntry); });
    EXPECT_EQ(sorted, expected);
}

// Stretches of the merged order handed out by rank (as two threads take
// them) join into the whole order, also where equal entries lie in
// different runs and a cut falls among them.
TEST(AdsExternalSort, StretchesOfTheMergedRunsJoinIntoTheWholeOrder)
{
    static constexpr std::size_t kEntry = 6;
    extsort::ExternalSorter sorter(kEntry, 16 * 1024);
    const std::vector<std::string> expected = giveRandomEntries(sorter, kEntry, 9000, 7, 30); // four distinct bytes
    ASSERT_TRUE(sorter.prepareMerge());
    ASSERT_EQ(sorter.mergedCount(), expected.size());
    const std::vector<std::vector<std::uint64_t>> splits = {{0, 9000}, {0, 1, 9000}, {0, 4500, 9000},
                                                            {0, 17, 1025, 8999, 9000}, {0, 3000, 3001, 6000, 9000}};
    for (const auto &cuts : splits) {
        std::vector<std::string> joined;
        for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
            EXPECT_TRUE(sorter.mergeStretch(cuts[i], cuts[i + 1], [&joined](const std::uint8_t *entry) {
                joined.emplace_back(reinterpret_cast<const char *>(entry), kEntry);
            }));
        EXPECT_EQ(joined, expected) << cuts.size() << " stretches";
    }
    sorter.endMerge();
    EXPECT_EQ(sorter.runCount(), 0u);
}

// A build without entries (an empty table, a condition no record meets) or
// with a single one hands out exactly what it was given.
TEST(AdsExternalSort, NoEntryOrASingleOneComesOutAsGiven)
{
    for (const std::size_t count : {0, 1}) {
        extsort::ExternalSorter sorter(8);
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(sorter.next(), "SCHLUESS", 8);
        std::vector<std::string> out;
        sorter.finish([&out](const std::uint8_t *entry) { out.emplace_back(reinterpret_cast<const char *>(entry), 8); });
        EXPECT_EQ(out, std::vector<std::string>(count, "SCHLUESS")) << count;
    }
}

// Entries sharing long prefixes (the sort orders ties again 16 bytes further on)
// in sizes below, at and above those 16-byte steps, in memory (many entries:
// two halves sorted apart and merged) and spilled: always memcmp order.
TEST(AdsExternalSort, LongCommonPrefixesSortLikeMemcmp)
{
    struct Case {
        std::size_t entrySize;
        int count;
        std::size_t budget;
        int distinctBytes; // few: long runs of equal prefixes
        bool reserved;     // room set aside at once (its memory faulted in by a second thread)
    } cases[] = {
        {8, 100000, std::size_t(96) << 20, 2, false},  {16, 100000, std::size_t(96) << 20, 2, false},
        {34, 150000, std::size_t(96) << 20, 3, false}, {44, 150000, std::size_t(96) << 20, 2, true},
        {74, 120000, std::size_t(96) << 20, 2, false}, {74, 120000, std::size_t(1) << 20, 2, false},
        {74, 120000, std::size_t(8) << 20, 2, true},   {20, 1000, std::size_t(96) << 20, 256, false},
    };
    for (const Case &c : cases) {
        extsort::ExternalSorter sorter(c.entrySize, c.budget);
        if (c.reserved)
            sorter.reserve(std::size_t(c.count));
        std::vector<std::string> expected;
        std::uint32_t state = 7;
        for (int i = 0; i < c.count; ++i) {
            std::string entry(c.entrySize, ' ');
            // Only a few bytes vary, spread over the entry, so equal prefixes reach far.
            for (std::size_t at = 3; at < c.entrySize; at += 11) {
                state = state * 1664525u + 1013904223u;
                entry[at] = char('A' + (state >> 16) % std::uint32_t(c.distinctBytes));
            }
            std::memcpy(sorter.next(), entry.data(), c.entrySize);
            expected.push_back(entry);
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> sorted;
        sorter.finish([&](const std::uint8_t *entry) { sorted.emplace_back(reinterpret_cast<const char *>(entry), c.entrySize); });
        EXPECT_TRUE(sorted == expected) << "entry size " << c.entrySize << ", budget " << c.budget;
    }
}

// An order proposed for the entries is taken only when it names every entry
// once in strictly ascending order; otherwise finish() sorts as before.
TEST(AdsExternalSort, AProposedOrderIsTakenOnlyWhenCompleteAndAscending)
{
    static constexpr std::size_t kEntry = 8;
    static constexpr std::uint32_t kCount = 3000;
    std::vector<std::string> entries;
    std::uint32_t state = 3;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        state = state * 1664525u + 1013904223u;
        std::string entry(kEntry, '\0');
        const std::uint32_t key = state >> 20; // ties, told apart by the position in the last bytes
        std::memcpy(entry.data(), &key, 2);
        entry[4] = char(i >> 24), entry[5] = char(i >> 16), entry[6] = char(i >> 8), entry[7] = char(i);
        entries.push_back(entry);
    }
    std::vector<std::uint32_t> sorted(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i)
        sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return entries[a] < entries[b]; });
    std::vector<std::string> expected;
    for (const std::uint32_t i : sorted)
        expected.push_back(entries[i]);

    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint32_t> &)> change;
        std::size_t budget;
        bool taken;
    } cases[] = {
        {"the sorted order", [](auto &) {}, std::size_t(96) << 20, true},
        {"two neighbours swapped", [](auto &o) { std::swap(o[10], o[11]); }, std::size_t(96) << 20, false},
        {"one left out", [](auto &o) { o.pop_back(); }, std::size_t(96) << 20, false},
        {"one twice, one missing", [](auto &o) { o[20] = o[21]; }, std::size_t(96) << 20, false},
        {"a position past the end", [](auto &o) { o.back() = kCount; }, std::size_t(96) << 20, false},
        {"one too many", [](auto &o) { o.push_back(o.back()); }, std::size_t(96) << 20, false},
        {"nothing", [](auto &o) { o.clear(); }, std::size_t(96) << 20, false},
        {"entries spilled to runs", [](auto &) {}, std::size_t(16) << 10, false},
    };
    // Handed out whole, or in two stretches split where the order goes wrong
    // (the second stretch checks its first entry against the one before).
    for (const std::size_t split : {std::size_t(0), std::size_t(11), std::size_t(1500)}) {
        for (const Case &c : cases) {
            extsort::ExternalSorter sorter(kEntry, c.budget);
            for (const std::string &entry : entries)
                std::memcpy(sorter.next(), entry.data(), kEntry);
            std::vector<std::uint32_t> proposal = sorted;
            c.change(proposal);
            std::vector<std::string> out;
            const auto collect = [&out](const std::uint8_t *entry) {
                out.emplace_back(reinterpret_cast<const char *>(entry), kEntry);
            };
            const std::size_t cut = std::min(split, proposal.size());
            const bool taken = sorter.handOutInOrder(proposal, 0, cut, collect)
                            && sorter.handOutInOrder(proposal, cut, proposal.size(), collect);
            EXPECT_EQ(taken, c.taken) << c.what << ", split at " << split;
            if (!taken) { // what came out so far is dropped
                out.clear();
                sorter.finish(collect);
            }
            EXPECT_TRUE(out == expected) << c.what << ", split at " << split;
        }
    }
}

// Entries given out in the order they are to come out in are handed out as
// they lie when they ascend; a stop asked for, or a stretch past the end,
// hands out no more.
TEST(AdsExternalSort, EntriesGivenInOrderAreHandedOutAsTheyLie)
{
    static constexpr std::size_t kEntry = 4;
    static constexpr std::uint32_t kCount = 10000;
    extsort::ExternalSorter sorter(kEntry);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        std::uint8_t *slot = sorter.next();
        slot[0] = std::uint8_t(i >> 24), slot[1] = std::uint8_t(i >> 16), slot[2] = std::uint8_t(i >> 8), slot[3] = std::uint8_t(i);
    }
    std::size_t seen = 0;
    const auto count = [&seen](const std::uint8_t *) { ++seen; };
    EXPECT_TRUE(sorter.handOutAsGiven(0, 4000, count));
    EXPECT_TRUE(sorter.handOutAsGiven(4000, kCount, count));
    EXPECT_EQ(seen, std::size_t(kCount));
    EXPECT_FALSE(sorter.handOutAsGiven(0, kCount + 1, count));
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(sorter.handOutAsGiven(0, kCount, count, &stop));
    std::memset(sorter.next(), 0, kEntry); // an entry below the one before it
    EXPECT_FALSE(sorter.handOutAsGiven(0, kCount + 1, count));
}

// A sorter takes the memory that an earlier one of the same owner left and
// sorts right whatever the earlier one left in it, growing beyond it as needed.
TEST(AdsExternalSort, ASorterTakesTheMemoryAnEarlierOneLeft)
{
    extsort::SpareMemory spare;
    const std::uint8_t *left = nullptr;
    {
        extsort::ExternalSorter first(8, extsort::ExternalSorter::kDefaultBudget, &spare);
        first.reserve(100000, false);
        for (int i = 0; i < 100000; ++i)
            std::memset(first.next(), 0xEE, 8);
        left = first.next();
    }
    for (const std::size_t count : {std::size_t(5000), std::size_t(300000)}) {
        extsort::ExternalSorter sorter(12, extsort::ExternalSorter::kDefaultBudget, &spare);
        sorter.reserve(count);
        std::uint8_t *firstSlot = sorter.next();
        if (count == 5000) {
            EXPECT_EQ(left - firstSlot, 800000) << "the block the first sorter left";
        }
        std::vector<std::string> expected;
        std::uint32_t state = 7;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t *slot = i == 0 ? firstSlot : sorter.next();
            state = state * 1664525u + 1013904223u;
            std::string entry(12, char(state >> 24));
            entry[8] = char(i >> 24), entry[9] = char(i >> 16), entry[10] = char(i >> 8), entry[11] = char(i);
            std::memcpy(slot, entry.data(), 12);
            expected.push_back(entry);
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> out;
        sorter.finish([&out](const std::uint8_t *entry) { out.emplace_back(reinterpret_cast<const char *>(entry), 12); });
        EXPECT_TRUE(out == expected) << count << " entries";
    }
}

// A tree whose leaves two loaders fill, the second behind the first, is the
// tree one loader writes, byte for byte, however the entries fill the leaves;
// and the tree holds every entry in order, also when the first entries of the
// leaves outgrow the loader's memory (long keys, four entries per leaf).
TEST(AdsBulkLoader, TwoLoadersOfOneTreeWriteTheSamePagesAsOne)
{
    const struct {
        std::uint32_t key;
        std::uint32_t page;
        std::uint32_t count;
    } cases[] = {{8, 512, 2 * 41},     {8, 512, 2 * 41 + 1}, {8, 512, 3 * 41 - 1},
                 {8, 512, 7 * 41 + 3}, {8, 512, 5000},       {200, 1024, 200000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " entries of " << c.key << " bytes");
        const auto entry = [&c](std::uint32_t i) {
            std::vector<std::uint8_t> bytes(c.key + 4, 0);
            for (int b = 0; b < 4; ++b)
                bytes[std::size_t(3 - b)] = std::uint8_t(i >> (8 * b));
            return bytes;
        };
        std::vector<std::uint8_t> one, two;
        const auto into = [](std::vector<std::uint8_t> &bytes) {
            return [&bytes](std::uint64_t at, const std::uint8_t *data, std::size_t n) {
                if (bytes.size() < at + n)
                    bytes.resize(at + n);
                std::memcpy(bytes.data() + at, data, n);
            };
        };
        const std::uint32_t split = c.count / 2;
        btree::BulkLoader single(c.page, c.key, 0, btree::kUnit, into(one));
        single.breakLeafAt(split);
        for (std::uint32_t i = 0; i < c.count; ++i)
            single.add(entry(i).data());
        const btree::Control expected = single.finish(c.count);

        btree::BulkLoader first(c.page, c.key, 0, btree::kUnit, into(two));
        btree::BulkLoader second = first.behind();
        for (std::uint32_t i = std::uint32_t(split); i < c.count; ++i)
            second.add(entry(i).data());
        for (std::uint32_t i = 0; i < split; ++i)
            first.add(entry(i).data());
        first.join(std::move(second));
        const btree::Control joined = first.finish(c.count);
        EXPECT_EQ(two, one);
        EXPECT_EQ(joined.root, expected.root);
        EXPECT_EQ(joined.height, expected.height);
        EXPECT_EQ(joined.pageCount, expected.pageCount);
        EXPECT_EQ(joined.entries, expected.entries);

        btree::PageArea area;
        area.openMemory();
        area.write(0, one.data(), one.size());
        btree::Tree tree(area, 0);
        tree.storeControl(expected);
        tree.load();
        EXPECT_EQ(tree.check([](std::string_view) {}), QStringList());
        std::uint32_t seen = 0;
        for (btree::Cursor at = tree.first(); at.valid && seen <= c.count; tree.next(at), ++seen) {
            const std::vector<std::uint8_t> wanted = entry(seen);
            ASSERT_EQ(tree.entry(at), std::string_view(reinterpret_cast<const char *>(wanted.data()), wanted.size()));
        }
        EXPECT_EQ(seen, c.count);
        const std::vector<std::uint8_t> middle = entry(c.count / 2);
        const btree::Cursor found = tree.lowerBound(
            std::string_view(reinterpret_cast<const char *>(middle.data()), 4));
        ASSERT_TRUE(found.valid);
        EXPECT_EQ(btree::Tree::recordOf(tree.entry(found)), 0u);
        EXPECT_EQ(tree.entry(found).substr(0, 4), std::string_view(reinterpret_cast<const char *>(middle.data()), 4));
    }
}

// A block grown beyond the room it set aside moves and keeps what it held.
TEST(AdsExternalSort, AGrownBlockKeepsItsContents)
{
    extsort::HugeBlock block;
    block.resize(4096, 8192);
    const std::uint8_t *before = block.data();
    std::memset(block.data(), 0x5A, 4096);
    block.resize(8192);
    EXPECT_EQ(block.data(), before);
    block.resize(1 << 20);
    ASSERT_EQ(block.size(), std::size_t(1) << 20);
    EXPECT_EQ(std::count(block.data(), block.data() + 4096, 0x5A), 4096);
}

// Entries of a key with many ties, then the position (big-endian), and an
// order of their positions that puts them in ascending order, as an old
// index names them.
struct ProposedOrder {
    static constexpr std::size_t kEntry = 8;
    std::vector<std::string> entries;
    std::vector<std::uint32_t> sound;
    std::vector<std::string> expected;

    explicit ProposedOrder(std::uint32_t count)
    {
        std::uint32_t state = 5;
        for (std::uint32_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            std::string entry(kEntry, '\0');
            for (int b = 0; b < 4; ++b) {
                entry[std::size_t(b)] = b < 2 ? char(state >> 30) : 'x';
                entry[std::size_t(4 + b)] = char(i >> (24 - 8 * b));
            }
            entries.push_back(entry);
        }
        sound.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            sound[i] = i;
        std::sort(sound.begin(), sound.end(), [this](std::uint32_t a, std::uint32_t b) { return entries[a] < entries[b]; });
        expected = entries;
        std::sort(expected.begin(), expected.end());
    }

    struct Sorted {
        bool followed;    // the order was followed to the end
        std::size_t runs; // spilled before the last entry
        bool merged;      // two stretches merged the runs, as an index build takes them
    };

    // Sorts the entries with `proposal` followed and merges the runs in two
    // stretches, or through finish() where the stretches fail (as an index
    // build does), checking that they come out sorted.
    Sorted sortFollowing(const std::vector<std::uint32_t> &proposal, std::size_t budget) const
    {
        OrderFile order;
        for (const std::uint32_t position : proposal)
            order.append(position);
        order.close();
        extsort::ExternalSorter sorter(kEntry, budget);
        sorter.followOrder(&order);
        for (const std::string &entry : entries)
            std::memcpy(sorter.next(), entry.data(), kEntry);
        const std::size_t runs = sorter.runCount();
        std::vector<std::string> sorted;
        const auto keep = [&sorted](const std::uint8_t *entry) { sorted.emplace_back(reinterpret_cast<const char *>(entry), kEntry); };
        bool merged = sorter.prepareMerge();
        const bool followed = sorter.followsOrder();
        if (merged) {
            const std::uint64_t half = sorter.mergedCount() / 2;
            merged = sorter.mergeStretch(0, half, keep) && sorter.mergeStretch(half, sorter.mergedCount(), keep);
        }
        if (merged) {
            sorter.endMerge();
        } else {
            sorted.clear();
            sorter.finish(keep);
        }
        EXPECT_EQ(sorted, expected);
        return {followed, runs, merged};
    }
};

// A change made to a sound proposed order, whether the sorter should still
// follow the order after it, and whether the runs' merge in stretches should
// still succeed (it fails where the order put each run's entries in order
// but not all of them).
struct OrderCase {
    const char *what;
    std::function<void(std::vector<std::uint32_t> &)> change;
    bool followed;
    bool merged = true;
};

// Runs spilled in an old index's order come out as sorted runs do, and the
// order is followed only while it puts every run's entries in strictly
// ascending order: one that is wrong anywhere, names an entry twice, leaves
// one out or names one that does not exist makes the sorter sort from that run on.
// Runs that followed an order are merged by it; where it swaps two entries
// of different runs, only the merge finds out, and the runs are merged by
// their keys instead.
TEST(AdsExternalSort, SpilledRunsFollowAProposedOrderOnlyWhereItAscends)
{
    constexpr std::uint32_t kCount = 20000;
    constexpr std::uint32_t kPerRun = 2048; // the budget's entries, 32 bytes each with the sort item
    const ProposedOrder data(kCount);
    const auto swapAcrossRuns = [&data](std::size_t from) {
        std::size_t i = from;
        while (data.sound[i] / kPerRun == data.sound[i + 1] / kPerRun)
            ++i;
        return [i](std::vector<std::uint32_t> &o) { std::swap(o[i], o[i + 1]); };
    };
    const OrderCase cases[] = {
        {"two neighbours of different runs swapped", swapAcrossRuns(100), true, false},
        {"two neighbours of different runs swapped in the second stretch", swapAcrossRuns(15000), true, false},
        {"sound", [](auto &) {}, true},
        {"two neighbours swapped", [](auto &o) { std::swap(o[12000], o[12001]); }, false},
        {"an entry named twice", [](auto &o) { o[kCount - 1] = o[0]; }, false},
        {"an entry left out", [](auto &o) { o.erase(o.begin() + 7000); }, false},
        {"a position behind the last entry", [](auto &o) { o[3] = kCount + 5; }, false},
        {"a position behind every run", [](auto &o) { o[3] = 50 * kCount; }, false},
        {"the order backwards", [](auto &o) { std::reverse(o.begin(), o.end()); }, false},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> proposal = data.sound;
        c.change(proposal);
        const ProposedOrder::Sorted sorted = data.sortFollowing(proposal, kPerRun * 32);
        EXPECT_GT(sorted.runs, 4u);
        EXPECT_EQ(sorted.followed, c.followed);
        EXPECT_EQ(sorted.merged, c.merged);
    }
}

// A large spill that follows the order is written as two runs on two
// threads, split in the middle of the run's entries: an entry out of order
// in either half, or two entries swapped or one named twice across the split
// (each half still ascending), makes the sorter sort instead.
TEST(AdsExternalSort, ALargeSpillFollowsTheOrderInTwoHalves)
{
    constexpr std::uint32_t kCount = 400000;
    constexpr std::uint32_t kPerRun = 150000;
    const ProposedOrder data(kCount);
    const std::size_t budget = kPerRun * (ProposedOrder::kEntry + sizeof(extsort::ExternalSorter::Item));
    // Where the first run's entries lie in the order: its halves are split at the middle one.
    std::vector<std::size_t> firstRun;
    for (std::size_t i = 0; i < data.sound.size(); ++i)
        if (data.sound[i] < kPerRun)
            firstRun.push_back(i);
    const auto swapInFirstRun = [&firstRun](std::size_t rank) {
        return [&firstRun, rank](std::vector<std::uint32_t> &o) { std::swap(o[firstRun[rank]], o[firstRun[rank + 1]]); };
    };
    const OrderCase cases[] = {
        {"sound", [](auto &) {}, true},
        {"two neighbours swapped in the first half", swapInFirstRun(1000), false},
        {"two neighbours swapped in the second half", swapInFirstRun(kPerRun - 1000), false},
        {"two neighbours swapped across the split", swapInFirstRun(kPerRun / 2 - 1), false},
        {"the first half's last entry named again for the second half's first",
         [&firstRun](auto &o) { o[firstRun[kPerRun / 2]] = o[firstRun[kPerRun / 2 - 1]]; }, false},
        {"an entry of the second half named twice", [&firstRun](auto &o) { o[firstRun[kPerRun - 2]] = o[firstRun[kPerRun - 1]]; }, false},
    };
    const std::size_t spills = kCount / kPerRun;
    const std::size_t runsPerSpill = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> proposal = data.sound;
        c.change(proposal);
        const ProposedOrder::Sorted sorted = data.sortFollowing(proposal, budget);
        EXPECT_EQ(sorted.followed, c.followed);
        EXPECT_TRUE(sorted.merged);
        if (c.followed) {
            EXPECT_EQ(sorted.runs, spills * runsPerSpill);
        }
    }
}

// An order file hands back what was written, across its pieces, and stops
// where the reader says.
TEST(AdsOrderFile, NumbersComeBackInPiecesUntilTheReaderStops)
{
    OrderFile order;
    constexpr std::uint32_t kCount = 600000; // more than two pieces
    for (std::uint32_t i = 0; i < kCount; ++i)
        order.append(i * 7);
    order.close();
    ASSERT_EQ(order.size(), kCount);
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t next = 0;
        order.forEachPiece([&next](const std::uint32_t *values, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                EXPECT_EQ(values[i], 7 * next++);
            return true;
        });
        EXPECT_EQ(next, kCount);
    }
    int pieces = 0;
    order.forEachPiece([&pieces](const std::uint32_t *, std::size_t) { return ++pieces < 2; });
    EXPECT_EQ(pieces, 2);
}

// A bucketed order hands back each bucket's numbers in the order they came,
// those written out in pieces and those still waiting alike, and stops where
// the reader says.
TEST(AdsOrderFile, BucketsKeepTheirNumbersInOrder)
{
    for (const std::size_t buckets : {std::size_t(1), std::size_t(3), std::size_t(700)}) {
        SCOPED_TRACE(buckets);
        BucketedOrder order(buckets);
        constexpr std::uint32_t kCount = 900000;
        std::uint32_t state = 11;
        std::vector<std::vector<std::uint32_t>> expected(buckets);
        for (std::uint32_t i = 0; i < kCount; ++i) {
            state = state * 1664525u + 1013904223u;
            const std::size_t bucket = (state >> 8) % buckets;
            order.append(bucket, i);
            expected[bucket].push_back(i);
        }
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            std::vector<std::uint32_t> got;
            order.forEachPiece(bucket, [&got](const std::uint32_t *values, std::size_t n) {
                got.insert(got.end(), values, values + n);
                return true;
            });
            ASSERT_EQ(got, expected[bucket]);
        }
        int pieces = 0;
        order.forEachPiece(0, [&pieces](const std::uint32_t *, std::size_t) { return ++pieces < 1; });
        EXPECT_EQ(pieces, 1);
    }
}

// A run hands back every entry as it was added, whole, from any place on:
// padded and unpadded keys, keys of one repeated byte, entries shorter than a
// record number, keys longer than a one-byte length, and entries out of order.
TEST(AdsSortRun, EntriesComeBackWholeFromAnyPlace)
{
    struct Case {
        const char *what;
        std::size_t size;
        std::function<std::string(std::uint32_t)> entry;
    } cases[] = {
        {"names padded with blanks", 44,
         [](std::uint32_t i) { return (std::to_string(1000000 + i / 3) + std::string(40, ' ')).substr(0, 40) + std::string("\0\0\1", 3) + char(i); }},
        {"words padded with zero bytes", 24,
         [](std::uint32_t i) { return (std::string(1 + i % 7, char('A' + i / 400 % 26)) + std::string(20, '\0')).substr(0, 20) + "rec" + char(i); }},
        {"keys without padding", 12, [](std::uint32_t i) { return std::to_string(10000000 + i) + char(i >> 8) + char(i) + "zz"; }},
        {"keys of one repeated byte", 9, [](std::uint32_t i) { return std::string(5, char(i / 100)) + "abcd"; }},
        {"entries shorter than a record number", 3, [](std::uint32_t i) { return std::string{char(i >> 8), char(i), 'x'}; }},
        {"long keys", 304, [](std::uint32_t i) { return std::string(150, 'K') + std::to_string(i % 97) + std::string(154 - std::to_string(i % 97).size(), ' '); }},
        {"entries out of order", 16,
         [](std::uint32_t i) { std::string e(16, ' '); e[std::size_t(i * 7 % 12)] = char(i); e[15] = char(i >> 3); return e; }},
    };
    constexpr std::uint32_t kCount = 1000; // several blocks, the last one partly filled
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> added;
        extsort::RunFile run(c.size);
        for (std::uint32_t i = 0; i < kCount; ++i) {
            added.push_back(c.entry(i));
            ASSERT_EQ(added.back().size(), c.size);
            run.add(reinterpret_cast<const std::uint8_t *>(added.back().data()));
        }
        run.finish();
        ASSERT_EQ(run.entries(), kCount);
        for (const std::uint32_t first : {0u, 1u, 127u, 128u, 500u, kCount - 1, kCount}) {
            std::vector<std::string> read;
            for (extsort::RunStretch stretch(run, first, kCount); stretch.current(); stretch.advance())
                read.emplace_back(reinterpret_cast<const char *>(stretch.current()), c.size);
            EXPECT_TRUE(std::equal(read.begin(), read.end(), added.begin() + first, added.end()) && read.size() == kCount - first)
                << "from " << first;
        }
        std::string one(c.size, '?');
        for (const std::uint32_t rank : {0u, 129u, 255u, 256u, kCount - 1}) {
            run.entryAt(rank, reinterpret_cast<std::uint8_t *>(one.data()));
            EXPECT_EQ(one, added[rank]) << "entry " << rank;
        }
    }
}

} // namespace
