/*
 * Checks a small HTML-like text renderer by laying out short texts and inspecting the result. Text
 * goes through PrepareText first and then through Layout, which can record fragments, find the
 * link under a point or paint, depending on the Request. Most expectations are computed from the
 * metrics of one fixed font instead of being written as pixels, so that font must be installed.
 * Fragments carry the font, colour, link number, line and box that the tests compare.
 */
#include "common/ui/minihtml.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

using namespace common::minihtml;

namespace {

// Eight points is also the size that shows up again in the tag tests, both for size "1" and after
// a closing font tag.
QFont testFont(int pointSize = 8)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    return font;
}

Style testStyle()
{
    Style style;
    style.font = testFont();
    return style;
}

// Taken from the same font the layout uses, so expected heights follow the machine's font
// rendering.
int lineHeight(int pointSize = 8)
{
    return QFontMetrics(testFont(pointSize)).height();
}

int advance(const QString &text, const QFont &font = testFont())
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// Fragments are recorded only on request, and shownText and the tag tests depend on them. No
// painter is set, so this only measures. The default height of 1000 leaves room for the short
// texts here, so lines are cut off only where a test passes a smaller one.
Result layout(const QString &text, int width = 400, int height = 1000, Style style = testStyle())
{
    Request request;
    request.rect = QRect(0, 0, width, height);
    request.recordFragments = true;
    return Layout(PrepareText(text), style, request);
}

QString shownText(const Result &result)
{
    QString text;
    int line = 0;
    for (const Fragment &fragment : result.fragments) {
        if (fragment.line != line)
            text += QLatin1Char('|');
        line = fragment.line;
        text += fragment.text;
    }
    return text;
}

} // namespace

TEST(MiniHtmlFont, TestFontIsInstalled)
{
    // Without the family Qt would silently substitute another one, and the remaining failures
    // would be hard to explain. This test names the cause.
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        << "install fonts-dejavu-core";
}

TEST(MiniHtmlPrepare, EntitiesHashTagAndLineBreaks)
{
    struct Case { QString in, out; };
    // Replacement works on its own output: "&amp;amp;amp;" shrinks to "&amp;amp;", then "&amp;",
    // then "&". The entities for angle brackets must survive this stage, or escaped text would
    // turn into tags. A carriage return becomes a break and a line feed vanishes, so CR LF gives
    // one break and a lone LF none.
    const Case cases[] = {
        {"a &amp; b", "a & b"},
        {"&AMP;&Quot;", "&\""},
        {"&amp;amp;amp;", "&"},
        {"&sect;&permil;&reg;&copy;&para;&trade;&euro;", QString::fromUtf8("§‰®©¶™€")},
        {"&lt;b&gt; &nbsp;", "&lt;b&gt; &nbsp;"},          // left for the pieces
        {"&amp", "&amp"},
        {"x<#Name>y<#z>", "xNamey<#z>"},
        {"a\r\nb\nc\rd", "a<BR>bc<BR>d"},
        {"no entity", "no entity"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrepareText(c.in), c.out) << c.in.toStdString();
}

TEST(MiniHtmlTags, EachTagSetsTheLookOfTheFollowingText)
{
    // The check looks at the last fragment, which must be the "x" after the tags; a "y" before it
    // is there only to be formatted differently.
    struct Case {
        QString text;
        std::function<bool(const Fragment &)> check;
        const char *what;
    };
    // Tag names are matched loosely, but not by first letter alone: "</in>" ends italics, while
    // "</shad>" must leave strike-out on and "<big>" must not switch on bold. Sizes 1, 3 and 5 map
    // to 8, 12 and 16 points, while 11 is taken as points. A colour that is unquoted or unknown
    // leaves the text black. Links are numbered from 0, and -1 means no link.
    const Case cases[] = {
        {"<b>x", [](const Fragment &f) { return f.font.bold(); }, "bold"},
        {"<B>y</B>x", [](const Fragment &f) { return !f.font.bold(); }, "bold off"},
        {"<i>x", [](const Fragment &f) { return f.font.italic(); }, "italic"},
        {"<i>y</in>x", [](const Fragment &f) { return !f.font.italic(); }, "any closing I"},
        {"<u>x", [](const Fragment &f) { return f.font.underline(); }, "underline"},
        {"<s>x", [](const Fragment &f) { return f.font.strikeOut(); }, "strike-out"},
        {"<s>y</shad>x", [](const Fragment &f) { return f.font.strikeOut(); }, "SHAD close keeps strike"},
        {"<s>y</strike>x", [](const Fragment &f) { return !f.font.strikeOut(); }, "S close"},
        {"<font color=\"#FF0000\">x", [](const Fragment &f) { return f.color == QColor(255, 0, 0); }, "hex colour"},
        {"<FONT COLOR=\"clBlue\">x", [](const Fragment &f) { return f.color == QColor(0, 0, 255); }, "named colour"},
        {"<font color=red>x", [](const Fragment &f) { return f.color == QColor(Qt::black); }, "unquoted colour"},
        {"<font bgcolor=\"clred\">x", [](const Fragment &f) { return f.color == QColor(Qt::black); }, "BGCOLOR is not COLOR"},
        {"<font color=\"nosuch\">x", [](const Fragment &f) { return f.color == QColor(Qt::black); }, "unknown name"},
        {"<font size=\"3\">x", [](const Fragment &f) { return f.font.pointSize() == 12; }, "size 3"},
        {"<font size=\"1\">x", [](const Fragment &f) { return f.font.pointSize() == 8; }, "size 1"},
        {"<font size=\"5\">x", [](const Fragment &f) { return f.font.pointSize() == 16; }, "size 5"},
        {"<font size=\"11\">x", [](const Fragment &f) { return f.font.pointSize() == 11; }, "size 11"},
        {"<font face=\"DejaVu Serif\">x", [](const Fragment &f) { return f.font.family().compare("DejaVu Serif", Qt::CaseInsensitive) == 0; }, "face"},
        {"<font size=\"5\" color=\"#00FF00\">y</font>x", [](const Fragment &f) { return f.font.pointSize() == 8 && f.color == QColor(Qt::black); }, "font close"},
        {"<a href=\"http://x\">x", [](const Fragment &f) { return f.font.underline() && f.color == QColor(Qt::blue) && f.link == 0; }, "link"},
        {"<a href=\"http://x\">y</a>x", [](const Fragment &f) { return !f.font.underline() && f.color == QColor(Qt::black) && f.link == -1; }, "link close"},
        {"<blink>x", [](const Fragment &f) { return f.color == QColor(Qt::white); }, "blink"},
        {"<blink>y</blink>x", [](const Fragment &f) { return f.color == QColor(Qt::black); }, "blink close"},
        {"<unknown attr=\"1\">x", [](const Fragment &f) { return f.font == testFont() && f.text == "x"; }, "unknown tag"},
        {"<big>x", [](const Fragment &f) { return !f.font.bold(); }, "B with more letters"},
        {"<sub>x", [](const Fragment &f) { return f.font == testFont(); }, "sub keeps the font"},
    };
    for (const Case &c : cases) {
        // The result is kept in a variable because the reference taken below points into its
        // fragment list.
        const Result result = layout(c.text);
        // back() on an empty list is undefined, so this has to stop the test instead of merely
        // noting a failure.
        ASSERT_FALSE(result.fragments.empty()) << c.what;
        const Fragment &last = result.fragments.back();
        EXPECT_EQ(last.text, "x") << c.what;
        EXPECT_TRUE(c.check(last)) << c.what << ": " << c.text.toStdString();
    }
}

TEST(MiniHtmlTags, ClosingFontRestoresAPixelSizedStartingFont)
{
    Style style = testStyle();
    // A font set in pixels reports a point size of -1, so restoring by point size alone would lose
    // the 12 pixels.
    style.font.setPixelSize(12);
    const Result result = layout("<b><font size=\"5\" face=\"DejaVu Serif\">a</font>x", 400, 1000, style);
    ASSERT_EQ(result.fragments.size(), 2u);
    EXPECT_EQ(result.fragments[0].font.pointSize(), 16);
    EXPECT_EQ(result.fragments[1].font.pixelSize(), 12);
    EXPECT_EQ(result.fragments[1].font.family(), "DejaVu Sans");
    // The closing font tag undoes size and face only; bold came from a separate tag that is still
    // open.
    EXPECT_TRUE(result.fragments[1].font.bold());
}

TEST(MiniHtmlTags, WhatShowsAndWhereLinesBreak)
{
    struct Case { QString text, shown; };
    const Case cases[] = {
        {"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},
        {"a&nbsp;b", "a b"},
        {"<z>hidden </z>shown", "shown"},
        {"a<br>b<BR>c", "a|b|c"},
        {"a<hr>b", "a|b"},
        {"<p>a</p>b", "a|b"},
        {"<ul><li>a<li>b</ul>", "a|b"},
        {"a <b", "a "},
        {"a <b>c<", "a c"},
        {"a <", "a "},
        {"a <x", "a "},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownText(layout(c.text)), c.shown) << c.text.toStdString();
}

TEST(MiniHtmlLines, WordsWrapOnlyAtSpaces)
{
    // Widths are measured, not fixed, so each case has room for a known number of words whatever
    // the font rendering.
    const int word = advance("Datenbank");
    struct Case { QString text; int width; QString shown; };
    // The space at a break stays at the end of the upper line, which is why the expected texts
    // have a blank before the bar.
    const Case cases[] = {
        // Two words, room for one: the second starts a new line.
        {"Datenbank Datenbank", word + 10, "Datenbank |Datenbank"},
        // Bold switched inside a word: no break inside it, even when it overflows.
        {"Daten<b>bank</b>Datenbank", word, "DatenbankDatenbank"},
        // A word cut by a tag moves as a whole to the next line.
        {"ab Daten<b>bank</b>", advance("ab Daten") + 2, "ab |Datenbank"},
        // An over-long word gets a line of its own and overflows it.
        {"a Donaudampfschifffahrt b", advance("Donau"), "a |Donaudampfschifffahrt |b"},
        {"Donaudampfschifffahrt", advance("Donau"), "Donaudampfschifffahrt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownText(layout(c.text, c.width)), c.shown) << c.text.toStdString();
}

TEST(MiniHtmlLines, TrailingSpaceDoesNotCountToTheWidth)
{
    // The space is laid out but not measured; otherwise text ending in a blank would seem wider
    // than it looks. The second check shows that the widest line counts, not the first.
    EXPECT_EQ(layout("Datenbank ").maxLineWidth, advance("Datenbank"));
    EXPECT_EQ(layout("a<br>Datenbank").maxLineWidth, advance("Datenbank"));
}

TEST(MiniHtmlHeights, LinesAreAsHighAsTheirTallestText)
{
    const int h8 = lineHeight(8);
    struct Case { QString text; int height; };
    // Empty text and empty lines still take a full line. Superscript and subscript each add a
    // quarter of the height, rounded down: at a height of 15 that is 3 each, so a line with both
    // is 21 high. Hidden text shows nothing, yet its font size still raises the line.
    const Case cases[] = {
        {"", h8},
        {"eins", h8},
        {"eins<br>zwei", 2 * h8},
        {"eins<br><br>drei", 3 * h8},
        {"klein <font size=\"5\">gross</font>", lineHeight(16)},
        {"a<sup>2</sup>", h8 + h8 / 4},
        {"a<sub>2</sub><sup>3</sup>", h8 + 2 * (h8 / 4)},
        {"<z><font size=\"5\">x </font></z>a", lineHeight(16)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(layout(c.text).height, c.height) << c.text.toStdString();
}

TEST(MiniHtmlHeights, TextTallerThanTheRectangleStopsAtTheLastLineThatFits)
{
    const int h = lineHeight();
    // The two spare pixels are too few for a fourth line, so lines four and five are left out and
    // the reported height covers just the three that were laid out.
    const Result result = layout("1<br>2<br>3<br>4<br>5", 200, 3 * h + 2);
    EXPECT_EQ(shownText(result), "1|2|3");
    EXPECT_EQ(result.height, 3 * h);
}

TEST(MiniHtmlAlignment, ParagraphsAlignAndIndentTheirLines)
{
    const int w = advance("abc");
    struct Case { QString text; int left; };
    // Left-aligned text starts at 1, and indents are added to that: 20 gives 21, and each list
    // level adds 12. Right alignment ends exactly at the width. With a text 21 wide, right gives
    // 179 and centre gives 1 + 179 / 2 = 90 in whole numbers.
    const Case cases[] = {
        {"abc", 1},
        {"<p align=\"right\">abc", 200 - w},
        {"<p align=\"center\">abc", 1 + (200 - w) / 2},
        {"<p align=\"right\">x</p>abc", 200 - w},        // stays in force
        {"<p align=\"right\"></p><p align=\"left\">abc", 1},
        {"<p indent=\"20\">abc", 21},
        {"<ul><li>abc", 1 + 12},
        {"<ul><ul><li>abc", 1 + 24},
        {"<ind x=\"50\">abc", 51},
    };
    for (const Case &c : cases) {
        const Result result = layout(c.text, 200);
        ASSERT_FALSE(result.fragments.empty()) << c.text.toStdString();
        EXPECT_EQ(result.fragments.back().box.left(), c.left) << c.text.toStdString();
    }
}

TEST(MiniHtmlColors, NamesAndHexValues)
{
    struct Case { QString value; QColor color; };
    // Names and hex digits ignore letter case, and a value that cannot be read, such as "#zz" or a
    // name without the "cl" prefix, becomes black. The last three are system colours, so they are
    // compared with the current palette; a fixed value would fail under another theme.
    const Case cases[] = {
        {"clred", QColor(0xFF, 0, 0)},      {"CLBLACK", QColor(0, 0, 0)},
        {"clblue", QColor(0, 0, 0xFF)},     {"clgreen", QColor(0, 0x80, 0)},
        {"claqua", QColor(0, 0xFF, 0xFF)},  {"clyellow", QColor(0xFF, 0xFF, 0)},
        {"clfuchsia", QColor(0xFF, 0, 0xFF)}, {"clwhite", QColor(0xFF, 0xFF, 0xFF)},
        {"cllime", QColor(0, 0xFF, 0)},     {"clsilver", QColor(0xC0, 0xC0, 0xC0)},
        {"clgray", QColor(0x80, 0x80, 0x80)}, {"clolive", QColor(0x80, 0x80, 0)},
        {"clnavy", QColor(0, 0, 0x80)},     {"clpurple", QColor(0x80, 0, 0x80)},
        {"clteal", QColor(0, 0x80, 0x80)},  {"clmaroon", QColor(0x80, 0, 0)},
        {"#FF8000", QColor(0xFF, 0x80, 0)}, {"#00ff00", QColor(0, 0xFF, 0)},
        {"#zz", QColor(Qt::black)},         {"orange", QColor(Qt::black)},
        {"clhighlight", QGuiApplication::palette().color(QPalette::Highlight)},
        {"clbtnface", QGuiApplication::palette().color(QPalette::Button)},
        {"clwindow", QGuiApplication::palette().color(QPalette::Base)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorFromValue(c.value), c.color) << c.value.toStdString();
}

TEST(MiniHtmlLinks, HitTestFindsTheLinkUnderThePoint)
{
    const QString text = "vorher <a href=\"http://example.org/a\">Link eins</a> und "
                         "<a href=\"mailto:x@y.de\">zwei</a>";
    // The first pass only locates the links. It must stay alive because the pointers below refer
    // to its fragments.
    const Result drawn = layout(text);
    EXPECT_EQ(drawn.linkCount, 2);
    const Fragment *first = nullptr;
    const Fragment *second = nullptr;
    for (const Fragment &f : drawn.fragments) {
        // A link may be split into several fragments: this keeps the first piece of link 0, while
        // the next condition keeps the last piece of link 1. Any piece will do for a hit.
        if (f.link == 0 && !first)
            first = &f;
        if (f.link == 1)
            second = &f;
    }
    // Both pointers are dereferenced in the table below, so a missing link has to end the test
    // here.
    ASSERT_TRUE(first && second);

    struct Case { QPoint point; QString target; };
    // The two misses cover the text before the first link on the same line, and a point at the
    // link's x position but far below the line.
    const Case cases[] = {
        {first->box.center(), "http://example.org/a"},
        {second->box.center(), "mailto:x@y.de"},
        {QPoint(2, first->box.center().y()), ""},
        {QPoint(first->box.center().x(), 200), ""},
    };
    for (const Case &c : cases) {
        Request request;
        // The same rectangle as the default in layout(), so the boxes found there are valid
        // positions here.
        request.rect = QRect(0, 0, 400, 1000);
        request.hitPoint = &c.point;
        EXPECT_EQ(Layout(PrepareText(text), testStyle(), request).hitTarget, c.target) << c.point.x();
    }
}

TEST(MiniHtmlIcons, SystemIconsWidenTheLineAndIdxImagesTakeNoRoom)
{
    const int plain = layout("a").maxLineWidth;
    // Icons with a system prefix reserve space: the small kind adds 16 to the width and the large
    // kind makes the line at least 32 high. An IDX image must leave the width unchanged.
    EXPECT_EQ(layout("<img src=\"IDX:3\">a").maxLineWidth, plain);
    EXPECT_EQ(layout("<img src=\"SSYS:pdf\">a").maxLineWidth, plain + 16);
    // The maximum covers a font whose own line is already taller than 32.
    EXPECT_EQ(layout("<img src=\"LSYS:.txt\">a").height, std::max(32, lineHeight()));
    EXPECT_EQ(layout("<img src=\"SSYS:/\">a").maxLineWidth, plain + 16);
}

TEST(MiniHtmlDrawing, DrawsTheSameLinesItMeasures)
{
    const QString text = "<body bgcolor=\"clwhite\"><b>Fett</b> und <font color=\"#FF0000\">rot</font><br>"
                         "<shad>Schatten</shad> <e>Fehler</e> <hi>hell</hi> <rot a=\"90\">R</rot><hr>"
                         "<p bgcolor=\"clyellow\">gelb</p>";
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Declared after the image so that it is destroyed first; a painter must not outlive the
    // device it paints on.
    QPainter painter(&image);
    Request request;
    request.rect = image.rect();
    request.painter = &painter;
    Style style = testStyle();
    // Both passes get the same device, since text metrics depend on its resolution; with different
    // devices the heights could differ for that reason alone.
    style.device = &image;
    const Result drawn = Layout(PrepareText(text), style, request);
    Request measure;
    measure.rect = image.rect();
    Style measured = testStyle();
    measured.device = &image;
    // Measuring without a painter has to reach the same height as drawing, or space reserved from
    // a measurement would not fit the painted text.
    EXPECT_EQ(Layout(PrepareText(text), measured, measure).height, drawn.height);
    // The break and the rule each end a line and the paragraph forms the third; its closing tag at
    // the end adds none.
    EXPECT_EQ(drawn.lineCount, 3);
}
