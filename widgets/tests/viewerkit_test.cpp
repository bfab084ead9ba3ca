/*
 * Checks the splitter, the size grips and the menus by what can be seen from outside: pixels of a
 * rendered image, geometry, simulated mouse drags and properties set by name. The pixel tests
 * render through picture() and compare exact colours, so a change of one shade or one pixel shows
 * up as a failure. A size grip paints on its target, so its tests grab the target and share a
 * fixture with a fixed palette and size, which keeps the expected colours and coordinates
 * independent of the desktop theme.
 */
#include "widgets/oxmenu.h"
#include "widgets/sizegrip.h"
#include "widgets/splitterx.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QImage>
#include <QTest>

namespace {

QRgb grey(int value)
{
    return qRgb(value, value, value);
}

// RGB32 makes pixel() return alpha FF, so the results compare equal to qRgb() values, which are
// opaque as well.
QImage picture(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ViewerKit, ClassNamesAreTheComponentNames)
{
    QWidget owner;
    EXPECT_STREQ(TSplitterX().metaObject()->className(), "TSplitterX");
    EXPECT_STREQ(TSizeGrip(&owner).metaObject()->className(), "TSizeGrip");
    EXPECT_STREQ(TSizeGripXP(&owner).metaObject()->className(), "TSizeGripXP");
    EXPECT_STREQ(ToxMenu().metaObject()->className(), "ToxMenu");
    EXPECT_STREQ(ToxPopupMenu(QStringLiteral("x")).metaObject()->className(), "ToxPopupMenu");
}

TEST(TSplitterX, PaintsItsLinesAndTheGripCentredInItsHeight)
{
    // The first and last row of the grip for each height. Height 200 gives 80 rows with 60 above
    // and 60 below, 601 gives 100 rows with 250 above and 251 below, and 7 gives two rows with 2
    // above and 3 below, so an odd spare row goes below the grip.
    const struct {
        int height, gripTop, gripBottom;
    } cases[] = {{200, 60, 139}, {601, 250, 349}, {7, 2, 3}};
    for (const auto &c : cases) {
        TSplitterX splitter;
        splitter.resize(5, c.height);
        const QImage image = picture(splitter);
        const QRgb yellow = qRgb(0xFE, 0xF5, 0xBC);
        EXPECT_EQ(image.pixel(0, 0), grey(248)) << c.height;
        EXPECT_EQ(image.pixel(1, 0), grey(240)) << c.height;
        EXPECT_EQ(image.pixel(2, 0), yellow) << c.height;
        EXPECT_EQ(image.pixel(4, c.height - 1), yellow) << c.height;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(image.pixel(x, c.gripTop), grey(240)) << c.height << " x " << x;
            EXPECT_EQ(image.pixel(x, c.gripBottom), grey(240)) << c.height << " x " << x;
        }
        EXPECT_EQ(image.pixel(2, c.gripTop - 1), yellow) << c.height;
        EXPECT_EQ(image.pixel(2, c.gripBottom + 1), yellow) << c.height;
        // At height 7 the grip is just rows 2 and 3, so the row after its top line is already its
        // bottom line and there is no inside to look at.
        if (c.gripBottom - c.gripTop > 1) {
            EXPECT_EQ(image.pixel(2, c.gripTop + 1), grey(0x80)) << c.height;
            EXPECT_EQ(image.pixel(4, c.gripTop + 1), grey(240)) << c.height;
        }
    }
}

TEST(TSplitterX, ResizesTheControlBeforeItAndRaisesSmallSizesToItsMinimum)
{
    QWidget parent;
    auto *row = new QHBoxLayout(&parent);
    auto *left = new QWidget(&parent);
    auto *splitter = new TSplitterX(&parent);
    auto *right = new QWidget(&parent);
    // The order of these calls puts left before the splitter and right after it, and the
    // resizedControl() results depend on that.
    row->addWidget(left);
    row->addWidget(splitter);
    row->addWidget(right, 1);
    EXPECT_EQ(splitter->resizedControl(), left);
    EXPECT_EQ(splitter->width(), 5);
    EXPECT_EQ(splitter->property("Color").toInt(), 12383742);

    // A request below the minimum is raised, not refused: 10 becomes 30 and the call still returns
    // true.
    EXPECT_TRUE(splitter->requestSize(10));
    EXPECT_EQ(left->minimumWidth(), 30);
    // The handler can refuse a size and can also change it through the reference. 77 is refused,
    // so left stays at 30 although size was changed too; 120 is accepted and arrives as 121.
    splitter->setCanResizeHandler([](TSplitterX *, int &size, bool &accept) {
        accept = size != 77;
        size += 1;
    });
    EXPECT_FALSE(splitter->requestSize(77));
    EXPECT_EQ(left->minimumWidth(), 30);
    EXPECT_TRUE(splitter->requestSize(120));
    EXPECT_EQ(left->minimumWidth(), 121);
    splitter->setAlign(TSplitterX::alRight);
    EXPECT_EQ(splitter->resizedControl(), right);
}

// A target with fixed system colours: highlight white, shadow 808080 and its
// own colour D4D0C8, so the middle colour is AAA8A4.
class GripTarget : public ::testing::Test {
protected:
    QWidget target;
    const QRgb shadow = grey(0x80);
    // The midpoint of face and shadow for each channel: (D4 + 80) / 2 = AA, (D0 + 80) / 2 = A8,
    // (C8 + 80) / 2 = A4.
    const QRgb middle = qRgb(0xAA, 0xA8, 0xA4);
    const QRgb highlight = grey(0xFF);
    const QRgb face = qRgb(0xD4, 0xD0, 0xC8);

    void SetUp() override
    {
        QPalette palette = target.palette();
        palette.setColor(QPalette::Light, Qt::white);
        palette.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
        palette.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
        target.setPalette(palette);
        // Pixels the grip leaves alone then show the face colour, so the tests can count painted
        // pixels as those that differ from it.
        target.setAutoFillBackground(true);
        target.resize(40, 30);
    }
};

TEST_F(GripTarget, TheNewerStylePaintsSixDotsPixelExact)
{
    TSizeGripXP grip(&target);
    EXPECT_EQ(grip.targetControl(), &target);
    // A square of 15 pixels in the bottom right corner of the 40 by 30 target: 40 - 15 = 25 and 30
    // - 15 = 15.
    EXPECT_EQ(grip.gripRect(), QRect(25, 15, 15, 15));
    const QImage image = picture(target);
    const int r = 40;
    const int b = 30;
    // The top left pixels of the dots, four pixels apart, in rows of one, two and three. r and b
    // lie one past the last column and row, so the rightmost dots cover columns 36 to 38 and
    // column 39 stays free.
    const QPoint dots[] = {{r - 4, b - 12}, {r - 8, b - 8}, {r - 4, b - 8},
                           {r - 12, b - 4}, {r - 8, b - 4}, {r - 4, b - 4}};
    int painted = 0;
    for (const QPoint &d : dots) {
        EXPECT_EQ(image.pixel(d), shadow);
        EXPECT_EQ(image.pixel(d + QPoint(1, 0)), shadow);
        EXPECT_EQ(image.pixel(d + QPoint(0, 1)), shadow);
        EXPECT_EQ(image.pixel(d + QPoint(1, 1)), middle);
        EXPECT_EQ(image.pixel(d + QPoint(2, 1)), highlight);
        EXPECT_EQ(image.pixel(d + QPoint(1, 2)), highlight);
        EXPECT_EQ(image.pixel(d + QPoint(2, 2)), highlight);
    }
    // Each dot paints seven pixels of its 3 by 3 square: three shadow, one middle and three
    // highlight. A total of 42 proves that nothing else was touched.
    for (int y = 0; y < b; ++y)
        for (int x = 0; x < r; ++x)
            painted += image.pixel(x, y) != face;
    EXPECT_EQ(painted, 6 * 7);
}

TEST_F(GripTarget, TheClassicStylePaintsNineDiagonalLines)
{
    TSizeGrip grip(&target);
    EXPECT_EQ(grip.style(), TSizeGrip::sgsClassic);
    const QImage image = picture(target);
    // An offset is both the distance of a line's start from the right edge and its length in
    // pixels. Offset 2 is the line (38, 29), (39, 28). The lines don't overlap, so the expected
    // total is the sum of the offsets, 63.
    const struct {
        QRgb color;
        int offsets[3];
    } groups[] = {{shadow, {2, 6, 10}}, {middle, {3, 7, 11}}, {highlight, {4, 8, 12}}};
    int expected = 0;
    for (const auto &group : groups) {
        for (int d : group.offsets) {
            expected += d;
            for (int i = 0; i < d; ++i)
                EXPECT_EQ(image.pixel(40 - d + i, 29 - i), group.color) << d << " " << i;
        }
    }
    int painted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            painted += image.pixel(x, y) != face;
    EXPECT_EQ(painted, expected);
}

TEST_F(GripTarget, DisablingOrLosingTheTargetDetachesTheGrip)
{
    TSizeGripXP grip(&target);
    grip.setEnabled(false);
    EXPECT_FALSE(grip.isAttached());
    EXPECT_TRUE(grip.gripRect().isEmpty());
    const QImage image = picture(target);
    // This is the first pixel of the dot nearest the corner (40 - 4, 30 - 4), which an attached
    // grip paints in the shadow colour.
    EXPECT_EQ(image.pixel(36, 26), face);
    grip.setEnabled(true);
    EXPECT_TRUE(grip.isAttached());

    // Without a parent this widget belongs to the test, which deletes it while the grip still
    // targets it; the grip has to forget the pointer by itself.
    auto *other = new QWidget;
    grip.setTargetControl(other);
    EXPECT_EQ(picture(target).pixel(36, 26), face);
    delete other;
    EXPECT_EQ(grip.targetControl(), nullptr);
    EXPECT_FALSE(grip.isAttached());
}

TEST_F(GripTarget, RightToLeftPutsTheGripBottomLeft)
{
    target.setLayoutDirection(Qt::RightToLeft);
    TSizeGripXP grip(&target);
    EXPECT_EQ(grip.gripRect(), QRect(0, 15, 15, 15));
}

TEST_F(GripTarget, ADragInTheGripResizesTheWindowUnlessItIsMaximised)
{
    target.show();
    TSizeGripXP grip(&target);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    const QSize before = target.size();
    QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(35, 25));
    QTest::mouseMove(&target, QPoint(65, 45));
    QTest::mouseRelease(&target, Qt::LeftButton, {}, QPoint(65, 45));
    EXPECT_EQ(target.size(), before + QSize(30, 20));

    // Back to the old size, then the same drag from a point outside the grip rectangle, which must
    // change nothing.
    target.resize(before);
    QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&target, QPoint(35, 25));
    QTest::mouseRelease(&target, Qt::LeftButton, {}, QPoint(35, 25));
    EXPECT_EQ(target.size(), before);

    target.showMaximized();
    // A window system may maximise with a delay, so the size and the grip corner are read after
    // the state has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.isMaximized(); }));
    const QSize maximised = target.size();
    const QPoint corner = grip.gripRect().center();
    QTest::mousePress(&target, Qt::LeftButton, {}, corner);
    QTest::mouseMove(&target, corner - QPoint(30, 20));
    QTest::mouseRelease(&target, Qt::LeftButton, {}, corner - QPoint(30, 20));
    EXPECT_EQ(target.size(), maximised);
}

TEST(ToxMenu, PublishesWhatALookSetsByName)
{
    // The menu bar and the popup menu must accept the same property names, so both run through the
    // same checks.
    for (QWidget *menu : std::initializer_list<QWidget *> {new ToxMenu, new ToxPopupMenu(QStringLiteral("Datei"))}) {
        EXPECT_TRUE(menu->setProperty("Color", 0x00C08040));
        EXPECT_EQ(menu->property("Color").toInt(), 0x00C08040);
        // Font and Background are objects behind a property: the caller fetches the object and
        // sets values on it by name. The font's values must reach the menu's own font.
        QObject *font = menu->property("Font").value<QObject *>();
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(font->setProperty("Name", QStringLiteral("Verdana")));
        EXPECT_TRUE(font->setProperty("Size", 10));
        EXPECT_TRUE(font->setProperty("Color", 0x000080));
        EXPECT_EQ(menu->font().family(), QStringLiteral("Verdana"));
        EXPECT_EQ(menu->font().pointSize(), 10);
        // Flags and enumeration values are given as text by their names and read back as numbers.
        EXPECT_TRUE(menu->setProperty("Options", QStringLiteral("oxmBackground")));
        EXPECT_EQ(menu->property("Options").toInt(), int(oxmenu::oxmBackground));
        QObject *background = menu->property("Background").value<QObject *>();
        ASSERT_NE(background, nullptr);
        EXPECT_TRUE(background->setProperty("Style", QStringLiteral("oxmVertGradient")));
        EXPECT_EQ(background->property("Style").toInt(), int(TOxBackground::oxmVertGradient));
        EXPECT_TRUE(background->setProperty("Gradient", 0x00FF0000));
        delete menu;
    }
}

TEST(ToxMenu, DrawsItsBackgroundAsTheLookSays)
{
    ToxMenu menu;
    menu.addMenu(new ToxPopupMenu(QStringLiteral("Datei"), &menu));
    menu.resize(300, 22);
    menu.setProperty("Color", 0x00FFFFFF);
    menu.property("Background").value<QObject *>()->setProperty("Gradient", 0x00FF0000);
    menu.property("Background").value<QObject *>()->setProperty("Style", QStringLiteral("oxmHorzGradient"));
    QImage image = picture(menu);
    // Colour numbers hold blue in the high byte, so 0x00FF0000 is pure blue. The gradient runs
    // from the white Color at the left to that blue in the last column, and it shows without
    // Options having been set here.
    EXPECT_EQ(image.pixel(299, 21), qRgb(0, 0, 0xFF) | 0xFF000000);
    EXPECT_GT(qRed(image.pixel(1, 21)), 0xF0);
    // With the background option off the menu falls back to its plain Color, so the same pixel
    // turns white.
    menu.setProperty("Options", 0);
    image = picture(menu);
    EXPECT_EQ(image.pixel(299, 21), grey(0xFF));
}

} // namespace
