/*
 * Feeds byte strings to the two readers and checks what can be looked up afterwards. The property
 * cache splits a look file into lines, each line at "<>" into a key and its elements, and an
 * element at "=" into path and value. The skin file maps names straight to a colour or an integer.
 * The two differ in letter case: cache keys must match exactly, skin names need not. Both take
 * damaged input without an error, so the tests pin down what is left of it.
 */
#include "lookandfeel/core/propcache.h"
#include "lookandfeel/core/skinfile.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace lookandfeel;

TEST(PropCache, SplitsLinesIntoKeysAndPairsInTwoVectors)
{
    // CR LF, LF and a lone CR all end a line here, and the blank line yields no item.
    const TPropCache cache = TPropCache::FromBytes("TListBox<>Color=ecLightYellow<>Font.Name=Arial\r\n"
                                                   "\r\n"
                                                   "TDataGrid.Title<>Font.Size=10\n"
                                                   "TPanel\r"
                                                   "TFlatButton<>A=1=2<>kein Paar<><>Round=6");
    // Keys without a dot go to vector 0 and keys with one to vector 1, and a search looks in the
    // vector it is given.
    ASSERT_EQ(cache.Items(0).size(), 3u);
    ASSERT_EQ(cache.Items(1).size(), 1u);
    const TPropItem *list = cache.Find(0, u"TListBox");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->pairs.size(), 2u);
    EXPECT_EQ(list->pairs[1].path, QStringLiteral("Font.Name"));
    EXPECT_EQ(list->pairs[1].value, QStringLiteral("Arial"));
    EXPECT_TRUE(cache.Find(1, u"TDataGrid.Title"));
    EXPECT_FALSE(cache.Find(0, u"TDataGrid.Title"));
    EXPECT_TRUE(cache.Find(0, u"TPanel")->pairs.empty());

    const TPropItem *button = cache.Find(0, u"TFlatButton");
    ASSERT_EQ(button->pairs.size(), 4u); // "A=1=2", "kein Paar" and "" set nothing
    // Elements that are no pair keep their place as empty entries, so Round=6 is still the fourth.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(button->pairs[i].path.isEmpty() && button->pairs[i].value.isEmpty());
    EXPECT_EQ(button->pairs[3].value, QStringLiteral("6"));
}

TEST(PropCache, OnlyAnElementOfExactlyTwoPartsIsAPair)
{
    // Split at every "=" as strings are split: a separator at the very end
    // adds no empty part, one at the start gives an empty first part.
    const struct {
        const char *element;
        const char *path; // nullptr: no pair
        const char *value;
    } cases[] = {
        {"Margin=", nullptr, nullptr},  {"Color=", nullptr, nullptr}, {"=", nullptr, nullptr},
        {"Margin=0", "Margin", "0"},    {"Round=6=", "Round", "6"},  {"Color==", "Color", ""},
        {"=5", "", "5"},                {"A=1=2", nullptr, nullptr},  {"A==2", nullptr, nullptr},
        {"kein Paar", nullptr, nullptr}, {" Round = 3", " Round ", " 3"},
    };
    // "Color==" splits into "Color" and an empty part, the last empty part being dropped, and is a
    // pair with an empty value. "Color=" leaves the single part "Color" and is none.
    for (const auto &c : cases) {
        const TPropCache cache = TPropCache::FromBytes(QByteArray("TFlatButton<>") + c.element);
        const TPropItem *item = cache.Find(0, u"TFlatButton");
        // Holds for the rejected elements too, since they leave one empty entry behind.
        ASSERT_TRUE(item && item->pairs.size() == 1) << c.element;
        const TPropSubItem &pair = item->pairs.front();
        EXPECT_EQ(pair.path, QString::fromLatin1(c.path ? c.path : "")) << c.element;
        EXPECT_EQ(pair.value, QString::fromLatin1(c.value ? c.value : "")) << c.element;
    }
}

TEST(PropCache, KeysKeepTheirLetterCaseAndTheFirstOfEqualKeysIsFound)
{
    // The keys are deliberately out of order, with others between the two TPanel lines. If they
    // are sorted for searching, equal keys must keep their file order, or the value 2 could be
    // found first.
    const TPropCache cache = TPropCache::FromBytes("TPanel<>Color=1\nTB<>x=1\ntpanel<>Color=3\nTPanel<>Color=2\n"
                                                   "TA<>x=1\nTC<>x=1");
    EXPECT_EQ(cache.Find(0, u"TPanel")->pairs[0].value, QStringLiteral("1"));
    EXPECT_EQ(cache.Find(0, u"tpanel")->pairs[0].value, QStringLiteral("3"));
    EXPECT_FALSE(cache.Find(0, u"TPANEL"));
    EXPECT_FALSE(cache.Find(0, u"TZ"));
    EXPECT_FALSE(cache.Find(0, u""));
}

TEST(PropCache, ReadingStopsAtNul)
{
    const TPropCache cache = TPropCache::FromBytes(QByteArrayView("TA<>x=1\nTB\0<>y=2\nTC<>z=3", 26));
    EXPECT_TRUE(cache.Find(0, u"TA"));
    EXPECT_TRUE(cache.Find(0, u"TB"));
    // The text before the NUL still counts as a line, so TB exists as a key, but its pair and the
    // TC line behind the NUL are lost.
    EXPECT_TRUE(cache.Find(0, u"TB")->pairs.empty());
    EXPECT_FALSE(cache.Find(0, u"TC"));
}

TEST(PropCache, SurvivesBinaryAndHugeFiles)
{
    QByteArray noise(64 * 1024, '\0');
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(17);
    // The bytes run from 1 to 255, as the upper bound is exclusive. A NUL would end the reading
    // early and leave the rest of the noise untested.
    for (char &byte : noise)
        byte = static_cast<char>(random.bounded(1, 256));
    const TPropCache binary = TPropCache::FromBytes(noise);
    EXPECT_LE(binary.Items(0).size() + binary.Items(1).size(), 64u * 1024u);

    QByteArray huge;
    for (int i = 0; i < 100000; ++i)
        huge += "TKlasse" + QByteArray::number(i % 977) + (i % 2 ? ".Teil" : "") + "<>Color=clRed<>Font.Name=X\r\n";
    const TPropCache many = TPropCache::FromBytes(huge);
    // The numbers repeat after 977 lines, yet all 100000 lines are counted: equal keys are stored
    // side by side and not merged.
    EXPECT_EQ(many.Items(0).size() + many.Items(1).size(), 100000u);
    EXPECT_TRUE(many.Find(1, u"TKlasse1.Teil"));
}

TEST(SkinFile, EntriesByNameWithColoursAndIntegers)
{
    const TSkinFile skin = TSkinFile::FromBytes("MainForm.Tree|Color=clbtnface\r\n"
                                                "TPanel_Color=$FF\r\n"
                                                "TListBox_Color=red\r\n"
                                                "MainForm.Panel|Visible=-1\r\n"
                                                "MainForm.Panel2|Visible=0\r\n"
                                                "TFlatButton_ROUND=4\r\n"
                                                "tpanel_color=$00FF00\r\n"
                                                "MainForm|Color = 5\r\n");
    EXPECT_FALSE(skin.DebugOutput());
    EXPECT_EQ(skin.Colour(QStringLiteral("mainform.tree|color")), static_cast<std::int32_t>(0x8000000F));
    // The later line tpanel_color=$00FF00 names the same entry in other letter case. The first one
    // wins.
    EXPECT_EQ(skin.Colour(QStringLiteral("TPanel_Color")), 0xFF);
    // A text that is no colour gives no value here, where a look would give 0.
    EXPECT_FALSE(skin.Colour(QStringLiteral("TListBox_Color")));
    // A negative number counts as absent for Integer, while 0 in the next line is a real value.
    // Colours may be negative, as the clbtnface entry above shows.
    EXPECT_FALSE(skin.Integer(QStringLiteral("MainForm.Panel|Visible")));
    EXPECT_EQ(skin.Integer(QStringLiteral("MainForm.Panel2|Visible")), 0);
    EXPECT_EQ(skin.Integer(QStringLiteral("TFlatButton_ROUND")), 4);
    EXPECT_FALSE(skin.Colour(QStringLiteral("MainForm|Color"))); // the blank belongs to the name
    EXPECT_EQ(skin.Colour(QStringLiteral("MainForm|Color ")), 5); // leading blanks of a number are fine
}

TEST(SkinFile, DebugSwitchOnlyOnTheVeryFirstLineAsWritten)
{
    EXPECT_TRUE(TSkinFile::FromBytes("DEBUGOUTPUT").DebugOutput());
    EXPECT_TRUE(TSkinFile::FromBytes("DEBUGOUTPUT\r\nTPanel_Color=0").DebugOutput());
    EXPECT_FALSE(TSkinFile::FromBytes("debugoutput\r\n").DebugOutput());
    // An empty first line is still the first line, so the switch on the second one does not count.
    EXPECT_FALSE(TSkinFile::FromBytes("\r\nDEBUGOUTPUT").DebugOutput());
    EXPECT_FALSE(TSkinFile::FromBytes("DEBUGOUTPUT ").DebugOutput());
    EXPECT_TRUE(TSkinFile::FromBytes("").Empty());
}
