/*
 * Converts between animated cursor bytes and lists of frames. ReadAniCursor walks the RIFF chunks
 * with the bounds-checked Reader, takes frame and step counts from the "anih" chunk, decodes each
 * "icon" chunk into an image with a hotspot, and finally resolves a frame and a display time for
 * every step. WriteAniCursor builds the same structure from the inside out: cursor file, icon
 * chunk, frame list, RIFF chunk. Malformed structure or an inconsistent frame count makes the
 * reader return nothing rather than a partial cursor.
 */
#include "common/ui/anicursor.h"

#include <QtEndian>

namespace common {

namespace {

// Limits what a file can make the reader allocate. It applies to frames and to steps.
constexpr int kMaxFrames = 1024;
constexpr int kMaxSide = 256;
constexpr quint32 kAnihSize = 36;
constexpr quint32 kIconFlag = 1;
constexpr quint32 kSequenceFlag = 2;

// A bounds-checked little-endian reader over a byte range.
class Reader {
public:
    Reader(const char *data, qsizetype size) : data_(data), size_(size) {}

    bool has(qsizetype bytes) const { return bytes >= 0 && pos_ + bytes <= size_; }
    qsizetype pos() const { return pos_; }
    qsizetype remaining() const { return size_ - pos_; }
    const char *here() const { return data_ + pos_; }
    // Does not check the range. Skipping the pad byte of an odd last chunk can leave the position
    // one behind the end; remaining() is then -1 and the chunk loops stop.
    void skip(qsizetype bytes) { pos_ += bytes; }

    std::optional<quint32> u32()
    {
        if (!has(4))
            return std::nullopt;
        const quint32 value = qFromLittleEndian<quint32>(data_ + pos_);
        pos_ += 4;
        return value;
    }
    std::optional<quint16> u16()
    {
        if (!has(2))
            return std::nullopt;
        const quint16 value = qFromLittleEndian<quint16>(data_ + pos_);
        pos_ += 2;
        return value;
    }
    QByteArray tag()
    {
        if (!has(4))
            return {};
        const QByteArray value(data_ + pos_, 4);
        pos_ += 4;
        return value;
    }

private:
    const char *data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

std::optional<QImage> decodeDib(const char *data, qsizetype size)
{
    Reader dib(data, size);
    const auto headerSize = dib.u32();
    // This check covers the whole header, so the reads below can be dereferenced without testing
    // each one.
    if (!headerSize || *headerSize < 40 || !dib.has(*headerSize - 4))
        return std::nullopt;
    const qint32 width = static_cast<qint32>(*dib.u32());
    const qint32 doubledHeight = static_cast<qint32>(*dib.u32());
    dib.u16(); // planes
    const quint16 bits = *dib.u16();
    const quint32 compression = *dib.u32();
    // The stored height counts the colour rows and the mask rows together, so an image of 32 rows
    // is stored as 64. The mask is not read; transparency comes from the alpha bytes.
    const int height = doubledHeight / 2;
    if (bits != 32 || compression != 0 || width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide)
        return std::nullopt;
    // 20 header bytes have been read so far, counting the size field. The skip lands on the first
    // pixel row even when the header is longer than 40 bytes.
    dib.skip(*headerSize - 20);
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (!dib.has(rowBytes * height))
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int row = 0; row < height; ++row) {
        // Rows are stored bottom up: row 0 of a 32 row image is read from stored row 31.
        const char *source = dib.here() + rowBytes * (height - 1 - row);
        std::memcpy(image.scanLine(row), source, static_cast<size_t>(rowBytes));
    }
    return image;
}

std::optional<AniFrame> decodeCursorFile(const char *data, qsizetype size)
{
    Reader file(data, size);
    const auto reserved = file.u16();
    const auto type = file.u16();
    const auto count = file.u16();
    // A failed read does not move the position, so a successful count implies that the two reads
    // before it worked too. The 16 bytes are the first directory entry, the only one used.
    if (!count || *reserved != 0 || (*type != 1 && *type != 2) || *count < 1 || !file.has(16))
        return std::nullopt;
    file.skip(4);
    const auto hotX = file.u16();
    const auto hotY = file.u16();
    const auto bytes = file.u32();
    const auto offset = file.u32();
    // The offset is checked first, so the subtraction cannot wrap below zero. Adding the two
    // 32-bit values instead could overflow and let a bad range through.
    if (!offset || *offset > quint64(size) || *bytes > quint64(size) - *offset)
        return std::nullopt;
    const char *image = data + *offset;
    std::optional<QImage> decoded;
    if (*bytes >= 8 && QByteArray::fromRawData(image, 8) == QByteArray("\x89PNG\r\n\x1a\n", 8))
        decoded = QImage::fromData(QByteArray::fromRawData(image, *bytes), "PNG");
    else
        decoded = decodeDib(image, *bytes);
    if (!decoded || decoded->isNull())
        return std::nullopt;
    // Only type 2 (cursor) stores a hotspot in these fields, so type 1 gets 0, 0. A hotspot
    // outside the image is pulled to its edge: 40 becomes 31 in an image 32 wide.
    const int x = *type == 2 ? *hotX : 0;
    const int y = *type == 2 ? *hotY : 0;
    return AniFrame {*decoded, QPoint(std::min(x, decoded->width() - 1), std::min(y, decoded->height() - 1))};
}

// Takes the reader by value, so the caller's position stays put. A chunk with fewer than the given
// number of values yields nothing.
std::optional<QList<int>> readSteps(Reader chunk, quint32 steps)
{
    QList<int> values;
    for (quint32 i = 0; i < steps; ++i) {
        const auto value = chunk.u32();
        if (!value)
            return std::nullopt;
        // The cap keeps the value positive as an int. As a display time it is 60 seconds; as a
        // frame index it still exceeds kMaxFrames, so the range check in ReadAniCursor rejects it.
        values.append(static_cast<int>(std::min<quint32>(*value, 3600)));
    }
    return values;
}

struct Header {
    quint32 frames = 0, steps = 0, rate = 0, flags = 0;
};

// Appends to the list it is given, so several frame lists in one file add up. Chunks other than
// "icon" are skipped.
bool readFrames(Reader list, QList<AniFrame> &frames)
{
    while (list.remaining() >= 8) {
        const QByteArray tag = list.tag();
        const quint32 size = *list.u32();
        if (!list.has(size))
            return false;
        if (tag == "icon") {
            const auto frame = decodeCursorFile(list.here(), size);
            if (!frame || frames.size() >= kMaxFrames)
                return false;
            frames.append(*frame);
        }
        // RIFF chunks start at even offsets. The pad byte after an odd body is not part of the
        // stored size.
        list.skip(size + (size & 1));
    }
    return true;
}

} // namespace

std::optional<AnimatedCursor> ReadAniCursor(const QByteArray &data)
{
    Reader riff(data.constData(), data.size());
    if (riff.tag() != "RIFF" || !riff.u32() || riff.tag() != "ACON")
        return std::nullopt;
    Header header;
    AnimatedCursor cursor;
    std::optional<QList<int>> rates, sequence;
    bool headerSeen = false;
    // The total size stored after "RIFF" is read but not used; the real end of the data limits the
    // loop.
    while (riff.remaining() >= 8) {
        const QByteArray tag = riff.tag();
        const quint32 size = *riff.u32();
        if (!riff.has(size))
            return std::nullopt;
        Reader chunk(riff.here(), size);
        if (tag == "anih") {
            if (size < kAnihSize)
                return std::nullopt;
            chunk.skip(4);
            header.frames = *chunk.u32();
            header.steps = *chunk.u32();
            chunk.skip(16); // width, height, bit count, planes
            header.rate = *chunk.u32();
            header.flags = *chunk.u32();
            // Both counts must be at least 1: frames is a divisor below, and users of the result
            // take its first step.
            headerSeen = header.frames > 0 && header.frames <= kMaxFrames && header.steps > 0
                         && header.steps <= kMaxFrames && (header.flags & kIconFlag);
            if (!headerSeen)
                return std::nullopt;
        } else if (tag == "rate" && headerSeen) {
            // The number of values depends on the header, so "rate" and "seq " chunks before
            // "anih" are ignored. A chunk that is too short leaves the list unset, and the
            // defaults below apply.
            rates = readSteps(chunk, header.steps);
        } else if (tag == "seq " && headerSeen) {
            sequence = readSteps(chunk, header.steps);
        } else if (tag == "LIST" && size >= 4 && chunk.tag() == "fram") {
            if (!readFrames(Reader(chunk.here(), chunk.remaining()), cursor.frames))
                return std::nullopt;
        }
        riff.skip(size + (size & 1));
    }
    if (!headerSeen || cursor.frames.size() != qsizetype(header.frames))
        return std::nullopt;
    for (quint32 step = 0; step < header.steps; ++step) {
        // Without a usable sequence the frames repeat in order: 3 frames and 5 steps give 0, 1, 2,
        // 0, 1.
        const int frame = sequence && (header.flags & kSequenceFlag) ? (*sequence)[step] : int(step % header.frames);
        if (frame < 0 || frame >= cursor.frames.size())
            return std::nullopt;
        cursor.sequence.append(frame);
        cursor.jiffies.append(rates ? (*rates)[step] : int(header.rate));
    }
    return cursor;
}

namespace {

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// The stored size counts only the body. A body of 5 bytes gives 4 + 4 + 5 + 1 = 14 bytes with 5 in
// the size field.
QByteArray chunk(const char *tag, const QByteArray &body)
{
    QByteArray out(tag, 4);
    putU32(out, static_cast<quint32>(body.size()));
    out.append(body);
    if (body.size() & 1)
        out.append('\0');
    return out;
}

QByteArray cursorFile(const AniFrame &frame)
{
    const QImage image = frame.image.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    // Mask rows hold one bit per pixel and are padded to 32 bits: width 33 gives (33 + 31) / 32 *
    // 4 = 8 bytes.
    const int maskRowBytes = ((width + 31) / 32) * 4;
    QByteArray dib;
    putU32(dib, 40);
    putU32(dib, static_cast<quint32>(width));
    putU32(dib, static_cast<quint32>(height * 2));
    putU16(dib, 1);
    putU16(dib, 32);
    putU32(dib, 0);
    putU32(dib, static_cast<quint32>(width * height * 4 + maskRowBytes * height));
    for (int i = 0; i < 4; ++i)
        putU32(dib, 0);
    for (int row = height - 1; row >= 0; --row)
        dib.append(reinterpret_cast<const char *>(image.constScanLine(row)), width * 4);
    // An all-zero mask follows the colour rows because the doubled height in the header promises
    // it.
    dib.append(QByteArray(maskRowBytes * height, '\0'));

    QByteArray file;
    putU16(file, 0);
    putU16(file, 2);
    putU16(file, 1);
    // The directory has one byte per side, so 256 is written as 0.
    file.append(static_cast<char>(width >= 256 ? 0 : width));
    file.append(static_cast<char>(height >= 256 ? 0 : height));
    file.append('\0');
    file.append('\0');
    putU16(file, static_cast<quint16>(frame.hotspot.x()));
    putU16(file, static_cast<quint16>(frame.hotspot.y()));
    putU32(file, static_cast<quint32>(dib.size()));
    // The image starts behind the 6 byte file header and the 16 byte directory entry.
    putU32(file, 22);
    file.append(dib);
    return file;
}

} // namespace

// Writes neither a "rate" nor a "seq " chunk: steps equal frames and the header's jiffies hold for
// each step. An empty list yields a header with 0 frames, which ReadAniCursor rejects.
QByteArray WriteAniCursor(const QList<AniFrame> &frames, int jiffies)
{
    const QSize size = frames.isEmpty() ? QSize() : frames.first().image.size();
    QByteArray header;
    putU32(header, kAnihSize);
    putU32(header, static_cast<quint32>(frames.size()));
    putU32(header, static_cast<quint32>(frames.size()));
    putU32(header, static_cast<quint32>(size.width()));
    putU32(header, static_cast<quint32>(size.height()));
    putU32(header, 32);
    putU32(header, 1);
    putU32(header, static_cast<quint32>(jiffies));
    putU32(header, kIconFlag);

    QByteArray icons("fram", 4);
    for (const AniFrame &frame : frames)
        icons.append(chunk("icon", cursorFile(frame)));

    QByteArray body("ACON", 4);
    body.append(chunk("anih", header));
    body.append(chunk("LIST", icons));
    return chunk("RIFF", body);
}

} // namespace common
