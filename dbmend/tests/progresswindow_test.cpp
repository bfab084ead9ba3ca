/*
 * Drives the progress window through its free functions and reads the label and bar of the window
 * that ProgressWindow() returns. That window is state shared by the whole program, so one test
 * could hand an open window to the next. The fixture therefore closes it after each test and also
 * runs pending deletions.
 */
#include "dbmend/ui/progresswindow.h"
#include "widgets/tflatprogressbar.h"
#include "widgets/thtmlabel.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace dbmend;

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        CloseProgress();
        // No event loop runs between these tests, so objects queued with deleteLater would stay
        // alive. Their deletion events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(ProgressWindowTest, ShowOpensOneTranslucentWindowOnTop)
{
    ShowProgress("Tabelle <b>KUNDEN.ADT</b> wird kopiert", 0, 100, 5);
    TFPercenter *window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(323, 59));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NEAR(window->windowOpacity(), 230 / 255.0, 0.01);
    EXPECT_EQ(window->HTMLabel1->html(), "Tabelle <b>KUNDEN.ADT</b> wird kopiert");
    EXPECT_EQ(window->FlatProgressBar->position(), 5);

    // A second call while the window is open must reuse it: the pointer stays the same.
    ShowProgress("zweite", 0, 10, 2);
    EXPECT_EQ(ProgressWindow(), window);
    if (const QString snapshots = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !snapshots.isEmpty())
        window->grab().save(snapshots + "/progresswindow.png");
}

TEST_F(ProgressWindowTest, RangeAndPositionRules)
{
    // The minimum is raised to at least 1, the maximum to at least one above it, and the position
    // is held between them. For 10, 5, 7 that gives 10, 11, 10.
    struct Case { int min, max, pos, shownMin, shownMax, shownPos; };
    const Case cases[] = {
        {0, 0, 0, 1, 2, 1},        // a table without records: empty bar 1 to 2
        {0, 500, 0, 1, 500, 1},
        {0, 500, 700, 1, 500, 500},
        {-5, -3, -1, 1, 2, 1},
        {10, 5, 7, 10, 11, 10},
    };
    for (const Case &c : cases) {
        ShowProgress("x", c.min, c.max, c.pos);
        const TFlatProgressBar *bar = ProgressWindow()->FlatProgressBar;
        EXPECT_EQ(bar->minimum(), c.shownMin) << c.min << ".." << c.max;
        EXPECT_EQ(bar->maximum(), c.shownMax) << c.min << ".." << c.max;
        EXPECT_EQ(bar->position(), c.shownPos) << c.min << ".." << c.max;
        CloseProgress();
    }
}

TEST_F(ProgressWindowTest, StepAboveTheMaximumFillsTheBarAndKeepsTheTextWhenEmpty)
{
    ShowProgress("Kopieren", 0, 10, 1);
    StepProgress("", 50);
    EXPECT_EQ(ProgressWindow()->FlatProgressBar->position(), 10);
    EXPECT_EQ(ProgressWindow()->HTMLabel1->html(), "Kopieren");
    StepProgress("Sichern", 3);
    EXPECT_EQ(ProgressWindow()->HTMLabel1->html(), "Sichern");
}

TEST_F(ProgressWindowTest, StepAfterCloseCreatesNoWindow)
{
    ShowProgress("x", 0, 10, 1);
    CloseProgress();
    // A late step must not bring the window back, and closing again without a window must do no
    // harm.
    StepProgress("y", 5);
    EXPECT_EQ(ProgressWindow(), nullptr);
    CloseProgress();
}
