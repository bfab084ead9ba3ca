/*
 * Checks how StopLocalAccess deals with open windows of local programs. Each test starts a real X
 * client with a chosen window class, waits until the window can be found, and then looks at the
 * return value, the messages in FakeRunUi and whether the client ended. Without that wait the
 * search could run before the window exists and pass for the wrong reason.
 */
#include "dbmend/core/localaccess.h"
#include "platform/x11windows.h"

#include "fakeui.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

using namespace dbmend;

// Runs under Xvfb: real X clients hold windows of the local programs' classes.

namespace {

bool waitForWindow(const QString &className)
{
    platform::X11Windows windows;
    // Up to 200 tries 25 ms apart, so about 5 seconds before giving up.
    for (int i = 0; i < 200; ++i) {
        if (!windows.findByClass({className}).empty())
            return true;
        QThread::msleep(25);
    }
    return false;
}

class XClient {
public:
    explicit XClient(const QString &program, const QStringList &arguments)
    {
        process.start(program, arguments);
        process.waitForStarted();
    }
    // Ends clients that a test left running, such as the skipped xterm, so their windows do not
    // disturb the next test.
    ~XClient()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

QString stubbornWindow()
{
    return QCoreApplication::applicationDirPath() + "/stubborn_window";
}

} // namespace

TEST(StopLocalAccess, NothingOpenMeansSuccessWithoutMessage)
{
    FakeRunUi ui;
    EXPECT_TRUE(StopLocalAccess({}, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(StopLocalAccess, ClosesAnXtermOfAWatchedClass)
{
    XClient xterm("xterm", {"-class", "TQuorbinMain", "-e", "sleep", "60"});
    ASSERT_TRUE(waitForWindow("TQuorbinMain"));
    FakeRunUi ui;
    EXPECT_TRUE(StopLocalAccess({}, ui));
    EXPECT_TRUE(xterm.process.waitForFinished(5000));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(StopLocalAccess, PelsaroSkipsTheSearch)
{
    XClient xterm("xterm", {"-class", "TPelsaroMain", "-e", "sleep", "60"});
    ASSERT_TRUE(waitForWindow("TPelsaroMain"));
    FakeRunUi ui;
    EXPECT_TRUE(StopLocalAccess({"Pelsaro"}, ui));
    // Here false is the wanted result: the xterm still runs after 300 ms.
    EXPECT_FALSE(xterm.process.waitForFinished(300));
}

TEST(StopLocalAccess, AWindowThatStaysStopsTheRunWithAMessage)
{
    XClient stubborn(stubbornWindow(), {"TVintreskMain"});
    ASSERT_TRUE(waitForWindow("TVintreskMain"));
    FakeRunUi ui;
    EXPECT_FALSE(StopLocalAccess({}, ui, 500));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Die lokalen Datenbankzugriffe konnten <b>nicht gestoppt</b>"));
}

TEST(TickCount, DifferencesSurviveTheWrap)
{
    const std::uint32_t before = 0xFFFFFF00u;
    const std::uint32_t after = 0x00000100u;
    // Unsigned subtraction is modulo 2^32: 0x100 steps up to the wrap and 0x100 after it give
    // 0x200.
    EXPECT_EQ(static_cast<std::uint32_t>(after - before), 0x200u);
}
