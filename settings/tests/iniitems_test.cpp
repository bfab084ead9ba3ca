/*
 * Checks the parts an INI file is built on: hashing and comparing names without regard to case,
 * and how TIniItems splits text into lines, classifies them, chooses its key index mode and gives
 * the text back. Names are single-byte text, so accented letters are spelled as hex bytes.
 */
#include "inifixture.h"

#include "settings/iniitems.h"

#include <bit>

using namespace settings;

namespace {

TEST(NameHash, RotatesAndCombinesUpperCaseBytes)
{
    EXPECT_EQ(NameHash(""), 0u);
    EXPECT_EQ(NameHash("a"), 0x41u);
    // Each step rotates the hash left by 2 bits and XORs in the next upper-case byte: 0x41 << 2 is
    // 0x104, and with 0x42 that gives 0x146.
    EXPECT_EQ(NameHash("ab"), (0x41u << 2) ^ 0x42u);
    EXPECT_EQ(NameHash("\xE4"), 0xC4u);
    // Sixteen rotations by 2 bring the first byte back to where it started.
    EXPECT_EQ(NameHash("A" + std::string(16, '\0')), 0x41u);
    EXPECT_EQ(NameHash("A" + std::string(15, '\0')), std::rotr(0x41u, 2));
    EXPECT_EQ(NameHash("Stra\xDF" "e \xC4rger"), NameHash("STRA\xDF" "E \xE4RGER"));
}

TEST(NamesEqual, ComparesByTheUpperCaseTable)
{
    // Bytes F7 and D7 lie 0x20 apart like many letter pairs but are not one, while FF and 9F are a
    // pair 0x60 apart, so a fixed offset would not do.
    const struct {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = {
        {"Key", "kEY", true}, {"\xE9t\xE9", "\xC9T\xC9", true}, {"\x9A", "\x8A", true},
        {"\xFF", "\x9F", true}, {"\xDF", "SS", false}, {"a", "a ", false}, {"", "", true},
        {"\xF7", "\xD7", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(NamesEqual(c.a, c.b), c.equal);
    }
}

TEST(TIniItems, ClassifiesLinesByTheirFirstCharacter)
{
    TIniItems items;
    items.SetText("\r\n; c\r\n[s]\r\n [t]\r\n[u]x\r\n#x\r\nk=v\r\n[]\r\n[\r\n");
    const LineKind expected[] = {LineKind::Blank,    LineKind::Comment,  LineKind::Section,
                                 LineKind::Unparsed, LineKind::Unparsed, LineKind::Unparsed,
                                 LineKind::Unparsed, LineKind::Section,  LineKind::Unparsed};
    ASSERT_EQ(items.Count(), std::size(expected));
    for (std::uint32_t i = 0; i < items.Count(); ++i)
        EXPECT_EQ(items.Kind(i), expected[i]) << i;
    EXPECT_EQ(items.SectionNames(), (std::vector<std::string> {"s", ""}));
    // After SectionNames, lines that were still Unparsed in the loop above have their final kind.
    EXPECT_EQ(items.Kind(3), LineKind::Text);
    EXPECT_EQ(items.Kind(6), LineKind::Key);
}

// Line ends and zero bytes at every position within and across 64-byte blocks.
TEST(TIniItems, LineEndsAreFoundAtAnyOffset)
{
    for (std::size_t pad = 0; pad < 140; ++pad) {
        SCOPED_TRACE(pad);
        const std::string head(pad, 'x');
        TIniItems items;
        // "\r\n" is one line end but "\n\r" is two, so "\r\r\n" after the c yields one empty line.
        items.SetText(head + "\r\na\rb\n\rc\r\r\nd" + std::string(20, 'y') + "\n\ne");
        const std::vector<std::string> expected = {head, "a", "b", "", "c", "", "d" + std::string(20, 'y'), "", "e"};
        ASSERT_EQ(items.Count(), expected.size());
        for (std::uint32_t i = 0; i < items.Count(); ++i)
            EXPECT_EQ(items.LineText(i), expected[i]) << i;

        TIniItems cut;
        // The explicit length keeps the bytes after the zero. Only the line before it counts, yet
        // Text gives the rest back unchanged.
        cut.SetText(head + "\r" + std::string("\n\0[s]\r\n", 8) + std::string(30, 'z'));
        EXPECT_EQ(cut.Count(), 1u);
        EXPECT_EQ(cut.Text(), head + "\r\n" + std::string("\0[s]\r\n", 7) + std::string(30, 'z'));
    }
}

TEST(TIniItems, KeyIndexModeStartsAtAnAverageOf250Lines)
{
    // The limits fit a count that includes top=1: 249 keys in one section make 250, while three
    // sections of 249 make 748, or 249.3 on average. With no sections, only the three leading
    // lines are written.
    const struct {
        int sections;
        int keysPerSection;
        bool indexed;
    } cases[] = {{1, 248, false}, {1, 249, true}, {4, 300, true}, {0, 1000, false}, {2, 375, true},
                 {3, 249, false}};
    for (const auto &c : cases) {
        std::string text = "top=1\r\n; c\r\n\r\n";
        for (int s = 0; s < c.sections; ++s) {
            text.append("[s").append(std::to_string(s)).append("]\r\n\r\n");
            for (int k = 0; k < c.keysPerSection; ++k)
                text.append("k").append(std::to_string(k)).append("=v\r\n");
        }
        TIniItems items;
        items.SetText(text);
        EXPECT_EQ(items.KeyIndexMode(), c.indexed) << c.sections << " x " << c.keysPerSection;
    }
}

TEST(TIniItems, TextGivesBackWhatWasLoaded)
{
    const std::string texts[] = {
        "", "[s]\r\nk=1\r\n", "no line end", "\r\n\r\n", std::string("a\0\0b\r\n", 6),
        std::string("\0", 1), "  x = y  \r\n;c\r\n",
    };
    for (const std::string &text : texts) {
        TIniItems items;
        items.SetText(text);
        std::string expected = text;
        const std::size_t zero = text.find('\0');
        const std::string lines = text.substr(0, zero);
        // A last line without an end gains one, placed before the first zero byte if there is one:
        // "a\0\0b\r\n" becomes "a\r\n\0\0b\r\n".
        if (!lines.empty() && lines.back() != '\n')
            expected.insert(lines.size(), "\r\n");
        EXPECT_EQ(items.Text(), expected);
    }
}

} // namespace
