#include "common/ui/busycursor.h"

#include <gtest/gtest.h>

#include <QApplication>

using namespace common;

// Runs with a temporary path that cannot hold folders: the cursors cannot be
// written out, and the busy cursor quietly stays the default one.
TEST(BusyCursorWithoutTemporaryFolder, OnReturnsAndTheDefaultCursorStays)
{
    BusyCursorOn();
    EXPECT_FALSE(AnimatedCursorLoaded(kBusyCursorNumber));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    BusyCursorOff();
}
