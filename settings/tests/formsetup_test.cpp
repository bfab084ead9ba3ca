/*
 * Checks that a form's size, position, monitor, splitters and extra value survive a save and
 * restore, and which defaults and limits apply when stored values are absent or unusable.
 * RestoreFormLayout and SaveFormLayout act on FakeForm and keep their values in the user mode file
 * of a sandbox folder, which the tests read and write through the UserMode functions. The last
 * tests cover the comma-separated text and the search for the control a splitter resizes.
 */
#include "sandbox.h"
#include "settings/formsetup.h"
#include "settings/usermode.h"

#include <gtest/gtest.h>

#include <QMap>

using namespace settings;

namespace {

const std::string kPrefix = "user_helpview_sys";

// A form on two monitors side by side, 1920 × 1080 each, with a 40-pixel
// panel at the bottom. Placing on a monitor only records the call.
class FakeForm : public TLayoutForm {
public:
    // The height of 380 lies below the minimum of 400, so even a restore with nothing stored has a
    // limit to apply.
    QRect rect {100, 100, 665, 380};
    QSize minimum {500, 400};
    // Zero in a dimension means no upper limit.
    QSize maximum {0, 0};
    bool maximized = false;
    QSize frame {0, 0};
    int preferred = -1;
    // Starts at -2, a value no test expects, so a restore that never called placeOnMonitor would
    // be noticed.
    int preferredWhilePlacing = -2;
    QMap<QString, int> splitters {{QStringLiteral("SplitterX1"), 250}};
    QStringList hiddenSplitters;
    common::placement::Monitor second {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1040)};

    QRect bounds() const override { return rect; }
    QSize minimumSize() const override { return minimum; }
    QSize maximumSize() const override { return maximum; }
    bool isMaximized() const override { return maximized; }
    QSize frameExtra() const override { return frame; }
    void setSize(QSize size) override { rect.setSize(size); }
    void setPosition(QPoint topLeft) override { rect.moveTopLeft(topLeft); }
    common::placement::MonitorList monitors() const override
    {
        return {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}, second};
    }
    QRect primaryWorkArea() const override { return QRect(0, 0, 1920, 1040); }
    QSize edgeSize() const override { return {2, 2}; }
    int preferredMonitor() const override { return preferred; }
    void setPreferredMonitor(int monitor) override { preferred = monitor; }
    void placeOnMonitor() override { preferredWhilePlacing = preferred; }
    QStringList splitterNames(bool visibleOnly) const override
    {
        QStringList names = splitters.keys();
        if (visibleOnly)
            for (const QString &hidden : hiddenSplitters)
                names.removeAll(hidden);
        return names;
    }
    int splitterSize(const QString &name) const override { return splitters.value(name, -1); }
    void setSplitterSize(const QString &name, int size) override { splitters[name] = size; }
};

class FormSetupTest : public ::testing::Test {
protected:
    SandboxDir dir;
    QString folder() const { return dir.path(); }
    // The default of -99 marks a key that was never written.
    int readInt(const char *suffix, int dflt = -99) const
    {
        return UserModeReadInteger(kPrefix + suffix, dflt, folder());
    }
    void writeInt(const char *suffix, int value) const
    {
        UserModeWriteInteger(kPrefix + suffix, value, folder());
    }
    int restore(FakeForm &form, int mode = pmTopRight) const
    {
        return RestoreFormLayout(form, folder(), kPrefix, -1, mode);
    }
};

TEST(FormSetupDefaults, PlacementModesGiveTheirCorners)
{
    const QRect work(0, 0, 1920, 1040);
    const QSize size(665, 381);
    // Half the area and half the size are rounded down separately: 960 - 332 = 628, where (1920 -
    // 665) / 2 would give 627. An unknown mode such as 7 falls back to the top left corner.
    struct Case {
        int mode;
        std::optional<QPoint> expected;
    } cases[] = {
        {pmCentre, QPoint(960 - 332, 520 - 190)},
        {pmTopLeft, QPoint(0, 0)},
        {pmTopRight, QPoint(1920 - 665, 0)},
        {pmBottomRight, QPoint(1920 - 665, 1040 - 381)},
        {pmKeepPosition, std::nullopt},
        {7, QPoint(0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultPosition(c.mode, work, size), c.expected) << "mode " << c.mode;
}

TEST_F(FormSetupTest, NothingStoredOpensTopRightWithTheDesignSize)
{
    FakeForm form;
    EXPECT_EQ(restore(form), -1);
    EXPECT_EQ(form.rect, QRect(1920 - 665, 0, 665, 400)); // the height held at the minimum
    EXPECT_EQ(form.splitters.value(QStringLiteral("SplitterX1")), 250);
}

TEST_F(FormSetupTest, StoredSizesAreHeldInsideTheLimits)
{
    FakeForm form;
    // Only the width gets an upper limit: 300 is raised to 500 and 900 lowered to 800, while a
    // height of 900 passes.
    form.maximum = {800, 0};
    writeInt(".Width", 300);
    writeInt(".Height", 900);
    restore(form);
    EXPECT_EQ(form.rect.size(), QSize(500, 900));
    writeInt(".Width", 900);
    restore(form);
    EXPECT_EQ(form.rect.width(), 800);
}

TEST_F(FormSetupTest, TheRestoredSizeFitsTheWorkAreaItLandsOnWithItsFrame)
{
    // The limit is the work area of the stored monitor less the frame: 1920 - 2 = 1918 and 1040 -
    // 26 = 1014 on the first, 1280 - 2 = 1278 and 984 - 26 = 958 on the second.
    struct Case {
        const char *what;
        int monitor, width, height;
        QSize frame;
        QSize expected;
    } cases[] = {
        {"99999 wide on the first", 0, 99999, 400, QSize(0, 0), QSize(1920, 400)},
        {"with the frame", 0, 2500, 1400, QSize(2, 26), QSize(1918, 1014)},
        {"on the second, smaller monitor", 1, 2500, 1400, QSize(2, 26), QSize(1278, 958)},
        {"fitting stays", 1, 800, 600, QSize(2, 26), QSize(800, 600)},
    };
    for (const Case &c : cases) {
        FakeForm form;
        form.frame = c.frame;
        form.second = {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)};
        // The cases share one folder and each ends with a save, so these keys are set anew every
        // time.
        writeInt(".MontorNum", c.monitor);
        writeInt(".Width", c.width);
        writeInt(".Height", c.height);
        writeInt(".Left", 10);
        restore(form);
        EXPECT_EQ(form.rect.size(), c.expected) << c.what;
        // What is saved is what was shown.
        SaveFormLayout(form, folder(), kPrefix, -1, false);
        EXPECT_EQ(readInt(".Width"), c.expected.width()) << c.what;
        EXPECT_EQ(readInt(".Height"), c.expected.height()) << c.what;
    }
}

TEST_F(FormSetupTest, TheDefaultPositionCountsTheFrame)
{
    FakeForm form;
    form.frame = {2, 26};
    restore(form);
    // With its frame the window is 665 + 2 = 667 wide; placing it by the bare 665 would push 2
    // pixels over the right edge.
    EXPECT_EQ(form.rect.topLeft(), QPoint(1920 - 667, 0));
}

TEST_F(FormSetupTest, KeepPositionModeNeitherReadsNorMoves)
{
    FakeForm form;
    writeInt(".Left", 10);
    writeInt(".Top", 20);
    // This mode ignores the stored position, while the next call uses it in preference to the top
    // right corner.
    restore(form, pmKeepPosition);
    EXPECT_EQ(form.rect.topLeft(), QPoint(100, 100));
    restore(form, pmTopRight);
    EXPECT_EQ(form.rect.topLeft(), QPoint(10, 20));
}

TEST_F(FormSetupTest, TheStoredMonitorIsPreferredOnlyWhilePlacing)
{
    // With two monitors only 0 and 1 are usable, and the other numbers give no preference. 256
    // would turn into 0 if it were cut to a byte. After placing, the form has its earlier
    // preference of -1 back.
    struct Case {
        int stored;
        int expectedWhilePlacing;
    } cases[] = {{1, 1}, {0, 0}, {3, -1}, {-1, -1}, {256, -1}};
    for (const Case &c : cases) {
        FakeForm form;
        writeInt(".MontorNum", c.stored);
        restore(form);
        EXPECT_EQ(form.preferredWhilePlacing, c.expectedWhilePlacing) << c.stored;
        EXPECT_EQ(form.preferred, -1) << c.stored;
    }
}

TEST_F(FormSetupTest, TheExtraValueIsReadAndWrittenOnlyWhenGiven)
{
    FakeForm form;
    // Nothing is stored yet, so the 42 passed in comes back. Saving with -1 writes no key, which
    // the -99 below shows; the 7 is written and then beats the 42.
    EXPECT_EQ(RestoreFormLayout(form, folder(), kPrefix, 42, pmTopRight), 42);
    SaveFormLayout(form, folder(), kPrefix, -1, false);
    EXPECT_EQ(readInt(".Add0"), -99);
    SaveFormLayout(form, folder(), kPrefix, 7, false);
    EXPECT_EQ(RestoreFormLayout(form, folder(), kPrefix, 42, pmTopRight), 7);
}

TEST_F(FormSetupTest, SavingWritesSizePositionAndMonitor)
{
    // Positions are stored relative to the monitor: 2000 - 1920 = 80, and cascading adds 50 both
    // ways, giving 130 and 80. The straddling form spans 1600 to 2240, half on each monitor, and
    // counts for the first. A maximised size is stored 8 smaller each way, four times the 2-pixel
    // edge.
    struct Case {
        const char *name;
        QRect rect;
        bool maximized;
        bool cascade;
        int monitor, width, height, left, top;
    } cases[] = {
        {"first monitor", QRect(10, 20, 665, 400), false, false, 0, 665, 400, 10, 20},
        {"second monitor is relative", QRect(2000, 30, 665, 400), false, false, 1, 665, 400, 80, 30},
        {"maximised", QRect(0, 0, 1920, 1040), true, false, 0, 1912, 1032, 0, 0},
        {"cascade", QRect(2000, 30, 665, 400), false, true, 1, 665, 400, 130, 80},
        {"straddling stays absolute", QRect(1600, 30, 640, 400), false, false, 0, 640, 400, 1600, 30},
    };
    for (const Case &c : cases) {
        FakeForm form;
        form.rect = c.rect;
        form.maximized = c.maximized;
        SaveFormLayout(form, folder(), kPrefix, -1, c.cascade);
        EXPECT_EQ(readInt(".MontorNum"), c.monitor) << c.name;
        EXPECT_EQ(readInt(".Width"), c.width) << c.name;
        EXPECT_EQ(readInt(".Height"), c.height) << c.name;
        EXPECT_EQ(readInt(".Left"), c.left) << c.name;
        EXPECT_EQ(readInt(".Top"), c.top) << c.name;
    }
}

TEST_F(FormSetupTest, SplittersRoundTripAndKeepTheirItemFormat)
{
    FakeForm form;
    // Differs from the 250 a new FakeForm starts with, so the second form proves that the value
    // was read.
    form.splitters[QStringLiteral("SplitterX1")] = 311;
    SaveFormLayout(form, folder(), kPrefix, -1, false);
    EXPECT_EQ(UserModeReadString(kPrefix + ".Splitters", "", folder()),
              "user_helpview_sys.SplitterX1=311");
    FakeForm reopened;
    restore(reopened);
    EXPECT_EQ(reopened.splitters.value(QStringLiteral("SplitterX1")), 311);
}

TEST_F(FormSetupTest, StoredSplitterItemsAreLookedUpByNameWhateverTheCase)
{
    // 250 is the size FakeForm starts with, so it marks an item that had no effect: an unknown
    // name, text that is no number, a negative size. Blanks separate items as commas do, and a
    // quoted item counts like a plain one.
    struct Case {
        const char *stored;
        int expected;
    } cases[] = {
        {"USER_HELPVIEW_SYS.splitterx1=30", 30},
        {"user_helpview_sys.Gone=99", 250},
        {"user_helpview_sys.SplitterX1=abc", 250},
        {"user_helpview_sys.SplitterX1=-5", 250},
        {"x=1 user_helpview_sys.SplitterX1=120", 120},
        {"\"user_helpview_sys.SplitterX1=77\",b", 77},
        {"", 250},
    };
    for (const Case &c : cases) {
        UserModeWriteString(kPrefix + ".Splitters", c.stored, folder());
        FakeForm form;
        restore(form);
        EXPECT_EQ(form.splitters.value(QStringLiteral("SplitterX1")), c.expected) << c.stored;
    }
}

TEST_F(FormSetupTest, AHiddenSplitterLeavesTheStoredListAlone)
{
    UserModeWriteString(kPrefix + ".Splitters", "user_helpview_sys.SplitterX1=123", folder());
    FakeForm form;
    form.hiddenSplitters = {QStringLiteral("SplitterX1")};
    // The only splitter is hidden, so there is nothing to save; writing the list anyway would lose
    // the stored 123.
    SaveFormLayout(form, folder(), kPrefix, -1, false);
    EXPECT_EQ(UserModeReadString(kPrefix + ".Splitters", "", folder()),
              "user_helpview_sys.SplitterX1=123");
}

TEST(CommaText, QuotesWhatNeedsQuotesAndReadsItBack)
{
    // A single empty item needs its quotes, since empty text reads back as no items at all. After
    // another item the comma is enough: "a," has two.
    struct Case {
        QStringList items;
        QString text;
    } cases[] = {
        {{QStringLiteral("a=1"), QStringLiteral("b=2")}, QStringLiteral("a=1,b=2")},
        {{QStringLiteral("a b"), QStringLiteral("c,d")}, QStringLiteral("\"a b\",\"c,d\"")},
        {{QStringLiteral("say \"hi\"")}, QStringLiteral("\"say \"\"hi\"\"\"")},
        {{QStringLiteral("tab\there")}, QStringLiteral("\"tab\there\"")},
        {{QString()}, QStringLiteral("\"\"")},
        {{QStringLiteral("a"), QString()}, QStringLiteral("a,")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommaText(c.items), c.text);
        EXPECT_EQ(ParseCommaText(c.text), c.items);
    }
}

TEST(CommaText, ParsingFollowsTheSeparatorRules)
{
    // A blank, a comma or a closing quote ends an item, and a blank before a comma adds none. A
    // trailing comma leaves an empty item, an open quote runs to the end of the text, and a zero
    // character ends the text.
    struct Case {
        QString text;
        QStringList items;
    } cases[] = {
        {QStringLiteral("  a b ,c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("\"open"), {QStringLiteral("open")}},
        {QStringLiteral("\"q\"x"), {QStringLiteral("q"), QStringLiteral("x")}},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), {QStringLiteral("a")}},
        {QString(), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text.toStdString();
}

TEST(SplitterHelper, FindsTheControlItStandsFor)
{
    using S = TSplitterSibling;
    const std::vector<S> viewer {{TAlign::Left, true, false}, {TAlign::Left, true, true},
                                 {TAlign::Client, true, false}};
    EXPECT_EQ(TSplitterHelper::ControlIndex(TAlign::Left, viewer), 0);
    EXPECT_EQ(TSplitterHelper::ControlsToSize(TAlign::Left, viewer), std::vector<int>{0});

    // With the left-aligned control hidden, the search takes the bottom-aligned one at index 3 and
    // passes over the client-aligned one at 2.
    const std::vector<S> hiddenLeft {{TAlign::Left, false, false}, {TAlign::Left, true, true},
                                     {TAlign::Client, true, false}, {TAlign::Bottom, true, false}};
    EXPECT_EQ(TSplitterHelper::ControlIndex(TAlign::Left, hiddenLeft), 3);
    EXPECT_EQ(TSplitterHelper::ControlsToSize(TAlign::Left, hiddenLeft), std::vector<int>{3});

    // Client and None give a splitter no side to resize, hence -1 and an empty list.
    EXPECT_EQ(TSplitterHelper::ControlIndex(TAlign::Client, viewer), -1);
    EXPECT_TRUE(TSplitterHelper::ControlsToSize(TAlign::None, viewer).empty());
    EXPECT_TRUE(TSplitterHelper::SizeIsHeight(TAlign::Top));
    EXPECT_FALSE(TSplitterHelper::SizeIsHeight(TAlign::Right));
}

} // namespace
