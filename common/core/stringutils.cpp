/*
 * Splits, replaces and hashes text. SplitString builds a new list, while ReplaceTextIgnoreCase
 * rewrites its first argument. The hashing chain runs from UniqueNumber through the QString
 * overload of StringHash, which converts to Windows-1252, to the byte loop. The functions keep no
 * state between calls.
 */
#include "common/core/stringutils.h"

#include "common/core/win1252.h"

#include <QUuid>

namespace common {

QStringList SplitString(const QString &separator, const QString &text, int maxCount,
                        int finalLength)
{
    QStringList parts;
    if (text.isEmpty() || maxCount < 0)
        return parts;
    if (separator.isEmpty())
        return {text};

    if (maxCount > 0)
        parts.reserve(maxCount);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype found = text.indexOf(separator, pos);
        // With maxCount 2, "a;b;c" split at ";" gives "a" and then, as the last allowed element,
        // "b;c".
        const bool lastAllowed = maxCount > 0 && parts.size() == maxCount - 1;
        if (lastAllowed)
            found = -1;
        const qsizetype end = found < 0 ? text.size() : found;
        parts.append(text.mid(pos, end - pos));
        if (found < 0)
            break;
        pos = found + separator.size();
    }
    if (finalLength > 0) {
        while (parts.size() < finalLength)
            parts.append(QString());
        while (parts.size() > finalLength)
            parts.removeLast();
    }
    return parts;
}

namespace {

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
}

bool matchesAt(const QString &text, qsizetype pos, const QString &upperSearch)
{
    if (pos + upperSearch.size() > text.size())
        return false;
    for (qsizetype i = 0; i < upperSearch.size(); ++i) {
        // upperSearch must already be folded by asciiUpper; only the text side is folded here.
        if (asciiUpper(text[pos + i].unicode()) != upperSearch[i].unicode())
            return false;
    }
    return true;
}

} // namespace

void ReplaceTextIgnoreCase(QString &text, const QString &search, const QString &replacement)
{
    if (text.isEmpty() || search.isEmpty())
        return;
    QString upperSearch = search;
    for (QChar &c : upperSearch)
        c = QChar(asciiUpper(c.unicode()));

    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        if (matchesAt(text, pos, upperSearch)) {
            result += replacement;
            pos += upperSearch.size();
        } else {
            result += text[pos++];
        }
    }
    text = result;
}

std::uint32_t StringHash(std::string_view bytes)
{
    std::uint32_t h = 0;
    for (char c : bytes) {
        h = (h << 4) + static_cast<unsigned char>(c);
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        // Bits 28 to 31 were folded into bits 4 to 7 and are cleared here, so the next shift by
        // four loses nothing.
        h &= ~g;
    }
    return h;
}

std::uint32_t StringHash(const QString &text)
{
    return StringHash(toWin1252(text));
}

int UniqueNumber()
{
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The hash is below 2^28, so the cast cannot give a negative number.
    return static_cast<int>(StringHash(guid));
}

} // namespace common
