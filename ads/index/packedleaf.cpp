/*
 * Packs ascending index entries, each a key followed by a 4-byte record number, into the body of a
 * leaf page and unpacks them again. An entry is stored as two lengths, the key bytes that differ
 * from the entry before, and the record number. Since each entry builds on its predecessor,
 * writing and reading both run front to back from the start of the body. Packer, split calculation
 * and capacity share the same size rules, so their results agree with each other.
 */
#include "ads/index/packedleaf.h"

#include "ads/index/btree.h"
#include "ads/record/format.h"

#include <algorithm>
#include <cstring>

namespace ads::btree {

namespace {

std::uint32_t fieldWidth(std::uint32_t keyLength)
{
    // Both lengths can reach keyLength itself, so 255 still fits one byte and 256 needs two.
    return keyLength < 256 ? 1 : 2;
}

void putField(std::uint8_t *p, std::uint32_t width, std::uint32_t value)
{
    if (width == 2)
        writeU16(p, std::uint16_t(value));
    else
        p[0] = std::uint8_t(value);
}

std::uint32_t getField(const std::uint8_t *p, std::uint32_t width)
{
    return width == 2 ? readU16(p) : p[0];
}

// How one entry is stored: `shared` key bytes taken from the entry before,
// `kept` bytes of its own, the rest of the key the pad byte.
struct Shape {
    std::uint32_t shared;
    std::uint32_t kept;
};

Shape shapeOf(const std::uint8_t *previous, const std::uint8_t *entry, std::uint32_t keyLength, std::uint8_t pad)
{
    // Padding is cut off first and the shared part is sought only within what remains. With blank
    // padding, "MEIER   " after "MEIXNER " has end 5, shared 3 and kept 2.
    const auto end = std::uint32_t(withoutTrailing(entry, keyLength, pad));
    const std::uint32_t shared = previous ? std::uint32_t(commonStart(previous, entry, end)) : 0;
    return {shared, end - shared};
}

std::uint32_t storedSize(const Shape &shape, std::uint32_t width)
{
    return 2 * width + shape.kept + 4;
}

void putEntry(std::uint8_t *out, const Shape &shape, const std::uint8_t *entry, std::uint32_t keyLength,
              std::uint32_t width)
{
    putField(out, width, shape.shared);
    putField(out + width, width, shape.kept);
    out += 2 * width;
    std::memcpy(out, entry + shape.shared, shape.kept);
    std::memcpy(out + shape.kept, entry + keyLength, 4);
}

void putBody(std::uint8_t *page, std::uint8_t pad, std::uint32_t used)
{
    page[16] = pad;
    page[17] = 0;
    writeU16(page + 18, std::uint16_t(used));
}

} // namespace

LeafPacker::LeafPacker(std::uint32_t pageSize, std::uint32_t keyLength, std::uint8_t pad)
    : pageSize_(pageSize), keyLength_(keyLength), width_(fieldWidth(keyLength)), pad_(pad), first_(keyLength + 4),
      previous_(keyLength + 4)
{
}

void LeafPacker::start(std::uint8_t *page)
{
    used_ = kPackedBodyStart;
    count_ = 0;
    putBody(page, pad_, used_);
}

bool LeafPacker::add(std::uint8_t *page, const std::uint8_t *entry)
{
    const Shape shape = shapeOf(count_ == 0 ? nullptr : previous_.data(), entry, keyLength_, pad_);
    const std::uint32_t size = storedSize(shape, width_);
    // Tested before anything is written, so a refused entry changes neither page nor packer. The
    // second limit is there because the page header holds the count in 16 bits.
    if (size > pageSize_ - used_ || count_ == 0xFFFF)
        return false;
    putEntry(page + used_, shape, entry, keyLength_, width_);
    used_ += size;
    if (count_ == 0)
        std::memcpy(first_.data(), entry, first_.size());
    std::memcpy(previous_.data(), entry, previous_.size());
    ++count_;
    // The used length is brought up to date after each entry, so the body is readable at any point
    // between calls.
    putBody(page, pad_, used_);
    return true;
}

std::uint32_t packedLeafCapacity(std::uint32_t pageSize, std::uint32_t keyLength)
{
    // The smallest entry keeps no key bytes: with 1024-byte pages and 30-byte keys that gives 1004
    // / 6 = 167 entries.
    return std::min<std::uint32_t>(0xFFFF, (pageSize - kPackedBodyStart) / (2 * fieldWidth(keyLength) + 4));
}

bool packLeaf(const std::uint8_t *entries, std::uint32_t count, std::uint32_t pageSize, std::uint32_t keyLength,
              std::uint8_t pad, std::uint8_t *page)
{
    // When an entry does not fit, the page is left holding those before it.
    LeafPacker packer(pageSize, keyLength, pad);
    packer.start(page);
    const std::uint32_t size = keyLength + 4;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!packer.add(page, entries + std::size_t(i) * size))
            return false;
    return true;
}

// The first entry of a half is stored whole, so splitting where the packed
// bytes before the split reach half of all leaves each half with at most
// half the bytes plus two entries' worth, which fits a page as long as an
// entry takes at most a third of it (the key length limit makes sure of that).
std::uint32_t packedSplitPoint(const std::uint8_t *entries, std::uint32_t count, std::uint32_t keyLength,
                               std::uint8_t pad)
{
    const std::uint32_t size = keyLength + 4;
    const std::uint32_t width = fieldWidth(keyLength);
    std::vector<std::uint32_t> stored(count);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *previous = i == 0 ? nullptr : entries + std::size_t(i - 1) * size;
        stored[i] = storedSize(shapeOf(previous, entries + std::size_t(i) * size, keyLength, pad), width);
        total += stored[i];
    }
    std::uint64_t before = 0;
    std::uint32_t split = 0;
    // Stored sizes 20, 10, 10, 10 total 50: the first stays within 25, the second would make 30,
    // so the split is 1.
    while (split < count && before + stored[split] <= total / 2)
        before += stored[split++];
    // Needs at least two entries, otherwise the upper bound falls below the lower one.
    return std::clamp<std::uint32_t>(split, 1, count - 1);
}

void LeafUnpacker::start(std::uint32_t count, std::uint32_t pageSize, std::uint32_t keyLength, std::uint32_t number)
{
    count_ = count;
    pageSize_ = pageSize;
    keyLength_ = keyLength;
    number_ = number;
    width_ = fieldWidth(keyLength);
    done_ = 0;
    at_ = kPackedBodyStart;
    // May move the buffer, so pointers from entries() do not outlast a new start; only the first
    // done_ entries are meaningful.
    entries_.resize(std::size_t(count) * (keyLength + 4));
}

void LeafUnpacker::unpackTo(const std::uint8_t *page, std::uint32_t n)
{
    const auto damaged = [this] {
        return BadPage{QStringLiteral("Seite %1: die gepackten Schlüssel sind beschädigt").arg(number_)};
    };
    if (done_ >= std::min(n, count_))
        return;
    const std::uint8_t pad = page[16];
    const std::uint32_t used = readU16(page + 18);
    if (used < kPackedBodyStart || used > pageSize_)
        throw damaged();
    const std::uint32_t size = keyLength_ + 4;
    const std::uint32_t width = width_;
    std::uint8_t *entry = entries_.data() + std::size_t(done_) * size;
    for (; done_ < std::min(n, count_); ++done_, entry += size) {
        std::uint32_t at = at_;
        // at never passes used while the page stays unchanged between calls, so the unsigned
        // difference cannot wrap.
        if (used - at < 2 * width + 4)
            throw damaged();
        const std::uint32_t shared = getField(page + at, width);
        const std::uint32_t kept = getField(page + at + width, width);
        at += 2 * width;
        // The first entry has no predecessor to share with. shared is checked against the key
        // length before it is subtracted from it.
        if ((done_ == 0 && shared != 0) || shared > keyLength_ || kept > keyLength_ - shared || used - at < kept + 4)
            throw damaged();
        // The predecessor is already unpacked to full size right before this entry in the buffer.
        if (shared > 0)
            std::memcpy(entry, entry - size, shared);
        std::memcpy(entry + shared, page + at, kept);
        std::memset(entry + shared + kept, pad, keyLength_ - shared - kept);
        std::memcpy(entry + keyLength_, page + at + kept, 4);
        // Moved on only once the entry is complete, so after an exception at_ and done_ still
        // describe the last good entry.
        at_ = at + kept + 4;
    }
    if (done_ == count_ && at_ != used)
        throw damaged();
}

} // namespace ads::btree
