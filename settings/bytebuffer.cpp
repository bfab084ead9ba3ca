/*
 * Allocates, resizes and frees raw memory blocks, using malloc below 1 MiB and anonymous mappings
 * from there on. Nothing in a block records its kind: that follows from its size alone, so callers
 * must pass back the exact size they last asked for. ByteBuffer keeps pointer and size together
 * and sends allocation, growth and release through ResizeBlock, where size 0 stands for no block.
 */
#include "settings/bytebuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace settings {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kMappedBlock = std::size_t(1) << 20;

bool isMapped(std::size_t size)
{
    return size >= kMappedBlock;
}

constexpr std::size_t kPage = 4096;

// What a mapped block really spans: whole pages, and whole huge pages from one
// huge page on, so that its end does not fall back to small pages.
std::size_t mappedLength(std::size_t size)
{
    // Both units are powers of two, so the mask rounds up: 1.5 MiB stays as it is, 3 MiB becomes 4
    // MiB.
    const std::size_t unit = size >= kHugePage ? kHugePage : kPage;
    return (size + unit - 1) & ~(unit - 1);
}

// Mappings of a huge page or more start on a huge-page boundary. The whole
// mapping asks for huge pages: advising only a part would split it, and a
// split mapping can no longer be remapped as one.
void *mapPages(std::size_t size)
{
    const std::size_t length = mappedLength(size);
    // mmap returns page-aligned addresses, so the next huge-page boundary is at most this far
    // ahead.
    const std::size_t slack = length >= kHugePage ? kHugePage - kPage : 0;
    void *pages = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    char *start = static_cast<char *>(pages);
    if (slack > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(pages);
        // Bytes up to the boundary, 0 if already aligned. Trimming both ends leaves exactly length
        // bytes, the span that release unmaps later.
        const std::size_t head = ((address + kHugePage - 1) & ~(kHugePage - 1)) - address;
        if (head > 0)
            ::munmap(start, head);
        if (slack > head)
            ::munmap(start + head + length, slack - head);
        start += head;
    }
    ::madvise(start, length, MADV_HUGEPAGE);
    return start;
}

void *allocateBytes(std::size_t size)
{
    void *bytes = std::malloc(size);
    if (!bytes)
        throw std::bad_alloc();
    return bytes;
}

void release(void *block, std::size_t size)
{
    if (isMapped(size))
        ::munmap(block, mappedLength(size));
    else
        std::free(block);
}

} // namespace

void AdviseHugePages(void *block, std::size_t size)
{
    // From two huge pages on, a block contains at least one whole aligned huge page wherever it
    // starts.
    if (size < 2 * kHugePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

void *ResizeBlock(void *block, std::size_t oldSize, std::size_t newSize)
{
    if (newSize == 0) {
        release(block, oldSize);
        return nullptr;
    }
    void *resized;
    if (isMapped(oldSize) && isMapped(newSize)) {
        resized = block;
        // Sizes with the same rounded length need no system call: 2.5 MiB and 3.5 MiB both span 4
        // MiB.
        if (mappedLength(oldSize) != mappedLength(newSize)) {
            resized = ::mremap(block, mappedLength(oldSize), mappedLength(newSize), MREMAP_MAYMOVE);
            if (resized == MAP_FAILED)
                throw std::bad_alloc();
        }
    } else if (!isMapped(oldSize) && !isMapped(newSize)) {
        // A null block makes realloc act as malloc, which covers a small first allocation.
        resized = std::realloc(block, newSize);
        if (!resized)
            throw std::bad_alloc();
        return resized;
    } else {
        // The size crosses the 1 MiB limit, or a large block is new. The new block is obtained
        // before the old one is released, so a failure leaves the old contents intact.
        resized = isMapped(newSize) ? mapPages(newSize) : allocateBytes(newSize);
        if (oldSize > 0)
            std::memcpy(resized, block, std::min(oldSize, newSize));
        release(block, oldSize);
    }
    return resized;
}

ByteBuffer::ByteBuffer(std::size_t size)
{
    resize(size);
}

ByteBuffer::ByteBuffer(std::string_view bytes)
{
    resize(bytes.size());
    if (!bytes.empty())
        std::memcpy(data(), bytes.data(), bytes.size());
}

ByteBuffer::~ByteBuffer()
{
    ResizeBlock(bytes_, size_, 0);
}

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept
{
    if (this != &other) {
        ResizeBlock(bytes_, size_, 0);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ByteBuffer::resize(std::size_t size)
{
    // size_ changes only after ResizeBlock has returned, so a throw leaves the old pointer and
    // size matching.
    bytes_ = static_cast<char *>(ResizeBlock(bytes_, size_, size));
    size_ = size;
}

} // namespace settings
