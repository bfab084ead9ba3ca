/*
 * Checks TFastIniFile from the outside: a test puts exact bytes in a file, opens it, reads or
 * changes keys, and compares the answers or the bytes on disk afterwards. Saving happens either
 * through UpdateFile or when the object is destroyed, so inner scopes and temporaries here decide
 * when the file can be inspected. Many tests run a table of named rows, open a new object for each
 * row so that no parsed state carries over, and use SCOPED_TRACE to name the failing row. Together
 * the tables fix the file dialect, the layout kept on writing, the formats of typed values and the
 * two internal lookup modes.
 */
#include "inifixture.h"

#include "common/core/errors.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <limits>
#include <optional>

using namespace std::string_literals;
using settings::StringList;
using settings::TFastIniFile;

namespace {

// One row of the read table. The file is a std::string and not a C string so that a row can hold a
// zero byte in its middle.
struct ReadCase {
    const char *name;
    std::string file;
    std::string section;
    std::string key;
    bool stripQuotes;
    std::string expected; // "<default>" when the key must not be found
};

// No row stores this text, so getting it back proves that the key was not found. An empty value
// expects "" instead, which keeps "found but empty" apart from "missing".
const std::string kDefault = "<default>";

// Names match without regard to letter case, also for the single-byte accented letters: \xC4 in
// the file is found by \xE4. Blanks in section names count, and a header must start in column one
// and end with its bracket.
TEST_F(IniFixture, ReadStringFollowsTheDialect)
{
    // The comment is cut before quotes are stripped, so a ; "c" gives a, while a semicolon between
    // quotes is part of the value. In the sharp s row the literal is split after \xDF because the
    // following e is a hexadecimal digit and would join the escape. The zero byte row needs the s
    // suffix, as otherwise the string would end at that byte and j would never reach the file.
    const ReadCase cases[] = {
        {"inline comment cut", "[s]\r\nk=abc ; note\r\n", "s", "k", false, "abc"},
        {"semicolon inside quotes kept", "[s]\r\nk=\"a;b\"\r\n", "s", "k", false, "\"a;b\""},
        {"quotes stripped on request", "[s]\r\nk=\"a;b\"\r\n", "s", "k", true, "a;b"},
        {"apostrophes stripped", "[s]\r\nk='x y'\r\n", "s", "k", true, "x y"},
        {"mismatched quotes stay", "[s]\r\nk=\"x'\r\n", "s", "k", true, "\"x'"},
        {"single quote stays", "[s]\r\nk=\"\r\n", "s", "k", true, "\""},
        {"quoted value then comment", "[s]\r\nk=\"a;b\"  ; c\r\n", "s", "k", false, "\"a;b\""},
        {"comment then quotes", "[s]\r\nk=a ; \"c\"\r\n", "s", "k", true, "a"},
        {"empty value", "[s]\r\nk=\r\n", "s", "k", false, ""},
        {"only a comment", "[s]\r\nk=;c\r\n", "s", "k", false, ""},
        {"blanks around name and value", "[s]\r\n \t k \t= \t v w \t\r\n", "s", "k", false, "v w"},
        {"line without equals is no key", "[s]\r\nk\r\n", "s", "k", false, kDefault},
        {"missing key", "[s]\r\nk=1\r\n", "s", "x", false, kDefault},
        {"missing section", "[s]\r\nk=1\r\n", "t", "k", false, kDefault},
        {"key before any section", "k=1\r\n[s]\r\n", "s", "k", false, kDefault},
        {"letter case of ASCII names", "[SeKtIoN]\r\nKeY=1\r\n", "sektion", "KEY", false, "1"},
        {"accented letters", "[\xC4rger]\r\n\xD6l=2\r\n", "\xE4RGER", "\xF6L", false, "2"},
        {"sharp s has no capital", "[s]\r\nstra\xDF" "e=3\r\n", "s", "STRASSE", false, kDefault},
        {"spaces inside brackets belong to the name", "[ a b ]\r\nk=4\r\n", " a b ", "k", false, "4"},
        {"trimmed name does not match padded header", "[ a ]\r\nk=4\r\n", "a", "k", false, kDefault},
        {"bracketed line with leading blank is no header", "[s]\r\n [t]\r\nk=5\r\n", "s", "k", false, "5"},
        {"text after closing bracket is no header", "[s]\r\n[t]x\r\nk=6\r\n", "s", "k", false, "6"},
        {"hash sign starts an ordinary line", "[s]\r\n#k=7\r\n", "s", "#k", false, "7"},
        {"semicolon in column one is a comment", "[s]\r\n;k=8\r\n", "s", ";k", false, kDefault},
        {"indented semicolon is a key", "[s]\r\n ;k=8\r\n", "s", ";k", false, "8"},
        {"key is matched untrimmed", "[s]\r\nk=9\r\n", "s", " k", false, kDefault},
        {"first of repeated keys wins", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", false, "1"},
        {"later of repeated sections wins", "[s]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k", false, "2"},
        {"equals inside the value", "[s]\r\nk=a=b\r\n", "s", "k", false, "a=b"},
        {"empty section name", "[]\r\nk=1\r\n", "", "k", false, "1"},
        {"LF line ends", "[s]\nk=1\nj=2\n", "s", "j", false, "2"},
        {"CR line ends", "[s]\rk=1\rj=2\r", "s", "j", false, "2"},
        {"mixed line ends", "[s]\r\nk=1\rj=2\nm=3", "s", "m", false, "3"},
        {"LF CR is two line ends", "[s]\n\rk=1\n\r", "s", "k", false, "1"},
        {"zero byte ends the text", "[s]\r\nk=1\r\n\0j=2\r\n"s, "s", "j", false, kDefault},
    };
    // The quote option is set again for each row because it belongs to the object, which is new
    // each time.
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        auto ini = open();
        ini->SetStripQuotes(c.stripQuotes);
        EXPECT_EQ(ini->ReadString(c.section, c.key, kDefault), c.expected);
    }
}

// With the cut switched off, the semicolon and all that follows it count as value, including the
// blank in front of it.
TEST_F(IniFixture, ReadStringKeepsInlineCommentsWhenAsked)
{
    writeFile("[s]\r\nk=abc ; note\r\n");
    auto ini = open();
    ini->SetStripInlineComments(false);
    EXPECT_EQ(ini->ReadString("s", "k", ""), "abc ; note");
}

// One row of the write table; expected is the whole file after saving, so changes to neighbouring
// lines are caught as well.
struct WriteCase {
    const char *name;
    std::string file;
    std::string section;
    std::string key;
    std::string value;
    std::string expected;
};

// Reading up to the wanted key rewrites the key lines passed on the way as name=value, whereas
// lines behind the hit keep their blanks. Line ends become CR LF throughout, and bytes from the
// first zero byte on are carried over untouched.
TEST_F(IniFixture, WriteStringPlacesTextAsTheDialectSays)
{
    // The comment column is counted from the start of the value. In "abc ; note" four characters
    // precede the semicolon, so "xy" is padded with two blanks; "abcdefgh" is longer than that and
    // gets a single blank. A new key goes behind the last key or text line, ahead of trailing
    // comments and blank lines. A line that would otherwise read as a comment or header, such as
    // ;x=1 or [x=y], gets one leading blank so that it is still a key when read again.
    const WriteCase cases[] = {
        {"comment keeps its column", "[s]\r\nk=abc ; note\r\n", "s", "k", "xy",
         "[s]\r\nk=xy  ; note\r\n"},
        {"comment column from the value start", "[s]\r\nk = abcdef    ; note\r\n", "s", "k", "x",
         "[s]\r\nk=x         ; note\r\n"},
        {"longer value pushes the comment", "[s]\r\nk=abc ; note\r\n", "s", "k", "abcdefgh",
         "[s]\r\nk=abcdefgh ; note\r\n"},
        {"long comment kept whole", "[s]\r\nk=a ;" + std::string(300, 'c') + "\r\n", "s", "k", "b",
         "[s]\r\nk=b ;" + std::string(300, 'c') + "\r\n"},
        {"new key after the last key", "[a]\r\nk=1\r\n; c\r\n\r\n[b]\r\nm=1\r\n", "a", "n", "2",
         "[a]\r\nk=1\r\nn=2\r\n; c\r\n\r\n[b]\r\nm=1\r\n"},
        {"new key after a text line", "[a]\r\nk=1\r\ntext\r\n\r\n", "a", "n", "2",
         "[a]\r\nk=1\r\ntext\r\nn=2\r\n\r\n"},
        {"new key in a section without keys", "[a]\r\n; c\r\n[b]\r\n", "a", "n", "2",
         "[a]\r\nn=2\r\n; c\r\n[b]\r\n"},
        {"new key name trimmed", "[a]\r\n", "a", " \tn ", "2", "[a]\r\nn=2\r\n"},
        {"new section after a blank line", "[a]\r\nk=1\r\n", "n", "x", "1",
         "[a]\r\nk=1\r\n\r\n[n]\r\nx=1\r\n"},
        {"no second blank line", "[a]\r\nk=1\r\n\r\n", "n", "x", "1", "[a]\r\nk=1\r\n\r\n[n]\r\nx=1\r\n"},
        {"new section in an empty file", "", "n", "x", "1", "[n]\r\nx=1\r\n"},
        {"parsed key lines lose their blanks", "[a]\r\n  k = 1 \r\nz=2\r\n", "a", "z", "3",
         "[a]\r\nk=1\r\nz=3\r\n"},
        {"lines never parsed stay as read", "[a]\r\nz=2\r\n  k = 1 \r\n[b]\r\n x = y \r\n", "a", "z",
         "3", "[a]\r\nz=3\r\n  k = 1 \r\n[b]\r\n x = y \r\n"},
        {"LF file saved with CR LF", "[a]\nk=1\nq = 2\n", "a", "k", "2", "[a]\r\nk=2\r\nq = 2\r\n"},
        {"CR file saved with CR LF", "[a]\rk=1\rq = 2\r", "a", "k", "2", "[a]\r\nk=2\r\nq = 2\r\n"},
        {"last line gets its line end", "[a]\r\nk=1", "a", "k", "2", "[a]\r\nk=2\r\n"},
        {"bytes after a zero byte survive", "[a]\r\nk=1\r\n\0[b]\r\nx\xFF"s, "a", "k",
         "2", "[a]\r\nk=2\r\n\0[b]\r\nx\xFF"s},
        {"zero byte inside a line", "[a]\r\nk=1\0z"s, "a", "k", "2",
         "[a]\r\nk=2\r\n\0z"s},
        {"indented bracket line stays no header", "[a]\r\n  [x]\r\nk=1\r\n", "a", "k", "2",
         "[a]\r\n [x]\r\nk=2\r\n"},
        {"key name that looks like a comment", "[a]\r\n", "a", ";x", "1", "[a]\r\n ;x=1\r\n"},
        {"key line that looks like a header", "[a]\r\n", "a", "[x", "y]", "[a]\r\n [x=y]\r\n"},
        {"accented key found", "[a]\r\n\xC4=1\r\n", "A", "\xE4", "2", "[a]\r\n\xC4=2\r\n"},
        {"empty key and value erase the section", "[a]\r\nk=1\r\n[b]\r\n", "a", "", "", "[b]\r\n"},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        auto ini = open();
        ini->WriteString(c.section, c.key, c.value);
        // Saves while the object is still alive, so the comparison below does not depend on the
        // destructor.
        ini->UpdateFile();
        EXPECT_EQ(readFile(), c.expected);
    }
}

// A write that changes nothing must not touch the disk. An empty key with a value is ignored here,
// unlike an empty key with an empty value, which erases the section.
TEST_F(IniFixture, WritesThatChangeNothingLeaveTheFileAlone)
{
    const struct {
        const char *name;
        std::string section, key, value;
    } cases[] = {
        {"same value", "s", "k", "abc"},
        {"same value despite the comment", "s", "c", "x"},
        {"letter case of the name", "S", "K", "abc"},
        {"empty value for a new key", "s", "new", ""},
        {"empty value in a new section", "new", "new", ""},
        {"empty key with a value", "s", "", "v"},
    };
    // The blanks around k would be lost if the line were parsed and saved, so an unwanted save
    // shows in the bytes too.
    const std::string file = "[s]\r\n k = abc\r\nc=x ; c\r\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file);
        // Must follow writeFile, which would set a new time. The old time still being there at the
        // end shows that the file was not even rewritten with equal bytes.
        ageFile();
        {
            // The object has to be gone before the file is checked, since its destructor is a
            // second place where a save could happen.
            auto ini = open();
            ini->WriteString(c.section, c.key, c.value);
            EXPECT_FALSE(ini->Modified());
        }
        EXPECT_EQ(readFile(), file);
        EXPECT_EQ(modificationTime(), 1000000000);
    }
}

// The object returned by open() is a temporary that dies at the end of its statement, so the save
// is complete before the file is read.
TEST_F(IniFixture, DestructionSavesChanges)
{
    writeFile("[s]\r\nk=1\r\n");
    open()->WriteString("s", "k", "2");
    EXPECT_EQ(readFile(), "[s]\r\nk=2\r\n");
}

TEST_F(IniFixture, AFailedSaveIsNotTriedAgainOnDestruction)
{
    // A file where the folder should be: every save fails until it is gone.
    const QString folder = this->folder() + "/fehlt";
    // A plain file takes the folder's name, so nothing can be created beneath that path.
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        TFastIniFile ini(folder + "/UserMode.INI", std::chrono::milliseconds(50));
        ini.WriteString("s", "k", "1");
        // The error reaches the caller here, and the change counts as given up from then on.
        EXPECT_THROW(ini.UpdateFile(), common::OrtivoError);
        // Were the destructor to try again, it would now succeed.
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // By now the folder exists and the destructor has run, so a missing file means that it did not
    // try a second save.
    EXPECT_FALSE(QFile::exists(folder + "/UserMode.INI"));
}

// The empty value is kept in memory without marking the object as modified, as the test of
// unchanged files shows. The write of b does mark it, and the save then carries both lines.
TEST_F(IniFixture, AnEmptyValueForANewKeyIsSavedWithTheNextChange)
{
    auto ini = open();
    ini->WriteString("s", "a", "");
    ini->WriteString("s", "b", "1");
    ini->UpdateFile();
    EXPECT_EQ(readFile(), "[s]\r\na=\r\nb=1\r\n");
}

// A line end, an equals sign in a key or a zero byte would be read back as something else. The
// check comes before any change, so a refused write leaves the object unmodified.
TEST_F(IniFixture, NamesAndValuesTheFileCannotHoldAreRefused)
{
    const struct {
        const char *name;
        std::string section, key, value;
    } cases[] = {
        {"line feed in the value", "s", "k", "a\nb"},
        {"carriage return in the key", "s", "k\r", "v"},
        {"equals sign in the key", "s", "a=b", "v"},
        {"zero byte in the section", "s\0t"s, "k", "v"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto ini = open();
        EXPECT_THROW(ini->WriteString(c.section, c.key, c.value), common::OrtivoError);
        EXPECT_FALSE(ini->Modified());
    }
}

// One row of the erase table; the section may be given in another letter case than in the file.
struct EraseCase {
    const char *name;
    std::string file;
    std::string section;
    std::string expected;
};

// Comments behind the last key are taken to belong to the next header if at most one blank line
// separates them from it. So "; c" with one blank line stays, with two it goes along with the
// section. Blank lines between the keys and such a comment go, and so do comments ahead of the
// last key.
TEST_F(IniFixture, EraseSectionKeepsTrailingCommentsByTheBlankLineRule)
{
    const EraseCase cases[] = {
        {"comment before the next header stays", "[a]\r\nk=1\r\n; c\r\n[b]\r\nx=1\r\n", "a",
         "; c\r\n[b]\r\nx=1\r\n"},
        {"comment and one blank stay", "[a]\r\nk=1\r\n; c\r\n\r\n[b]\r\n", "a", "; c\r\n\r\n[b]\r\n"},
        {"comment and two blanks go", "[a]\r\nk=1\r\n; c\r\n\r\n\r\n[b]\r\n", "a", "[b]\r\n"},
        {"blank after the keys goes", "[a]\r\nk=1\r\n\r\n[b]\r\n", "a", "[b]\r\n"},
        {"blank before a trailing comment goes", "[a]\r\nk=1\r\n\r\n; c\r\n[b]\r\n", "a",
         "; c\r\n[b]\r\n"},
        {"comment inside the section goes", "[a]\r\n; c\r\nk=1\r\n[b]\r\n", "a", "[b]\r\n"},
        {"last section", "[b]\r\n[a]\r\nk=1\r\n", "a", "[b]\r\n"},
        {"header alone", "[a]\r\n[b]\r\n", "a", "[b]\r\n"},
        {"missing section rewrites the file", "[b]\r\n k = 1 \n", "a", "[b]\r\n k = 1 \r\n"},
        {"later of repeated sections", "[a]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "[a]\r\nk=1\r\n"},
        {"accented name", "[\xE9t\xE9]\r\nk=1\r\n[b]\r\n", "\xC9T\xC9", "[b]\r\n"},
    };
    for (const EraseCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        auto ini = open();
        ini->EraseSection(c.section);
        // Holds for the missing section as well: erasing always marks the object as modified, so
        // that row is saved and its bare LF becomes CR LF.
        EXPECT_TRUE(ini->Modified());
        ini->UpdateFile();
        EXPECT_EQ(readFile(), c.expected);
    }
}

// Inserting and removing lines shifts the sections behind them, so remembered positions must move
// along.
TEST_F(IniFixture, LaterSectionsStayReachableAfterLinesMove)
{
    writeFile("[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n[c]\r\nk=3\r\n[a]\r\nk=4\r\n");
    auto ini = open();
    // This first read takes the last [a], whose k is 4, and makes sure the file is loaded before
    // any line moves.
    EXPECT_EQ(ini->ReadString("a", "k", ""), "4");
    ini->WriteString("b", "new", "x");
    ini->DeleteKey("b", "k");
    // Removes the later [a] only. The name then leads to the first one, whose k is 1.
    ini->EraseSection("a");
    EXPECT_EQ(ini->ReadString("a", "k", ""), "1");
    EXPECT_EQ(ini->ReadString("b", "new", ""), "x");
    EXPECT_EQ(ini->ReadString("b", "k", "-"), "-");
    EXPECT_EQ(ini->ReadString("c", "k", ""), "3");
    // Writes to the section behind the moved lines; a stale position would put z in the wrong
    // place.
    ini->WriteString("c", "z", "9");
    ini->UpdateFile();
    EXPECT_EQ(readFile(), "[a]\r\nk=1\r\n\r\n[b]\r\nnew=x\r\n[c]\r\nk=3\r\nz=9\r\n");
}

// Deleting an unknown key or a key in an unknown section is no change and no error.
TEST_F(IniFixture, DeleteKeyRemovesTheFirstOfRepeatedKeys)
{
    writeFile("[s]\r\nk=1\r\nK=2\r\n[t]\r\nk=3\r\n");
    auto ini = open();
    ini->DeleteKey("s", "x");
    ini->DeleteKey("u", "k");
    EXPECT_FALSE(ini->Modified());
    // Only the first match goes, so K=2, hidden until now, becomes the answer for k.
    ini->DeleteKey("S", "k");
    EXPECT_EQ(ini->ReadString("s", "k", ""), "2");
    EXPECT_EQ(ini->ReadString("t", "k", ""), "3");
    ini->UpdateFile();
    EXPECT_EQ(readFile(), "[s]\r\nK=2\r\n[t]\r\nk=3\r\n");
}

TEST_F(IniFixture, ListingsFollowTheFileOrder)
{
    writeFile("; top\r\n[a]\r\nk=1 ; c\r\ntext\r\n j = \"2\" \r\n;x=3\r\nk=4\r\n[ b ]\r\n[a]\r\nz=5\r\n");
    auto ini = open();
    // Starts with an entry to show that a listing replaces the contents of the list instead of
    // adding to them.
    StringList list {"old"};
    ini->ReadSections(list);
    EXPECT_EQ(list, (StringList {"a", " b ", "a"}));
    ini->ReadSection("a", list);
    EXPECT_EQ(list, (StringList {"z"}));
    // The later [a] with z hides the first one; erasing it makes the longer section visible to the
    // next listings.
    ini->EraseSection("a");
    ini->ReadSection("A", list);
    EXPECT_EQ(list, (StringList {"k", "j", "k"}));
    ini->ReadSectionValues("a", list);
    // The third entry is k=1 although its line says k=4, because a repeated name gives the value
    // of its first line. Inline comments are cut and quotes are kept.
    EXPECT_EQ(list, (StringList {"k=1", "j=\"2\"", "k=1"}));
    // An unknown section empties the list, so entries from the call before cannot be mistaken for
    // its keys.
    ini->ReadSection("missing", list);
    EXPECT_TRUE(list.empty());
}

// Decimal numbers must fit an int, so 2147483648 gives the default. Hexadecimal numbers, with 0x
// or $, may use all 32 bits and are taken as a bit pattern: $FFFFFFFF is -1, while 0x100000000 is
// too large. A sign after the prefix is refused.
TEST_F(IniFixture, ReadIntegerTakesDecimalAndHexadecimal)
{
    const struct {
        const char *value;
        int expected;
    } cases[] = {
        {"12", 12}, {"-5", -5}, {"+5", 5}, {"0x1F", 31}, {"0X1f", 31}, {"$ff", 255},
        {"$FFFFFFFF", -1}, {"0x7fffffff", 2147483647}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"2147483648", 99}, {"0x", 99}, {"$", 99},
        {"0x100000000", 99}, {"12a", 99}, {"1 2", 99}, {"", 99}, {"abc", 99}, {"7 ; c", 7},
        {"0x-1", 99}, {"$+1", 99}, {"0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        writeFile(std::string("[s]\r\nk=") + c.value + "\r\n");
        EXPECT_EQ(open()->ReadInteger("s", "k", 99), c.expected);
    }
    // The file of the last row is still there and holds k, so this asks for an absent key in an
    // existing section.
    EXPECT_EQ(open()->ReadInteger("s", "missing", 42), 42);
}

// The inner scope ends the writing object, whose destructor saves; the second object then reads
// from disk and not from memory.
TEST_F(IniFixture, TypedValuesAreWrittenAsText)
{
    {
        auto ini = open();
        ini->WriteInteger("s", "i", -17);
        ini->WriteBool("s", "b", true);
        ini->WriteBool("s", "f", false);
    }
    EXPECT_EQ(readFile(), "[s]\r\ni=-17\r\nb=1\r\nf=0\r\n");
    auto ini = open();
    EXPECT_EQ(ini->ReadInteger("s", "i", 0), -17);
    // The defaults here are the opposite of the stored values, so a read that failed and fell back
    // would be noticed.
    EXPECT_TRUE(ini->ReadBool("s", "b", false));
    EXPECT_FALSE(ini->ReadBool("s", "f", true));
    EXPECT_TRUE(ini->ReadBool("s", "missing", true));
}

// What each typed read makes of a stored text; nullopt: the default.
TEST_F(IniFixture, TypedReadsTakeTheirFormatsOrGiveTheDefault)
{
    using Date = std::optional<QDate>;
    using Time = std::optional<QTime>;
    using Stamp = std::optional<QDateTime>;
    using Float = std::optional<double>;
    const QDate march7(2009, 3, 7);
    // A date alone also serves as a date-time at midnight, but a full date-time is neither a date
    // nor a time. Numbers take a comma or a point as decimal mark, not both, so 1.000,5 is
    // refused, and 1e400 is refused because it exceeds a double.
    const struct {
        const char *text;
        Date date;
        Time time;
        Stamp stamp;
        Float number;
    } cases[] = {
        {"07.03.2009", march7, {}, QDateTime(march7, QTime(0, 0)), {}},
        {"7.3.2009", march7, {}, QDateTime(march7, QTime(0, 0)), {}},
        {"07.03.2009 ; note", march7, {}, QDateTime(march7, QTime(0, 0)), {}},
        {"07.03.2009 14:05:09", {}, {}, QDateTime(march7, QTime(14, 5, 9)), {}},
        {"07.03.2009  9:5", {}, {}, QDateTime(march7, QTime(9, 5)), {}},
        {"07.03.2009x", {}, {}, {}, {}},
        {"07.03.2009 25:00", {}, {}, {}, {}},
        {"31.02.2009", {}, {}, {}, {}},
        {"07.03.09", {}, {}, {}, {}},
        {"2009-03-07", {}, {}, {}, {}},
        {"07.13.2009", {}, {}, {}, {}},
        {"14:05:09", {}, QTime(14, 5, 9), {}, {}},
        {"14:05", {}, QTime(14, 5), {}, {}},
        {"9:5:1", {}, QTime(9, 5, 1), {}, {}},
        {"14:05:09.5", {}, QTime(14, 5, 9, 500), {}, {}},
        {"14:05:09.123", {}, QTime(14, 5, 9, 123), {}, {}},
        {"24:00:00", {}, {}, {}, {}},
        {"14:60", {}, {}, {}, {}},
        {"14:05:", {}, {}, {}, {}},
        {"14", {}, {}, {}, 14.0},
        {"1,5", {}, {}, {}, 1.5},
        {"1.5", {}, {}, {}, 1.5},
        {"-0,25", {}, {}, {}, -0.25},
        {"+3", {}, {}, {}, 3.0},
        {",5", {}, {}, {}, 0.5},
        {"5,", {}, {}, {}, 5.0},
        {"1E20", {}, {}, {}, 1e20},
        {"2,5e-3", {}, {}, {}, 2.5e-3},
        {"1,5 ; note", {}, {}, {}, 1.5},
        {"1.000,5", {}, {}, {}, {}},
        {"1e", {}, {}, {}, {}},
        {"1e400", {}, {}, {}, {}},
        {"inf", {}, {}, {}, {}},
        {"nan", {}, {}, {}, {}},
        {"-", {}, {}, {}, {}},
        {"0x10", {}, {}, {}, {}},
        {"", {}, {}, {}, {}},
    };
    // None of the rows contains these defaults, so a fallback cannot pass for a value that was
    // read.
    const QDate defaultDate(1999, 1, 1);
    const QTime defaultTime(1, 2, 3);
    const QDateTime defaultStamp(defaultDate, defaultTime);
    // Each text goes through all four typed reads, which also shows that a format is not accepted
    // by the wrong one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(std::string("[s]\r\nk=") + c.text + "\r\n");
        auto ini = open();
        EXPECT_EQ(ini->ReadDate("s", "k", defaultDate), c.date.value_or(defaultDate));
        EXPECT_EQ(ini->ReadTime("s", "k", defaultTime), c.time.value_or(defaultTime));
        EXPECT_EQ(ini->ReadDateTime("s", "k", defaultStamp), c.stamp.value_or(defaultStamp));
        EXPECT_EQ(ini->ReadFloat("s", "k", -99.0), c.number.value_or(-99.0));
    }
    auto ini = open();
    EXPECT_EQ(ini->ReadDate("s", "missing", defaultDate), defaultDate);
    EXPECT_EQ(ini->ReadFloat("missing", "k", 2.5), 2.5);
}

// Both directions are checked: the exact text on disk, and the value a new object makes of it.
TEST_F(IniFixture, TypedWritesStoreTheirFormatsAndReadBack)
{
    const QDate march7(2009, 3, 7);
    // Numbers keep fifteen significant digits, so 1.0 / 3 is stored as 0,333333333333333 and reads
    // back as that shorter number, not as the original. Times lose their milliseconds:
    // 14:05:09.500 comes back as 14:05:09. A null date is stored as an empty value, which later
    // reads as the default.
    const struct {
        const char *name;
        std::function<void(TFastIniFile &)> write;
        std::string stored;
        std::function<bool(TFastIniFile &)> readsBack;
    } cases[] = {
        {"date", [&](TFastIniFile &f) { f.WriteDate("s", "k", march7); }, "07.03.2009",
         [&](TFastIniFile &f) { return f.ReadDate("s", "k", {}) == march7; }},
        {"early date", [](TFastIniFile &f) { f.WriteDate("s", "k", QDate(5, 1, 2)); }, "02.01.0005",
         [](TFastIniFile &f) { return f.ReadDate("s", "k", {}) == QDate(5, 1, 2); }},
        {"null date", [](TFastIniFile &f) { f.WriteDate("s", "k", QDate()); }, "",
         [](TFastIniFile &f) { return f.ReadDate("s", "k", QDate(2000, 1, 1)) == QDate(2000, 1, 1); }},
        {"time drops milliseconds", [](TFastIniFile &f) { f.WriteTime("s", "k", QTime(14, 5, 9, 500)); },
         "14:05:09", [](TFastIniFile &f) { return f.ReadTime("s", "k", {}) == QTime(14, 5, 9); }},
        {"date-time at midnight", [&](TFastIniFile &f) { f.WriteDateTime("s", "k", QDateTime(march7, QTime(0, 0))); },
         "07.03.2009 00:00:00",
         [&](TFastIniFile &f) { return f.ReadDateTime("s", "k", {}) == QDateTime(march7, QTime(0, 0)); }},
        {"date-time", [&](TFastIniFile &f) { f.WriteDateTime("s", "k", QDateTime(march7, QTime(23, 59, 58))); },
         "07.03.2009 23:59:58",
         [&](TFastIniFile &f) { return f.ReadDateTime("s", "k", {}) == QDateTime(march7, QTime(23, 59, 58)); }},
        {"float with comma", [](TFastIniFile &f) { f.WriteFloat("s", "k", 1.5); }, "1,5",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == 1.5; }},
        {"float of fifteen digits", [](TFastIniFile &f) { f.WriteFloat("s", "k", 1.0 / 3); }, "0,333333333333333",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == 0.333333333333333; }},
        {"negative float", [](TFastIniFile &f) { f.WriteFloat("s", "k", -0.1); }, "-0,1",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == -0.1; }},
        {"large float", [](TFastIniFile &f) { f.WriteFloat("s", "k", 1e20); }, "1E20",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == 1e20; }},
        {"small float", [](TFastIniFile &f) { f.WriteFloat("s", "k", 1e-5); }, "1E-5",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == 1e-5; }},
        {"whole float", [](TFastIniFile &f) { f.WriteFloat("s", "k", 123456789012345.0); }, "123456789012345",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 0) == 123456789012345.0; }},
        {"zero", [](TFastIniFile &f) { f.WriteFloat("s", "k", 0.0); }, "0",
         [](TFastIniFile &f) { return f.ReadFloat("s", "k", 1) == 0.0; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The key must exist beforehand. For the null date an empty value written to a new key
        // would not count as a change, and nothing would be saved.
        writeFile("[s]\r\nk=old\r\n");
        {
            auto ini = open();
            c.write(*ini);
        }
        EXPECT_EQ(readFile(), "[s]\r\nk=" + c.stored + "\r\n");
        auto ini = open();
        EXPECT_TRUE(c.readsBack(*ini));
    }
}

// The year has four digits in the file, so 10000 and negative years do not fit, and the float
// format has no text for NaN or infinity.
TEST_F(IniFixture, TypedWritesRefuseValuesTheFormatCannotHold)
{
    auto ini = open();
    EXPECT_THROW(ini->WriteDate("s", "k", QDate(10000, 1, 1)), common::OrtivoError);
    EXPECT_THROW(ini->WriteDate("s", "k", QDate(-1, 1, 1)), common::OrtivoError);
    EXPECT_THROW(ini->WriteFloat("s", "k", std::numeric_limits<double>::quiet_NaN()), common::OrtivoError);
    EXPECT_THROW(ini->WriteFloat("s", "k", std::numeric_limits<double>::infinity()), common::OrtivoError);
    EXPECT_FALSE(ini->Modified());
}

TEST_F(IniFixture, ClearReadsTheFileAgain)
{
    writeFile("[s]\r\nk=1\r\n");
    auto ini = open();
    EXPECT_EQ(ini->ReadString("s", "k", ""), "1");
    writeFile("[s]\r\nk=2\r\n");
    // The contents loaded by the first read are still in use, so the newer file on disk is not
    // noticed.
    EXPECT_EQ(ini->ReadString("s", "k", ""), "1");
    ini->WriteString("s", "k", "3");
    // Drops the pending 3 together with the loaded lines. The next read loads the file again and
    // finds 2, and the destructor has nothing left to save.
    ini->Clear();
    EXPECT_FALSE(ini->Loaded());
    EXPECT_FALSE(ini->Modified());
    EXPECT_EQ(ini->ReadString("s", "k", ""), "2");
}

// The number of entries decides first, so two entries beat one whatever they hold. Then the first
// differing entry counts, with letter case: b is greater than B by its byte value.
TEST_F(IniFixture, CompareStringsOrdersByLengthThenFirstDifference)
{
    const struct {
        StringList a, b;
        int expected;
    } cases[] = {
        {{"a"}, {"a", "b"}, -1},
        {{"z", "z"}, {"a"}, 1},
        {{"a", "b"}, {"a", "c"}, -1},
        {{"a", "b"}, {"a", "B"}, 1},
        {{"x", "y"}, {"x", "y"}, 0},
        {{}, {}, 0},
    };
    // The braces matter: with QString() this line would declare a function. The comparison needs
    // no file, so an empty path will do.
    TFastIniFile ini(QString {});
    for (const auto &c : cases)
        EXPECT_EQ(ini.CompareStrings(c.a, c.b), c.expected);
}

// Writes a file whose sections hold `keys` keys each, with blanks around some
// names, comments and a few text lines, plus `emptySections` empty sections.
std::string generatedFile(int sections, int keys, int emptySections)
{
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "; section " + std::to_string(s) + "\r\n\r\n[Sect" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < keys; ++k) {
            const std::string n = std::to_string(k);
            // The layouts overlap in a fixed pattern: key 0 of section 0 becomes "  Key0 = v0s0 ;
            // note", key 1 just "Key1=v1s0". The value names key and section, so an answer from
            // the wrong place cannot look right.
            text += (k % 7 == 0 ? "  Key" : "Key") + n + (k % 5 == 0 ? " = " : "=") + "v" + n + "s"
                + std::to_string(s) + (k % 10 == 0 ? " ; note" : "") + "\r\n";
            // Needs more than 50 keys: 600 keys give six such lines per section, 40 keys none.
            if (k % 100 == 50)
                text += "plain text line\r\n";
        }
    }
    // Raises the number of sections without adding a key, at the end, so the lines before are the
    // same as without them.
    for (int e = 0; e < emptySections; ++e)
        text += "[Empty" + std::to_string(e) + "]\r\n";
    return text;
}

// Both files hold the same 2400 keys; the 20 empty sections alone keep the second one out of key
// index mode.
TEST_F(IniFixture, KeyIndexModeGivesTheSameAnswersAsNormalMode)
{
    const std::string indexed = generatedFile(4, 600, 0);
    const std::string normal = generatedFile(4, 600, 20);
    writeFile(indexed);
    auto a = open();
    // The mode is looked at after a read, because the file is loaded by then. The two asserts on
    // the mode keep the test from comparing one mode with itself.
    a->ReadString("Sect0", "Key0", "");
    ASSERT_TRUE(a->Lines().KeyIndexMode());
    const QString normalPath = folder() + QStringLiteral("/normal.ini");
    // The stream is a temporary and closes at the end of the statement, so the whole file is on
    // disk before b opens it. Binary mode keeps the CR LF as written.
    std::ofstream(normalPath.toStdString(), std::ios::binary) << normal;
    TFastIniFile b(normalPath);
    b.ReadString("Sect0", "Key0", "");
    ASSERT_FALSE(b.Lines().KeyIndexMode());

    // Covers every third key in changing letter case. Key 600 lies just past the generated ones
    // and Sect4 is absent at first, so misses are compared too. An ASSERT leaves only this lambda,
    // not the test.
    const auto compareAll = [&](const char *step) {
        SCOPED_TRACE(step);
        for (int s = 0; s < 5; ++s) {
            const std::string section = (s % 2 ? "SECT" : "sect") + std::to_string(s);
            for (int k = 0; k < 602; k += 3) {
                const std::string key = (k % 2 ? "KEY" : "key") + std::to_string(k);
                ASSERT_EQ(a->ReadString(section, key, "-"), b.ReadString(section, key, "-")) << key;
            }
        }
    };
    compareAll("loaded");
    // Adds, changes and deletes a key, then erases and creates a section, so that lines move in
    // both objects in the same way.
    for (TFastIniFile *ini : {a.get(), &b}) {
        ini->WriteString("Sect1", "Key600", "new");
        ini->WriteString("Sect2", "Key3", "changed");
        ini->DeleteKey("Sect2", "Key9");
        ini->EraseSection("Sect3");
        ini->WriteString("Sect4", "Key1", "made");
    }
    compareAll("changed");
    StringList keysA, keysB;
    a->ReadSection("Sect1", keysA);
    b.ReadSection("Sect1", keysB);
    EXPECT_EQ(keysA, keysB);
}

// The wanted key is the first one, so the search stops before the generated lines and their uneven
// blanks must survive the save.
TEST_F(IniFixture, ChangingOneKeyLeavesEveryUnparsedLineAsItWas)
{
    const std::string file = "[First]\r\nTarget = old ; keep\r\n" + generatedFile(30, 40, 3);
    writeFile(file);
    {
        auto ini = open();
        ini->WriteString("first", "target", "new");
    }
    std::string expected = file;
    const std::string from = "Target = old ; keep";
    // The name keeps the spelling of the file, not that of the call. The old and new values are
    // equally long, so the comment stays one blank away.
    expected.replace(expected.find(from), from.size(), "Target=new ; keep");
    EXPECT_EQ(readFile(), expected);
}

TEST_F(IniFixture, LineIndexOutsideTheListIsReported)
{
    writeFile("[s]\r\n k = 1\r\n");
    auto ini = open();
    // Reading the key parses its line, which is why the line text below has lost its blanks.
    ini->ReadString("s", "k", "");
    EXPECT_EQ(ini->Lines().LineText(1), "k=1");
    try {
        // Lines count from 0 and the file has two, so 2 is the first index past the end.
        ini->Lines().LineText(2);
        FAIL() << "no error";
    } catch (const settings::EStringListError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("Der Index der Liste überschreitet das Maximum (2)"));
    }
}

// Erasing [a] takes its header, two lines and the blank line behind them. The new section then
// adds a blank line, [c] and x=1, which makes six lines in all.
TEST_F(IniFixture, StatisticsFollowAddedAndRemovedLines)
{
    writeFile("; c\r\n\r\n[a]\r\nk=1\r\ntext\r\n\r\n[b]\r\n");
    auto ini = open();
    ini->EraseSection("a");
    ini->WriteString("c", "x", "1");
    const settings::TStatistics &stats = ini->Lines().Statistics();
    EXPECT_EQ(stats.commentLines, 1u);
    EXPECT_EQ(stats.blankLines, 2u);
    EXPECT_EQ(stats.sectionHeaders, 2u);
    // The new line x=1 is what remains once comments, blank lines and headers are counted; the
    // erased lines no longer count.
    EXPECT_EQ(stats.unparsedLines, 1u);
}

} // namespace
