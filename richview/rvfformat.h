#pragma once

#include <QByteArray>

#include <cstdint>

// Constants of the topic file format (docs/formats/rvf.md).
namespace richview::rvf {

// "\x89RVF\r\n\x1A\n": a binary signature that also shows a transfer that
// changed line ends.
inline const QByteArray kSignature = QByteArray("\x89RVF\r\n\x1A\n", 8);

inline constexpr std::uint16_t kMajorVersion = 1;
inline constexpr std::uint16_t kMinorVersion = 0;

// Chunk tags, four ASCII letters each, stored as a little-endian number.
constexpr std::uint32_t tag(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) | std::uint32_t(std::uint8_t(name[1])) << 8
           | std::uint32_t(std::uint8_t(name[2])) << 16 | std::uint32_t(std::uint8_t(name[3])) << 24;
}

inline constexpr std::uint32_t kPropertiesTag = tag("PROP");
inline constexpr std::uint32_t kPicturesTag = tag("PICS");
inline constexpr std::uint32_t kFormatsTag = tag("FMTS");
inline constexpr std::uint32_t kStylesTag = tag("STYL");
inline constexpr std::uint32_t kListsTag = tag("LSTS");
inline constexpr std::uint32_t kBodyTag = tag("BODY");
// The body compressed with zlib: a 4-byte big-endian size of the body, then the stream.
inline constexpr std::uint32_t kPackedBodyTag = tag("BDYZ");
// A packed body may claim at most this many bytes per packed byte (zlib's own
// limit is about 1032) and never more than kMaxBodySize.
inline constexpr qint64 kMaxPackRatio = 1100;
inline constexpr qint64 kMaxBodySize = 1024LL * 1024 * 1024;
inline constexpr std::uint32_t kEndTag = tag("END ");

// Operations of the body, each followed by a length-prefixed payload.
enum Op : std::uint8_t {
    OpParagraph = 1, // block format, block character format, list number (0 = none)
    OpText = 2,      // character format, then UTF-8 text to the end of the payload
    OpPicture = 3,   // image format
    OpTable = 4,     // table format, rows, columns
    OpCell = 5,      // row, column, row span, column span, cell format
    OpTableEnd = 6,
};

// Tables nested deeper than this are refused as damaged.
inline constexpr int kMaxTableDepth = 32;

// Files larger than this are not read.
inline constexpr qint64 kMaxFileSize = 512LL * 1024 * 1024;

} // namespace richview::rvf
