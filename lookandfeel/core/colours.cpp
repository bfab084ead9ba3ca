/*
 * Turns the text of colour values into 32-bit numbers. Two constant tables, a short one for skin
 * files and a longer one for look files, are searched by one helper that ignores ASCII letter
 * case. Text that matches no name goes to the integer parser. The two entry points differ on
 * failure: the skin side reports no value, while the look side falls back to 0.
 */
#include "lookandfeel/core/colours.h"

#include <array>

namespace lookandfeel {

namespace {

// The high bit marks a system colour and the rest is its index: clWindow is 0x80000005, which as a
// signed int is -2147483643.
constexpr std::uint32_t kSystem = 0x80000000u;

// Entries shared by both tables, kept as macros so that each table can expand them in place. Blue
// is the high byte, so clBlue is 0xFF0000 and clRed is 0x0000FF.
#define ORTIVO_BASIC_COLOURS                                                                                 \
    {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},            \
        {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000}, {"clGray", 0x808080},           \
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00}, {"clYellow", 0x00FFFF},          \
        {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF}

#define ORTIVO_SYSTEM_COLOURS                                                                                \
    {"clScrollBar", kSystem + 0}, {"clBackground", kSystem + 1}, {"clActiveCaption", kSystem + 2},          \
        {"clInactiveCaption", kSystem + 3}, {"clMenu", kSystem + 4}, {"clWindow", kSystem + 5},             \
        {"clWindowFrame", kSystem + 6}, {"clMenuText", kSystem + 7}, {"clWindowText", kSystem + 8},         \
        {"clCaptionText", kSystem + 9}, {"clActiveBorder", kSystem + 10}, {"clInactiveBorder", kSystem + 11}, \
        {"clAppWorkSpace", kSystem + 12}, {"clHighlight", kSystem + 13}, {"clHighlightText", kSystem + 14}, \
        {"clBtnFace", kSystem + 15}, {"clBtnShadow", kSystem + 16}, {"clGrayText", kSystem + 17},           \
        {"clBtnText", kSystem + 18}, {"clInactiveCaptionText", kSystem + 19},                               \
        {"clBtnHighlight", kSystem + 20}, {"cl3DDkShadow", kSystem + 21}, {"cl3DLight", kSystem + 22},      \
        {"clInfoText", kSystem + 23}, {"clInfoBk", kSystem + 24}

// 16 basic colours, 25 system colours and clNone make 42. The size has to match the entries: a
// larger one compiles but leaves entries with a null name, which sameNameIgnoringCase() would read
// through.
constexpr std::array<TColourName, 42> kSkinColours {{
    ORTIVO_BASIC_COLOURS,
    ORTIVO_SYSTEM_COLOURS,
    {"clNone", 0x1FFFFFFF},
}};

// 71 entries; adjust the size with every entry added or removed, for the same reason as above.
// Entries are tried from top to bottom.
constexpr std::array<TColourName, 71> kLookColours {{
    ORTIVO_BASIC_COLOURS,
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    ORTIVO_SYSTEM_COLOURS,
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clHotLight", 0xFF00001A},
    {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C},
    {"clMenuHighlight", 0xFF00001D},
    {"clMenuBar", 0xFF00001E},
    {"ecDarkBlue", 0x996633},
    {"ecBlue", 0xCF9030},
    {"ecLightBlue", 0xCFB78F},
    {"ecDarkRed", 0x302794},
    {"ecRed", 0x5F58B0},
    {"ecLightRed", 0x6963B6},
    {"ecDarkGreen", 0x385937},
    {"ecGreen", 0x518150},
    {"ecLightGreen", 0x93CAB1},
    {"ecDarkYellow", 0x4EB6CF},
    {"ecYellow", 0x57D1FF},
    {"ecLightYellow", 0xB3F8FF},
    {"ecDarkBrown", 0x394D4D},
    {"ecBrown", 0x555E66},
    {"ecLightBrown", 0x829AA2},
    {"ecDarkKaki", 0xD3D3D3},
    {"ecKaki", 0xC8D7D7},
    {"ecLightKaki", 0xE0E9EF},
    {"clGold", 0x79E1FF},
}};

#undef ORTIVO_BASIC_COLOURS
#undef ORTIVO_SYSTEM_COLOURS

bool sameNameIgnoringCase(QStringView text, const char *name)
{
    qsizetype i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        const char16_t c = text[i].unicode();
        // Folds only A to Z, so the result does not depend on the locale, and other characters
        // have to match exactly.
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        const char n = name[i];
        const char nLower = n >= 'A' && n <= 'Z' ? char(n + 32) : n;
        if (lower != char16_t(static_cast<unsigned char>(nLower)))
            return false;
    }
    // The loop ends with the name, so this rejects longer text: "clRedX" matches all five letters
    // of "clRed", but 5 is not its length of 6. Shorter text has already failed inside the loop.
    return i == text.size();
}

std::optional<std::int32_t> findIn(std::span<const TColourName> table, QStringView name)
{
    for (const TColourName &entry : table) {
        if (sameNameIgnoringCase(name, entry.name))
            return static_cast<std::int32_t>(entry.value);
    }
    return std::nullopt;
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    // 99 is above either base, so a character that is no digit at all ends as -1, just like "a" in
    // base 10, whose value 10 is too large.
    int value = 99;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

} // namespace

std::span<const TColourName> SkinColourTable()
{
    return kSkinColours;
}

std::span<const TColourName> LookColourTable()
{
    return kLookColours;
}

std::optional<std::int32_t> SkinColourByName(QStringView name)
{
    return findIn(kSkinColours, name);
}

std::optional<std::int32_t> LookColourByName(QStringView name)
{
    return findIn(kLookColours, name);
}

std::optional<std::int32_t> ParseInteger(QStringView text)
{
    qsizetype i = 0;
    // Only spaces are skipped; a tab counts as an invalid character.
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    // The sign comes before the base prefix, so "-$10" gives -16 while "$-10" gives no value.
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < text.size() && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches empty text, a lone sign and a prefix without digits, such as "$" or "0x". A single
    // "0" does not count as a prefix and is parsed as decimal.
    if (i >= text.size())
        return std::nullopt;
    // Decimal takes one more below zero than above: "-2147483648" is accepted, "2147483648" is
    // not.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so value never exceeds the limit by more than one digit's
        // worth and the 64-bit arithmetic cannot overflow, however long the text is.
        if (value > limit)
            return std::nullopt;
    }
    // The negation is done unsigned, where it wraps by definition: for "-2147483648" it maps
    // 0x80000000 to itself, and negating that as an int would overflow.
    const auto bits = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(value)
                                                          : static_cast<std::uint32_t>(value));
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int32_t> ParseSkinColour(QStringView text)
{
    // Names are compared without trimming, so " clRed" matches none, and the parser then skips the
    // blank and stops at "c": no value.
    if (const auto named = SkinColourByName(text))
        return named;
    return ParseInteger(text);
}

std::int32_t LookIntegerValue(QStringView text)
{
    if (const auto named = LookColourByName(text))
        return *named;
    // Unreadable text gives the same 0 as "0" or clBlack, so a caller cannot tell them apart.
    return ParseInteger(text).value_or(0);
}

} // namespace lookandfeel
