#pragma once

#include "ads/file/dropbehind.h"
#include "ads/record/memo.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ads::memo {

// The memo values of a pass that visits them front to back, read from the
// memo file in blocks with pread: a value behind the block starts the next
// block. Nothing is answered for a value that is no valid entry, lies before
// the block or does not fit into one; the caller reads it another way then.
class PassWindow {
public:
    explicit PassWindow(std::size_t capacity) : capacity_(capacity) {}
    void restart()
    {
        size_ = 0;
        dropBehind_.restart();
    }
    // For a pass that reads each value once: the cached pages behind the block go.
    void setDropBehind(bool enabled) { dropBehind_.setEnabled(enabled); }
    std::optional<std::span<const std::uint8_t>> value(int fd, const Header &header, std::uint32_t block,
                                                       std::uint32_t length);

private:
    std::size_t capacity_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
    DropBehind dropBehind_;
};

} // namespace ads::memo
