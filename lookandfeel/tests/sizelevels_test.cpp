/*
 * Checks how a form is scaled when it is hooked. The hook takes a record of lines such as
 * TScaledForm=1, looks up the level by the form's class name, resizes the form and its children
 * and sends the form a notice. Grids and menus are set at level zero as well. The test form
 * records the notices, so the tests can tell a single scaling from a repeated one or from none.
 */
#include "lookandfeel/ui/sizelevels.h"
#include "testkit.h"
#include "widgets/tdcchoiceedit.h"
#include "widgets/tlistbox.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace lookandfeel;

namespace scaletest {

// A form that counts the look-change notices it receives.
class TScaledForm : public testkit::TTestForm {
    Q_OBJECT

public:
    TScaledForm() : testkit::TTestForm("ScaledForm")
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        // A fixed pixel size gives the scaling a known start that does not depend on the screen's
        // resolution.
        font.setPixelSize(12);
        setFont(font);
        setFixedSize(300, 200);
    }

    // Scale number and base of the notices, in the order in which they arrive.
    std::vector<std::pair<int, int>> notices;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == TLookChangeEvent::kType) {
            // The cast is valid because the type has been checked just above. Returning true marks
            // the notice as handled, so the base class does not see it.
            const auto *notice = static_cast<TLookChangeEvent *>(event);
            notices.emplace_back(notice->scaleNumber(), notice->base());
            return true;
        }
        return testkit::TTestForm::event(event);
    }
};

} // namespace scaletest

using scaletest::TScaledForm;

namespace {

class FormHookTest : public ::testing::Test {
protected:
    TFormHook hookWith(const QByteArray &record)
    {
        const QString path = dir.file(QStringLiteral("test_Scaled.txt"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(record);
        // Closing writes the buffered bytes to disk before the hook is given the path.
        file.close();
        return TFormHook(path);
    }

    SandboxDir dir;
};

} // namespace

TEST_F(FormHookTest, LevelZeroLeavesTheFormButSetsGridsAndMenus)
{
    // This file is never created, and a missing record means level zero for all forms.
    TFormHook hook(dir.file(QStringLiteral("fehlt_Scaled.txt")));
    TScaledForm form;
    auto *grid = new testkit::TI_DBGrid(&form);
    // Placed below the grid and not below the form, so the hook has to search deeper than the
    // direct children.
    auto *menu = new testkit::ToxPopupMenu(grid);
    hook.HookForm(&form);
    EXPECT_TRUE(form.notices.empty());
    EXPECT_EQ(form.size(), QSize(300, 200));
    // The text holds the menu font size and the scale factor: 9 and 1 here, 11 and 1,2 at level
    // one.
    EXPECT_EQ(grid->adjustGrid, QStringLiteral("9 1"));
    EXPECT_EQ(menu->font().pointSize(), 9);
    EXPECT_EQ(hook.Count(), 1);
}

TEST_F(FormHookTest, LevelOneScalesTheFormOnceAndTellsIt)
{
    // The factor is written with the decimal sign of the default locale, so German gives "1,2".
    // The last line of the test sets the default back to the C locale.
    QLocale::setDefault(QLocale(QLocale::German));
    TFormHook hook = hookWith("TScaledForm=1\r\n");
    TScaledForm form;
    auto *list = new TListBox(&form);
    list->setGeometry(10, 20, 100, 50);
    list->setItemHeight(20);
    auto *choice = new TDCChoiceEdit(&form);
    auto *grid = new testkit::TI_DBGrid(&form);
    hook.HookForm(&form);
    // 9 points at 120 instead of 96 pixels per inch, measured by text heights.
    EXPECT_NEAR(form.width(), 375, 25);
    // 120 / 96 is 1.25, so x goes from 10 to about 12 and the width from 100 to 125. The
    // tolerances allow for the ratio being measured from text heights, which are whole pixels.
    EXPECT_NEAR(list->x(), 12, 2);
    EXPECT_NEAR(list->width(), 125, 15);
    // The item height follows the scale number itself and not the measured ratio: 20 * 120 / 100 =
    // 24.
    EXPECT_EQ(list->itemHeight(), 24);
    EXPECT_GT(form.font().pixelSize(), 12);
    EXPECT_GT(choice->itemHeight(), 19);
    EXPECT_EQ(grid->adjustGrid, QStringLiteral("11 1,2"));
    ASSERT_EQ(form.notices.size(), 1u);
    EXPECT_EQ(form.notices[0], std::make_pair(120, 100));

    const int width = form.width();
    // Hooking the same form again must neither scale it a second time nor add another entry.
    hook.HookForm(&form);
    EXPECT_EQ(form.width(), width);
    EXPECT_EQ(hook.Count(), 1);
    QLocale::setDefault(QLocale::c());
}

TEST_F(FormHookTest, DestroyedFormsLeaveTheRegister)
{
    TFormHook hook = hookWith("TScaledForm=2\r\n");
    {
        TScaledForm form;
        hook.HookForm(&form);
        EXPECT_TRUE(hook.IsHooked(&form));
        EXPECT_EQ(hook.GetSizeLevel(QStringLiteral("TScaledForm")).scaleNumber, 140);
    }
    // The form has gone out of scope. An entry left in the register would point to a destroyed
    // object.
    EXPECT_EQ(hook.Count(), 0);
}

TEST_F(FormHookTest, BadRecordsGiveLevelZero)
{
    // A level too high, a negative one, a line without a value, plain noise and an empty file.
    const QByteArray records[] = {QByteArray("TScaledForm=7"), QByteArray("TScaledForm=-1"),
                                  QByteArray("TScaledForm"), QByteArray(4096, '\xff'), QByteArray()};
    for (const QByteArray &record : records) {
        TFormHook hook = hookWith(record);
        TScaledForm form;
        hook.HookForm(&form);
        EXPECT_EQ(form.size(), QSize(300, 200));
        EXPECT_TRUE(form.notices.empty());
    }
}

TEST(ScaleRatio, FollowsTheScaleNumberAsPixelDensity)
{
    TScaledForm form;
    // At the form's own density both measurements are the same, so the ratio is exactly 1.
    EXPECT_DOUBLE_EQ(MeasuredScaleRatio(&form, form.logicalDpiY()), 1.0);
    // On a screen of 96 pixels per inch this expects about 2. The tolerance is there because text
    // heights do not grow in exact proportion.
    EXPECT_NEAR(MeasuredScaleRatio(&form, 192), 2.0 * 96 / form.logicalDpiY(), 0.15);
}

#include "sizelevels_test.moc"
