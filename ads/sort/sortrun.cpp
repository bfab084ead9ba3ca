#include "ads/sort/sortrun.h"

#include "ads/file/mappedfile.h"
#include "ads/record/format.h"

#include "common/core/errors.h"
#include "common/core/systemerror.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ads::extsort {

namespace {

[[noreturn]] void failRunFile(const QString &what, int error = errno)
{
    throw common::OrtivoError(QStringLiteral("eine temporäre Sortierdatei kann nicht %1 werden (%2)")
                                  .arg(what, common::SystemErrorText(error)), error);
}

constexpr std::size_t kFlushBytes = std::size_t(1) << 20;

// The bytes of an entry stored as they are, at its end.
std::size_t rawTail(std::size_t entrySize)
{
    return std::min<std::size_t>(4, entrySize);
}

std::uint8_t *putNumber(std::uint8_t *out, std::size_t value)
{
    while (value >= 0x80) {
        *out++ = std::uint8_t(value | 0x80);
        value >>= 7;
    }
    *out++ = std::uint8_t(value);
    return out;
}

// Reads a number putNumber wrote; false when the bytes end before it does.
bool takeNumber(const std::uint8_t *&at, const std::uint8_t *end, std::size_t &value)
{
    value = 0;
    for (int shift = 0; at < end && shift < 35; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= std::size_t(byte & 0x7F) << shift;
        if (byte < 0x80)
            return true;
    }
    return false;
}

// The most bytes encode() writes for an entry: three numbers of up to five
// bytes, the entry, and the stretch's byte.
std::size_t encodedRoom(std::size_t entrySize)
{
    return entrySize + 16;
}

// Writes `entry` at `out` as it differs from `previous` (null: whole): the
// common start's length, the differing bytes up to the trailing stretch of
// one repeated byte, that stretch's length and byte, and the raw tail.
// Answers where the next entry goes.
std::uint8_t *encode(std::uint8_t *out, const std::uint8_t *entry, const std::uint8_t *previous, std::size_t size)
{
    const std::size_t key = size - rawTail(size);
    const std::size_t stretchStart = key > 0 ? withoutTrailing(entry, key, entry[key - 1]) : 0;
    const std::size_t same = previous ? commonStart(entry, previous, stretchStart) : 0;
    out = putNumber(out, same);
    out = putNumber(out, stretchStart - same);
    std::memcpy(out, entry + same, stretchStart - same);
    out = putNumber(out + (stretchStart - same), key - stretchStart);
    if (key > stretchStart)
        *out++ = entry[key - 1];
    std::memcpy(out, entry + key, size - key);
    return out + (size - key);
}

// Decodes the entry at `at` into `entry`, which holds the entry before it;
// raises when the bytes do not hold an entry of this size.
const std::uint8_t *decode(const std::uint8_t *at, const std::uint8_t *end, std::uint8_t *entry, std::size_t size)
{
    const std::size_t key = size - rawTail(size);
    std::size_t same = 0, differing = 0, stretch = 0;
    if (!takeNumber(at, end, same) || !takeNumber(at, end, differing) || same > key || differing > key - same
        || std::size_t(end - at) < differing)
        failRunFile(QStringLiteral("gelesen"), EIO);
    std::memcpy(entry + same, at, differing);
    at += differing;
    if (!takeNumber(at, end, stretch) || stretch != key - same - differing || std::size_t(end - at) < (stretch > 0) + size - key)
        failRunFile(QStringLiteral("gelesen"), EIO);
    if (stretch > 0)
        std::memset(entry + same + differing, *at++, stretch);
    std::memcpy(entry + key, at, size - key);
    return at + (size - key);
}

} // namespace

RunFile::RunFile(std::size_t entrySize) : entrySize_(entrySize), previous_(entrySize)
{
    std::FILE *file = std::tmpfile();
    if (!file)
        failRunFile(QStringLiteral("angelegt"));
    fd_ = ::dup(::fileno(file));
    const int error = errno;
    std::fclose(file);
    if (fd_ < 0)
        failRunFile(QStringLiteral("angelegt"), error);
    pending_.resize(kFlushBytes + encodedRoom(entrySize));
}

RunFile::~RunFile()
{
    ::close(fd_);
}

void RunFile::add(const std::uint8_t *entry)
{
    const bool blockStart = entries_ % kBlockEntries == 0;
    if (blockStart)
        blockStarts_.push_back(written_ + pendingBytes_);
    const std::uint8_t *end =
        encode(pending_.data() + pendingBytes_, entry, blockStart ? nullptr : previous_.data(), entrySize_);
    pendingBytes_ = std::size_t(end - pending_.data());
    std::memcpy(previous_.data(), entry, entrySize_);
    ++entries_;
    if (pendingBytes_ >= kFlushBytes)
        flush();
}

void RunFile::flush()
{
    std::size_t done = 0;
    while (done < pendingBytes_) {
        const ssize_t n = ::pwrite(fd_, pending_.data() + done, pendingBytes_ - done, off_t(written_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failRunFile(QStringLiteral("geschrieben"), n < 0 ? errno : ENOSPC);
        done += std::size_t(n);
    }
    written_ += done;
    pendingBytes_ = 0;
}

// The write buffer is let go: a sort keeps many finished runs at once.
void RunFile::finish()
{
    flush();
    std::vector<std::uint8_t>().swap(pending_);
    blockStarts_.push_back(written_);
}

void RunFile::readBlocks(std::uint64_t first, std::uint64_t end, std::vector<std::uint8_t> &into) const
{
    const std::uint64_t from = blockStarts_[first];
    into.resize(std::size_t(blockStarts_[end] - from));
    errno = EIO; // the reason when the run ends before its entries do
    if (!readFully(fd_, into.data(), into.size(), from))
        failRunFile(QStringLiteral("gelesen"));
}

void RunFile::entryAt(std::uint64_t rank, std::uint8_t *out) const
{
    const std::uint64_t block = rank / kBlockEntries;
    std::vector<std::uint8_t> bytes;
    readBlocks(block, block + 1, bytes);
    const std::uint8_t *at = bytes.data();
    for (std::uint64_t i = block * kBlockEntries; i <= rank; ++i)
        at = decode(at, bytes.data() + bytes.size(), out, entrySize_);
}

RunStretch::RunStretch(const RunFile &run, std::uint64_t first, std::uint64_t end, std::size_t bufferBytes)
    : run_(run), bufferBytes_(bufferBytes), nextBlock_(first / RunFile::kBlockEntries),
      left_(end > first ? end - first : 0), entry_(run.entrySize())
{
    if (left_ == 0)
        return;
    for (std::uint64_t skipped = first % RunFile::kBlockEntries + 1; skipped > 0; --skipped)
        decodeNext();
}

void RunStretch::advance()
{
    if (--left_ > 0)
        decodeNext();
}

// Decodes the entry after the one at hand, reading as many whole blocks as the
// buffer holds (at least one) when the buffer is through.
void RunStretch::decodeNext()
{
    if (at_ == buffer_.size()) {
        const std::vector<std::uint64_t> &starts = run_.blockStarts_;
        const std::uint64_t blocks = starts.size() - 1;
        if (nextBlock_ >= blocks)
            failRunFile(QStringLiteral("gelesen"), EIO);
        std::uint64_t end = nextBlock_ + 1;
        while (end < blocks && starts[end + 1] - starts[nextBlock_] <= bufferBytes_)
            ++end;
        run_.readBlocks(nextBlock_, end, buffer_);
        nextBlock_ = end;
        at_ = 0;
    }
    const std::uint8_t *from = buffer_.data() + at_;
    at_ = std::size_t(decode(from, buffer_.data() + buffer_.size(), entry_.data(), entry_.size()) - buffer_.data());
}

} // namespace ads::extsort
