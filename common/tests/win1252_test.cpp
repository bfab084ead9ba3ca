/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions, and the
 * upper-case table for single bytes.
 */
#include "common/core/win1252.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace common;

TEST(Win1252, EveryByteSurvivesARoundTripThroughQString)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap to 0 before it reached 256.
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(toWin1252(fromWin1252(all)), all);
}

TEST(Win1252, ConvertsTheCharactersOfTheHighRangeAndLatin1)
{
    // The literals are split because a hex escape takes every hex digit that follows: "\x84a"
    // would be read as one escape.
    EXPECT_EQ(fromWin1252("\x80 M\xFC" "ller \x84" "a\x93"), QString::fromUtf8("€ Müller „a“"));
    EXPECT_EQ(toWin1252(QString::fromUtf8("Größe €")), "Gr\xF6\xDF" "e \x80");
}

TEST(Win1252, CharactersWithoutAByteBecomeQuestionMarks)
{
    EXPECT_EQ(toWin1252(QString::fromUtf8("a\u0416b")), "a?b");
}

TEST(Win1252, UpperCaseTable)
{
    struct Case { unsigned char in, out; };
    // The byte F7 (÷) lies among letters whose capitals are 0x20 lower, yet must not move to D7
    // (×).
    const Case cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {0xE4, 0xC4} /* ä */,
        {0xF6, 0xD6} /* ö */, {0xFC, 0xDC} /* ü */, {0xDF, 0xDF} /* ß stays */,
        {0xF7, 0xF7} /* ÷ stays */, {0x9A, 0x8A} /* š */, {0x9C, 0x8C} /* œ */,
        {0x9E, 0x8E} /* ž */, {0xFF, 0x9F} /* ÿ */, {0xB5, 0xB5} /* µ stays */,
    };
    for (const Case &c : cases)
        EXPECT_EQ(win1252Upper(c.in), c.out) << int(c.in);
}
