/*
 * Checks the look folder and the line readers beneath it. A folder object writes the built-in
 * looks on first need and keeps the name of the current look in a small text file, creating that
 * file with a default when it is absent. The fixture gives those tests a directory of their own,
 * and they compare the raw bytes on disk, so line ends count too. The remaining tests need no
 * files: they cover file names, size levels, name=value lines and the splitting of text into
 * lines.
 */
#include "common/core/win1252.h"
#include "lookandfeel/core/lookfiles.h"
#include "lookandfeel/core/textlines.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace lookandfeel;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike to the caller.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The file is closed when the function returns, so the bytes are on
// disk before a test reads them. A failed assertion leaves this helper but does not end the
// calling test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class LookFolderTest : public ::testing::Test {
protected:
    // Must stay before the folder, whose initialiser asks for this path. GoogleTest builds a new
    // fixture for each test, so neither files nor the folder's memory of having written them carry
    // over.
    SandboxDir dir;
    TLookFolder folder {dir.path() + QStringLiteral("/")};
};

} // namespace

TEST_F(LookFolderTest, BuiltInLooksAreWrittenByteForByte)
{
    folder.EnsureBuiltInLooks();
    const QByteArray round = readBytes(dir.file(QStringLiteral("LookAndFeel[Pastell Round].txt")));
    // The looks have 21 lines, so 21 line ends mean that the last line is closed by one as well.
    EXPECT_EQ(round.count("\r\n"), 21);
    EXPECT_TRUE(round.startsWith("TDataGrid.SecondFont<>Font.Name=Tahoma<>Font.Size=10\r\n"));
    EXPECT_TRUE(round.contains("\r\nTFlatButton<>Color=clGold<>Font.Name=Tahoma<>Round=6\r\n"
                               "TFlatSpeedButton<>Color=clGold<>Font.Name=Tahoma<>Round=3\r\n"));
    EXPECT_TRUE(round.endsWith("\r\nTDCChoiceEdit<>Color=clwhite<>Font.Name=Tahoma<>Font.Color=clblack\r\n"));

    const QByteArray dark = readBytes(dir.file(QStringLiteral("LookAndFeel[Dark].txt")));
    EXPECT_TRUE(dark.contains("\r\nTPanel<>Color=ecDarkKaki<>Font.Name=Tahoma\r\n"));
    EXPECT_TRUE(dark.contains("\r\nTRichedit<>Color=ecDarkKaki<>Font.Name=Tahoma\r\n"));
    EXPECT_TRUE(dark.contains("\r\nToxMenu<>Font.Name=Tahoma<>Color=clWhite<>Background.Gradient=clBtnShadow\r\n"));
    EXPECT_TRUE(dark.endsWith("<>Font.Color=clwhite\r\n"));
    for (const QString &look : BuiltInLookNames())
        EXPECT_EQ(BuiltInLookLines(look).size(), 21) << look.toStdString();
    EXPECT_EQ(BuiltInLookNames().size(), 6);
}

TEST_F(LookFolderTest, BuiltInLooksAreWrittenOncePerRun)
{
    folder.EnsureBuiltInLooks();
    const QString brown = dir.file(QStringLiteral("LookAndFeel[Brown].txt"));
    writeBytes(brown, "TPanel<>Color=clRed\r\n");
    // The same folder object remembers that it has written the looks, so the edited file survives
    // this call.
    folder.EnsureBuiltInLooks();
    EXPECT_EQ(readBytes(brown), QByteArray("TPanel<>Color=clRed\r\n"));
    // A new object on the same path acts like a new start of the program: it has no such memory
    // and overwrites the edited file with the built-in text.
    TLookFolder nextRun(folder.path());
    nextRun.EnsureBuiltInLooks();
    EXPECT_TRUE(readBytes(brown).contains("ecBrown"));
}

TEST_F(LookFolderTest, CurrentLookDefaultsToPastellAndKeepsOtherLines)
{
    EXPECT_EQ(folder.GetCurrentLook(), QStringLiteral("Pastell"));
    // Asking for the current look is not a pure read: with no file present it stores the default.
    EXPECT_EQ(readBytes(folder.CurrentLookFileName()), QByteArray("CurrentLook=Pastell\r\n"));

    // Mixes the cases that must survive a rewrite: a comment line, a key in other letter case, a
    // bare line feed and a last line without an end.
    writeBytes(folder.CurrentLookFileName(), "; Kommentar\r\ncurrentlook=Firma\nAnders=1");
    EXPECT_EQ(folder.GetCurrentLook(), QStringLiteral("Firma"));
    folder.SetCurrentLook(QStringLiteral("Dark"));
    // The entry is replaced in its place and gets the standard spelling of the key. The other
    // lines keep their text and order, but all of them now end in CR LF, the last one included.
    EXPECT_EQ(readBytes(folder.CurrentLookFileName()), QByteArray("; Kommentar\r\nCurrentLook=Dark\r\nAnders=1\r\n"));

    QFile::remove(folder.CurrentLookFileName());
    // Deleting the file while the folder object lives brings back the default and the file,
    // although this object has already created it once.
    EXPECT_EQ(folder.GetCurrentLook(), QStringLiteral("Pastell"));
    EXPECT_TRUE(QFile::exists(folder.CurrentLookFileName()));
}

TEST_F(LookFolderTest, AMissingFolderIsMadeWhenTheLooksAreWritten)
{
    // Two directory levels are missing here, and asking for the current look has to create both
    // before it can write.
    TLookFolder deeper(dir.file(QStringLiteral("neu/LookAndFeel/")));
    EXPECT_EQ(deeper.GetCurrentLook(), QStringLiteral("Pastell"));
    EXPECT_TRUE(QFile::exists(deeper.path() + QStringLiteral("LookAndFeel[Darkblue].txt")));
}

TEST_F(LookFolderTest, AFolderThatCannotBeWrittenFailsTheBuiltInLooks)
{
    TLookFolder missing(dir.file(QStringLiteral("fehlt/nicht/da/")));
    QFile blocker(dir.file(QStringLiteral("fehlt")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_ANY_THROW(missing.EnsureBuiltInLooks());
    // The first attempt counts even though it threw. Later calls do nothing, so a caller sees the
    // failure once per folder object.
    EXPECT_NO_THROW(missing.EnsureBuiltInLooks()); // counted as written: no second attempt
}

TEST(LookFileNames, NameTheLookBetweenTheBrackets)
{
    EXPECT_EQ(LookFileName(QStringLiteral("Firma")), QStringLiteral("LookAndFeel[Firma].txt"));
    EXPECT_EQ(LookNameOfFile(QStringLiteral("LookAndFeel[Pastell Round].txt")), QStringLiteral("Pastell Round"));
    // The name ends at the first closing bracket, so a look whose name contains one does not
    // survive the way to a file name and back.
    EXPECT_EQ(LookNameOfFile(QStringLiteral("LookAndFeel[a]b].txt")), QStringLiteral("a"));
    EXPECT_TRUE(LookNameOfFile(QStringLiteral("LookAndFeel.txt")).isEmpty());
    EXPECT_EQ(SizeLevelFileName(QStringLiteral("dbmend")), QStringLiteral("dbmend_Scaled.txt"));
}

TEST(SizeLevels, OnlyDecimalLevelsZeroToThreeCount)
{
    // The last line repeats TZwei in other letter case with level 3. It must not displace the
    // earlier line, so TZwei stays at level 2.
    const QStringList record {QStringLiteral("TF_Repair=1"), QStringLiteral("TZwei=2"), QStringLiteral("TDrei=3"),
                              QStringLiteral("TSieben=7"),   QStringLiteral("TMinus=-1"), QStringLiteral("TText=zwei"),
                              QStringLiteral("tzwei=3")};
    struct Case {
        const char *form;
        int level, scale, menuFont;
    };
    // Levels 1 to 3 give the scales 120, 140 and 200 with menu fonts of 11, 12 and 14 points. A
    // level out of range, a text and a form without a line all fall back to level 0 with 100 and
    // 9.
    const Case cases[] = {{"TF_Repair", 1, 120, 11}, {"TZwei", 2, 140, 12}, {"TDrei", 3, 200, 14},
                          {"TSieben", 0, 100, 9},    {"TMinus", 0, 100, 9}, {"TText", 0, 100, 9},
                          {"TFehlt", 0, 100, 9}};
    for (const Case &c : cases) {
        const TSizeLevel level = SizeLevelOf(record, QString::fromLatin1(c.form));
        EXPECT_EQ(level.level, c.level) << c.form;
        EXPECT_EQ(level.scaleNumber, c.scale) << c.form;
        EXPECT_EQ(level.menuFontSize, c.menuFont) << c.form;
    }
}

TEST(ValueLines, FirstLineWinsNamesIgnoreCaseAndNothingIsTrimmed)
{
    const TValueLines lines({QStringLiteral("Name=eins"), QStringLiteral("NAME=zwei"), QStringLiteral("A =b"),
                             QStringLiteral("ohne Gleich"), QStringLiteral("Leer=")});
    EXPECT_EQ(lines.value(QStringLiteral("name")), QStringLiteral("eins"));
    // The blank before the equals sign belongs to the name, so the line is found as "A " and not
    // as "A".
    EXPECT_EQ(lines.value(QStringLiteral("A ")), QStringLiteral("b"));
    EXPECT_FALSE(lines.value(QStringLiteral("A")));
    EXPECT_FALSE(lines.value(QStringLiteral("ohne Gleich")));
    // A name with nothing after the equals sign has an empty value, which is not the same as the
    // missing value of the line without an equals sign.
    EXPECT_EQ(lines.value(QStringLiteral("Leer")), QString());
}

TEST(TextLines, EveryLineEndCountsAndNulEndsTheLookText)
{
    // A line end closes a line and does not open another, so the final CR LF adds no empty string.
    // The next case shows that an empty line in the middle is kept.
    EXPECT_EQ(common::fromWin1252Lines("a\r\nb\nc\rd\r\n"), (QStringList {"a", "b", "c", "d"}));
    EXPECT_EQ(common::fromWin1252Lines("a\r\n\r\nb"), (QStringList {"a", "", "b"}));
    // The length of 7 takes the view past the NUL. With the flag set, reading ends there and c and
    // d are dropped.
    EXPECT_EQ(common::fromWin1252Lines(QByteArrayView("a\nb\0c\nd", 7), true), (QStringList {"a", "b"}));
    // The bytes E4, F6 and FC are ä, ö and ü in Windows-1252.
    EXPECT_EQ(common::fromWin1252Lines("\xe4\xf6\xfc"), QStringList {QStringLiteral("äöü")});
}
