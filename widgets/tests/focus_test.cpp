/*
 * Compares pictures of each control before, during and after it has the keyboard focus, in a real
 * window beside a push button that takes the focus in between. The focused picture must differ
 * from the first, and the last must equal the first exactly. Combo boxes are also checked for the
 * highlight colour on their border.
 */
#include "widgets/tdcchoiceedit.h"
#include "widgets/teditcombo.h"
#include "widgets/tflatbutton.h"
#include "widgets/tlistbox.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// The name labels failure messages and image files; make builds the control as a child of the
// given parent, which then owns it.
struct FocusCase {
    const char *name;
    std::function<QWidget *(QWidget *parent)> make;
};

// ORTIVO_SNAPSHOT_DIR=<folder> keeps each control with and without the focus for a look by eye.
void keep(const QImage &image, const char *name, const char *state)
{
    if (const QString folder = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !folder.isEmpty())
        image.save(QStringLiteral("%1/focus-%2-%3.png").arg(folder, name, state));
}

} // namespace

// Every focusable control of the kit shows the keyboard focus as soon as it
// has it, and looks as before once the focus has gone elsewhere.
TEST(KitFocus, FocusedControlsShowTheFocusAndLookAsBeforeWithoutIt)
{
    const FocusCase cases[] = {
        {"tflatbutton",
         [](QWidget *parent) {
             auto *button = new TFlatButton(parent);
             button->setCaption("&Schließen");
             button->setFixedSize(117, 41);
             return button;
         }},
        {"tlistbox",
         [](QWidget *parent) {
             auto *list = new TListBox(parent);
             list->setFrameShape(QFrame::NoFrame);
             list->addItems({"Erste Datenbank", "Zweite Datenbank"});
             list->setCurrentRow(0);
             list->setFixedSize(160, 80);
             return list;
         }},
        {"tlistbox-nothing-current",
         [](QWidget *parent) {
             // With no items there is no current row to mark, so the list has to show the focus in
             // some other way.
             auto *list = new TListBox(parent);
             list->setFixedSize(160, 80);
             return list;
         }},
        {"teditcombo",
         [](QWidget *parent) {
             auto *combo = new TEditCombo(parent);
             combo->setFixedSize(200, 21);
             return combo;
         }},
        {"tdcchoiceedit",
         [](QWidget *parent) {
             auto *combo = new TDCChoiceEdit(parent);
             combo->setEditText("/srv/daten");
             combo->setFixedSize(200, 21);
             return combo;
         }},
    };
    for (const FocusCase &c : cases) {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        QWidget *control = c.make(&window);
        auto *other = new QPushButton("anders", &window);
        layout->addWidget(control);
        layout->addWidget(other);
        // Gives the button the focus before the window appears, so the first picture shows the
        // control without it.
        other->setFocus();
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window. A failed ASSERT ends the whole
        // test, while a failed EXPECT lets the remaining controls run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;

        const QImage before = control->grab().toImage();
        control->setFocus(Qt::OtherFocusReason);
        // Lets pending focus and paint events run before the picture is taken.
        QApplication::processEvents();
        ASSERT_TRUE(control->hasFocus()) << c.name;
        const QImage focused = control->grab().toImage();
        other->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        const QImage after = control->grab().toImage();

        EXPECT_NE(focused, before) << c.name << " shows no focus";
        // Matches TDCChoiceEdit as well, since it derives from TEditCombo.
        if (qobject_cast<TEditCombo *>(control)) {
            const QColor highlight = control->palette().color(QPalette::Highlight);
            // Samples the middle of the left, top and bottom edges: at 200 × 21 pixels these are
            // (0, 10), (100, 0) and (100, 20).
            for (const QPoint edge : {QPoint(0, focused.height() / 2), QPoint(focused.width() / 2, 0),
                                      QPoint(focused.width() / 2, focused.height() - 1)})
                EXPECT_EQ(focused.pixelColor(edge), highlight) << c.name << " at " << edge.x() << "," << edge.y();
        }
        EXPECT_EQ(after, before) << c.name << " keeps a trace of the focus";
        keep(before, c.name, "without");
        keep(focused, c.name, "focused");
    }
}
