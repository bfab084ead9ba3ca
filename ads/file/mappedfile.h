#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace ads {

// A file mapped shared into memory, so that every store is in the page cache the
// moment it is made: a process killed after a store leaves it in the file.
// Growth reserves disk space first, so a full disk is an error, not a crash.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Opens for reading and writing (or only reading when asked, or when writing
    // is refused). Returns the errno of the failure, 0 on success.
    int open(const QString &path, bool create, bool readOnly = false);
    void close();
    // Unmaps the file and hands its descriptor (with its locks) to the caller.
    int releaseDescriptor();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    // Why the file could not be opened for writing (errno), 0 when it could
    // or when writing was not asked for.
    int writeError() const { return writeError_; }

    std::uint64_t fileSize() const;
    // Maps the whole file as it is now; returns false when it is empty.
    bool remap();
    // Makes the file at least `bytes` long (growing in large steps) and maps it.
    // Raises errno as the return value on failure, 0 on success. Growth writes
    // zeros behind the end, so a caller holds the file to itself (exclusive
    // open or write lock) while it grows.
    int reserve(std::uint64_t bytes);
    int truncate(std::uint64_t bytes);
    int writeAt(std::uint64_t offset, const void *data, std::size_t size);

    // Called as a scan or append moves on: every few MiB the mapped pages are
    // dropped from the process (the page cache keeps them), so a pass over a
    // table of any size stays small in memory.
    void noteTouched(std::size_t bytes)
    {
        touched_ += bytes;
        if (touched_ >= kReleaseEvery)
            releasePages();
    }

    // Maps the pages around a range in one go before it is read or written,
    // instead of taking a page fault for each of them.
    void prepare(std::uint64_t offset, std::size_t size, bool write)
    {
        if (!prepareUnsupported_
            && (offset + size > preparedEnd_ || offset < preparedBegin_ || (write && !preparedForWrite_)))
            preparePages(offset, size, write);
    }

    // Asks the processor to load the bytes a sequential pass reaches next, so
    // that they are in the cache when the pass gets there.
    void prefetchAhead(std::uint64_t offset) const
    {
        const std::uint64_t ahead = offset + kPrefetchDistance;
        if (ahead < preparedEnd_)
            __builtin_prefetch(data_ + ahead, 0, 0);
    }

    std::uint8_t *data() const { return data_; }
    std::size_t mappedSize() const { return mapped_; }

    // Whole-file locks between processes (open file description locks, so two
    // opens inside one process exclude each other too).
    enum class LockKind { Shared, Exclusive };
    // False when another open holds a conflicting lock; errno then says
    // EAGAIN (or EACCES), anything else is a failure of the call itself.
    bool tryOpenLock(LockKind kind);
    void lockWrites();
    void unlockWrites();

private:
    static constexpr std::size_t kReleaseEvery = 8u << 20;
    static constexpr std::size_t kPrepareWindow = 2u << 20;
    static constexpr std::uint64_t kPrefetchDistance = 1024;
    void releasePages();
    void preparePages(std::uint64_t offset, std::size_t size, bool write);
    int appendZeros(std::uint64_t from, std::uint64_t to);

    int fd_ = -1;
    std::size_t touched_ = 0;
    std::uint64_t preparedBegin_ = 0;
    std::uint64_t preparedEnd_ = 0;
    bool preparedForWrite_ = false;
    bool prepareUnsupported_ = false; // the kernel refused: pages fault in one by one
    bool writable_ = false;
    int writeError_ = 0;
    std::uint8_t *data_ = nullptr;
    std::size_t mapped_ = 0;
};

// Reads `size` bytes at `offset` of an open file; false when the file ends
// before or reading fails.
bool readFully(int fd, void *out, std::size_t size, std::uint64_t offset);

// A table file's descriptor kept open after the table was closed, so that its
// lock keeps every other open out (a rebuild holds the old table this way
// until its new files are in place). Closing the descriptor frees the lock.
class TableFileLock {
public:
    TableFileLock() = default;
    explicit TableFileLock(int fd) : fd_(fd) {}
    ~TableFileLock() { release(); }
    TableFileLock(TableFileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TableFileLock &operator=(TableFileLock &&other) noexcept;
    TableFileLock(const TableFileLock &) = delete;
    TableFileLock &operator=(const TableFileLock &) = delete;
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// Holds the write lock of a table for one change, also when the change fails.
class WriteLockGuard {
public:
    WriteLockGuard(MappedFile &file, bool needed) : file_(needed ? &file : nullptr)
    {
        if (file_)
            file_->lockWrites();
    }
    ~WriteLockGuard()
    {
        if (file_)
            file_->unlockWrites();
    }
    WriteLockGuard(const WriteLockGuard &) = delete;
    WriteLockGuard &operator=(const WriteLockGuard &) = delete;

private:
    MappedFile *file_;
};

} // namespace ads
