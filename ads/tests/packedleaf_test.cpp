#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/index/packedleaf.h"
#include "ads/record/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ads;
using namespace ads::btree;

namespace {

// An entry: the key padded to `keyLength` with `pad`, then the record number big-endian.
std::string entryOf(const std::string &key, std::uint32_t record, std::uint32_t keyLength, char pad)
{
    std::string entry = key.substr(0, keyLength);
    entry.resize(keyLength, pad);
    for (int shift = 24; shift >= 0; shift -= 8)
        entry.push_back(char(record >> shift));
    return entry;
}

// `count` distinct keys of up to `keyLength` bytes over a small alphabet, so
// that neighbours share prefixes as names in a tag do, sorted as a tree holds them.
std::vector<std::string> sortedEntries(std::size_t count, std::uint32_t keyLength, char pad, std::uint32_t seed,
                                       bool fullWidth = false)
{
    std::mt19937 random(seed);
    std::set<std::string> entries;
    while (entries.size() < count) {
        const std::uint32_t length = fullWidth ? keyLength : 1 + random() % keyLength;
        std::string key;
        for (std::uint32_t i = 0; i < length; ++i)
            key.push_back(char('A' + random() % 4));
        entries.insert(entryOf(key, std::uint32_t(random() % 1000), keyLength, pad));
    }
    return {entries.begin(), entries.end()};
}

std::vector<std::uint8_t> concatenated(const std::vector<std::string> &entries)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string &entry : entries)
        bytes.insert(bytes.end(), entry.begin(), entry.end());
    return bytes;
}

std::vector<std::string> unpacked(const std::uint8_t *page, std::uint32_t count, std::uint32_t pageSize,
                                  std::uint32_t keyLength)
{
    LeafUnpacker unpacker;
    unpacker.start(count, pageSize, keyLength, 1);
    unpacker.unpackTo(page, count);
    std::vector<std::string> entries;
    for (std::uint32_t i = 0; i < count; ++i)
        entries.emplace_back(reinterpret_cast<const char *>(unpacker.entries()) + i * (keyLength + 4), keyLength + 4);
    return entries;
}

struct Shape {
    const char *what;
    std::uint32_t pageSize;
    std::uint32_t keyLength;
    char pad;
    bool fullWidth;
};

const Shape kShapes[] = {
    {"names padded with blanks", 512, 40, ' ', false},
    {"words padded with zeros", 1024, 30, '\0', false},
    {"keys without padding", 512, 16, ' ', true},
    {"the longest key of a small page", 512, 120, ' ', false},
    {"keys of 300 bytes (two-byte fields)", 8192, 300, ' ', false},
    {"the longest key of a large page", 8192, 2040, '\0', false},
};

// A tree of `entries` built by the bulk loader in memory.
struct BuiltTree {
    PageArea area;
    std::unique_ptr<Tree> tree;

    BuiltTree(const Shape &shape, const std::vector<std::string> &entries)
    {
        area.openMemory();
        BulkLoader loader(shape.pageSize, shape.keyLength, std::uint8_t(shape.pad), kUnit,
                          [this](std::uint64_t at, const std::uint8_t *bytes, std::size_t n) { area.write(at, bytes, n); });
        for (const std::string &entry : entries)
            loader.add(reinterpret_cast<const std::uint8_t *>(entry.data()));
        const Control control = loader.finish(std::uint32_t(entries.size()));
        tree = std::make_unique<Tree>(area, 0);
        tree->storeControl(control);
        tree->load();
    }
};

std::vector<std::string> walk(Tree &tree)
{
    std::vector<std::string> seen;
    for (Cursor at = tree.first(); at.valid; tree.next(at))
        seen.emplace_back(tree.entry(at));
    return seen;
}

// Inserts the entries as one change, as a writer does.
void insertAll(Tree &tree, const std::vector<std::string> &entries)
{
    tree.beginChange();
    for (const std::string &entry : entries)
        tree.insert(entry);
    tree.endChange(tree.shape());
}

} // namespace

// Entries packed leaf after leaf come back byte for byte, whatever their
// padding, length or field width, and a leaf takes as many as fit.
TEST(PackedLeaf, EntriesComeBackAsTheyWentIn)
{
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.what);
        const std::vector<std::string> entries = sortedEntries(3000, shape.keyLength, shape.pad, 7, shape.fullWidth);
        std::vector<std::string> back;
        std::vector<std::uint8_t> page(shape.pageSize, 0);
        LeafPacker packer(shape.pageSize, shape.keyLength, std::uint8_t(shape.pad));
        packer.start(page.data());
        std::size_t leaves = 0;
        const auto takeLeaf = [&] {
            const std::vector<std::string> leaf = unpacked(page.data(), packer.count(), shape.pageSize, shape.keyLength);
            back.insert(back.end(), leaf.begin(), leaf.end());
            std::fill(page.begin(), page.end(), 0);
            packer.start(page.data());
            ++leaves;
        };
        for (const std::string &entry : entries) {
            const auto *bytes = reinterpret_cast<const std::uint8_t *>(entry.data());
            if (!packer.add(page.data(), bytes)) {
                ASSERT_GT(packer.count(), 0u);
                takeLeaf();
                ASSERT_TRUE(packer.add(page.data(), bytes));
            }
        }
        takeLeaf();
        EXPECT_EQ(back, entries);
        if (!shape.fullWidth && shape.keyLength <= 40) {
            EXPECT_LT(leaves * shape.pageSize, entries.size() * (shape.keyLength + 4) * 3 / 5) << "packs to less than 60 %";
        }
    }
}

// Bytes of a damaged packed leaf raise BadPage instead of being read beyond
// the entry, the key or the page.
TEST(PackedLeaf, DamagedLeavesAreRefused)
{
    constexpr std::uint32_t kPage = 512, kKey = 8;
    const std::vector<std::string> entries = {entryOf("AB", 1, kKey, ' '), entryOf("ABC", 2, kKey, ' '),
                                              entryOf("B", 3, kKey, ' ')};
    std::vector<std::uint8_t> sound(kPage, 0);
    ASSERT_TRUE(packLeaf(concatenated(entries).data(), 3, kPage, kKey, ' ', sound.data()));
    ASSERT_EQ(unpacked(sound.data(), 3, kPage, kKey), entries);
    const std::uint32_t used = std::uint32_t(sound[18]) | (std::uint32_t(sound[19]) << 8);

    const struct {
        const char *what;
        std::uint32_t count;
        std::function<void(std::vector<std::uint8_t> &)> damage;
    } cases[] = {
        {"the first entry shares bytes", 3, [](auto &p) { p[20] = 1; }},
        {"more bytes shared than a key has", 3, [](auto &p) { p[20 + 2 + 2 + 4] = kKey + 1; }},
        {"more bytes kept than the key has room for", 3, [](auto &p) { p[21] = kKey + 1; }},
        {"bytes used beyond the page", 3, [](auto &p) { p[18] = 0xFF; p[19] = 0xFF; }},
        {"bytes used before the entries", 3, [](auto &p) { p[18] = 4; p[19] = 0; }},
        {"bytes left behind the last entry", 3, [used](auto &p) { p[18] = std::uint8_t(used + 1); }},
        {"more entries than the bytes hold", 4, [](auto &) {}},
        {"fewer entries than the bytes hold", 2, [](auto &) {}},
    };
    for (const auto &c : cases) {
        std::vector<std::uint8_t> page = sound;
        c.damage(page);
        EXPECT_THROW(unpacked(page.data(), c.count, kPage, kKey), BadPage) << c.what;
    }
}

// However a full leaf takes one more entry, the two halves it splits into
// each fit a page, also for the longest keys a page allows.
TEST(PackedLeaf, AFullLeafSplitsIntoTwoThatFit)
{
    std::mt19937 random(3);
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.what);
        for (int round = 0; round < 30; ++round) {
            const std::vector<std::string> pool =
                sortedEntries(4000, shape.keyLength, shape.pad, std::uint32_t(round), shape.fullWidth);
            std::vector<std::string> leaf;
            std::vector<std::uint8_t> page(shape.pageSize, 0);
            std::size_t next = random() % 1000;
            while (next < pool.size() && packLeaf(concatenated(leaf).data(), std::uint32_t(leaf.size()), shape.pageSize,
                                                  shape.keyLength, std::uint8_t(shape.pad), page.data())) {
                leaf.push_back(pool[next]);
                next += 1 + random() % 3;
            }
            ASSERT_GT(leaf.size(), 3u);
            const std::vector<std::uint8_t> all = concatenated(leaf);
            const std::uint32_t count = std::uint32_t(leaf.size());
            const std::uint32_t split = packedSplitPoint(all.data(), count, shape.keyLength, std::uint8_t(shape.pad));
            ASSERT_GT(split, 0u);
            ASSERT_LT(split, count);
            EXPECT_TRUE(packLeaf(all.data(), split, shape.pageSize, shape.keyLength, std::uint8_t(shape.pad), page.data()));
            EXPECT_TRUE(packLeaf(all.data() + std::size_t(split) * (shape.keyLength + 4), count - split, shape.pageSize,
                                 shape.keyLength, std::uint8_t(shape.pad), page.data()));
        }
    }
}

// A tree of packed leaves takes entries one by one in any order, splitting
// its leaves, and stays sound: every entry is walked in order and found.
TEST(PackedTree, EntriesInsertedInAnyOrderAreWalkedInOrderAndFound)
{
    for (const Shape &shape : kShapes) {
        SCOPED_TRACE(shape.what);
        const std::vector<std::string> all = sortedEntries(shape.keyLength > 300 ? 600 : 4000, shape.keyLength,
                                                           shape.pad, 11, shape.fullWidth);
        std::vector<std::string> loaded, inserted;
        for (std::size_t i = 0; i < all.size(); ++i)
            (i % 3 == 0 ? loaded : inserted).push_back(all[i]);
        BuiltTree built(shape, loaded);
        std::shuffle(inserted.begin(), inserted.end(), std::mt19937(5));
        insertAll(*built.tree, inserted);
        EXPECT_EQ(built.tree->check([](std::string_view) {}).join("; ").toStdString(), "");
        EXPECT_EQ(walk(*built.tree), all);
        for (std::size_t i = 0; i < all.size(); i += 97) {
            const Cursor at = built.tree->lowerBound(all[i]);
            ASSERT_TRUE(at.valid);
            EXPECT_EQ(built.tree->entry(at), all[i]);
        }
    }
}

// A reader that unpacked a leaf sees what another writer of the same pages
// changed since, even when the leaf holds as many entries as before: the
// change's sequence tells it to unpack again.
TEST(PackedTree, AReaderSeesWhatAnotherWriterOfTheSamePagesChanged)
{
    const Shape &shape = kShapes[0];
    BuiltTree built(shape, sortedEntries(200, shape.keyLength, ' ', 4));
    Tree &reader = *built.tree;
    const Cursor first = reader.first();
    const auto countOfFirstLeaf = [&] {
        std::uint16_t count;
        std::memcpy(&count, built.area.at(std::uint64_t(first.page) * kUnit + 2, 2), 2);
        return count;
    };
    const std::uint16_t before = countOfFirstLeaf();
    const std::string old(reader.entry(first));

    // Entries below all others go into the first leaf, which splits and fills up again.
    Tree writer(built.area, 0);
    writer.load();
    bool split = false;
    std::string lowest;
    for (int i = 999; i >= 0 && !(split && countOfFirstLeaf() == before); --i) {
        lowest = entryOf(QStringLiteral("0%1").arg(i, 3, 10, QLatin1Char('0')).toStdString(), 1, shape.keyLength, ' ');
        insertAll(writer, {lowest});
        split = split || countOfFirstLeaf() < before;
    }
    ASSERT_TRUE(split);
    ASSERT_EQ(countOfFirstLeaf(), before);

    reader.load();
    const Cursor now = reader.first();
    ASSERT_EQ(now.page, first.page);
    EXPECT_EQ(reader.entry(now), lowest);
    EXPECT_NE(lowest, old);
}

// Trees of earlier index files have leaves of fixed-size entries: they are
// read, take new entries and split into leaves of the same kind.
TEST(FixedLeafTree, TreesOfEarlierFilesAreReadAndGrowInTheirOwnForm)
{
    constexpr std::uint32_t kPage = 512, kKey = 12;
    const std::vector<std::string> all = sortedEntries(2000, kKey, ' ', 21);
    std::vector<std::string> first(all.begin(), all.begin() + 10);

    PageArea area;
    area.openMemory();
    std::vector<std::uint8_t> leaf(kPage, 0);
    const std::uint16_t kind = 1, count = std::uint16_t(first.size());
    std::memcpy(leaf.data(), &kind, 2);
    std::memcpy(leaf.data() + 2, &count, 2);
    const std::vector<std::uint8_t> entries = concatenated(first);
    std::memcpy(leaf.data() + kPageHeader, entries.data(), entries.size());
    area.write(kUnit, leaf.data(), leaf.size());
    Control control;
    control.flags = Control::kBuilt;
    control.root = 1;
    control.height = 1;
    control.keyLength = kKey;
    control.pageSize = kPage;
    control.pageCount = 1;
    control.entries = first.size();
    Tree tree(area, 0);
    tree.storeControl(control);
    tree.load();
    EXPECT_EQ(walk(tree), first);

    std::vector<std::string> rest(all.begin() + 10, all.end());
    std::shuffle(rest.begin(), rest.end(), std::mt19937(9));
    insertAll(tree, rest);
    EXPECT_EQ(tree.check([](std::string_view) {}).join("; ").toStdString(), "");
    EXPECT_EQ(walk(tree), all);
    std::uint32_t page = tree.first().page;
    for (std::uint32_t hops = 0; page != 0 && hops <= tree.shape().pageCount; ++hops) {
        const std::uint8_t *bytes = area.at(std::uint64_t(page) * kUnit, kPageHeader);
        std::uint16_t pageKind;
        std::memcpy(&pageKind, bytes, 2);
        EXPECT_EQ(pageKind, 1) << "page " << page;
        page = readU32(bytes + 12);
    }
}

// The head of an index file is read in the versions written so far and
// refused in others.
TEST(IndexFileHead, EarlierVersionsAreReadAndUnknownOnesRefused)
{
    index::Superblock block;
    block.tagCount = 1;
    block.controlOffset = 512;
    block.definitionsOffset = 576;
    block.definitionsLength = 10;
    const std::vector<std::uint8_t> written = index::encodeSuperblock(block);
    for (const std::uint32_t version : {1u, 2u, 3u, 4u}) {
        std::vector<std::uint8_t> head = written;
        writeU32(head.data() + 8, version);
        writeU32(head.data() + 40, index::checksum(std::span(head.data(), 40)));
        const bool known = version == 2 || version == 3;
        if (known)
            EXPECT_NO_THROW(index::decodeSuperblock(head, 4096)) << version;
        else
            EXPECT_THROW(index::decodeSuperblock(head, 4096), index::BadIndexFile) << version;
    }
}
