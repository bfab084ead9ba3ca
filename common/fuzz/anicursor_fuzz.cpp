// Feeds arbitrary bytes to the animated-cursor reader: it must never crash or
// read out of bounds, and what it accepts must be consistent.
#include "common/ui/anicursor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto cursor = common::ReadAniCursor(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!cursor)
        return 0;
    if (cursor->sequence.size() != cursor->jiffies.size() || cursor->frames.isEmpty())
        std::abort();
    for (int frame : cursor->sequence) {
        if (frame < 0 || frame >= cursor->frames.size())
            std::abort();
    }
    return 0;
}
