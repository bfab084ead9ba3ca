/*
 * Checks how top-level windows get their owner and frames their style once the window adjustments
 * are installed, and how a list box renders. The fixture installs the adjustments before each of
 * its tests, then removes them and clears the main form afterwards, so no test leaves a pointer to
 * its local dialog behind. Ownership is read from the transient parent of the native window
 * handle, which is why the windows are shown first.
 */
#include "lookandfeel/ui/windowadjust.h"
#include "widgets/tlistbox.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

using namespace lookandfeel;

namespace {

class WindowAdjustmentsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallWindowAdjustments(); }
    void TearDown() override
    {
        RemoveWindowAdjustments();
        SetMainForm(nullptr);
    }
};

} // namespace

TEST_F(WindowAdjustmentsTest, APlainDialogIsOwnedByTheModalDialog)
{
    QDialog main;
    SetMainForm(&main);
    main.show();
    QDialog modal;
    QPointer<QDialog> plain;
    // The zero timer fires inside the event loop of modal.exec(), so the plain dialog is shown
    // while the modal one is active; done(0) then ends that loop.
    QTimer::singleShot(0, [&] {
        plain = new QDialog;
        plain->show();
        modal.done(0);
    });
    modal.exec();
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->windowHandle());
    EXPECT_EQ(plain->windowHandle()->transientParent(), modal.windowHandle());
    delete plain;
}

TEST_F(WindowAdjustmentsTest, WithoutAModalDialogTheVisibleFormOwns)
{
    QDialog main;
    SetMainForm(&main);
    main.show();
    QDialog plain;
    plain.show();
    EXPECT_EQ(plain.windowHandle()->transientParent(), main.windowHandle());
}

TEST_F(WindowAdjustmentsTest, NothingChangesWhileTheMainFormIsHidden)
{
    QDialog main;
    SetMainForm(&main);
    // A second visible dialog is present, yet it does not become the owner in place of the hidden
    // main form.
    QDialog other;
    other.show();
    QDialog plain;
    plain.show();
    EXPECT_EQ(plain.windowHandle()->transientParent(), nullptr);
}

TEST_F(WindowAdjustmentsTest, WindowsWithAParentAndFramelessOnesKeepTheirOwner)
{
    QDialog main;
    SetMainForm(&main);
    main.show();
    QDialog child(&main);
    child.show();
    EXPECT_EQ(child.windowHandle()->transientParent(), main.windowHandle());
    QWidget frameless(nullptr, Qt::FramelessWindowHint);
    frameless.show();
    EXPECT_EQ(frameless.windowHandle()->transientParent(), nullptr);
}

TEST_F(WindowAdjustmentsTest, RichTextViewsAndScrollAreasGetTheStyleFrame)
{
    QTextBrowser browser;
    QScrollArea area;
    QTextBrowser bare;
    // A view without a frame before its first show must stay without one.
    bare.setFrameShape(QFrame::NoFrame);
    browser.setFrameStyle(QFrame::Box | QFrame::Plain);
    for (QWidget *widget : {static_cast<QWidget *>(&browser), static_cast<QWidget *>(&area),
                            static_cast<QWidget *>(&bare)})
        widget->show();
    EXPECT_EQ(browser.frameStyle(), QFrame::StyledPanel | QFrame::Sunken);
    EXPECT_EQ(area.frameStyle(), QFrame::StyledPanel | QFrame::Sunken);
    EXPECT_EQ(bare.frameShape(), QFrame::NoFrame);
}

TEST_F(WindowAdjustmentsTest, InstallationsAreCounted)
{
    // SetUp has installed once, so this makes two; the first removal leaves one and the second
    // none.
    InstallWindowAdjustments();
    RemoveWindowAdjustments();
    EXPECT_TRUE(WindowAdjustmentsInstalled());
    RemoveWindowAdjustments();
    EXPECT_FALSE(WindowAdjustmentsInstalled());
    InstallWindowAdjustments(); // for TearDown
}

TEST(WindowCapture, ShowsTheItemsOfAListBox)
{
    QWidget window;
    window.resize(200, 100);
    auto *list = new TListBox(&window);
    list->setGeometry(0, 0, 200, 100);
    list->addItem(QStringLiteral("████████████████"));
    QPalette ink = list->palette();
    ink.setColor(QPalette::Text, Qt::black);
    list->setPalette(ink);
    window.show();
    const QImage shot = window.grab().toImage();
    int dark = 0;
    // Walks one pixel row through the middle of the first item and counts pixels with a grey value
    // below 64.
    for (int x = 0; x < 200; ++x)
        dark += qGray(shot.pixel(x, list->visualItemRect(list->item(0)).center().y())) < 64 ? 1 : 0;
    EXPECT_GT(dark, 10);
}
