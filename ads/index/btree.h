#pragma once

#include "ads/index/packedleaf.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The keys of a tag on disk: a B+tree of entries (key bytes and the record
// number) in pages of the tag's page size, with leaves of fixed-size or packed
// entries, and the page area they live in, either the mapped index file or
// memory. Layout: docs/formats/adi.md.
namespace ads::btree {

// A page or control entry that does not check out, or an index file that
// cannot be written; `reason` is German text, `error` the errno of a failed
// system call (0 for damage).
struct BadPage {
    QString reason;
    int error = 0;
};

inline constexpr std::uint32_t kUnit = 512;       // page numbers count 512-byte units
inline constexpr std::uint32_t kPageHeader = 16;
inline constexpr std::uint32_t kControlSize = 64;
inline constexpr std::uint32_t kMaxHeight = 32;

// Pages of a file (mapped shared) or of memory. Offsets are bytes from the start.
class PageArea {
public:
    PageArea() = default;
    ~PageArea();
    PageArea(const PageArea &) = delete;
    PageArea &operator=(const PageArea &) = delete;

    // Returns 0 or errno. A read-only area never writes.
    int openFile(const QString &path, bool readOnly);
    void openMemory();
    bool isFile() const { return fd_ >= 0; }
    bool writable() const { return writable_; }
    int fd() const { return fd_; }

    std::uint64_t size() const;
    // The bytes known to be there without asking the file system.
    std::uint64_t knownSize() const { return fd_ < 0 ? memory_.size() : mapped_; }
    // `n` bytes at `offset`, mapping again when another process grew the file;
    // null when they lie beyond its end.
    const std::uint8_t *at(std::uint64_t offset, std::size_t n);
    std::uint8_t *writableAt(std::uint64_t offset, std::size_t n);
    // Copies `n` bytes at `offset` into `out` (with pread from a file, which
    // costs less than mapping pages for a long pass); false when they are not there.
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t n) const;
    // Drops the mapped pages from the process (the page cache keeps them and
    // they come back when read again), so a pass over a large file stays
    // small in memory. Nothing is written.
    void releaseMappedPages();
    // Writes bytes (growing the file or memory); raises BadPage on failure.
    void write(std::uint64_t offset, const void *data, std::size_t n);
    // The next free 512-byte-aligned offset at the end.
    std::uint64_t end() const;

private:
    bool remap();
    static constexpr std::uint64_t kMappingRoom = std::uint64_t(16) << 20;
    int fd_ = -1;
    bool writable_ = false;
    std::uint8_t *data_ = nullptr;
    std::size_t mapped_ = 0;   // the file's bytes the mapping covers
    std::size_t reserved_ = 0; // the mapping's length, with room behind the file's end
    std::vector<std::uint8_t> memory_;
};

// The control entry of one tree (64 bytes, see the format page).
struct Control {
    std::uint32_t seq = 0;     // odd while a change is under way (or was interrupted)
    std::uint32_t flags = 0;   // kBuilt, kDamaged
    std::uint32_t covered = 0; // records 0..covered-1 have their keys in the tree
    std::uint32_t root = 0;
    std::uint32_t height = 0;
    std::uint32_t keyLength = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t pageCount = 0;
    std::uint64_t entries = 0;
    static constexpr std::uint32_t kBuilt = 1;
    static constexpr std::uint32_t kDamaged = 2;
};
void encodeControl(const Control &control, std::uint8_t *out);
// Raises BadPage when the checksum or a field does not check out.
Control decodeControl(const std::uint8_t *bytes);

// Writes pages in order; used by the bulk loader. Two loaders of one tree
// (see BulkLoader::behind) call it from two threads for different pages.
using PageWriter = std::function<void(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n)>;

// The first entry of each leaf, kept for the levels above: the latest few
// MiB in memory, the rest in temporary files, so that a loader's memory does
// not grow with the tree. Read back once, front to back.
class FirstEntries {
public:
    explicit FirstEntries(std::size_t entrySize) : entrySize_(entrySize) {}
    ~FirstEntries();
    FirstEntries(const FirstEntries &) = delete;
    FirstEntries &operator=(const FirstEntries &) = delete;
    FirstEntries(FirstEntries &&other) noexcept;
    FirstEntries &operator=(FirstEntries &&other) = delete;

    // Raises BadPage when a temporary file cannot be written.
    void push(const std::uint8_t *entry);
    // Takes over the entries of `behind`, which follow these.
    void append(FirstEntries &&behind);
    // Hands out every entry in order; raises BadPage when a file cannot be read.
    void forEach(const std::function<void(const std::uint8_t *)> &visit) const;

private:
    static constexpr std::size_t kHeldBytes = std::size_t(4) << 20;
    void spill();
    std::size_t entrySize_;
    std::vector<std::FILE *> files_; // in order, before the held entries
    std::vector<std::uint8_t> held_;
};

class SpilledPages;

// Builds a tree bottom-up from entries given in ascending order, pages laid
// out one after another from `firstOffset` (512-aligned): the packed leaves
// first, each as full as it gets, then the levels above them. `pad` is the
// byte keys are padded with (a blank, or zero for full-text words).
class BulkLoader {
public:
    BulkLoader(std::uint32_t pageSize, std::uint32_t keyLength, std::uint8_t pad, std::uint64_t firstOffset,
               PageWriter writer);
    BulkLoader(BulkLoader &&) noexcept;
    ~BulkLoader();
    void add(const std::uint8_t *entry);
    // Starts a new leaf at the entry counted from 0 as `entry`, where a loader
    // behind this one would take over, so that a tree comes out the same
    // whether one thread loads it or two.
    void breakLeafAt(std::uint64_t entry) { breakAt_ = entry; }
    // Completes the tree; `covered` is stored as given.
    Control finish(std::uint32_t covered);
    std::uint64_t endOffset() const { return next_; }

    // A loader for the entries that follow the ones this loader will be given,
    // so that two threads can load the leaves at once; its pages wait in a
    // temporary file until join(). This loader must have loaded nothing yet.
    BulkLoader behind() const;
    // Takes over what `behind` loaded once this loader has added all entries
    // before it: its leaves move behind this loader's, and finish() then
    // completes the whole tree. Raises BadPage when they cannot be moved.
    void join(BulkLoader &&behind);

private:
    static constexpr std::size_t kFlushBytes = std::size_t(1) << 20;
    void startLeaf();
    void emitLeaf(bool last);
    std::uint32_t place(const std::vector<std::uint8_t> &page);
    void flush();
    void relink(std::uint8_t *page, std::uint32_t shift, std::uint32_t lastBefore) const;
    // Fills the pages of one level above another, page after page.
    class InnerLevel {
    public:
        InnerLevel(BulkLoader &loader, std::uint32_t level, std::vector<std::uint8_t> &firsts,
                   std::vector<std::uint32_t> &pages);
        void add(const std::uint8_t *first, std::uint32_t page);
        void finish();

    private:
        BulkLoader &loader_;
        std::uint32_t level_;
        std::vector<std::uint8_t> &firsts_;
        std::vector<std::uint32_t> &pages_;
        std::vector<std::uint8_t> page_;
        std::uint32_t children_ = 0;
    };

    std::uint32_t pageSize_, stride_, entrySize_, innerCapacity_;
    std::uint8_t pad_;
    std::uint64_t next_;
    PageWriter writer_;
    std::size_t leafAt_ = 0; // the leaf being filled lies in pending_ from here
    std::uint32_t leafCount_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t breakAt_ = 0;
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingOffset_;
    std::uint64_t start_;
    FirstEntries leafFirsts_;
    LeafPacker packer_;
    std::shared_ptr<SpilledPages> spill_; // where a loader behind another writes
};

// A position in a tree: a leaf page and a slot in it.
struct Cursor {
    std::uint32_t page = 0;
    std::uint32_t slot = 0;
    bool valid = false;
};

// Reading and inserting in one tree whose control entry lies at `control`.
// Every walk is bounded by the tree's page count and height, so a damaged
// tree raises BadPage instead of looping or reading outside the area.
class Tree {
public:
    Tree(PageArea &area, std::uint64_t control) : area_(&area), control_(control) {}
    PageArea &area() const { return *area_; }
    std::uint64_t controlOffset() const { return control_; }

    Control control() const;
    void storeControl(const Control &control);
    // Marks a change under way (odd sequence) and back (even), so readers and
    // a later opener see an interrupted change.
    void beginChange();
    void endChange(Control control);
    std::uint32_t sequence() const;

    std::uint32_t entrySize() const { return shape_.keyLength + 4; }
    const Control &shape() const { return shape_; }
    // Reads the control entry into the tree's shape; raises BadPage.
    void load();

    Cursor first();
    Cursor last();
    // The first entry whose first key.size() bytes are not less than `key`.
    Cursor lowerBound(std::string_view key);
    // The first entry whose first key.size() bytes are greater than `key`.
    Cursor upperBound(std::string_view key);
    bool next(Cursor &cursor);
    // Visits the leaves from the first to the last with their entries
    // (entrySize() bytes each), checked like next() on the way. The pages are
    // read in large pieces where they lie one after another.
    void forEachLeaf(const std::function<void(const std::uint8_t *entries, std::uint32_t count)> &visit);
    bool prev(Cursor &cursor);
    // The entry at `cursor`; the bytes stay valid until the tree reads
    // another leaf or changes.
    std::string_view entry(const Cursor &cursor);

    void insert(std::string_view entry);
    // Every problem of the structure: order, links, counts (empty when sound).
    QStringList check(const std::function<void(std::string_view)> &visit);

    static std::uint32_t recordOf(std::string_view entry);

private:
    struct Page {
        const std::uint8_t *bytes;
        std::uint16_t kind;
        std::uint16_t count;
        std::uint32_t level;
        std::uint32_t number;
    };
    Page page(std::uint32_t number, std::uint32_t level);
    Page checkedPage(const std::uint8_t *bytes, std::uint32_t number, std::uint32_t level) const;
    Cursor descend(std::string_view key, bool upper);
    // The entries of a leaf at full size, at least those before `upTo`: in
    // the page itself, or unpacked from a packed leaf (kept until another
    // leaf is asked for or the tree changes).
    const std::uint8_t *leafEntries(const Page &leaf, std::uint32_t upTo);
    // Where `key` goes in a leaf: the first entry not below it (above it when `upper`).
    std::uint32_t leafPosition(const Page &leaf, std::string_view key, bool upper);
    // Writes `count` entries into the body of a leaf of the given kind; false when they do not fit.
    bool fillLeaf(std::uint8_t *page, std::uint16_t kind, std::uint8_t pad, const char *entries, std::uint32_t count) const;
    std::uint32_t leafCapacity() const { return (shape_.pageSize - kPageHeader) / entrySize(); }
    std::uint32_t innerCapacity() const { return (shape_.pageSize - kPageHeader) / (entrySize() + 4); }
    std::uint32_t allocate();
    // The bytes of page `number` to change; raises BadPage when it lies outside the area.
    std::uint8_t *writablePage(std::uint32_t number);
    void insertInto(std::uint32_t pageNumber, std::uint32_t level, std::string_view entry, std::string &upKey,
                    std::uint32_t &upPage);
    void insertIntoLeaf(const Page &current, const std::string &all, std::string &upKey, std::uint32_t &upPage);

    PageArea *area_;
    std::uint64_t control_;
    Control shape_;
    LeafUnpacker unpacked_;
    std::uint32_t unpackedSequence_ = 1; // the tree's sequence when unpacked_ was started
};

} // namespace ads::btree
