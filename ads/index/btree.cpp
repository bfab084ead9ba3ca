/*
 * Keeps a B+ tree of fixed-length entries in the pages of an index file or of a memory buffer.
 * PageArea hands out the bytes and maps the file anew as it grows, so a pointer from at() holds
 * only until the area grows or is mapped again. Tree descends from the root through inner pages to
 * a leaf, and walks on along the links between leaves. An insertion splits full pages from the
 * leaf upwards and changes root, height and counts in shape_ alone; endChange() or storeControl()
 * writes them to the header. Damage met is thrown as BadPage.
 */
#include "ads/index/btree.h"

#include "ads/file/mappedfile.h"
#include "ads/index/indexfile.h"
#include "ads/index/packedleaf.h"
#include "ads/index/pagelayout.h"
#include "ads/record/format.h"
#include "common/core/systemerror.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ads::btree {

namespace {

// How many bytes of pages a whole-tree walk passes before it drops them.
constexpr std::uint64_t kReleaseEvery = std::uint64_t(8) << 20;

// An empty key (whose data may be null, which memcmp must not be given) is a
// prefix of every entry.
int comparePrefix(const std::uint8_t *entry, std::string_view key)
{
    // The key must not be longer than an entry. Only its own bytes are compared, so "AB" equals
    // every entry that begins with "AB"; lowerBound() then finds the first of them and
    // upperBound() the first entry behind them.
    return key.empty() ? 0 : std::memcmp(entry, key.data(), key.size());
}

// The first of `count` slots of `stride` bytes at `held` (in key order) that
// does not come before `key`; with `upper`, the first that comes after it.
std::uint32_t firstSlotFrom(const std::uint8_t *held, std::uint32_t count, std::uint32_t stride, std::string_view key,
                            bool upper)
{
    // Slots before lo are known to come too early, slots from hi on are known not to. For the keys
    // 10, 20, 20, 30 and the key 20 the answer is 1, with upper it is 3; when every slot comes too
    // early it is count.
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        const int c = comparePrefix(held + std::size_t(mid) * stride, key);
        if (c < 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

// ---------------------------------------------------------------- PageArea

PageArea::~PageArea()
{
    // The mapping is longer than the file, so it is undone with reserved_, not mapped_.
    if (data_)
        munmap(data_, reserved_);
    if (fd_ >= 0)
        ::close(fd_);
}

int PageArea::openFile(const QString &path, bool readOnly)
{
    const QByteArray name = QFile::encodeName(path);
    // When opening for writing fails for whatever reason, the file is opened for reading only and
    // writable_ stays false; an errno returned below is that of the second attempt.
    fd_ = readOnly ? -1 : ::open(name.constData(), O_RDWR | O_CLOEXEC);
    writable_ = fd_ >= 0;
    if (fd_ < 0)
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return errno;
    remap();
    return 0;
}

void PageArea::openMemory()
{
    // fd_ stays at -1, by which the other methods know to use memory_.
    writable_ = true;
}

std::uint64_t PageArea::size() const
{
    if (fd_ < 0)
        return memory_.size();
    struct stat info {};
    return fstat(fd_, &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

std::uint64_t PageArea::end() const
{
    return (size() + kUnit - 1) / kUnit * kUnit;
}

// Maps the file with room behind its end, so that a file that grows page by
// page (a tree taking keys one by one) is mapped again only now and then:
// the pages behind the end become usable through the same mapping as soon as
// the file reaches them, and only the bytes within the file are ever touched.
bool PageArea::remap()
{
    const std::uint64_t now = size();
    // False says that the size has not changed, so at() can give up at once. True says only that
    // it did change: when mmap fails, mapped_ stays 0 and the second test in at() answers null.
    if (now == mapped_)
        return false;
    // Growth within the reserved room, or shrinking, only moves the limit and leaves earlier
    // pointers in place. Beyond the room the old mapping goes, and with it every pointer into it.
    if (data_ && now <= reserved_) {
        mapped_ = now;
        return true;
    }
    if (data_)
        munmap(data_, reserved_);
    data_ = nullptr;
    mapped_ = 0;
    reserved_ = 0;
    if (now == 0)
        return true;
    const std::uint64_t room = now + std::max<std::uint64_t>(now / 4, kMappingRoom);
    void *p = mmap(nullptr, room, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) {
        data_ = static_cast<std::uint8_t *>(p);
        mapped_ = now;
        reserved_ = room;
    }
    return true;
}

const std::uint8_t *PageArea::at(std::uint64_t offset, std::size_t n)
{
    if (fd_ < 0)
        return offset <= memory_.size() && n <= memory_.size() - offset ? memory_.data() + offset : nullptr;
    // The file may have grown since it was mapped, so a miss asks for its size again before it
    // counts as beyond the end.
    if ((offset > mapped_ || n > mapped_ - offset) && !remap())
        return nullptr;
    return offset <= mapped_ && n <= mapped_ - offset ? data_ + offset : nullptr;
}

bool PageArea::read(std::uint64_t offset, std::uint8_t *out, std::size_t n) const
{
    if (fd_ >= 0)
        return readFully(fd_, out, n, offset);
    if (offset > memory_.size() || n > memory_.size() - offset)
        return false;
    std::memcpy(out, memory_.data() + offset, n);
    return true;
}

std::uint8_t *PageArea::writableAt(std::uint64_t offset, std::size_t n)
{
    return const_cast<std::uint8_t *>(at(offset, n));
}

void PageArea::write(std::uint64_t offset, const void *data, std::size_t n)
{
    if (fd_ < 0) {
        if (memory_.size() < offset + n)
            memory_.resize(offset + n);
        std::memcpy(memory_.data() + offset, data, n);
        return;
    }
    const auto *bytes = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t written = pwrite(fd_, bytes, n, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            throw BadPage{QStringLiteral("die Indexdatei kann nicht geschrieben werden (%1)")
                              .arg(common::SystemErrorText(error)), error};
        }
        bytes += written;
        offset += std::uint64_t(written);
        n -= std::size_t(written);
    }
}

// ---------------------------------------------------------------- Control

void encodeControl(const Control &c, std::uint8_t *out)
{
    std::memset(out, 0, kControlSize);
    // seq lies outside the checksum, which covers bytes 4 to 59: beginChange() can store seq on
    // its own and the checksum still holds.
    writeU32(out, c.seq);
    writeU32(out + 4, c.flags);
    writeU32(out + 8, c.covered);
    writeU32(out + 12, c.root);
    writeU32(out + 16, c.height);
    writeU32(out + 20, c.keyLength);
    writeU32(out + 24, c.pageSize);
    writeU32(out + 28, c.pageCount);
    writeU32(out + 32, std::uint32_t(c.entries));
    writeU32(out + 36, std::uint32_t(c.entries >> 32));
    writeU32(out + 60, index::checksum(std::span(out + 4, 56)));
}

Control decodeControl(const std::uint8_t *p)
{
    if (readU32(p + 60) != index::checksum(std::span(p + 4, 56)))
        throw BadPage{QStringLiteral("die Prüfsumme des Indexkopfs stimmt nicht")};
    Control c;
    c.seq = readU32(p);
    c.flags = readU32(p + 4);
    c.covered = readU32(p + 8);
    c.root = readU32(p + 12);
    c.height = readU32(p + 16);
    c.keyLength = readU32(p + 20);
    c.pageSize = readU32(p + 24);
    c.pageCount = readU32(p + 28);
    c.entries = readU32(p + 32) | (std::uint64_t(readU32(p + 36)) << 32);
    if (c.pageSize < 512 || c.pageSize > 8192 || c.keyLength + 4 > (c.pageSize - kPageHeader) / 4)
        throw BadPage{QStringLiteral("der Indexkopf nennt eine ungültige Seiten- oder Schlüssellänge")};
    // An index that is not built may have no root yet, so its shape is checked only with kBuilt
    // set. Descents start at level height - 1, which would wrap round for a height of 0.
    if ((c.flags & Control::kBuilt) && (c.height < 1 || c.height > kMaxHeight || c.root == 0 || c.pageCount == 0))
        throw BadPage{QStringLiteral("der Indexkopf nennt eine ungültige Baumform")};
    return c;
}

// ---------------------------------------------------------------- Tree

Control Tree::control() const
{
    const std::uint8_t *p = area_->at(control_, kControlSize);
    if (!p)
        throw BadPage{QStringLiteral("der Indexkopf liegt außerhalb der Datei")};
    return decodeControl(p);
}

std::uint32_t Tree::sequence() const
{
    const std::uint8_t *p = area_->at(control_, kControlSize);
    // An odd sequence means that a change is under way, so 1 makes leafEntries() unpack afresh
    // rather than reuse what it holds.
    if (!p)
        return 1;
    return __atomic_load_n(reinterpret_cast<const std::uint32_t *>(p), __ATOMIC_ACQUIRE);
}

void Tree::storeControl(const Control &control)
{
    // The whole header goes through write(), seq included, so this also works where the area does
    // not reach that far yet. beginChange() and endChange() need a header that is already there.
    std::uint8_t bytes[kControlSize];
    encodeControl(control, bytes);
    area_->write(control_, bytes, kControlSize);
    shape_ = control;
}

void Tree::beginChange()
{
    std::uint8_t *p = area_->writableAt(control_, kControlSize);
    if (!p)
        throw BadPage{QStringLiteral("der Indexkopf liegt außerhalb der Datei")};
    auto *seq = reinterpret_cast<std::uint32_t *>(p);
    // Setting the lowest bit, instead of adding 1, leaves an odd sequence odd: 6 becomes 7, and a
    // 7 left by a process that died during a change stays 7.
    __atomic_store_n(seq, __atomic_load_n(seq, __ATOMIC_RELAXED) | 1u, __ATOMIC_RELEASE);
    // Keeps the page writes that follow from becoming visible before the odd sequence.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void Tree::endChange(Control control)
{
    std::uint8_t *p = area_->writableAt(control_, kControlSize);
    if (!p)
        throw BadPage{QStringLiteral("der Indexkopf liegt außerhalb der Datei")};
    auto *seq = reinterpret_cast<std::uint32_t *>(p);
    const std::uint32_t now = __atomic_load_n(seq, __ATOMIC_RELAXED);
    control.seq = now;
    std::uint8_t bytes[kControlSize];
    encodeControl(control, bytes);
    // The header body goes in first and the sequence last, so a reader that sees the new even
    // number sees the new body with it.
    std::memcpy(p + 4, bytes + 4, kControlSize - 4);
    shape_ = control;
    // 7 becomes 8, and 6 would become 8 too, so the result is even in either case. The new number
    // also voids a leaf unpacked under an earlier one.
    __atomic_store_n(seq, (now | 1u) + 1, __ATOMIC_RELEASE);
}

void Tree::load()
{
    shape_ = control();
    if (!(shape_.flags & Control::kBuilt))
        throw BadPage{QStringLiteral("der Index ist nicht aufgebaut")};
    // Each page takes at least one unit, so this is a lower limit for the file, with one unit of
    // slack: for 10 pages, 9 units are enough. size() asks the system and is called only when
    // knownSize() falls short.
    const std::uint64_t needed = std::uint64_t(shape_.pageCount) * kUnit;
    if (needed > area_->knownSize() + kUnit && needed > area_->size() + kUnit)
        throw BadPage{QStringLiteral("der Indexkopf nennt mehr Seiten, als die Datei hat")};
}

std::uint32_t Tree::recordOf(std::string_view entry)
{
    // The record number ends the entry with its highest byte first, so comparing bytes puts equal
    // keys in record order. The bytes 0, 0, 1, 2 give 258. The entry must have at least 4 bytes.
    const auto *p = reinterpret_cast<const std::uint8_t *>(entry.data() + entry.size() - 4);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

Tree::Page Tree::page(std::uint32_t number, std::uint32_t level)
{
    if (number == 0)
        throw BadPage{QStringLiteral("ein Seitenverweis ist leer")};
    return checkedPage(area_->at(std::uint64_t(number) * kUnit, shape_.pageSize), number, level);
}

Tree::Page Tree::checkedPage(const std::uint8_t *p, std::uint32_t number, std::uint32_t level) const
{
    if (!p)
        throw BadPage{QStringLiteral("Seite %1 liegt außerhalb der Datei").arg(number)};
    Page page{p, 0, countOf(p), readU32(p + 4), number};
    std::memcpy(&page.kind, p, 2);
    // A page must show the level its parent implies, so a wrong link is caught here and a descent
    // cannot go in circles.
    const bool leaf = level == 0;
    const bool kindFits = leaf ? page.kind == kLeaf || page.kind == kPackedLeaf : page.kind == kInner;
    if (!kindFits || page.level != level)
        throw BadPage{QStringLiteral("Seite %1 ist keine Seite der erwarteten Ebene").arg(number)};
    const std::uint32_t capacity = !leaf                   ? innerCapacity()
                                   : page.kind == kLeaf ? leafCapacity()
                                                        : packedLeafCapacity(shape_.pageSize, shape_.keyLength);
    // Callers compute slot offsets from count, so a damaged count must not get past this point.
    if (page.count > capacity)
        throw BadPage{QStringLiteral("Seite %1 nennt zu viele Schlüssel").arg(number)};
    return page;
}

// A packed leaf is unpacked once for as long as the tree does not change: the
// sequence is read before unpacking, so a change under way or since then
// shows as another sequence and unpacks it again.
const std::uint8_t *Tree::leafEntries(const Page &leaf, std::uint32_t upTo)
{
    // A plain leaf is read in place. The result points into the area here and into the shared
    // unpacked_ buffer below, so it is void once the area is mapped anew or another leaf is
    // unpacked.
    if (leaf.kind == kLeaf)
        return leaf.bytes + kPageHeader;
    const std::uint32_t sequence = this->sequence();
    // An odd sequence never allows reuse, because two reads during the same change can show the
    // same odd number.
    if (leaf.number != unpacked_.page() || leaf.count != unpacked_.count() || sequence != unpackedSequence_
        || (sequence & 1)) {
        unpacked_.start(leaf.count, shape_.pageSize, shape_.keyLength, leaf.number);
        unpackedSequence_ = sequence;
    }
    unpacked_.unpackTo(leaf.bytes, upTo);
    return unpacked_.entries();
}

// A packed leaf is searched front to back, unpacking a few entries at a
// time, so that a seek unpacks only the entries before its key.
std::uint32_t Tree::leafPosition(const Page &leaf, std::string_view key, bool upper)
{
    const std::uint32_t e = entrySize();
    if (leaf.kind == kLeaf)
        return firstSlotFrom(leaf.bytes + kPageHeader, leaf.count, e, key, upper);
    const auto below = [&](const std::uint8_t *entry) {
        const int c = comparePrefix(entry, key);
        return c < 0 || (upper && c == 0);
    };
    // In a leaf of 100 entries with the answer in slot 19, the loop asks for 8, 16 and then 24
    // entries.
    std::uint32_t lo = 0;
    constexpr std::uint32_t kStep = 8;
    while (lo < leaf.count) {
        const std::uint32_t have = std::min<std::uint32_t>(leaf.count, lo + kStep);
        const std::uint8_t *entries = leafEntries(leaf, have);
        for (; lo < have; ++lo)
            if (!below(entries + lo * e))
                return lo;
    }
    return lo;
}

bool Tree::fillLeaf(std::uint8_t *page, std::uint16_t kind, std::uint8_t pad, const char *entries,
                    std::uint32_t count) const
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(entries);
    // The old contents are cleared before it is known whether the entries fit, so entries must not
    // point into this page, and on false the page holds nothing to keep. insertIntoLeaf()
    // therefore passes a buffer of its own.
    std::memset(page + kPageHeader, 0, shape_.pageSize - kPageHeader);
    if (kind == kPackedLeaf)
        return packLeaf(bytes, count, shape_.pageSize, shape_.keyLength, pad, page);
    if (count > leafCapacity())
        return false;
    std::memcpy(page + kPageHeader, bytes, std::size_t(count) * entrySize());
    return true;
}

Cursor Tree::descend(std::string_view key, bool upper)
{
    const std::uint32_t e = entrySize();
    std::uint32_t number = shape_.root;
    for (std::uint32_t level = shape_.height - 1; level > 0; --level) {
        const Page inner = page(number, level);
        // Without upper, a separator equal to the key leads to the child on its left, since
        // entries that begin with a short key may start there already. If they do not, the
        // position ends behind that leaf and next() moves to the right neighbour.
        const std::uint32_t lo = firstSlotFrom(inner.bytes + kPageHeader, inner.count, e + 4, key, upper);
        // An inner page has one child more than separators: the first in the header at byte 8,
        // each other one in the 4 bytes behind its separator.
        number = lo == 0 ? readU32(inner.bytes + 8) : readU32(inner.bytes + kPageHeader + (lo - 1) * (e + 4) + e);
    }
    const Page leaf = page(number, 0);
    const std::uint32_t lo = leafPosition(leaf, key, upper);
    Cursor cursor{number, lo, lo < leaf.count};
    if (!cursor.valid)
        next(cursor);
    return cursor;
}

Cursor Tree::lowerBound(std::string_view key)
{
    return descend(key, false);
}

Cursor Tree::upperBound(std::string_view key)
{
    return descend(key, true);
}

Cursor Tree::first()
{
    return descend({}, false);
}

Cursor Tree::last()
{
    std::uint32_t number = shape_.root;
    for (std::uint32_t level = shape_.height - 1; level > 0; --level) {
        const Page inner = page(number, level);
        number = inner.count == 0 ? readU32(inner.bytes + 8)
                                  : readU32(inner.bytes + kPageHeader + (inner.count - 1) * (entrySize() + 4) + entrySize());
    }
    const Page leaf = page(number, 0);
    // The cursor starts behind the last entry, and prev() steps onto it or, where this leaf is
    // empty, back to an earlier one.
    Cursor cursor{number, leaf.count, false};
    prev(cursor);
    return cursor;
}

bool Tree::next(Cursor &cursor)
{
    Page leaf = page(cursor.page, 0);
    // Revives a cursor that prev() ran off the front: it stands at slot 0 without being valid, and
    // the next step is that very entry.
    if (!cursor.valid && cursor.slot < leaf.count) {
        cursor.valid = true;
        return true;
    }
    if (cursor.valid && cursor.slot + 1 < leaf.count) {
        ++cursor.slot;
        return true;
    }
    // Hop over to the next leaf; empty leaves are skipped, at most as many as the tree has pages.
    for (std::uint32_t hops = 0; hops <= shape_.pageCount; ++hops) {
        const std::uint32_t next = readU32(leaf.bytes + 12);
        if (next == 0) {
            // Standing behind the last entry lets prev() come back to it.
            cursor = {cursor.page, leaf.count, false};
            return false;
        }
        const Page following = page(next, 0);
        // Both directions of the link must agree; cursor.page therefore moves along with each hop,
        // over empty leaves too.
        if (readU32(following.bytes + 8) != cursor.page)
            throw BadPage{QStringLiteral("die Seiten %1 und %2 sind nicht richtig verkettet").arg(cursor.page).arg(next)};
        cursor = {next, 0, following.count > 0};
        if (cursor.valid)
            return true;
        leaf = following;
    }
    throw BadPage{QStringLiteral("die Seitenkette des Index enthält einen Zyklus")};
}

bool Tree::prev(Cursor &cursor)
{
    Page leaf = page(cursor.page, 0);
    // A slot equal to count is allowed: it is the place behind the last entry where next() and
    // last() leave the cursor.
    if (cursor.slot > 0 && cursor.slot <= leaf.count) {
        --cursor.slot;
        cursor.valid = true;
        return true;
    }
    for (std::uint32_t hops = 0; hops <= shape_.pageCount; ++hops) {
        const std::uint32_t previous = readU32(leaf.bytes + 8);
        if (previous == 0) {
            cursor = {cursor.page, 0, false};
            return false;
        }
        const Page before = page(previous, 0);
        if (readU32(before.bytes + 12) != cursor.page)
            throw BadPage{QStringLiteral("die Seiten %1 und %2 sind nicht richtig verkettet").arg(previous).arg(cursor.page)};
        cursor = {previous, before.count, false};
        if (before.count > 0) {
            cursor.slot = before.count - 1u;
            cursor.valid = true;
            return true;
        }
        leaf = before;
    }
    throw BadPage{QStringLiteral("die Seitenkette des Index enthält einen Zyklus")};
}

namespace {

// Leaf pages for a walk from left to right, read with pread: a page behind the
// start of the last piece read and not far past its end comes with the pages after it
// (a tree built in one go lays its leaves out in order), any other page alone.
class LeafReader {
public:
    LeafReader(const PageArea &area, std::uint32_t pageSize) : area_(area), pageSize_(pageSize) {}

    // The page's bytes, or null when it lies beyond the end of the area.
    const std::uint8_t *get(std::uint32_t number)
    {
        const std::uint64_t offset = std::uint64_t(number) * kUnit;
        // The whole page must lie in the piece. The pointer handed out is good only until the next
        // get(), which may refill the buffer.
        if (offset >= start_ && offset + pageSize_ <= start_ + filled_)
            return buffer_.data() + (offset - start_);
        const std::uint64_t size = area_.size();
        if (offset >= size)
            return nullptr;
        // With 256 KiB read from offset 1 MiB, a missing page below 1.5 MiB starts a new piece, as
        // the walk is likely to go on from it. For a page farther off or before the piece, only
        // its own bytes are read.
        const bool ahead = offset >= start_ && offset - start_ < filled_ + kPiece;
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(
            ahead || filled_ == 0 ? std::max<std::size_t>(kPiece, pageSize_) : pageSize_, size - offset));
        buffer_.resize(std::max(buffer_.size(), wanted));
        // Cleared before reading, so that after a failed read the buffer does not pass for the old
        // piece.
        filled_ = 0;
        if (!area_.read(offset, buffer_.data(), wanted))
            return nullptr;
        start_ = offset;
        filled_ = wanted;
        return filled_ >= pageSize_ ? buffer_.data() : nullptr;
    }

private:
    static constexpr std::size_t kPiece = std::size_t(256) << 10;
    const PageArea &area_;
    std::uint32_t pageSize_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
};

} // namespace

void Tree::forEachLeaf(const std::function<void(const std::uint8_t *entries, std::uint32_t count)> &visit)
{
    Cursor cursor = first();
    if (!cursor.valid)
        return;
    LeafReader reader(*area_, shape_.pageSize);
    Page leaf = checkedPage(reader.get(cursor.page), cursor.page, 0);
    // A separate unpacker, so that a visitor that calls entry() does not overwrite the entries it
    // was given.
    LeafUnpacker unpacker;
    for (std::uint32_t visited = 0; visited <= shape_.pageCount; ++visited) {
        if (leaf.kind == kPackedLeaf) {
            unpacker.start(leaf.count, shape_.pageSize, shape_.keyLength, leaf.number);
            unpacker.unpackTo(leaf.bytes, leaf.count);
            visit(unpacker.entries(), leaf.count);
        } else {
            visit(leaf.bytes + kPageHeader, leaf.count);
        }
        // The link is read before get(), since fetching the next page may overwrite the buffer
        // that leaf points into.
        const std::uint32_t next = readU32(leaf.bytes + 12);
        if (next == 0)
            return;
        const Page following = checkedPage(reader.get(next), next, 0);
        if (readU32(following.bytes + 8) != cursor.page)
            throw BadPage{QStringLiteral("die Seiten %1 und %2 sind nicht richtig verkettet").arg(cursor.page).arg(next)};
        cursor.page = next;
        leaf = following;
    }
    throw BadPage{QStringLiteral("die Seitenkette des Index enthält einen Zyklus")};
}

std::string_view Tree::entry(const Cursor &cursor)
{
    const Page leaf = page(cursor.page, 0);
    if (!cursor.valid || cursor.slot >= leaf.count)
        throw BadPage{QStringLiteral("eine Indexposition ist ungültig")};
    // Only the entries up to this one are needed unpacked. The view lives no longer than the
    // pointer from leafEntries(), so an entry to be kept must be copied, as check() does.
    return {reinterpret_cast<const char *>(leafEntries(leaf, cursor.slot + 1) + cursor.slot * entrySize()), entrySize()};
}

std::uint32_t Tree::allocate()
{
    const std::uint64_t offset = area_->end();
    const std::vector<std::uint8_t> zero(roundUp(shape_.pageSize), 0);
    area_->write(offset, zero.data(), zero.size());
    if (!area_->at(offset, zero.size())) // maps the grown file now, before pointers into it are taken
        throw BadPage{QStringLiteral("die Indexdatei kann nicht wachsen")};
    if (offset / kUnit > 0xFFFFFFFFu)
        throw BadPage{QStringLiteral("die Indexdatei ist voll")};
    ++shape_.pageCount;
    return std::uint32_t(offset / kUnit);
}

std::uint8_t *Tree::writablePage(std::uint32_t number)
{
    std::uint8_t *p = area_->writableAt(std::uint64_t(number) * kUnit, shape_.pageSize);
    if (!p)
        throw BadPage{QStringLiteral("Seite %1 liegt außerhalb der Datei").arg(number)};
    return p;
}

void Tree::insert(std::string_view entry)
{
    // An insertion may rewrite the leaf held in unpacked_ without a new sequence, so its entries
    // are given up first.
    unpacked_.forget();
    std::string upKey;
    std::uint32_t upPage = 0;
    insertInto(shape_.root, shape_.height - 1, entry, upKey, upPage);
    // The old root was split. It becomes the first child of a new root and the split-off page the
    // second, behind the separator. Levels count from 0 at the leaves, so a tree of height 2 gets
    // a root of level 2 and then height 3.
    if (upPage != 0) {
        const std::uint32_t root = allocate();
        std::uint8_t *p = area_->writableAt(std::uint64_t(root) * kUnit, shape_.pageSize);
        putHeader(p, kInner, 1, shape_.height, shape_.root, 0);
        std::memcpy(p + kPageHeader, upKey.data(), entrySize());
        writeU32(p + kPageHeader + entrySize(), upPage);
        shape_.root = root;
        ++shape_.height;
        if (shape_.height > kMaxHeight)
            throw BadPage{QStringLiteral("der Index ist zu hoch")};
    }
    ++shape_.entries;
}

void Tree::insertInto(std::uint32_t number, std::uint32_t level, std::string_view entry, std::string &upKey,
                      std::uint32_t &upPage)
{
    const std::uint32_t e = entrySize();
    const std::uint32_t slotSize = level == 0 ? e : e + 4;
    Page current = page(number, level);
    const std::uint8_t *held = level == 0 ? leafEntries(current, current.count) : current.bytes + kPageHeader;
    const std::uint32_t lo = firstSlotFrom(held, current.count, slotSize, entry, false);
    // All slots of the page plus the new one, in order.
    std::string all(reinterpret_cast<const char *>(held), std::size_t(current.count) * slotSize);
    if (level == 0) {
        all.insert(std::size_t(lo) * slotSize, entry);
        insertIntoLeaf(current, all, upKey, upPage);
        return;
    }
    const std::uint32_t child = lo == 0 ? readU32(current.bytes + 8) : readU32(held + (lo - 1) * slotSize + e);
    std::string childKey;
    std::uint32_t childPage = 0;
    insertInto(child, level - 1, entry, childKey, childPage);
    // Number 0 means that the child took the entry without splitting, and nothing changes on this
    // level or above.
    if (childPage == 0)
        return;
    std::string slot = childKey;
    slot.resize(slotSize);
    writeU32(reinterpret_cast<std::uint8_t *>(slot.data()) + e, childPage);
    current = page(number, level); // the area may have been mapped anew
    // The split-off page follows the child that was split, whose own place is just before lo, so
    // its separator belongs at lo.
    all.insert(std::size_t(lo) * slotSize, slot);
    const std::uint32_t total = current.count + 1u;
    if (total <= innerCapacity()) {
        std::uint8_t *p = area_->writableAt(std::uint64_t(number) * kUnit, shape_.pageSize);
        std::memcpy(p + kPageHeader, all.data(), all.size());
        setCount(p, std::uint16_t(total));
        return;
    }
    // The middle separator moves up; its child becomes the right page's first child.
    const std::uint32_t leftCount = total / 2;
    // Allocating may move the mapping, so the pointers to both pages are taken only afterwards.
    const std::uint32_t right = allocate();
    std::uint8_t *left = area_->writableAt(std::uint64_t(number) * kUnit, shape_.pageSize);
    std::uint8_t *rightPage = area_->writableAt(std::uint64_t(right) * kUnit, shape_.pageSize);
    const char *middle = all.data() + std::size_t(leftCount) * slotSize;
    // With 9 slots, 0 to 3 stay, 4 moves up and 5 to 8 go right.
    const std::uint32_t rightCount = total - leftCount - 1;
    putHeader(rightPage, kInner, std::uint16_t(rightCount), level,
              readU32(reinterpret_cast<const std::uint8_t *>(middle) + e), 0);
    std::memcpy(rightPage + kPageHeader, middle + slotSize, std::size_t(rightCount) * slotSize);
    // Only the part behind the header is cleared: the first child of the left page stays as it
    // was.
    std::memset(left + kPageHeader, 0, shape_.pageSize - kPageHeader);
    std::memcpy(left + kPageHeader, all.data(), std::size_t(leftCount) * slotSize);
    setCount(left, std::uint16_t(leftCount));
    upKey.assign(middle, e);
    upPage = right;
}

// Writes the leaf `current` anew with `all` entries; when they do not fit, the
// upper part goes to a new leaf of the same kind linked in behind it.
void Tree::insertIntoLeaf(const Page &current, const std::string &all, std::string &upKey, std::uint32_t &upPage)
{
    const std::uint32_t e = entrySize();
    const std::uint32_t total = std::uint32_t(all.size() / e);
    const std::uint8_t pad = current.kind == kPackedLeaf ? padOfPackedLeaf(current.bytes) : 0;
    const std::uint32_t number = current.number;
    const std::uint32_t oldNext = readU32(current.bytes + 12);
    // The leaf is composed in a buffer, because filling clears the target and may then find that
    // the entries do not fit. The header copy keeps kind, level and both links.
    std::vector<std::uint8_t> left(shape_.pageSize, 0);
    std::memcpy(left.data(), current.bytes, kPageHeader);
    const auto store = [this](std::uint32_t at, const std::vector<std::uint8_t> &bytes) {
        std::memcpy(writablePage(at), bytes.data(), bytes.size());
    };
    if (fillLeaf(left.data(), current.kind, pad, all.data(), total)) {
        setCount(left.data(), std::uint16_t(total));
        store(number, left);
        return;
    }
    const std::uint32_t leftCount = current.kind == kPackedLeaf
                                        ? packedSplitPoint(reinterpret_cast<const std::uint8_t *>(all.data()), total,
                                                           shape_.keyLength, pad)
                                        : total / 2;
    const std::uint32_t right = allocate();
    std::vector<std::uint8_t> rightPage(shape_.pageSize, 0);
    // The new leaf takes over the old next link and points back to this one; this leaf keeps its
    // previous link and now leads to the new one.
    putHeader(rightPage.data(), current.kind, std::uint16_t(total - leftCount), 0, number, oldNext);
    putHeader(left.data(), current.kind, std::uint16_t(leftCount), 0, readU32(left.data() + 8), right);
    // Both halves are filled before either is stored, so when one does not fit, the leaf in the
    // area is still untouched.
    if (!fillLeaf(left.data(), current.kind, pad, all.data(), leftCount)
        || !fillLeaf(rightPage.data(), current.kind, pad, all.data() + std::size_t(leftCount) * e, total - leftCount))
        throw BadPage{QStringLiteral("Seite %1 kann nicht geteilt werden").arg(number)};
    store(right, rightPage);
    store(number, left);
    // Without the new back link, next() and prev() would report the pages as wrongly linked.
    if (oldNext != 0)
        writeU32(writablePage(oldNext) + 8, right);
    // The separator is a copy of the first entry on the right, record number included: smaller
    // entries lie left of it, the entry itself and larger ones right.
    upKey.assign(all.data() + std::size_t(leftCount) * e, e);
    upPage = right;
}

void PageArea::releaseMappedPages()
{
    // The contents stay in the page cache and the mapping stays valid; a later access just loads
    // the page again. An area in memory has no mapping and is left alone.
    if (data_ && mapped_ > 0)
        madvise(data_, mapped_, MADV_DONTNEED);
}

QStringList Tree::check(const std::function<void(std::string_view)> &visit)
{
    QStringList problems;
    // Both walks visit every page once; the pages passed leave the process every few MiB.
    std::uint64_t sinceRelease = 0;
    const auto passed = [&] {
        sinceRelease += shape_.pageSize;
        if (sinceRelease >= kReleaseEvery) {
            area_->releaseMappedPages();
            sinceRelease = 0;
        }
    };
    try {
        load();
        // The inner pages: every subtree's entries lie between its separators.
        std::uint64_t visited = 0;
        std::vector<std::uint32_t> leaves;
        const std::uint32_t e = entrySize();
        std::function<void(std::uint32_t, std::uint32_t, std::string_view, std::string_view)> walk =
            [&](std::uint32_t number, std::uint32_t level, std::string_view low, std::string_view high) {
                if (++visited > shape_.pageCount)
                    throw BadPage{QStringLiteral("der Index erreicht Seiten mehrfach (Zyklus)")};
                const Page p = page(number, level);
                passed();
                const std::uint32_t slotSize = level == 0 ? e : e + 4;
                const std::uint8_t *held = level == 0 ? leafEntries(p, p.count) : p.bytes + kPageHeader;
                std::string_view before = low;
                // Keys must rise strictly within the page, not lie below low and stay under high.
                // The first may equal low, as a separator is copied from the first entry of a
                // leaf. An empty bound, as at both edges of the tree, sets no limit.
                for (std::uint32_t i = 0; i < p.count; ++i) {
                    const std::string_view key(reinterpret_cast<const char *>(held + i * slotSize), e);
                    if ((!before.empty() && key < before) || (!high.empty() && key >= high)
                        || (i > 0 && key == before))
                        throw BadPage{QStringLiteral("Seite %1: Schlüssel außer der Reihe").arg(number)};
                    before = key;
                }
                if (level == 0) {
                    leaves.push_back(number);
                    return;
                }
                for (std::uint32_t i = 0; i <= p.count; ++i) {
                    const std::string_view from =
                        i == 0 ? low : std::string_view(reinterpret_cast<const char *>(p.bytes + kPageHeader + (i - 1) * slotSize), e);
                    const std::string_view to =
                        i == p.count ? high : std::string_view(reinterpret_cast<const char *>(p.bytes + kPageHeader + i * slotSize), e);
                    const std::uint32_t child =
                        i == 0 ? readU32(p.bytes + 8) : readU32(p.bytes + kPageHeader + (i - 1) * slotSize + e);
                    walk(child, level - 1, std::string(from), std::string(to));
                }
            };
        walk(shape_.root, shape_.height - 1, {}, {});
        // The leaf chain: the same leaves in the same order, entries ascending.
        std::uint64_t entries = 0;
        std::string previous;
        Cursor cursor = first();
        std::uint32_t hops = 0;
        std::uint32_t lastPage = cursor.page;
        if (leaves.empty() || cursor.page != leaves.front())
            throw BadPage{QStringLiteral("die erste Blattseite stimmt nicht")};
        for (; cursor.valid; next(cursor)) {
            // The first walk listed the leaves in key order, so each change of page must land on
            // the next one in that list.
            if (cursor.page != lastPage) {
                if (++hops >= leaves.size() || leaves[hops] != cursor.page)
                    throw BadPage{QStringLiteral("die Blattseiten sind falsch verkettet")};
                lastPage = cursor.page;
                passed();
            }
            const std::string_view now = entry(cursor);
            if (!previous.empty() && now <= previous)
                throw BadPage{QStringLiteral("Schlüssel außer der Reihe")};
            previous.assign(now);
            ++entries;
            // Entries are passed on as the walk reaches them, so the visitor may already have seen
            // some when a later page turns out damaged. The view holds only during the call.
            visit(now);
        }
        if (entries != shape_.entries)
            problems << QStringLiteral("der Index nennt %1 Schlüssel, enthält aber %2").arg(shape_.entries).arg(entries);
    } catch (const BadPage &bad) {
        // The first damage ends the check, so later damage is not listed.
        problems << bad.reason;
    }
    return problems;
}

} // namespace ads::btree
