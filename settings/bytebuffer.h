#pragma once

#include <cstddef>
#include <string_view>

namespace settings {

// Resizes a block of memory; a null block with an old size of 0 is a new one,
// a new size of 0 frees it. The contents up to the smaller size stay; grown
// bytes are undefined. Blocks of 1 MiB or more are mapped pages that grow and
// shrink by remapping, never by copying, so every page is touched only when it
// is first written; they ask for huge pages, which cost far fewer page faults.
void *ResizeBlock(void *block, std::size_t oldSize, std::size_t newSize);

// Asks for huge pages for the aligned part of a large block; a hint only.
void AdviseHugePages(void *block, std::size_t size);

// Bytes in memory that are not cleared when allocated.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size);
    explicit ByteBuffer(std::string_view bytes);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer &&other) noexcept;
    ByteBuffer &operator=(ByteBuffer &&other) noexcept;

    char *data() { return bytes_; }
    const char *data() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_, size_}; }
    // Keeps the first bytes; growing leaves the new bytes undefined.
    void resize(std::size_t size);

private:
    char *bytes_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace settings
