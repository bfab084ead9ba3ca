/*
 * Decides whether a topic index is UTF-8 or already Windows-1252 and converts the former. Both
 * public functions apply the same test, a byte-order mark or valid UTF-8 beyond ASCII, so they
 * agree on every input. Conversion strips the mark, validates the rest, looks for a character
 * without a Windows-1252 byte and converts only if there is none.
 */
#include "indexsource.h"

#include "common/core/win1252.h"

#include <QStringDecoder>

namespace helpdoc {

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

bool hasNonAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        // Where char is signed, the byte C3 is -61 and would pass for ASCII without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes); // decoding happens on conversion
    return !decoder.hasError();
}

bool fitsWindows1252(char32_t character)
{
    const QString text = QString::fromUcs4(&character, 1);
    // A round trip decides: a character without a byte of its own cannot come back unchanged.
    const std::string byte = common::toWin1252(text);
    return common::fromWin1252(byte) == text;
}

// The first character Windows-1252 cannot hold, as "Zeile L, Spalte C: …";
// lines end as the viewer ends them (CR, LF, CR LF), columns count characters.
QString firstUnfitCharacter(const QString &text)
{
    int line = 1;
    int column = 0;
    char32_t previous = 0;
    for (const char32_t character : QStringView(text).toUcs4()) {
        if (character == U'\n' && previous == U'\r') {
            // Recording the LF keeps a following blank line counted: after CR LF LF the line
            // number has risen by two. For "a", CR LF, "bł" the result names Zeile 2, Spalte 2 and
            // U+0142.
            previous = character;
            continue;
        }
        previous = character;
        if (character == U'\r' || character == U'\n') {
            ++line;
            column = 0;
            continue;
        }
        ++column;
        if (!fitsWindows1252(character))
            return QStringLiteral("Zeile %1, Spalte %2: das Zeichen „%3“ (U+%4) gibt es in Windows-1252 nicht")
                .arg(line)
                .arg(column)
                .arg(QString::fromUcs4(&character, 1),
                     QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return {};
}

} // namespace

IndexConversion convertSourceIndex(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith(kByteOrderMark);
    const QByteArray body = marked ? bytes.mid(kByteOrderMark.size()) : bytes;
    if (!marked && (!hasNonAscii(body) || !isValidUtf8(body)))
        return {bytes, false, {}};
    IndexConversion result;
    result.wasUtf8 = true;
    // Only marked input can fail here, since unmarked invalid bytes were returned unchanged above.
    if (!isValidUtf8(body)) {
        result.error = QStringLiteral("die Datei beginnt mit der Kennung für UTF-8, enthält aber Bytes, die kein "
                                      "UTF-8 sind");
        return result;
    }
    const QString text = QString::fromUtf8(body);
    result.error = firstUnfitCharacter(text);
    if (result.error.isEmpty()) {
        const std::string converted = common::toWin1252(text);
        result.windows1252 = QByteArray(converted.data(), qsizetype(converted.size()));
    }
    return result;
}

bool isUtf8InWindows1252Clothing(const QByteArray &bytes)
{
    return bytes.startsWith(kByteOrderMark) || (hasNonAscii(bytes) && isValidUtf8(bytes));
}

} // namespace helpdoc
