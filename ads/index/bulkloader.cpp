/*
 * Builds the pages of a B-tree bottom up and hands them to a writer at ascending offsets. add()
 * packs entries, in the order they come, into the leaf at the end of a buffer; emitLeaf() links a
 * filled leaf to its neighbours and keeps its first entry in FirstEntries. finish() makes the
 * inner levels from these first entries and returns the Control that names the root. A loader from
 * behind() packs later entries into a temporary file, and join() moves its leaves directly behind
 * this loader's own; that has to happen before finish() on either.
 */
#include "ads/index/btree.h"

#include "ads/index/packedleaf.h"
#include "ads/index/pagelayout.h"
#include "ads/record/format.h"
#include "common/core/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace ads::btree {

namespace {

[[noreturn]] void failTemporaryFile(int error)
{
    throw BadPage{QStringLiteral("eine temporäre Datei des Indexaufbaus kann nicht geschrieben werden (%1)")
                      .arg(common::SystemErrorText(error)), error};
}

} // namespace

// ---------------------------------------------------------------- FirstEntries

FirstEntries::~FirstEntries()
{
    // Files from std::tmpfile() vanish when they are closed, so nothing stays on disk.
    for (std::FILE *file : files_)
        std::fclose(file);
}

FirstEntries::FirstEntries(FirstEntries &&other) noexcept
    : entrySize_(other.entrySize_), files_(std::move(other.files_)), held_(std::move(other.held_))
{
    // A file has one owner that closes it; the moved-from object must not close it again.
    other.files_.clear();
}

void FirstEntries::push(const std::uint8_t *entry)
{
    // Spilling happens only after a whole entry, so no entry is split between two files.
    held_.insert(held_.end(), entry, entry + entrySize_);
    if (held_.size() >= kHeldBytes)
        spill();
}

void FirstEntries::spill()
{
    std::FILE *file = std::tmpfile();
    if (!file)
        failTemporaryFile(errno);
    // Owned before it is written, so the destructor closes it even when the write below throws.
    files_.push_back(file);
    // Flushing brings a full disk to light here and not in a later pass of forEach().
    if (std::fwrite(held_.data(), 1, held_.size(), file) != held_.size() || std::fflush(file) != 0)
        failTemporaryFile(errno);
    held_.clear();
}

void FirstEntries::append(FirstEntries &&behind)
{
    // Files are visited before held entries, so held ones must not stay in memory in front of
    // files of `behind`. With file A and held B here, file C and held D there, the spill gives
    // files A, B, C and held D.
    if (!held_.empty() && !behind.files_.empty())
        spill();
    files_.insert(files_.end(), behind.files_.begin(), behind.files_.end());
    behind.files_.clear();
    held_.insert(held_.end(), behind.held_.begin(), behind.held_.end());
    behind.held_.clear();
}

// Visits the entries in the order they were pushed. The pointer handed to `visit` lies in a buffer
// the next block overwrites, so a visitor copies what it wants to keep.
void FirstEntries::forEach(const std::function<void(const std::uint8_t *)> &visit) const
{
    std::vector<std::uint8_t> block(std::max<std::size_t>(1, kHeldBytes / entrySize_) * entrySize_); // whole entries
    for (std::FILE *file : files_) {
        std::rewind(file);
        std::size_t got = 0;
        while ((got = std::fread(block.data(), 1, block.size(), file)) > 0)
            for (std::size_t at = 0; at + entrySize_ <= got; at += entrySize_)
                visit(block.data() + at);
        if (std::ferror(file))
            throw BadPage{QStringLiteral("eine temporäre Datei des Indexaufbaus kann nicht gelesen werden"), EIO};
    }
    for (std::size_t at = 0; at + entrySize_ <= held_.size(); at += entrySize_)
        visit(held_.data() + at);
}

// ---------------------------------------------------------------- SpilledPages

// The pages a loader behind another writes, in a temporary file until they
// move to their place in the tree.
class SpilledPages {
public:
    SpilledPages() : file_(std::tmpfile())
    {
        if (!file_)
            failTemporaryFile(errno);
    }
    ~SpilledPages() { std::fclose(file_); }
    // A copy would close the same file twice.
    SpilledPages(const SpilledPages &) = delete;
    SpilledPages &operator=(const SpilledPages &) = delete;

    void write(std::uint64_t at, const std::uint8_t *bytes, std::size_t n)
    {
        // pwrite() may take fewer bytes than asked, so the loop goes on behind those written. A
        // signal just repeats the call; a write of nothing counts as a full disk.
        for (std::size_t done = 0; done < n;) {
            const ssize_t wrote = ::pwrite(fileno(file_), bytes + done, n - done, off_t(at + done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                failTemporaryFile(wrote < 0 ? errno : ENOSPC);
            done += std::size_t(wrote);
        }
        size_ = std::max(size_, at + n);
    }

    // Hands the pages out front to back in pieces of whole pages of `stride` bytes.
    void forEachPiece(std::uint32_t stride, const std::function<void(std::uint64_t, std::uint8_t *, std::size_t)> &take) const
    {
        // At least one page, and always whole ones, so that join() can relink every page in a
        // piece in place.
        std::vector<std::uint8_t> piece(std::max<std::size_t>(kPiece / stride, 1) * stride);
        for (std::uint64_t at = 0; at < size_;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(piece.size(), size_ - at));
            if (::pread(fileno(file_), piece.data(), n, off_t(at)) != ssize_t(n))
                failTemporaryFile(errno ? errno : EIO);
            take(at, piece.data(), n);
            at += n;
        }
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::FILE *file_;
    std::uint64_t size_ = 0;
};

// ---------------------------------------------------------------- BulkLoader

BulkLoader::BulkLoader(std::uint32_t pageSize, std::uint32_t keyLength, std::uint8_t pad, std::uint64_t firstOffset,
                       PageWriter writer)
    : pageSize_(pageSize), stride_(roundUp(pageSize)), entrySize_(keyLength + 4),
      innerCapacity_((pageSize - kPageHeader) / (keyLength + 8)), pad_(pad), next_(firstOffset),
      writer_(std::move(writer)), pendingOffset_(firstOffset), start_(firstOffset), leafFirsts_(keyLength + 4),
      packer_(pageSize, keyLength, pad)
{
    // A page begins with less than kFlushBytes waiting, so one leaf and one inner page more are
    // the most the buffer holds, and it need not grow.
    pending_.reserve(kFlushBytes + 2 * std::size_t(stride_));
    startLeaf();
}

BulkLoader::BulkLoader(BulkLoader &&) noexcept = default;
BulkLoader::~BulkLoader() = default;

// The next leaf is filled where it will be written from, behind the pages
// waiting to be written (which go first when they make up enough).
void BulkLoader::startLeaf()
{
    if (pending_.size() >= kFlushBytes)
        flush();
    // Taken after the flush, which empties the buffer. From here on pendingOffset_ + leafAt_
    // equals next_, the offset the open leaf will have.
    leafAt_ = pending_.size();
    pending_.resize(leafAt_ + stride_, 0);
    packer_.start(pending_.data() + leafAt_);
}

// Queues a finished inner page, padded to the stride, and returns its page number, which is its
// offset in units of kUnit. No leaf may be open, since the page goes to the end of the buffer.
std::uint32_t BulkLoader::place(const std::vector<std::uint8_t> &page)
{
    const std::uint32_t number = std::uint32_t(next_ / kUnit);
    pending_.insert(pending_.end(), page.begin(), page.end());
    pending_.resize(pending_.size() + (stride_ - pageSize_), 0);
    next_ += stride_;
    if (pending_.size() >= kFlushBytes)
        flush();
    return number;
}

void BulkLoader::flush()
{
    if (!pending_.empty())
        writer_(pendingOffset_, pending_.data(), pending_.size());
    pendingOffset_ += pending_.size();
    pending_.clear();
}

BulkLoader BulkLoader::behind() const
{
    if (entries_ != 0)
        throw std::logic_error("a loader behind another starts beside an empty one");
    // Held by both the writer and the new loader, so the file lives until the last of them is
    // gone.
    auto spill = std::make_shared<SpilledPages>();
    // Numbering starts at kUnit because page number 0 means "no neighbour" in a leaf; the writer
    // takes that unit off again, so the file itself starts at 0.
    BulkLoader loader(pageSize_, entrySize_ - 4, pad_, kUnit, [spill](std::uint64_t at, const std::uint8_t *bytes,
                                                                      std::size_t n) { spill->write(at - kUnit, bytes, n); });
    loader.spill_ = std::move(spill);
    return loader;
}

// A leaf of the loader behind comes `shift` pages later than it was written;
// its first leaf follows `lastBefore`, this loader's last one.
void BulkLoader::relink(std::uint8_t *page, std::uint32_t shift, std::uint32_t lastBefore) const
{
    // Bytes 8 and 12 of a leaf hold the previous and the next leaf. With shift 100 and lastBefore
    // 100, page 1 with links 0 and 2 becomes page 101 with links 100 and 102.
    const std::uint32_t previous = readU32(page + 8);
    writeU32(page + 8, previous == 0 ? lastBefore : previous + shift);
    const std::uint32_t next = readU32(page + 12);
    if (next != 0)
        writeU32(page + 12, next + shift);
}

void BulkLoader::join(BulkLoader &&behind)
{
    if (!behind.spill_ || behind.start_ != kUnit)
        throw std::logic_error("only a loader made by behind() joins");
    // Closes the open leaf with a link to the page behind it, which is where the first leaf of
    // `behind` goes.
    emitLeaf(false);
    flush();
    const std::uint64_t base = next_;
    const std::uint32_t shift = std::uint32_t((base - behind.start_) / kUnit);
    const std::uint32_t lastBefore = std::uint32_t((base - stride_) / kUnit);
    behind.spill_->forEachPiece(stride_, [&](std::uint64_t at, std::uint8_t *pages, std::size_t n) {
        for (std::size_t page = 0; page < n; page += stride_)
            relink(pages + page, shift, lastBefore);
        writer_(base + at, pages, n);
    });
    // Finished leaves that still wait in memory need the same shift. The open one at leafAt_ has
    // no header yet; emitLeaf() computes its links later from the new next_.
    for (std::size_t page = 0; page < behind.leafAt_; page += stride_)
        relink(behind.pending_.data() + page, shift, lastBefore);
    leafFirsts_.append(std::move(behind.leafFirsts_));
    entries_ += behind.entries_;
    leafCount_ += behind.leafCount_;
    next_ = behind.next_ + std::uint64_t(shift) * kUnit;
    // The open leaf of `behind` becomes this loader's, so add() goes on filling it.
    leafAt_ = behind.leafAt_;
    pending_ = std::move(behind.pending_);
    pendingOffset_ = behind.pendingOffset_ + std::uint64_t(shift) * kUnit;
    packer_ = std::move(behind.packer_);
}

void BulkLoader::emitLeaf(bool last)
{
    std::uint8_t *leaf = pending_.data() + leafAt_;
    const std::uint32_t self = std::uint32_t(next_ / kUnit);
    // Leaves lie one stride apart, so both neighbours follow from this page's own number, even
    // before the next leaf exists. Only finish() knows the last leaf and ends the chain with 0.
    putHeader(leaf, kPackedLeaf, std::uint16_t(packer_.count()), 0, leafCount_ == 0 ? 0 : self - stride_ / kUnit,
              last ? 0 : self + stride_ / kUnit);
    leafFirsts_.push(packer_.firstEntry());
    next_ += stride_;
    ++leafCount_;
}

void BulkLoader::add(const std::uint8_t *entry)
{
    // Entry number breakAt_, counted from 0, opens a new leaf even if the current one has room,
    // unless that one is still empty.
    if (entries_ == breakAt_ && packer_.count() > 0) {
        emitLeaf(false);
        startLeaf();
    }
    if (!packer_.add(pending_.data() + leafAt_, entry)) {
        emitLeaf(false);
        startLeaf();
        packer_.add(pending_.data() + leafAt_, entry); // an entry takes at most a quarter of a page
    }
    ++entries_;
}

// The levels above the leaves, each from the first entries and page numbers
// of the level below; the leaves lie one after another from the first page.
Control BulkLoader::finish(std::uint32_t covered)
{
    emitLeaf(true);
    std::vector<std::uint8_t> firsts;
    std::vector<std::uint32_t> pages;
    std::uint32_t level = 0;
    // A single leaf is itself the root, and the tree has height 1.
    if (leafCount_ == 1) {
        pages.push_back(std::uint32_t(start_ / kUnit));
    } else {
        level = 1;
        InnerLevel above(*this, level, firsts, pages);
        // Leaf numbers are counted instead of stored, which works because join() too leaves no gap
        // between leaves.
        std::uint32_t leaf = 0;
        leafFirsts_.forEach([&](const std::uint8_t *first) {
            above.add(first, std::uint32_t((start_ + std::uint64_t(leaf++) * stride_) / kUnit));
        });
        above.finish();
    }
    // Each round makes one level until one page is left. With innerCapacity_ 100 a page has up to
    // 101 children: 10,000 leaves need 100 pages, these need one root, and the height is 3.
    while (pages.size() > 1) {
        ++level;
        // Separate lists, as the level below is still being read while this one is collected.
        std::vector<std::uint8_t> upperFirsts;
        std::vector<std::uint32_t> upperPages;
        InnerLevel above(*this, level, upperFirsts, upperPages);
        for (std::size_t i = 0; i < pages.size(); ++i)
            above.add(firsts.data() + i * entrySize_, pages[i]);
        above.finish();
        firsts = std::move(upperFirsts);
        pages = std::move(upperPages);
    }
    flush();
    Control c;
    c.flags = Control::kBuilt;
    c.covered = covered;
    c.root = pages.front();
    c.height = level + 1;
    c.keyLength = entrySize_ - 4;
    c.pageSize = pageSize_;
    c.pageCount = std::uint32_t((next_ - start_) / stride_);
    c.entries = entries_;
    return c;
}

BulkLoader::InnerLevel::InnerLevel(BulkLoader &loader, std::uint32_t level, std::vector<std::uint8_t> &firsts,
                                   std::vector<std::uint32_t> &pages)
    : loader_(loader), level_(level), firsts_(firsts), pages_(pages), page_(loader.pageSize_, 0)
{
}

// Each inner page holds its first child's number in the header and then
// (key, page) of the children after it.
void BulkLoader::InnerLevel::add(const std::uint8_t *first, std::uint32_t page)
{
    // One child more than there are slots, since the first one sits in the header.
    if (children_ == loader_.innerCapacity_ + 1)
        finish();
    if (children_ == 0) {
        std::fill(page_.begin(), page_.end(), 0);
        putHeader(page_.data(), kInner, 0, level_, page, 0);
        firsts_.insert(firsts_.end(), first, first + loader_.entrySize_);
    } else {
        // The third child finds children_ at 2, goes into slot 1 and sets the count to 2: keys are
        // counted, not children.
        std::uint8_t *slot = page_.data() + kPageHeader + (children_ - 1) * (loader_.entrySize_ + 4);
        std::memcpy(slot, first, loader_.entrySize_);
        writeU32(slot + loader_.entrySize_, page);
        setCount(page_.data(), std::uint16_t(children_));
    }
    ++children_;
}

void BulkLoader::InnerLevel::finish()
{
    // Without children there is no page to place, so closing a level never adds an empty one.
    if (children_ == 0)
        return;
    pages_.push_back(loader_.place(page_));
    children_ = 0;
}

} // namespace ads::btree
