/*
 * Reads and writes the fixed header of a memo file, writes the length pair in front of a value,
 * and finds a value by its block number. valueAt takes the block size and the used range from a
 * Header such as parseHeader returns. Data that fails a check gives an empty optional, not an
 * exception.
 */
#include "ads/record/memo.h"

#include "ads/record/format.h"

#include <cstring>

namespace ads::memo {

std::optional<Header> parseHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize)
{
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return std::nullopt;
    Header header;
    header.blockSize = readU32(bytes.data() + kBlockSize);
    header.nextFreeBlock = readU32(bytes.data() + kNextFreeBlock);
    if (header.blockSize < kMinBlockSize || header.blockSize > kMaxBlockSize
        || readU32(bytes.data() + kVersion) != kCurrentVersion)
        return std::nullopt;
    // The used blocks must reach at least to the first data block and end within the file; the
    // product is formed in 64 bits because two 32-bit factors could wrap.
    if (header.nextFreeBlock < firstDataBlock(header.blockSize)
        || std::uint64_t(header.nextFreeBlock) * header.blockSize > fileSize)
        return std::nullopt;
    return header;
}

void encodeHeader(std::uint8_t *out, const Header &header)
{
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kSignature, sizeof kSignature);
    writeU32(out + kBlockSize, header.blockSize);
    writeU32(out + kNextFreeBlock, header.nextFreeBlock);
    writeU32(out + kVersion, kCurrentVersion);
}

// Stores the length twice, the second time with all bits flipped: 5 gives 0x00000005 and
// 0xFFFFFFFA. valueAt accepts an entry only when both match.
void encodeEntryHeader(std::uint8_t *out, std::uint32_t length)
{
    writeU32(out, length);
    writeU32(out + 4, ~length);
}

// The result is a view into file, not a copy, so it is valid only as long as those bytes are.
std::optional<std::span<const std::uint8_t>> valueAt(std::span<const std::uint8_t> file, const Header &header,
                                                     std::uint32_t block, std::uint32_t length)
{
    const std::uint64_t start = std::uint64_t(block) * header.blockSize;
    const std::uint64_t end = start + kEntryHeaderSize + length;
    const std::uint64_t usedEnd = std::min<std::uint64_t>(std::uint64_t(header.nextFreeBlock) * header.blockSize,
                                                          file.size());
    if (block < firstDataBlock(header.blockSize) || end > usedEnd)
        return std::nullopt;
    const std::uint8_t *entry = file.data() + start;
    if (readU32(entry) != length || readU32(entry + 4) != ~length)
        return std::nullopt;
    return file.subspan(std::size_t(start + kEntryHeaderSize), length);
}

} // namespace ads::memo
