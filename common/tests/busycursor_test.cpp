/*
 * Switches the busy cursor on and off and watches Qt's override cursor. The first test is about
 * the very first call in the process, so it has to stay ahead of the others; gtest runs them in
 * the order written by default.
 */
#include "common/core/fileops.h"
#include "common/ui/busycursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

using namespace common;

// The cursors load once per process, so this file's tests share that load.

TEST(BusyCursor, OffAsTheFirstCallLoadsTheCursorsAndLeavesTheDefault)
{
    BusyCursorOff();
    for (int number = kFirstAnimatedCursorNumber; number < kFirstAnimatedCursorNumber + 4; ++number)
        EXPECT_TRUE(AnimatedCursorLoaded(number)) << number;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyCursor, CallsDoNotNest)
{
    BusyCursorOn();
    BusyCursorOn();
    EXPECT_TRUE(BusyCursorShown());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    // One Off undoes both On calls.
    BusyCursorOff();
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BusyCursor, TheCursorAnimates)
{
    BusyCursorOn();
    const QPixmap first = QApplication::overrideCursor()->pixmap();
    QEventLoop wait;
    QTimer::singleShot(250, &wait, &QEventLoop::quit);
    // A running event loop lets timers fire; a plain sleep would not.
    wait.exec();
    EXPECT_NE(QApplication::overrideCursor()->pixmap().toImage(), first.toImage());
    BusyCursorOff();
}

TEST(BusyCursor, NoFileRemainsInTheTemporaryFolder)
{
    EXPECT_TRUE(QDir(TempFolder("XCURSOR")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
