/*
 * Checks the placement functions on live Qt widgets and screens. Expected positions depend on the
 * two-screen layout, and the work areas here equal the full screens. The preferred monitor is
 * shared process state, so the test that changes it sets it back.
 */
#include "common/ui/monitors.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

using namespace common;

// Runs on the offscreen platform with two screens side by side
// (two-screens.json): 1920 x 1080 at 0, 0 and 1280 x 1024 at 1920, 0.

TEST(Monitors, TheScreensBecomeMonitorsPrimaryFirst)
{
    const placement::MonitorList monitors = CurrentMonitors();
    ASSERT_EQ(monitors.size(), 2);
    EXPECT_EQ(monitors[0].bounds, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(monitors[1].bounds, QRect(1920, 0, 1280, 1024));
}

TEST(Monitors, FormOnTheSecondScreenKnowsItsMonitorAndRelativePosition)
{
    QWidget form;
    form.setGeometry(2000, 50, 400, 300);
    EXPECT_EQ(MonitorIndexOfForm(&form), 1);
    // The second screen starts at 1920, so 2000 becomes 80.
    EXPECT_EQ(MonitorRelativeCoordinate(&form, 2000, true), 80);
    EXPECT_EQ(MonitorIndexOfForm(nullptr), 0);
}

TEST(Monitors, KeepInsideMovesAFormThatSticksOut)
{
    QWidget form;
    form.setGeometry(3100, 900, 400, 300);
    KeepInsideWorkArea(&form, CurrentMonitors()[1].workArea);
    // The right edge is 1920 + 1280 = 3200, giving 3200 - 400 = 2800; vertically 1024 - 300 = 724.
    EXPECT_EQ(form.pos(), QPoint(2800, 724));
}

TEST(Monitors, CentredFormGoesToTheMonitorOfTheActiveWindowOnce)
{
    QWidget active;
    active.setGeometry(2100, 100, 300, 200);
    active.show();
    QApplication::setActiveWindow(&active);

    QWidget form;
    form.resize(406, 187);
    SetScreenCentrePosition(&form, true);
    PlaceFormOnMonitor(&form, false);
    // Screen centre minus half the form, with 187 / 2 rounded down to 93.
    EXPECT_EQ(form.pos(), QPoint(1920 + 640 - 203, 512 - 93));
    // Placing uses up the centring request, so a later call does not centre again.
    EXPECT_FALSE(HasScreenCentrePosition(&form));
}

TEST(Monitors, FramelessFormIsLeftAloneUnlessForced)
{
    QWidget form(nullptr, Qt::FramelessWindowHint);
    form.setGeometry(5000, 5000, 100, 100);
    PlaceFormOnMonitor(&form, false);
    EXPECT_EQ(form.pos(), QPoint(5000, 5000));
    PlaceFormOnMonitor(&form, true);
    EXPECT_NE(form.pos(), QPoint(5000, 5000));
}

TEST(Monitors, PreferredMonitorIsKeptAndUsed)
{
    SetPreferredMonitor(1);
    EXPECT_EQ(GetPreferredMonitor(), 1);
    EXPECT_EQ(FindTargetMonitor(), 1);
    // Only indexes 0 and 1 exist, so 7 must be passed over.
    SetPreferredMonitor(7);
    EXPECT_NE(FindTargetMonitor(), 7);
    SetPreferredMonitor(-1);
}
