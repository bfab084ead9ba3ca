/*
 * Maps single bytes to UTF-16 units and back, and supplies an upper-case table for such bytes.
 * Decoding indexes kHighControls; encoding searches a reverse hash built from the same array, so
 * the two directions cannot drift apart. The reverse hash and the upper-case table are built on
 * first use and then shared.
 */
#include "common/core/win1252.h"

#include <QHash>

namespace common {

namespace {

// Code points of the bytes 0x80-0x9F. The five bytes Windows leaves undefined
// map to the C1 control with the same number, so every byte survives a round trip.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t toUnicode(unsigned char byte)
{
    // Outside this range byte and code point are equal; inside it, 0x80 becomes index 0 and thus
    // 0x20AC.
    if (byte >= 0x80 && byte < 0xA0)
        return kHighControls[byte - 0x80];
    return byte;
}

const QHash<char16_t, unsigned char> &reverseHighControls()
{
    static const QHash<char16_t, unsigned char> table = [] {
        QHash<char16_t, unsigned char> map;
        for (int i = 0; i < 32; ++i)
            map.insert(kHighControls[i], static_cast<unsigned char>(0x80 + i));
        return map;
    }();
    return table;
}

unsigned char toByte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<unsigned char>(unit);
    // Units from 0x80 to 0x9F come here too: 0x81 is in the table and survives, 0x80 is not and
    // becomes '?'.
    return reverseHighControls().value(unit, '?');
}

std::array<unsigned char, 256> buildUpperTable()
{
    std::array<unsigned char, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 0x20);
    for (int c = 0xE0; c <= 0xFE; ++c) {
        // 0xF7 less 0x20 would be 0xD7, the multiplication sign, which is no capital letter.
        if (c != 0xF7)
            table[c] = static_cast<unsigned char>(c - 0x20);
    }
    table[0x9A] = 0x8A;
    table[0x9C] = 0x8C;
    table[0x9E] = 0x8E;
    table[0xFF] = 0x9F;
    return table;
}

} // namespace

QString fromWin1252(std::string_view bytes)
{
    // The buffer starts uninitialised; the loop fills each position because one byte gives exactly
    // one unit.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : bytes)
        *out++ = QChar(toUnicode(static_cast<unsigned char>(c)));
    return text;
}

std::string toWin1252(QStringView text)
{
    std::string bytes(static_cast<size_t>(text.size()), '\0');
    // A character outside the Basic Multilingual Plane is two surrogate units and so becomes two
    // question marks.
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(toByte(text[i].unicode()));
    return bytes;
}

const std::array<unsigned char, 256> &win1252UpperTable()
{
    static const std::array<unsigned char, 256> table = buildUpperTable();
    return table;
}

QStringList fromWin1252Lines(QByteArrayView bytes, bool stopAtNul)
{
    if (stopAtNul) {
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes = bytes.first(nul);
    }
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(fromWin1252(std::string_view(bytes.data() + start, std::size_t(i - start))));
        // Takes CR LF as one break, so a, CR LF, LF, b gives three lines, the middle one empty.
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(fromWin1252(std::string_view(bytes.data() + start, std::size_t(size - start))));
    return lines;
}

} // namespace common
