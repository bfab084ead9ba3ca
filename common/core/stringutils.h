#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

namespace common {

// Splits the text at each occurrence of the separator. A maximum count above 0
// lets the last allowed element run to the end of the text; a final length
// above 0 pads with empty strings or cuts the result to exactly that length.
// A separator at the very end adds no empty element.
QStringList SplitString(const QString &separator, const QString &text, int maxCount = 0,
                        int finalLength = 0);

// Replaces every occurrence of the search text, comparing ASCII letters without
// regard to case (other characters only match themselves). One left-to-right
// pass: matches never overlap and replacements are not scanned again.
void ReplaceTextIgnoreCase(QString &text, const QString &search, const QString &replacement);

// The ELF hash over the bytes of the text; the result is below 2^28.
std::uint32_t StringHash(std::string_view bytes);
std::uint32_t StringHash(const QString &text); // over its Windows-1252 bytes

// A practically unique number for temporary file names: the hash of a fresh GUID.
int UniqueNumber();

} // namespace common
