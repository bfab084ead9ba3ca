/*
 * Encodes and decodes the byte-level values of topic files, with the reader mirroring the writer.
 * Fixed-size numbers go out lowest byte first whatever the machine's own order, and texts and
 * blocks carry a varint length ahead of their bytes. A failed read moves the reader to its end, so
 * callers may do several reads and check failed() once.
 */
#include "richview/rvfbytes.h"

#include <cstring>

namespace richview::rvf {

void ByteWriter::u32(std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        data_.append(char((value >> shift) & 0xFF));
}

// Seven bits per byte, lowest group first, with the high bit set while more follow: 300 becomes
// 0xAC 0x02.
void ByteWriter::varint(std::uint64_t value)
{
    while (value >= 0x80) {
        data_.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    data_.append(char(value));
}

void ByteWriter::f64(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8)
        data_.append(char((bits >> shift) & 0xFF));
}

void ByteWriter::text(const QString &value)
{
    bytes(value.toUtf8());
}

void ByteWriter::bytes(QByteArrayView value)
{
    varint(std::uint64_t(value.size()));
    data_.append(value);
}

void ByteWriter::block(const ByteWriter &inner)
{
    bytes(inner.data());
}

std::uint8_t ByteReader::u8()
{
    if (remaining() < 1) {
        fail();
        return 0;
    }
    return std::uint8_t(data_[pos_++]);
}

std::uint32_t ByteReader::u32()
{
    if (remaining() < 4) {
        fail();
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return value;
}

std::uint64_t ByteReader::varint()
{
    std::uint64_t value = 0;
    // Ten rounds at most, enough for 64 bits; a tenth byte with its high bit still set leaves the
    // loop and fails.
    for (int shift = 0; shift < 64; shift += 7) {
        if (atEnd()) {
            fail();
            return 0;
        }
        const std::uint8_t byte = std::uint8_t(data_[pos_++]);
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    fail();
    return 0;
}

std::uint64_t ByteReader::bounded(std::uint64_t limit)
{
    const std::uint64_t value = varint();
    if (value > limit) {
        fail();
        return 0;
    }
    return value;
}

double ByteReader::f64()
{
    if (remaining() < 8) {
        fail();
        return 0;
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(std::uint8_t(data_[pos_ + i])) << (8 * i);
    pos_ += 8;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString ByteReader::text()
{
    const QByteArrayView raw = bytes(qsizetype(bounded(std::uint64_t(remaining()))));
    return QString::fromUtf8(raw);
}

QByteArrayView ByteReader::bytes(qsizetype size)
{
    // Testing failed_ as well keeps a read of size 0 from passing after an earlier failure.
    if (failed_ || size < 0 || size > remaining()) {
        fail();
        return {};
    }
    // A view into the reader's data, not a copy, so that data must outlive it.
    const QByteArrayView view = data_.sliced(pos_, size);
    pos_ += size;
    return view;
}

ByteReader ByteReader::block()
{
    const qsizetype size = qsizetype(bounded(std::uint64_t(remaining())));
    ByteReader inner(bytes(size));
    // Without this, a reader over an empty view would look like a valid empty block.
    if (failed_)
        inner.fail();
    return inner;
}

} // namespace richview::rvf
