#include "settings/bytebuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace settings {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

void AdviseHugePages(void *block, std::size_t size)
{
    if (size < 2 * kHugePage)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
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

void ByteBuffer::resize(std::size_t size)
{
    char *grown = static_cast<char *>(std::realloc(bytes_.get(), size ? size : 1));
    if (!grown)
        throw std::bad_alloc();
    (void)bytes_.release();
    bytes_.reset(grown);
    size_ = size;
    AdviseHugePages(grown, size);
}

void ByteBuffer::Free::operator()(char *bytes) const
{
    std::free(bytes);
}

} // namespace settings
