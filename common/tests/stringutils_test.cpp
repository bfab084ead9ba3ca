/*
 * Pins down the edge cases of SplitString, ReplaceTextIgnoreCase, StringHash and UniqueNumber,
 * mostly as tables of input and expected result.
 */
#include "common/core/stringutils.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace common;

// A maxCount of 0 means no limit, a positive one leaves the rest uncut in the last part, and a
// negative one gives no parts. A positive finalLength pads with empty parts or cuts the list to
// that length.
struct SplitCase {
    const char *separator;
    const char *text;
    int maxCount;
    int finalLength;
    QStringList expected;
};

TEST(SplitString, CutsAtEverySeparatorWithCountAndLengthRules)
{
    // A separator at the end adds no empty part, one at the start does. Empty text gives an empty
    // list even with finalLength 3, and an empty separator returns the whole text whatever the two
    // numbers say.
    const SplitCase cases[] = {
        {";", "a;b;c", 0, 0, {"a", "b", "c"}},
        {";", "a;b;", 0, 0, {"a", "b"}},
        {";", ";a", 0, 0, {"", "a"}},
        {";", "a;;b", 0, 0, {"a", "", "b"}},
        {";", "a;b;c", 2, 0, {"a", "b;c"}},
        {";", "a;b;c", 1, 0, {"a;b;c"}},
        {";", "", 0, 3, {}},
        {";", "a;b", -1, 0, {}},
        {"", "a;b", 5, 7, {"a;b"}},
        {";", "a;b", 0, 4, {"a", "b", "", ""}},
        {";", "a;b;c", 0, 2, {"a", "b"}},
        {"<>", "x<>y<>", 0, 0, {"x", "y"}},
        {";", "abc", 0, 0, {"abc"}},
    };
    for (const SplitCase &c : cases) {
        EXPECT_EQ(SplitString(c.separator, c.text, c.maxCount, c.finalLength), c.expected)
            << c.text << " sep " << c.separator;
    }
}

TEST(ReplaceTextIgnoreCase, ReplacesInAnyAsciiCaseInOnePass)
{
    struct Case { const char *text, *search, *replacement, *expected; };
    // Replaced text is not searched again, so "xx" with x to xx ends as "xxxx". Only ASCII letters
    // match in either case, so the capital Ö keeps the first word unreplaced.
    const Case cases[] = {
        {"a<br>b<BR>c<bR>d", "<Br>", "\n", "a\nb\nc\nd"},
        {"xx", "x", "xx", "xxxx"},
        {"aaa", "aa", "b", "ba"},
        {"", "x", "y", ""},
        {"abc", "", "y", "abc"},
        {"GrÖße größe", "größe", "Z", "GrÖße Z"},
    };
    for (const Case &c : cases) {
        QString text = QString::fromUtf8(c.text);
        ReplaceTextIgnoreCase(text, QString::fromUtf8(c.search), QString::fromUtf8(c.replacement));
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(StringHash, IsTheElfHash)
{
    // Each step shifts by 4 bits and adds the byte: 97, then 97 * 16 + 98 = 1650, then 1650 * 16 +
    // 99 = 26499.
    EXPECT_EQ(StringHash(std::string_view("abc")), 26499u);
    EXPECT_EQ(StringHash(std::string_view("")), 0u);
    EXPECT_EQ(StringHash(QStringLiteral("abc")), 26499u);
    // A QString is hashed by its Windows-1252 bytes, here the single byte E4, not by UTF-8 or
    // UTF-16 units.
    EXPECT_EQ(StringHash(QString::fromUtf8("ä")), StringHash(std::string_view("\xE4")));
}

TEST(StringHash, StaysBelowTwoToThe28ForLongTexts)
{
    const std::string text(10000, '\xFF');
    EXPECT_LT(StringHash(text), 1u << 28);
}

TEST(UniqueNumber, DiffersBetweenCallsAndIsNotNegative)
{
    const int a = UniqueNumber();
    const int b = UniqueNumber();
    EXPECT_NE(a, b);
    EXPECT_GE(a, 0);
}
