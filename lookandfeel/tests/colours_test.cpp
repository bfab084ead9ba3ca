/*
 * Pins down what the two colour tables contain and how text becomes a colour or an integer. The
 * table tests fix sizes, order and values; the parser tests fix which number forms are accepted.
 * The last test joins both, where a text is either a colour name or a number, and shows how the
 * skin and look readers differ when it is neither.
 */
#include "lookandfeel/core/colours.h"

#include <gtest/gtest.h>

#include <QString>

using namespace lookandfeel;

namespace {

// Colours come back signed, so a system colour such as 0x8000000F arrives as -2147483633. The cast
// keeps the bit pattern and lets it be compared with the unsigned constants below.
std::uint32_t bits(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

} // namespace

TEST(ColourTables, HoldTheirNamesInSearchOrder)
{
    // Asserted rather than expected, because the indexed reads below need tables of at least this
    // size.
    ASSERT_EQ(SkinColourTable().size(), 42u);
    ASSERT_EQ(LookColourTable().size(), 71u);
    EXPECT_STREQ(SkinColourTable()[16].name, "clScrollBar");
    EXPECT_EQ(SkinColourTable()[40].value, 0x80000018u); // clInfoBk, index 24
    EXPECT_STREQ(LookColourTable()[20].name, "clScrollBar");
    EXPECT_STREQ(LookColourTable().back().name, "clGold");
}

TEST(ColourTables, NamesAreFoundWithoutLetterCaseOnlyInTheirOwnTable)
{
    struct Case {
        const char *name;
        // An empty expectation means that the name must be unknown to that table, which differs
        // from a colour of value 0.
        std::optional<std::uint32_t> skin;
        std::optional<std::uint32_t> look;
    };
    const Case cases[] = {
        {"clbtnface", 0x8000000F, 0x8000000F},
        {"CLWHITE", 0xFFFFFF, 0xFFFFFF},
        {"clNone", 0x1FFFFFFF, 0x1FFFFFFF},
        {"clDefault", std::nullopt, 0x20000000},
        {"ecLightYellow", std::nullopt, 0xB3F8FF},
        {"ecdarkkaki", std::nullopt, 0xD3D3D3},
        {"clGold", std::nullopt, 0x79E1FF},
        {"clHotLight", std::nullopt, 0xFF00001A},
        {"clMoneyGreen", std::nullopt, 0xC0DCC0},
        {"red", std::nullopt, std::nullopt},
        {" clRed", std::nullopt, std::nullopt},
        {"clRed ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto skin = SkinColourByName(QString::fromLatin1(c.name));
        const auto look = LookColourByName(QString::fromLatin1(c.name));
        EXPECT_EQ(skin.has_value(), c.skin.has_value()) << c.name;
        EXPECT_EQ(look.has_value(), c.look.has_value()) << c.name;
        // The two expectations above already report a name found in the wrong table. The values
        // are read when both sides have one, since an empty optional must not be dereferenced.
        if (skin && c.skin) {
            EXPECT_EQ(bits(*skin), *c.skin) << c.name;
        }
        if (look && c.look) {
            EXPECT_EQ(bits(*look), *c.look) << c.name;
        }
    }
}

TEST(ParseInteger, ReadsDecimalAndBothHexadecimalForms)
{
    struct Case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    // Hexadecimal digits fill a 32-bit pattern, so $80000000 gives INT32_MIN, while the same
    // quantity in decimal, 2147483648, is out of range and rejected. Leading blanks are skipped,
    // but a trailing blank spoils the number.
    const Case cases[] = {
        {"42", 42},
        {"  42", 42},
        {"-1", -1},
        {"+7", 7},
        {"$FF", 0xFF},
        {"0x00FF00", 0x00FF00},
        {"0X1f", 0x1F},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"$100000000", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {"red", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto value = ParseInteger(QString::fromLatin1(c.text));
        // Stops at the first disagreement, so a value read below has an expected value to match.
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
        if (value) {
            EXPECT_EQ(*value, *c.value) << c.text;
        }
    }
}

TEST(ColourValues, SkinValuesAreAbsentAndLookValuesZeroWhenNoColourAndNoNumber)
{
    EXPECT_EQ(ParseSkinColour(u"$FF"), 0xFF);
    EXPECT_EQ(ParseSkinColour(u"clbtnface"), static_cast<std::int32_t>(0x8000000F));
    EXPECT_FALSE(ParseSkinColour(u"red"));
    EXPECT_FALSE(ParseSkinColour(u"ecBlue")); // a look colour, unknown to skins
    EXPECT_EQ(LookIntegerValue(u"ecLightYellow"), 0xB3F8FF);
    EXPECT_EQ(LookIntegerValue(u"0x00FF00"), 0x00FF00);
    // Unlike the skin reader, the look reader has no way to say that nothing was found: a bad text
    // reads the same as a real 0, which is black.
    EXPECT_EQ(LookIntegerValue(u"kein Wert"), 0);
}
