#pragma once

#include <cstdint>
#include <fcntl.h>

namespace ads {

// Gives the page cache's copies of a file back to the system behind a pass
// that reads the file once from front to back, a few MiB at a time. The files
// written meanwhile then take over those pages instead of fresh memory, and a
// pass over a large table does not push everything else out of the cache.
// Only clean pages go; what the file holds is not touched.
class DropBehind {
public:
    void setEnabled(bool enabled) { enabled_ = enabled; }
    void restart() { dropped_ = 0; }

    // The pass has read everything of the file `fd` before `offset`.
    void passed(int fd, std::uint64_t offset)
    {
        const std::uint64_t upTo = offset & ~std::uint64_t(kPage - 1);
        if (!enabled_ || upTo < dropped_ + kStep)
            return;
        posix_fadvise(fd, off_t(dropped_), off_t(upTo - dropped_), POSIX_FADV_DONTNEED);
        dropped_ = upTo;
    }

private:
    static constexpr std::uint64_t kPage = 4096;
    static constexpr std::uint64_t kStep = 4u << 20;
    bool enabled_ = false;
    std::uint64_t dropped_ = 0;
};

} // namespace ads
