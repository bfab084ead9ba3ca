#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <string_view>

// The one conversion between Windows-1252 byte strings (files and algorithms
// defined byte by byte) and QString (the user interface).
namespace common {

QString fromWin1252(std::string_view bytes);

// Windows-1252 bytes as lines: CR LF, a lone LF and a lone CR each end a line;
// a break at the very end starts no further line. With stopAtNul the text ends
// at the first NUL byte.
QStringList fromWin1252Lines(QByteArrayView bytes, bool stopAtNul = false);

// Characters without a Windows-1252 byte become '?'.
std::string toWin1252(QStringView text);

// The single-byte upper-case mapping of Windows-1252: ASCII letters, the
// accented letters of 0xE0-0xFE (except the division sign) and the four
// letters of 0x80-0x9F that have a capital form (š œ ž ÿ).
const std::array<unsigned char, 256> &win1252UpperTable();

inline unsigned char win1252Upper(unsigned char c)
{
    return win1252UpperTable()[c];
}

} // namespace common
