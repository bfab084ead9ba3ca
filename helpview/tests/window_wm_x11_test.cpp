#include "helpfixture.h"

#include "settings/usermode.h"

#include <QProcess>
#include <QWidget>
#include <QScreen>
#include <QStandardPaths>

namespace {

// The window on a real X server under a window manager (openbox), which
// frames it only after it was placed.
class HelpviewWindowManagerX11 : public HelpWindowFixture {
protected:
    static inline QProcess *windowManager = nullptr;

    static void SetUpTestSuite()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return;
        windowManager = new QProcess;
        windowManager->start(openbox, {});
        windowManager->waitForStarted();
        waitUntilWindowsAreFramed();
    }

    // The window manager takes over the screen some time after its start: a
    // window shown before then stays unframed. A probe window, shown anew
    // until it is framed, tells when.
    static void waitUntilWindowsAreFramed()
    {
        QWidget probe;
        probe.resize(100, 100);
        for (int attempt = 0; attempt < 20; ++attempt) {
            probe.show();
            if (QTest::qWaitFor([&] { return probe.frameGeometry() != probe.geometry(); }, 500))
                return;
            probe.hide();
        }
    }

    static void TearDownTestSuite()
    {
        if (!windowManager)
            return;
        windowManager->terminate();
        windowManager->waitForFinished();
        delete windowManager;
        windowManager = nullptr;
    }

    void SetUp() override
    {
        if (!windowManager)
            GTEST_SKIP() << "openbox is not installed";
    }

    void store(const char *suffix, int value) const
    {
        settings::UserModeWriteInteger(std::string("user_helpview_sys") + suffix, value, settingsDir.path());
    }

    // Waits until the window manager has framed the window and the frame
    // lies inside the screen's work area.
    bool frameFitsTheScreen() const
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return QTest::qWaitFor([&] {
            return window->frameGeometry() != window->geometry() && area.contains(window->frameGeometry());
        }, 20000);
    }
};

TEST_F(HelpviewWindowManagerX11, TheFirstPlacementKeepsTheFrameInTheTopRightCorner)
{
    openWindow();
    ASSERT_TRUE(frameFitsTheScreen()) << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                                      << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry().right(), area.right());
    EXPECT_EQ(window->frameGeometry().top(), area.top());
    EXPECT_EQ(window->size(), QSize(665, 400));
}

TEST_F(HelpviewWindowManagerX11, AStoredSizeLargerThanTheScreenOpensWithinItAndIsSavedAsShown)
{
    store(".Width", 2500);
    store(".Height", 1400);
    store(".Left", 0);
    store(".Top", 0);
    openWindow();
    ASSERT_TRUE(frameFitsTheScreen()) << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    const QSize shown = window->size();
    window->close();
    EXPECT_EQ(settings::UserModeReadInteger("user_helpview_sys.Width", 0, settingsDir.path()), shown.width());
    EXPECT_EQ(settings::UserModeReadInteger("user_helpview_sys.Height", 0, settingsDir.path()), shown.height());
}

} // namespace
