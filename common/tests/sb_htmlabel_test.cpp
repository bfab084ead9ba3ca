/*
 * Exercises TSBHTM through its public calls: sizing to its text, storing text, the cursor over
 * links, link clicks and bevel drawing. DockedLabel supplies a 300 by 200 parent with a label
 * docked to its top. The tests set the text, call layoutNow so that geometry and link areas are
 * current, and show the parent before sending mouse events. Expected sizes come from QFontMetrics
 * of the same font, so they follow the fonts of the machine.
 */
#include "common/ui/sb_htmlabel.h"

#include "common/core/launch.h"

#include "qtprinters.h"
#include "recorder.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QTest>
#include <QThread>

namespace {

QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    return font;
}

// The parent widget owns the label through Qt's parent link, so the raw pointer is valid as long
// as this struct and needs no delete.
struct DockedLabel {
    QWidget parent;
    TSBHTM *label;

    DockedLabel()
    {
        parent.resize(300, 200);
        label = new TSBHTM(&parent);
        label->setFont(testFont());
        label->setAlign(TSBHTM::alTop);
        label->setAutoSizing(true);
    }
};

} // namespace

TEST(TSBHTM, AutoSizingDockedToTheTopFitsTheHeightToTheText)
{
    // Each expected height is the number of lines times h plus 6 pixels. An empty list still
    // counts as one line.
    const int h = QFontMetrics(testFont()).height();
    struct Case { QStringList lines; int height; };
    const Case cases[] = {
        {{"Eine Zeile"}, h + 6},
        {{}, h + 6},
        {{"eins<br>", "zwei"}, 2 * h + 6},
    };
    for (const Case &c : cases) {
        DockedLabel docked;
        docked.label->setHtmlLines(c.lines);
        docked.label->layoutNow();
        EXPECT_EQ(docked.label->height(), c.height) << c.lines.join("").toStdString();
        EXPECT_EQ(docked.label->width(), 300);
    }
}

TEST(TSBHTM, AssignedTextLosesItsLineBreaksListLinesKeepThem)
{
    // setHtmlText drops CR and LF, so "a\r\nb\nc" is stored as the single entry "abc".
    // setHtmlLines stores its entries unchanged.
    TSBHTM label;
    label.setHtmlText("a\r\nb\nc");
    EXPECT_EQ(label.htmlText(), QStringList{"abc"});
    label.setHtmlLines({"a\r\n", "b"});
    EXPECT_EQ(label.htmlText(), QStringList({"a\r\n", "b"}));
}

TEST(TSBHTM, SizingHorizontallyTakesTheWidestLine)
{
    QWidget parent;
    auto *label = new TSBHTM(&parent);
    label->setFont(testFont());
    // Starts narrower than the text, so the label has to grow. The expected width is that of the
    // longer line plus 6, while the height of 40 must stay.
    label->setGeometry(0, 0, 20, 40);
    label->setAutoSizeType(TSBHTM::asHorizontal);
    label->setAutoSizing(true);
    label->setHtmlText("kurz<br>etwas laenger");
    label->layoutNow();
    EXPECT_EQ(label->width(), QFontMetrics(testFont()).horizontalAdvance("etwas laenger") + 6);
    EXPECT_EQ(label->height(), 40);
}

TEST(TSBHTM, HandCursorOnlyOverLinks)
{
    DockedLabel docked;
    docked.label->setHtmlText("<a href=\"http://example.org\">Link</a> Text");
    docked.label->layoutNow();
    docked.parent.show();
    // (8, 6) lies on the link at the start of the line, (250, 6) to the right of the text but
    // still inside the 300 pixel wide label.
    QTest::mouseMove(docked.label, QPoint(8, 6));
    EXPECT_EQ(docked.label->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(docked.label, QPoint(250, 6));
    EXPECT_EQ(docked.label->cursor().shape(), Qt::ArrowCursor);
}

// The program table is a file that outlives a test, so it is removed before and after each one to
// keep associations from leaking into the next.
class LinkClickTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(common::ProgramTablePath()); }
    void TearDown() override { QFile::remove(common::ProgramTablePath()); }
};

TEST_F(LinkClickTest, FileLinkOpensThePathThroughTheProgramTableAndTellsTheOwner)
{
    SandboxDir dir;
    const QString recorder = writeRecorder(dir, "viewer.sh");
    common::SetProgramForExtension(".txt", recorder);
    // The blanks and the semicolon would split the path if it passed through a shell. The recorder
    // must receive it as one argument.
    const QString document = dir.file("Bericht; rm -rf x.txt");

    DockedLabel docked;
    int handled = 0;
    docked.label->setLinkHandler([&handled] { ++handled; });
    docked.label->setHtmlText("<a href=\"FILE://" + document + "\">Bericht</a>");
    docked.label->layoutNow();
    docked.parent.show();
    QTest::mouseClick(docked.label, Qt::LeftButton, {}, QPoint(8, 6));
    EXPECT_EQ(handled, 1);
    // The viewer starts apart from the click, so the test waits for pending starts before it reads
    // what the recorder wrote.
    common::WaitForDocumentStarts();
    EXPECT_EQ(awaitRecordedArguments(recorder), QStringList({document}));
}

TEST_F(LinkClickTest, BareFileNameAndClicksBesideLinksDoNothing)
{
    DockedLabel docked;
    int handled = 0;
    docked.label->setLinkHandler([&handled] { ++handled; });
    // A target without a scheme is not opened and the owner's handler is not called, so the count
    // stays 0 for both clicks.
    docked.label->setHtmlText("<a href=\"bericht.txt\">Bericht</a> daneben");
    docked.label->layoutNow();
    docked.parent.show();
    QTest::mouseClick(docked.label, Qt::LeftButton, {}, QPoint(8, 6));
    QTest::mouseClick(docked.label, Qt::LeftButton, {}, QPoint(250, 6));
    EXPECT_EQ(handled, 0);
}

TEST(TSBHTM, BevelsDrawLightAndDarkEdgesAroundTheText)
{
    // A bevel of width 2 on a 60 by 30 label covers columns 0 and 1 on the left, column 59 on the
    // right and row 29 at the bottom. Pixel (2, 10) is the first one inside and shows the window
    // colour.
    struct Case { TSBHTM::TBevel outer; QPalette::ColorRole topLeft, bottomRight; };
    const Case cases[] = {
        {TSBHTM::bvRaised, QPalette::Light, QPalette::Dark},
        {TSBHTM::bvLowered, QPalette::Dark, QPalette::Light},
    };
    for (const Case &c : cases) {
        TSBHTM label;
        label.resize(60, 30);
        label.setBevelWidth(2);
        label.setBevelOuter(c.outer);
        const QImage image = label.grab().toImage();
        const QRgb topLeft = label.palette().color(c.topLeft).rgb();
        const QRgb bottomRight = label.palette().color(c.bottomRight).rgb();
        EXPECT_EQ(image.pixel(0, 10), topLeft);
        EXPECT_EQ(image.pixel(1, 10), topLeft);
        EXPECT_EQ(image.pixel(59, 10), bottomRight);
        EXPECT_EQ(image.pixel(30, 29), bottomRight);
        EXPECT_EQ(image.pixel(2, 10), label.palette().color(QPalette::Window).rgb());
    }
}
