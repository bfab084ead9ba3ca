/*
 * Plays mouse and keyboard input into the help window and checks its size, the width of the left
 * pane and the topic shown. The window gets its size from the X server, so that change is awaited;
 * the splitter is checked after the pending events have been processed.
 */
#include "helpfixture.h"

#include "widgets/sizegrip.h"
#include "widgets/splitterx.h"

namespace {

// The window on a real X server without a window manager: mouse and keys as
// a user gives them.
using HelpviewWindowX11 = HelpWindowFixture;

TEST_F(HelpviewWindowX11, TheGripResizesTheWindowWhereNoWindowManagerDoes)
{
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QWidget *panel3 = window->findChild<QWidget *>(QStringLiteral("Panel3"));
    // The grip's rectangle is used in the coordinates of Panel3, which also receives the mouse
    // events.
    const QPoint grip = panel3->findChild<TSizeGripXP *>()->gripRect().center();
    const QSize before = window->size();
    QTest::mousePress(panel3, Qt::LeftButton, {}, grip);
    QTest::mouseMove(panel3, grip + QPoint(40, 30));
    QTest::mouseRelease(panel3, Qt::LeftButton, {}, grip + QPoint(40, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == before + QSize(40, 30); }, 3000))
        << window->width() << "x" << window->height();
}

TEST_F(HelpviewWindowX11, TheSplitterIsDraggedUpToItsLimits)
{
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *splitter = window->findChild<TSplitterX *>(QStringLiteral("SplitterX1"));
    const QWidget *pl = window->findChild<QWidget *>(QStringLiteral("PL"));
    const QPoint middle(2, splitter->height() / 2);
    const struct {
        int dx;
        int width;
    } drags[] = {{149, 399}, {150, 399}, {-199, 51}, {-200, 51}, {-100, 150}};
    for (const auto &drag : drags) {
        const int start = pl->width();
        QTest::mousePress(splitter, Qt::LeftButton, {}, middle);
        // The pane keeps its width from the previous drag, so the distance is corrected by it. In
        // the second drag the pane starts at 399 and the mouse moves 150 + 250 - 399 = 1 pixel,
        // aiming at 400.
        QTest::mouseMove(splitter, middle + QPoint(drag.dx + 250 - start, 0));
        QTest::mouseRelease(splitter, Qt::LeftButton, {}, middle + QPoint(drag.dx + 250 - start, 0));
        QApplication::processEvents();
        EXPECT_EQ(pl->width(), drag.width) << drag.dx;
    }
}

TEST_F(HelpviewWindowX11, TopicsAreChosenWithTheKeyboard)
{
    writeIndex("\tEinleitung<>intro\r\n\tAdressen<>adr\r\n");
    writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Die Einleitung</p>"));
    writeTopic(QStringLiteral("adr"), QStringLiteral("<p>Adressen suchen</p>"));
    openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    tree()->setFocus();
    const struct {
        Qt::Key key;
        const char *shown;
    } steps[] = {{Qt::Key_Down, "Die Einleitung"}, {Qt::Key_Down, "Adressen suchen"},
                 {Qt::Key_Home, "Willkommen zu Ortivo"}};
    for (const auto &step : steps) {
        const int before = window->topicsShown();
        QTest::keyClick(tree(), step.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 3000)) << step.shown;
        EXPECT_EQ(shownText(), QString::fromUtf8(step.shown));
    }
}

} // namespace
