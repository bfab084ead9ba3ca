#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The memo file (.adm): a 64-byte header, then values in blocks. Each value
// starts on a block with an 8-byte entry header (length, and the length's
// complement as a check) followed by its bytes; a record refers to it by
// block number and length.
namespace ads::memo {

inline constexpr char kSignature[16] = "Ortivo ADS Memo";
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kBlockSize = 16;      // u32 at this offset
inline constexpr std::size_t kNextFreeBlock = 20;  // u32
inline constexpr std::size_t kVersion = 24;        // u32
inline constexpr std::uint32_t kCurrentVersion = 1;
inline constexpr std::size_t kEntryHeaderSize = 8;
inline constexpr std::uint32_t kMinBlockSize = 8;
inline constexpr std::uint32_t kMaxBlockSize = 65535;

struct Header {
    std::uint32_t blockSize = 8;
    std::uint32_t nextFreeBlock = 0;
};

// First block that may hold a value.
inline std::uint32_t firstDataBlock(std::uint32_t blockSize)
{
    return std::uint32_t((kHeaderSize + blockSize - 1) / blockSize);
}

// The header of a memo file of `fileSize` bytes, or nothing when it does not check out.
std::optional<Header> parseHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize);
void encodeHeader(std::uint8_t *out, const Header &header);

// The bytes of the value a record refers to, or nothing when the reference
// points outside the used part of the file or at something that is no value.
std::optional<std::span<const std::uint8_t>> valueAt(std::span<const std::uint8_t> file, const Header &header,
                                                     std::uint32_t block, std::uint32_t length);

// Blocks that a value of `length` bytes takes, entry header included.
inline std::uint64_t blocksFor(std::uint32_t length, std::uint32_t blockSize)
{
    return (kEntryHeaderSize + std::uint64_t(length) + blockSize - 1) / blockSize;
}
void encodeEntryHeader(std::uint8_t *out, std::uint32_t length);

} // namespace ads::memo
