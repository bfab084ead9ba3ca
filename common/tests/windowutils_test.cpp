/*
 * Checks that ProcessPaintMessages runs due timers, and that SuspendRedraw and ResumeRedraw switch
 * a widget's updates and accept a null pointer.
 */
#include "common/ui/windowutils.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

using namespace common;

TEST(ProcessPaintMessages, RunsPendingWork)
{
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    // One call may return before the timer is due, so it is repeated. The limit of 2 seconds turns
    // a hang into a failure.
    while (!fired && clock.elapsed() < 2000)
        ProcessPaintMessages();
    EXPECT_TRUE(fired);
}

TEST(SuspendRedraw, SwitchesUpdatesOffAndOn)
{
    QWidget window;
    SuspendRedraw(&window);
    EXPECT_FALSE(window.updatesEnabled());
    ResumeRedraw(&window);
    EXPECT_TRUE(window.updatesEnabled());
    SuspendRedraw(nullptr);
    ResumeRedraw(nullptr);
}
