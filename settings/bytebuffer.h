#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace settings {

// Bytes in memory that are not cleared when allocated. Blocks of several
// megabytes ask for huge pages, so filling them costs far fewer page faults.
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size);
    explicit ByteBuffer(std::string_view bytes);

    char *data() { return bytes_.get(); }
    const char *data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }
    // Keeps the first bytes; growing leaves the new bytes undefined.
    void resize(std::size_t size);

private:
    struct Free {
        void operator()(char *bytes) const;
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t size_ = 0;
};

// Asks for huge pages for the aligned part of a large block; a hint only.
void AdviseHugePages(void *block, std::size_t size);

} // namespace settings
