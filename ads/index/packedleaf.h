#pragma once

#include <cstdint>
#include <vector>

// Packed leaves: a leaf page whose entries keep only the key bytes that differ
// from the entry before and drop the key's trailing padding, so that a tree
// of blank-padded names or zero-padded words takes a fraction of the pages
// fixed-size entries take. Layout: docs/formats/adi.md.
namespace ads::btree {

inline constexpr std::uint16_t kPackedLeaf = 3;
inline constexpr std::uint32_t kPackedBodyStart = 20; // behind the header: pad byte, 0, u16 bytes used

// Fills the body of one packed leaf entry by entry. Trailing copies of the
// pad byte (a blank for strings, zero for words) are not stored. The page
// itself is handed in with every call, so that it may move between calls.
class LeafPacker {
public:
    LeafPacker(std::uint32_t pageSize, std::uint32_t keyLength, std::uint8_t pad);

    // Starts an empty leaf in `page` (whose header the caller writes).
    void start(std::uint8_t *page);
    // Appends an entry (key and record number, ascending); false when it does
    // not fit, which leaves the leaf as it was.
    bool add(std::uint8_t *page, const std::uint8_t *entry);
    std::uint32_t count() const { return count_; }
    const std::uint8_t *firstEntry() const { return first_.data(); }

private:
    std::uint32_t pageSize_, keyLength_, width_;
    std::uint32_t used_ = kPackedBodyStart;
    std::uint32_t count_ = 0;
    std::uint8_t pad_ = 0;
    std::vector<std::uint8_t> first_;
    std::vector<std::uint8_t> previous_;
};

// The largest number of entries a packed leaf of this shape can hold.
std::uint32_t packedLeafCapacity(std::uint32_t pageSize, std::uint32_t keyLength);

// Writes `count` entries (keyLength + 4 bytes each, ascending) as the body of
// a packed leaf; false when they do not fit. The header is left to the caller.
bool packLeaf(const std::uint8_t *entries, std::uint32_t count, std::uint32_t pageSize, std::uint32_t keyLength,
              std::uint8_t pad, std::uint8_t *page);

// Where to split entries that do not fit one packed leaf so that both halves
// fit: about half of the packed bytes go to the left (at least one entry to
// either side).
std::uint32_t packedSplitPoint(const std::uint8_t *entries, std::uint32_t count, std::uint32_t keyLength,
                               std::uint8_t pad);

// The pad byte a packed leaf was written with.
inline std::uint8_t padOfPackedLeaf(const std::uint8_t *page)
{
    return page[16];
}

// Unpacks a packed leaf front to back into fixed-size entries, only as far as
// asked, so that a seek stops where its key is. Raises BadPage when the bytes
// do not check out; the entries unpacked before stay.
class LeafUnpacker {
public:
    // Starts on a leaf of `count` entries (page `number`, named in messages).
    void start(std::uint32_t count, std::uint32_t pageSize, std::uint32_t keyLength, std::uint32_t number);
    // Unpacks the entries before `n` (at most the count) from the leaf's bytes;
    // unpacking the last one also checks that nothing follows it.
    void unpackTo(const std::uint8_t *page, std::uint32_t n);
    std::uint32_t unpacked() const { return done_; }
    const std::uint8_t *entries() const { return entries_.data(); }
    // The leaf it was started on (0 when none) and its count.
    std::uint32_t page() const { return number_; }
    std::uint32_t count() const { return count_; }
    // Lets go of the leaf, so that the next one asked for is started anew.
    void forget() { number_ = 0; }

private:
    std::uint32_t count_ = 0, pageSize_ = 0, keyLength_ = 0, number_ = 0, width_ = 1;
    std::uint32_t done_ = 0;
    std::uint32_t at_ = 0; // where the next entry starts in the page
    std::vector<std::uint8_t> entries_;
};

} // namespace ads::btree
