/*
 * Keeps one stretch of the memo file in memory and answers from it with a view, so memo values
 * read front to back share one read. The view points into the buffer and holds only until a later
 * call refills it.
 */
#include "ads/record/memowindow.h"

#include "ads/file/mappedfile.h"
#include "ads/record/format.h"

#include <algorithm>

namespace ads::memo {

std::optional<std::span<const std::uint8_t>> PassWindow::value(int fd, const Header &header, std::uint32_t block,
                                                               std::uint32_t length)
{
    const std::uint64_t start = std::uint64_t(block) * header.blockSize;
    const std::uint64_t end = start + kEntryHeaderSize + length;
    const std::uint64_t used = std::uint64_t(header.nextFreeBlock) * header.blockSize;
    if (block < firstDataBlock(header.blockSize) || end > used || end - start > capacity_)
        return std::nullopt;
    if (start < start_ || end > start_ + size_) {
        if (size_ > 0 && start < start_)
            return std::nullopt;
        dropBehind_.passed(fd, start);
        // The checks above keep start + capacity_ and used at or past end, so this read covers the
        // whole value.
        const std::uint64_t size = std::min<std::uint64_t>(capacity_, used - start);
        bytes_.resize(capacity_);
        // Emptied first, so a failed read leaves no stale range to answer from.
        size_ = 0;
        if (!readFully(fd, bytes_.data(), std::size_t(size), start))
            return std::nullopt;
        start_ = start;
        size_ = size;
    }
    const std::uint8_t *entry = bytes_.data() + (start - start_);
    if (readU32(entry) != length || readU32(entry + 4) != ~length)
        return std::nullopt;
    return std::span<const std::uint8_t>(entry + kEntryHeaderSize, length);
}

} // namespace ads::memo
