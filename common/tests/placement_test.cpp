/*
 * Checks the window placement arithmetic on plain rectangles, without widgets or real screens.
 * Most tests share one fixed pair of monitors whose work areas are 40 pixels shorter than their
 * bounds, so a mix-up of the two shows in the numbers. The cases concentrate on exact halves,
 * invalid monitor indexes and empty monitor lists.
 */
#include "common/core/placement.h"

#include <gtest/gtest.h>

using namespace common::placement;

namespace {

// Two monitors side by side, each with a 40 pixel panel at the bottom.
const MonitorList kTwoMonitors = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)},
};

} // namespace

TEST(IsMostlyOnMonitor, NeedsMoreThanHalfInBothDirections)
{
    const QRect monitor(0, 0, 1920, 1080);
    struct Case { QRect form; bool expected; };
    // At x = 1720 exactly 200 of 400 pixels are visible, which is not enough; at 1719 it is 201.
    // Vertically, y = 979 leaves 101 of 200. Both directions must pass.
    const Case cases[] = {
        {QRect(100, 100, 400, 200), true},
        {QRect(1720, 100, 400, 200), false},   // exactly half wide: not more than half
        {QRect(1721, 100, 400, 200), false},
        {QRect(1719, 100, 400, 200), true},
        {QRect(100, 979, 400, 200), true},
        {QRect(2000, 100, 400, 200), false},   // no intersection
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsMostlyOnMonitor(monitor, c.form), c.expected) << c.form.x() << "," << c.form.y();
}

TEST(CentredIn, CentresTheOuterSizeInTheWorkArea)
{
    // Each size is halved on its own and rounded down: 1040 / 2 - 187 / 2 = 520 - 93 = 427.
    // Halving the difference of 853 would give 426.
    EXPECT_EQ(CentredIn(QRect(0, 0, 1920, 1040), QSize(406, 187)), QPoint(757, 427));
    EXPECT_EQ(CentredIn(QRect(1920, 0, 1280, 984), QSize(378, 288)), QPoint(2371, 348));
}

TEST(FindTargetMonitor, PrefersValidPreferredThenActiveThenMainForm)
{
    FormsState onSecond;
    onSecond.activeForm = QRect(2000, 100, 400, 300);
    onSecond.activeFormMonitor = 1;
    // With 200 pixels on either side no monitor holds more than half of the form, so the monitor
    // recorded for the active form has to decide.
    FormsState straddling;
    straddling.activeForm = QRect(1720, 100, 400, 300); // half on each monitor
    straddling.activeFormMonitor = 1;
    FormsState mainOnly;
    mainOnly.mainForm = QRect(2000, 100, 400, 300);

    struct Case { const char *what; int preferred; FormsState forms; int expected; };
    // An index beyond the list counts as no preference, and the search goes on to the active form
    // and then the main form. A default FormsState has no forms, which leaves monitor 0.
    const Case cases[] = {
        {"preferred monitor", 1, {}, 1},
        {"preferred beyond the count is ignored", 5, onSecond, 1},
        {"preferred beyond the count, no forms", 5, {}, 0},
        {"active form on the second", -1, onSecond, 1},
        {"straddling form: active form's monitor", -1, straddling, 1},
        {"main form when nothing is active", -1, mainOnly, 1},
        {"nothing at all", -1, {}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindTargetMonitor(kTwoMonitors, c.preferred, c.forms), c.expected) << c.what;
}

TEST(KeepInsideWorkArea, MovesAndClampsIntoTheWorkArea)
{
    const QRect first = kTwoMonitors[0].workArea;
    const QRect second = kTwoMonitors[1].workArea;
    const QRect primary = first;
    struct Case { const char *what; QRect control; QRect target; QPoint expected; };
    // A form that sticks out is pushed back by its far edge: 1040 - 300 = 740 and 3200 - 400 =
    // 2800. One wider than the area cannot fit, so its left edge wins and it starts at 0. When the
    // target is another monitor, the offset is carried over: 100 on the first becomes 1920 + 100 =
    // 2020.
    const Case cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), first, QPoint(100, 100)},
        {"2000 wide on 1920 ends at the left edge", QRect(50, 100, 2000, 300), first, QPoint(0, 100)},
        {"below the panel moves up", QRect(100, 900, 400, 300), first, QPoint(100, 740)},
        {"left of the screen moves in", QRect(-300, 100, 400, 300), first, QPoint(0, 100)},
        {"moved to the second monitor", QRect(100, 100, 400, 300), second, QPoint(2020, 100)},
        {"sticking out of the second", QRect(3000, 100, 400, 300), second, QPoint(2800, 100)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeepInsideWorkArea(kTwoMonitors, c.control, c.target, primary), c.expected) << c.what;
}

TEST(KeepInsideWorkArea, WithoutMonitorsGoesToThePrimaryCornerPlus100)
{
    // With no monitors the form's own position is ignored, and the result is the primary corner
    // (10, 20) plus 100 each way.
    EXPECT_EQ(KeepInsideWorkArea({}, QRect(5000, 5000, 10, 10), QRect(), QRect(10, 20, 800, 600)),
              QPoint(110, 120));
}

TEST(WorkAreaAt, TakesTheNearestMonitorEvenOutsideAll)
{
    EXPECT_EQ(WorkAreaAt(kTwoMonitors, QPoint(2500, 10)), kTwoMonitors[1].workArea);
    // Points outside all monitors still get a work area, that of the closest one; only an empty
    // list gives a null rectangle.
    EXPECT_EQ(WorkAreaAt(kTwoMonitors, QPoint(-500, -500)), kTwoMonitors[0].workArea);
    EXPECT_EQ(WorkAreaAt(kTwoMonitors, QPoint(9000, 500)), kTwoMonitors[1].workArea);
    EXPECT_EQ(WorkAreaAt({}, QPoint(0, 0)), QRect());
}

TEST(MonitorCoordinates, RelativeOnlyOnMonitorsAboveZero)
{
    const QRect onSecond(2000, 50, 400, 300);
    // The monitor's origin is subtracted: 2000 - 1920 = 80. Its top is 0, so the vertical 50
    // stays.
    EXPECT_EQ(MonitorRelativeCoordinate(kTwoMonitors, onSecond, 2000, true), 80);
    EXPECT_EQ(MonitorRelativeCoordinate(kTwoMonitors, onSecond, 50, false), 50);
    EXPECT_EQ(MonitorRelativeCoordinate(kTwoMonitors, QRect(100, 100, 400, 300), 100, true), 100);
    EXPECT_EQ(MonitorIndexOf(kTwoMonitors, onSecond), 1);
    // Half on each monitor is a tie, and it goes to monitor 0.
    EXPECT_EQ(MonitorIndexOf(kTwoMonitors, QRect(1720, 0, 400, 300)), 0);
}

TEST(FitIntoWorkArea, TheOuterSizeNeverExceedsTheWorkArea)
{
    const QRect small(0, 0, 1280, 984);
    // Logical pixels halve at scale 2, so the same screen offers far less room to an unscaled
    // design size.
    const QRect halfScale(0, 0, 640, 492); // a 1280 × 1024 screen at scale 2
    struct Case { const char *what; QSize size; QSize frame; QRect area; QSize expected; };
    // The size passed in excludes the frame, so the limit is the area less the frame: 1280 - 2 =
    // 1278 and 984 - 26 = 958. Width and height are limited separately, so a 99999 wide form keeps
    // its height of 300. A null area means nothing is known, and the size stays as it is.
    const Case cases[] = {
        {"fits as it is", QSize(665, 400), QSize(2, 26), small, QSize(665, 400)},
        {"2500 × 1400 on 1280 × 1024", QSize(2500, 1400), QSize(0, 0), small, QSize(1280, 984)},
        {"with the frame", QSize(2500, 1400), QSize(2, 26), small, QSize(1278, 958)},
        {"99999 wide", QSize(99999, 300), QSize(2, 26), small, QSize(1278, 300)},
        {"design width at scale 2", QSize(665, 400), QSize(2, 26), halfScale, QSize(638, 400)},
        {"no monitor information", QSize(2500, 1400), QSize(2, 26), QRect(), QSize(2500, 1400)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitIntoWorkArea(c.size, c.frame, c.area), c.expected) << c.what;
}

TEST(LandingWorkArea, ThePreferredMonitorElseTheOneAtTheCorner)
{
    // The preferred monitor wins although the corner lies on the first one.
    EXPECT_EQ(LandingWorkArea(kTwoMonitors, 1, QPoint(80, 20)), kTwoMonitors[1].workArea);
    // Index 2 is just past the end of a list of two, so the corner at x = 2000 decides.
    EXPECT_EQ(LandingWorkArea(kTwoMonitors, 2, QPoint(2000, 20)), kTwoMonitors[1].workArea);
    EXPECT_EQ(LandingWorkArea(kTwoMonitors, -1, QPoint(80, 20)), kTwoMonitors[0].workArea);
}
