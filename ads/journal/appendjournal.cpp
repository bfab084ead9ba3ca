/*
 * Collects appended records and memo entries in a shared mapping of a side file and moves them
 * into the table and memo files in blocks. start() stamps the header with the identity, layout and
 * current ends of those files; a writer then fills nextRecordSlot() and memoSpace() and calls
 * commit(), which publishes the record through a single word. flush() copies what is pending and
 * moves the bases on, and finish() also removes the side file. replay() does the same copying for
 * a journal left on disk, going by its header, and shares writeOut() with flush().
 */
#include "ads/journal/appendjournal.h"

#include "ads/record/memo.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ads {

namespace {

constexpr char kMagic[8] = {'A', 'D', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t kRecordLength = 8;
constexpr std::size_t kDataOffset = 12;
constexpr std::size_t kTableDevice = 16;
constexpr std::size_t kTableInode = 24;
constexpr std::size_t kMemoDevice = 32;
constexpr std::size_t kMemoInode = 40;
constexpr std::size_t kBase = 48;
constexpr std::size_t kMemoBase = 52;
constexpr std::size_t kBlockSize = 56;
constexpr std::size_t kRecordAreaSize = 60;
constexpr std::size_t kMemoAreaSize = 64;
constexpr std::size_t kCommit = 72; // u64: committed records (low half), memo bytes (high half)
constexpr std::size_t kHeaderSize = 4096;
// Blocks of this size reach the page cache cheaply; larger writes make the
// kernel take large pages of fresh memory, which costs more than it saves.
constexpr std::uint32_t kAreaSize = 256 * 1024;
constexpr std::size_t kFileSize = kHeaderSize + 2 * std::size_t(kAreaSize);

void writeU64(std::uint8_t *p, std::uint64_t v) { std::memcpy(p, &v, 8); }
std::uint64_t readU64(const std::uint8_t *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Both totals share one word so that a single store changes them together. commitWord(3, 128)
// gives 3 + 128 * 2^32; replay() gets the 3 back with a 32-bit cast and the 128 with a shift.
std::uint64_t commitWord(std::uint32_t records, std::uint64_t memoBytes)
{
    return std::uint64_t(records) | (memoBytes << 32);
}

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

FileIdentity identityOf(const MappedFile &file)
{
    struct stat info {};
    if (!file.isOpen() || fstat(file.fd(), &info) != 0)
        return {};
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::optional<memo::Header> memoHeader(const MappedFile &memo)
{
    if (!memo.isOpen())
        return std::nullopt;
    std::uint8_t bytes[memo::kHeaderSize];
    if (pread(memo.fd(), bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return std::nullopt;
    return memo::parseHeader(bytes, memo.fileSize());
}

std::uint32_t tableCount(const MappedFile &table)
{
    std::uint8_t bytes[4] = {};
    if (pread(table.fd(), bytes, sizeof bytes, off_t(layout::kRecordCount)) != ssize_t(sizeof bytes))
        return 0;
    return readU32(bytes);
}

// Writes the journal's records and memo entries behind the files' ends and
// then the counts that make them part of the table: memo entries first, the
// record count last, so that a table never counts a record whose bytes are
// not there. Writing twice the same bytes does no harm, which makes a replay
// after a kill in the middle safe.
int writeOut(const AppendJournal::Files &files, std::uint32_t base, std::uint32_t records, const std::uint8_t *recordBytes,
             std::uint32_t memoBase, std::uint32_t blockSize, std::uint64_t memoBytes, const std::uint8_t *memoEntries)
{
    const TableLayout &layout = files.layout;
    if (memoBytes > 0) {
        if (const int rc = files.memo.writeAt(std::uint64_t(memoBase) * blockSize, memoEntries, std::size_t(memoBytes)); rc != 0)
            return rc;
    }
    if (records > 0) {
        const std::uint64_t at = layout.dataOffset + std::uint64_t(base) * layout.recordLength;
        if (const int rc = files.table.writeAt(at, recordBytes, std::size_t(records) * layout.recordLength); rc != 0)
            return rc;
    }
    if (memoBytes > 0) {
        std::uint8_t next[4];
        // memoSpace() hands out whole blocks, so the division leaves no rest: base 100 and 128
        // bytes in blocks of 8 give a next free block of 116.
        writeU32(next, memoBase + std::uint32_t(memoBytes / blockSize));
        if (const int rc = files.memo.writeAt(memo::kNextFreeBlock, next, sizeof next); rc != 0)
            return rc;
    }
    if (records > 0) {
        std::uint8_t count[4];
        writeU32(count, base + records);
        if (const int rc = files.table.writeAt(layout::kRecordCount, count, sizeof count); rc != 0)
            return rc;
    }
    return 0;
}

// Closes a journal whose name is gone already on a thread of its own: the
// last close frees the file's blocks, which waits for the disk to discard
// them where the file system is mounted so, and nothing depends on it.
void closeInBackground(int fd)
{
    try {
        // The lambda holds its own copy of the descriptor, so the caller may forget it at once. If
        // no thread can be started, the close happens on the calling thread.
        std::thread([fd] { ::close(fd); }).detach();
    } catch (const std::system_error &) {
        ::close(fd);
    }
}

} // namespace

AppendJournal::~AppendJournal()
{
    if (map_)
        munmap(map_, kFileSize);
    if (fd_ >= 0)
        ::close(fd_);
}

QString AppendJournal::pathFor(const QString &tablePath)
{
    const QFileInfo info(tablePath);
    // Drops just the last suffix: kunden.alt.adt becomes kunden.alt.adj in the same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".adj"));
}

std::uint8_t *AppendJournal::recordArea() const
{
    return map_ + kHeaderSize;
}

std::uint8_t *AppendJournal::memoArea() const
{
    return map_ + kHeaderSize + kAreaSize;
}

bool AppendJournal::start(const QString &path, const Files &files)
{
    const TableLayout &layout = files.layout;
    if (layout.recordLength > kAreaSize)
        return false;
    const auto memo = memoHeader(files.memo);
    // Memo entries are numbered from the header's block size and next free block, so an open memo
    // file with an unreadable header rules the journal out.
    if (files.memo.isOpen() && !memo)
        return false;
    const QByteArray name = QFile::encodeName(path);
    // Opened without O_TRUNC, because the commit word of an existing journal has to be read before
    // anything is overwritten.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::uint8_t commit[8] = {};
    struct stat table {};
    // A journal that still holds records belongs to files that have been
    // replaced since (a fitting one was written out on opening): it is kept.
    const bool holdsData = pread(fd, commit, sizeof commit, kCommit) == ssize_t(sizeof commit) && readU64(commit) != 0;
    // The blocks are taken at once: a store into a page that the disk has
    // no room for would end the process instead of failing an append.
    if (holdsData || fstat(files.table.fd(), &table) != 0 || fchmod(fd, table.st_mode & 0666) != 0
        || posix_fallocate(fd, 0, off_t(kFileSize)) != 0) {
        ::close(fd);
        return false;
    }
    void *map = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    // Members change from here on, after the last step that can fail; a false return leaves the
    // object as it was.
    fd_ = fd;
    map_ = static_cast<std::uint8_t *>(map);
    path_ = path;
    recordLength_ = layout.recordLength;
    capacity_ = kAreaSize / layout.recordLength;
    // Without a memo file the block size is 1, which keeps the divisions by it defined.
    blockSize_ = memo ? memo->blockSize : 1;
    base_ = tableCount(files.table);
    memoBase_ = memo ? memo->nextFreeBlock : 0;
    // The commit word still reads zero while the header is stamped, so a process killed halfway
    // leaves a journal that replay() takes for empty.
    std::memcpy(map_, kMagic, sizeof kMagic);
    writeU32(map_ + kRecordLength, layout.recordLength);
    writeU32(map_ + kDataOffset, layout.dataOffset);
    const FileIdentity tableId = identityOf(files.table);
    const FileIdentity memoId = identityOf(files.memo);
    writeU64(map_ + kTableDevice, tableId.device);
    writeU64(map_ + kTableInode, tableId.inode);
    writeU64(map_ + kMemoDevice, memoId.device);
    writeU64(map_ + kMemoInode, memoId.inode);
    writeU32(map_ + kBlockSize, blockSize_);
    writeU32(map_ + kRecordAreaSize, kAreaSize);
    writeU32(map_ + kMemoAreaSize, kAreaSize);
    resetAfterFlush();
    return true;
}

// Callers set base_ and memoBase_ to the files' new ends first; the header copies are taken from
// them here.
void AppendJournal::resetAfterFlush()
{
    // The journal is emptied with one store before its base moves, so that it
    // never names records of one base at another.
    __atomic_store_n(reinterpret_cast<std::uint64_t *>(map_ + kCommit), 0, __ATOMIC_RELEASE);
    records_ = 0;
    memoBytes_ = 0;
    writeU32(map_ + kBase, base_);
    writeU32(map_ + kMemoBase, memoBase_);
}

// The slot is not counted until commit(). Asking again before that returns the same slot, so a
// record given up halfway is overwritten.
std::uint8_t *AppendJournal::nextRecordSlot()
{
    return records_ < capacity_ ? record(records_) : nullptr;
}

std::uint8_t *AppendJournal::memoSpace(std::uint32_t length, std::uint32_t &block, bool &fits)
{
    const std::uint64_t bytes = memo::blocksFor(length, blockSize_) * blockSize_;
    // Judged against an empty area: with 200 KiB taken, a 100 KiB entry gets null but `fits` is
    // true, while for a 300 KiB entry it is false.
    fits = bytes <= kAreaSize;
    if (memoBytes_ + bytes > kAreaSize)
        return nullptr;
    // Base 100 with 64 bytes taken in blocks of 8 gives block 108, the place where writeOut() will
    // put the entry.
    block = memoBase_ + std::uint32_t(memoBytes_ / blockSize_);
    std::uint8_t *entry = memoArea() + memoBytes_;
    memoBytes_ += bytes;
    return entry;
}

// Expects an empty memo area, since the numbers already given to entries and the place they are
// written to both derive from memoBase_.
void AppendJournal::skipMemoTo(std::uint32_t nextFreeBlock)
{
    memoBase_ = nextFreeBlock;
    writeU32(map_ + kMemoBase, memoBase_);
}

std::optional<std::span<const std::uint8_t>> AppendJournal::memoValue(std::uint32_t block, std::uint32_t length) const
{
    // Earlier blocks lie in front of the journal's entries, and the unsigned subtraction below
    // would wrap for them.
    if (block < memoBase_)
        return std::nullopt;
    const std::uint64_t start = std::uint64_t(block - memoBase_) * blockSize_;
    if (start + memo::kEntryHeaderSize + length > memoBytes_)
        return std::nullopt;
    const std::uint8_t *entry = memoArea() + start;
    // An entry starts with its length and the complement of that length; both must agree with the
    // request, or the block is not taken for the start of this value.
    if (readU32(entry) != length || readU32(entry + 4) != ~length)
        return std::nullopt;
    return std::span<const std::uint8_t>(entry + memo::kEntryHeaderSize, length);
}

// Call it after the slot and its memo entries are filled: the release order keeps those stores
// ahead of the word that announces them.
void AppendJournal::commit()
{
    ++records_;
    __atomic_store_n(reinterpret_cast<std::uint64_t *>(map_ + kCommit), commitWord(records_, memoBytes_),
                     __ATOMIC_RELEASE);
}

int AppendJournal::flush(const Files &files)
{
    if (records_ == 0 && memoBytes_ == 0)
        return 0;
    // On failure the counters and bases stay as they are, so a later call repeats the same writes.
    if (const int rc = writeOut(files, base_, records_, recordArea(), memoBase_, blockSize_, memoBytes_, memoArea()); rc != 0)
        return rc;
    // A kill before the reset leaves a commit word whose records the table already counts, which
    // replay() recognises. Block numbers handed out earlier stay right, as the entries were
    // written at exactly those blocks.
    base_ += records_;
    memoBase_ += std::uint32_t(memoBytes_ / blockSize_);
    resetAfterFlush();
    return 0;
}

int AppendJournal::finish(const Files &files)
{
    if (const int rc = flush(files); rc != 0)
        return rc;
    munmap(map_, kFileSize);
    map_ = nullptr;
    unlink(QFile::encodeName(path_).constData());
    closeInBackground(fd_);
    fd_ = -1;
    return 0;
}

// Reads the file into memory and judges it by its header, without an AppendJournal object. A short
// file is not taken for empty: it ends as DoesNotFit and stays.
AppendJournal::Replay AppendJournal::replay(const QString &path, const Files &files, bool write,
                                            std::uint32_t &records, int &error)
{
    error = 0;
    records = 0;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Replay::Nothing;
    std::vector<std::uint8_t> journal(kFileSize);
    const bool complete = readFully(fd, journal.data(), kFileSize, 0);
    ::close(fd);
    const std::uint8_t *head = journal.data();
    const std::uint64_t commit = complete ? readU64(head + kCommit) : 0;
    records = std::uint32_t(commit);
    const std::uint64_t memoBytes = commit >> 32;
    if (complete && commit == 0) {
        if (write)
            unlink(name.constData());
        return Replay::Nothing;
    }
    const TableLayout &layout = files.layout;
    const FileIdentity tableId = identityOf(files.table);
    const FileIdentity memoId = identityOf(files.memo);
    const std::uint32_t base = readU32(head + kBase);
    const std::uint32_t memoBase = readU32(head + kMemoBase);
    const std::uint32_t blockSize = readU32(head + kBlockSize);
    const auto memo = memoHeader(files.memo);
    const std::uint32_t count = tableCount(files.table);
    // Layout and identities must match before bytes go to computed offsets. The memo file's next
    // free block may be the old or the new one, because writeOut() advances it before the record
    // count: base 100 with 128 bytes in blocks of 8 allows 100 or 116.
    const bool fits = complete && std::memcmp(head, kMagic, sizeof kMagic) == 0
        && readU32(head + kRecordLength) == layout.recordLength && readU32(head + kDataOffset) == layout.dataOffset
        && readU32(head + kRecordAreaSize) == kAreaSize && readU32(head + kMemoAreaSize) == kAreaSize
        && std::uint64_t(records) * layout.recordLength <= kAreaSize && memoBytes <= kAreaSize
        && readU64(head + kTableDevice) == tableId.device && readU64(head + kTableInode) == tableId.inode
        && (memoBytes == 0
            || (memo && memo->blockSize == blockSize && readU64(head + kMemoDevice) == memoId.device
                && readU64(head + kMemoInode) == memoId.inode
                && (memo->nextFreeBlock == memoBase || memo->nextFreeBlock == memoBase + memoBytes / blockSize)));
    // The old count means the records are still to be written; the old count plus the journal's
    // means writeOut() had finished, as the count goes last. With another value the table has
    // moved on.
    if (!fits || (count != base && count != base + records))
        return Replay::DoesNotFit;
    if (!write)
        return count == base ? Replay::Pending : Replay::Nothing;
    if (count == base) {
        error = writeOut(files, base, records, head + kHeaderSize, memoBase, blockSize, memoBytes,
                         head + kHeaderSize + kAreaSize);
        if (error != 0)
            return Replay::Pending;
    }
    // Reached once the table counts the records. A kill just before this line makes the next
    // writable replay() find them counted and come straight here.
    unlink(name.constData());
    return Replay::Written;
}

} // namespace ads
