#include "ads/file/mappedfile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ads {

namespace {

// Lock bytes far beyond any data: one for the open mode, one for writes.
constexpr off_t kOpenLockByte = off_t(0x7000000000000000LL);
constexpr off_t kWriteLockByte = kOpenLockByte + 1;
constexpr std::uint64_t kMinGrowth = 1 << 20;
// A step grows with the file but stays small: every byte of it is written (as
// zeros) into fresh memory before the table uses it, and what the last step
// reserves beyond the last record is written for nothing.
constexpr std::uint64_t kMaxGrowth = 4 << 20;
// Growth ends on a multiple of this, so that the page cache can keep the new
// part of the file in large pages that map in one step.
constexpr std::uint64_t kGrowthAlignment = 2 << 20;

bool setLock(int fd, short type, off_t at, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

MappedFile::~MappedFile()
{
    close();
}

int MappedFile::open(const QString &path, bool create, bool readOnly)
{
    close();
    const QByteArray name = QFile::encodeName(path);
    fd_ = readOnly ? -1 : ::open(name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    writable_ = fd_ >= 0;
    writeError_ = readOnly || writable_ ? 0 : errno;
    if (fd_ < 0 && !create && (readOnly || errno == EACCES || errno == EROFS))
        fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0 ? 0 : errno;
}

void MappedFile::close()
{
    if (data_)
        munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int MappedFile::releaseDescriptor()
{
    if (data_)
        munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    preparedBegin_ = preparedEnd_ = 0;
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

TableFileLock &TableFileLock::operator=(TableFileLock &&other) noexcept
{
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TableFileLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::uint64_t MappedFile::fileSize() const
{
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

bool MappedFile::remap()
{
    const std::uint64_t size = fileSize();
    if (size == mapped_)
        return size > 0;
    if (data_)
        munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    preparedBegin_ = preparedEnd_ = 0;
    if (size == 0)
        return false;
    void *mem = mmap(nullptr, size, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (mem == MAP_FAILED)
        return false;
    data_ = static_cast<std::uint8_t *>(mem);
    mapped_ = size;
    return true;
}

int MappedFile::reserve(std::uint64_t bytes)
{
    if (bytes <= mapped_)
        return 0;
    const std::uint64_t size = fileSize();
    if (size < bytes) {
        std::uint64_t target = std::max(bytes, size + std::clamp(size / 4, kMinGrowth, kMaxGrowth));
        target = (target + kGrowthAlignment - 1) / kGrowthAlignment * kGrowthAlignment;
        if (const int rc = appendZeros(size, target); rc != 0)
            return rc;
    }
    return remap() ? 0 : ENOMEM;
}

// Grows the file by writing zeros rather than reserving blocks: the write
// takes the disk space at once (a full disk fails here), and it fills the page
// cache in large pages, which a mapping takes over far more cheaply than pages
// that are first created by a store through the mapping.
int MappedFile::appendZeros(std::uint64_t from, std::uint64_t to)
{
    static std::uint8_t zeros[kGrowthAlignment]; // only read: stays in the shared zero page
    while (from < to) {
        const std::size_t chunk = std::size_t(std::min(to - from, kGrowthAlignment - from % kGrowthAlignment));
        if (const int rc = writeAt(from, zeros, chunk); rc != 0)
            return rc;
        from += chunk;
    }
    return 0;
}

void MappedFile::releasePages()
{
    touched_ = 0;
    preparedBegin_ = preparedEnd_ = 0;
    if (data_)
        madvise(data_, mapped_, MADV_DONTNEED);
}

void MappedFile::preparePages(std::uint64_t offset, std::size_t size, bool write)
{
    const std::uint64_t begin = offset / kPrepareWindow * kPrepareWindow;
    const std::uint64_t end = std::min<std::uint64_t>(
        std::max(begin + kPrepareWindow, (offset + size + kPrepareWindow - 1) / kPrepareWindow * kPrepareWindow), mapped_);
    preparedBegin_ = preparedEnd_ = 0;
    if (!data_ || begin >= end)
        return;
    if (madvise(data_ + begin, end - begin, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) == 0) {
        preparedBegin_ = begin;
        preparedEnd_ = end;
        preparedForWrite_ = write;
    } else {
        prepareUnsupported_ = true;
    }
}

int MappedFile::truncate(std::uint64_t bytes)
{
    preparedBegin_ = preparedEnd_ = 0;
    if (data_)
        munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    if (ftruncate(fd_, off_t(bytes)) != 0)
        return errno;
    remap();
    return 0;
}

int MappedFile::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd_, bytes, size, off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        offset += std::uint64_t(written);
        size -= std::size_t(written);
    }
    return 0;
}

bool readFully(int fd, void *out, std::size_t size, std::uint64_t offset)
{
    auto *bytes = static_cast<std::uint8_t *>(out);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += std::uint64_t(got);
        size -= std::size_t(got);
    }
    return true;
}

bool MappedFile::tryOpenLock(LockKind kind)
{
    return setLock(fd_, kind == LockKind::Shared ? F_RDLCK : F_WRLCK, kOpenLockByte, false);
}

void MappedFile::lockWrites()
{
    setLock(fd_, F_WRLCK, kWriteLockByte, true);
}

void MappedFile::unlockWrites()
{
    setLock(fd_, F_UNLCK, kWriteLockByte, false);
}

} // namespace ads
