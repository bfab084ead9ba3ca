#include "msgbox/sb.h"
#include "common/ui/busycursor.h"
#include "dbmend/ui/repairwindow.h"
#include "dbmend/ui/windowrunui.h"
#include "widgets/tflatbutton.h"

#include "sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace dbmend;

namespace {

// Clicks the given button of the next message box that opens.
class BoxAnswer : public QObject {
public:
    explicit BoxAnswer(TFlatButton *TFSB_BOX::*button) : button_(button)
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<TFSB_BOX *>(window); box && box->isVisible() && !answered) {
                    answered = true;
                    QTest::mouseClick(box->*button_, Qt::LeftButton);
                }
        });
        timer_.start(20);
    }
    bool answered = false;

private:
    TFlatButton *TFSB_BOX::*button_;
    QTimer timer_;
};

// A window under the boxes: white, centred on the screen like the boxes.
class UnderlyingWindow : public QWidget {
public:
    UnderlyingWindow()
    {
        resize(378, 288);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAutoFillBackground(true);
        move(QGuiApplication::primaryScreen()->geometry().center() - rect().center());
    }
};

// What the X server shows where the window lies, and what the window paints.
QImage onScreen(const QWidget &window)
{
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

std::vector<std::uint32_t> windowProperty(const QWidget &window, const char *name)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return {};
    xcb_connection_t *connection = x11->connection();
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom, XCB_ATOM_ANY, 0, 32),
        nullptr);
    std::free(atom);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

constexpr std::uint32_t kMotifFunctions = 1u << 0;
constexpr std::uint32_t kMotifDecorations = 1u << 1;
constexpr std::uint32_t kMotifFunctionResize = 1u << 1;
constexpr std::uint32_t kMotifFunctionMaximise = 1u << 4;
constexpr std::uint32_t kMotifDecorationResize = 1u << 2;
constexpr std::uint32_t kMotifDecorationMaximise = 1u << 6;

// The Motif hints of a shown window name its functions and decorations, and
// neither offers maximising or resizing.
void expectNoMaximise(const QWidget &window)
{
    const std::vector<std::uint32_t> motif = windowProperty(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u);
    EXPECT_EQ(motif[0] & (kMotifFunctions | kMotifDecorations), kMotifFunctions | kMotifDecorations);
    EXPECT_EQ(motif[1] & (kMotifFunctionMaximise | kMotifFunctionResize), 0u);
    EXPECT_EQ(motif[2] & (kMotifDecorationMaximise | kMotifDecorationResize), 0u);
}

} // namespace

TEST(WindowManagerHints, TheFixedSizeWindowsOfferNoMaximising)
{
    SandboxDir installation;
    TF_Repair form(installation.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    expectNoMaximise(form);

    // The smallest and the largest size are the window's one size.
    const std::vector<std::uint32_t> sizes = windowProperty(form, "WM_NORMAL_HINTS");
    ASSERT_GE(sizes.size(), 9u);
    constexpr std::uint32_t minimumAndMaximum = (1u << 4) | (1u << 5);
    EXPECT_EQ(sizes[0] & minimumAndMaximum, minimumAndMaximum);
    EXPECT_EQ(QSize(sizes[5], sizes[6]), form.size());
    EXPECT_EQ(QSize(sizes[7], sizes[8]), form.size());

    bool checked = false;
    QTimer::singleShot(50, [&checked] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<TFSB_BOX *>(window); box && box->isVisible()) {
                expectNoMaximise(*box);
                checked = true;
                box->reject();
            }
    });
    common::ShowHtmlMessage("Nachricht");
    EXPECT_TRUE(checked);
}

// Before the wait for the local programs the answered question is gone from
// the screen, no remnant of it stays in the window below, and the busy
// cursor shows; a message after a failed wait has the normal cursor again.
TEST(WindowRunUi, TheAnsweredQuestionLeavesTheScreenBeforeTheWaitWithTheBusyCursor)
{
    UnderlyingWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage clean = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    TWindowRunUi ui;
    {
        BoxAnswer yes(&TFSB_BOX::FB_OK);
        ASSERT_TRUE(ui.AskQuestion("Wollen Sie die Datenbank jetzt <b>neu aufbauen</b>?"));
        ASSERT_TRUE(yes.answered);
    }
    ui.ShowWaiting("Die lokalen Datenbankprogramme werden geschlossen.");
    // The wait takes no events: what the screen shows now stays during it.
    EXPECT_TRUE(onScreen(window) == clean) << "the question box is still on the screen";
    EXPECT_TRUE(common::BusyCursorShown());

    {
        BoxAnswer close(&TFSB_BOX::FB_BREAK2);
        ui.ShowMessage("Die lokalen Datenbankzugriffe konnten <b>nicht gestoppt</b> werden.");
    }
    EXPECT_FALSE(common::BusyCursorShown());
    EXPECT_TRUE(onScreen(window) == clean) << "the message box is still on the screen";
}
