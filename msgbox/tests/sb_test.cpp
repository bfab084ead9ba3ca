/*
 * Runs the message box the way its callers do, through the three blocking calls, and also builds
 * it directly to measure its layout. A blocking call gives the test no chance to act, so a
 * WhileOpen object is created first: its timer fires inside the box's own event loop, performs the
 * action there, and later closes a box that stayed open. Results that must outlast the box are
 * copied into variables of the test and checked after the call. Directly built boxes are given a
 * screen size wherever pixel values are expected, so the real screen has no influence.
 */
#include "msgbox/sb.h"

#include "common/core/apptitle.h"
#include "common/core/formhook.h"
#include "common/core/launch.h"
#include "common/ui/sb_htmlabel.h"
#include "widgets/teditcombo.h"
#include "widgets/tflatbutton.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <functional>

using common::PrepareBoxText;

namespace {

// No separator follows the last line: numberedLines(3) gives "1\r\n2\r\n3". With "<br>" as
// separator the same helper yields the expected output.
QString numberedLines(int count, const QString &separator = "\r\n")
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QString::number(i);
    return lines.join(separator);
}

// A negative number stands for the dotted line, so {21, -1, 25} ends in
// "21<br>................<br>25". The dots are compared literally, so their number must match what
// the box inserts.
QString joinedLines(std::initializer_list<int> numbers)
{
    QStringList lines;
    for (int n : numbers)
        lines << (n < 0 ? QStringLiteral("................") : QString::number(n));
    return lines.join("<br>");
}

// Runs the action on the box as soon as its modal loop runs. A box the action
// leaves open is closed after a while, and stillOpen tells. The timers belong
// to the object, so none of them outlives its test case.
struct WhileOpen {
    bool stillOpen = false;
    bool ran = false;
    QObject timers;

    // Must be constructed before the blocking call and in the same scope. The zero timer only
    // fires once an event loop runs, which is then the loop of the box.
    explicit WhileOpen(std::function<void(TFSB_BOX &)> action)
    {
        // With timers as the context object, a pending call is dropped when this object is
        // destroyed, so the captured this is not used after its end.
        QTimer::singleShot(0, &timers, [this, action] {
            // If the modal widget is missing or is not this box, the action is skipped and ran
            // stays false.
            auto *box = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget());
            if (!box)
                return;
            ran = true;
            action(*box);
            // The 300 ms count from the end of the action, so waiting inside an action does not
            // use them up.
            QTimer::singleShot(300, &timers, [this] {
                if (auto *open = qobject_cast<TFSB_BOX *>(QApplication::activeModalWidget())) {
                    stillOpen = true;
                    // Ends the blocked call with Cancel, so a box that ignored its key gives a
                    // failed expectation instead of a test that hangs.
                    open->done(common::mrCancel);
                }
            });
        });
    }
};

void pressKey(TFSB_BOX &box, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The key goes to the child that holds the focus within the box, as a typed key would, and to
    // the box itself when no child has it.
    QWidget *target = box.focusWidget() ? box.focusWidget() : &box;
    QTest::keyClick(target, key, modifiers);
}

} // namespace

TEST(PrepareBoxText, LineBreaksOfEveryKindBecomeBrTags)
{
    struct Case { QString text, prepared; };
    // Besides CR LF, a lone LF and a lone CR count as breaks. Leading breaks vanish even when
    // mixed, an empty line in the middle stays, a trailing break is dropped, and other tags pass
    // through unchanged.
    const Case cases[] = {
        {"eins\r\nzwei", "eins<br>zwei"},
        {"eins\nzwei", "eins<br>zwei"},
        {"eins\rzwei", "eins<br>zwei"},
        {"eins<BR>zwei", "eins<br>zwei"},
        {"eins<br>zwei", "eins<br>zwei"},
        {"eins<bR>zwei", "eins<br>zwei"},
        {"\r\n<br>eins", "eins"},
        {"eins\r\n\r\nzwei", "eins<br><br>zwei"},
        {"eins\r\n", "eins"},
        {"", ""},
        {"<b>fett</b>", "<b>fett</b>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrepareBoxText(c.text), c.prepared) << c.text.toStdString();
}

TEST(PrepareBoxText, LongTextsShowTwentyOneLinesDotsAndTheLastLine)
{
    // 21 lines are the most that pass uncut.
    EXPECT_EQ(PrepareBoxText(numberedLines(21)), numberedLines(21, "<br>"));
    // With 22 lines nothing is left out, yet the dots still appear between 21 and 22. With 25
    // lines, 22 to 24 are dropped.
    EXPECT_EQ(PrepareBoxText(numberedLines(22)),
              joinedLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, -1, 22}));
    EXPECT_EQ(PrepareBoxText(numberedLines(25, "<BR>")),
              joinedLines({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, -1, 25}));
}

TEST(AskHtmlQuestion, AnswersByButtonAndKey)
{
    struct Case {
        const char *how;
        std::function<void(TFSB_BOX &)> action;
        bool answer;
    };
    // The box opens with the focus on "Ja", so a bare Return answers true and one Right moves to
    // "Nein". F1 neither answers nor moves the focus, which the Return after it proves.
    const Case cases[] = {
        {"Escape", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Escape); }, false},
        {"click Nein", [](TFSB_BOX &b) { QTest::mouseClick(b.FB_BREAK1, Qt::LeftButton); }, false},
        {"window closed", [](TFSB_BOX &b) { b.close(); }, false},
        {"Enter on Nein", [](TFSB_BOX &b) { b.FB_BREAK1->setFocus(); QTest::keyClick(b.FB_BREAK1, Qt::Key_Return); }, false},
        {"Right then Enter", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Right); pressKey(b, Qt::Key_Return); }, false},
        {"Right, Left, Enter", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Right); pressKey(b, Qt::Key_Left); pressKey(b, Qt::Key_Enter); }, true},
        {"click Ja", [](TFSB_BOX &b) { QTest::mouseClick(b.FB_OK, Qt::LeftButton); }, true},
        {"Enter on Ja", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Return); }, true},
        {"F1 then Enter", [](TFSB_BOX &b) { pressKey(b, Qt::Key_F1); pressKey(b, Qt::Key_Return); }, true},
    };
    for (const Case &c : cases) {
        WhileOpen open(c.action);
        EXPECT_EQ(common::AskHtmlQuestion("Wirklich?"), c.answer) << c.how;
        // Three expectations are needed because false is ambiguous: it would also come from a call
        // that showed no box, and from the fallback that closes a forgotten box with Cancel.
        EXPECT_TRUE(open.ran) << c.how;
        EXPECT_FALSE(open.stillOpen) << c.how;
    }
}

TEST(ShowHtmlMessage, KeysWithoutShiftCtrlOrAltCloseTheBox)
{
    struct Case {
        const char *how;
        std::function<void(TFSB_BOX &)> action;
        bool closes;
    };
    // F1, Tab and Down leave the box open although no modifier is held. Shift pressed alone must
    // not close it either, or Shift+A could never be typed without closing it.
    const Case cases[] = {
        {"a", [](TFSB_BOX &b) { pressKey(b, Qt::Key_A); }, true},
        {"Shift+A", [](TFSB_BOX &b) { pressKey(b, Qt::Key_A, Qt::ShiftModifier); }, false},
        {"Shift alone", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Shift); }, false},
        {"Ctrl+C", [](TFSB_BOX &b) { pressKey(b, Qt::Key_C, Qt::ControlModifier); }, false},
        {"F1", [](TFSB_BOX &b) { pressKey(b, Qt::Key_F1); }, false},
        {"Tab", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Tab); }, false},
        {"Down", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Down); }, false},
        {"Enter", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Return); }, true},
        {"Space", [](TFSB_BOX &b) { pressKey(b, Qt::Key_Space); }, true},
    };
    for (const Case &c : cases) {
        WhileOpen open(c.action);
        common::ShowHtmlMessage("Fertig.");
        EXPECT_TRUE(open.ran) << c.how;
        // The call returns nothing, so closing is seen only through the fallback: stillOpen
        // becomes true when the fallback had to end the box. Cases that keep it open therefore
        // take the full 300 ms.
        EXPECT_EQ(open.stillOpen, !c.closes) << c.how;
    }
}

TEST(AskHtmlInput, AcceptsTheTypedTextOrLeavesTheArgumentAlone)
{
    QString text = "alt";
    // The argument's old value fills the field at the start. Selecting it first makes the typed
    // "neu" replace "alt" instead of being added to it.
    WhileOpen typed([](TFSB_BOX &b) {
        EXPECT_EQ(b.FINPE->currentText(), "alt");
        EXPECT_EQ(b.focusWidget(), b.FINPE);
        b.FINPE->lineEdit()->selectAll();
        QTest::keyClicks(b.FINPE->lineEdit(), "neu");
        QTest::keyClick(b.FINPE->lineEdit(), Qt::Key_Return);
    });
    EXPECT_TRUE(common::AskHtmlInput(text, "Name:"));
    EXPECT_EQ(text, "neu");

    // The text is "neu" by now, so an "xyz" that slipped through in spite of the cancel would
    // change it and be noticed.
    WhileOpen cancelled([](TFSB_BOX &b) {
        QTest::keyClicks(b.FINPE->lineEdit(), "xyz");
        QTest::mouseClick(b.FB_ICANCEL, Qt::LeftButton);
    });
    EXPECT_FALSE(common::AskHtmlInput(text, "Name:"));
    EXPECT_EQ(text, "neu");
}

TEST(AskHtmlInput, EscapeWithTheListOpenOnlyClosesTheList)
{
    QString text = "bleibt";
    bool openAfterFirstEscape = false;
    // The first Escape belongs to the open list and must not reach the box; the second one, with
    // the list closed, cancels the box.
    WhileOpen open([&openAfterFirstEscape](TFSB_BOX &b) {
        b.FINPE->addItems({"eins", "zwei"});
        b.FINPE->showPopup();
        // A failed assertion only leaves this lambda, not the test. The fallback timer then closes
        // the box and stillOpen reports it.
        ASSERT_TRUE(b.FINPE->isListOpen());
        QTest::keyClick(b.FINPE->lineEdit(), Qt::Key_Escape);
        EXPECT_FALSE(b.FINPE->isListOpen());
        // Noted between the two key presses, because after the call the box is closed in either
        // case.
        openAfterFirstEscape = b.isVisible();
        QTest::keyClick(b.FINPE->lineEdit(), Qt::Key_Escape);
    });
    EXPECT_FALSE(common::AskHtmlInput(text, "Name:"));
    EXPECT_TRUE(openAfterFirstEscape);
    EXPECT_FALSE(open.stillOpen);
    EXPECT_EQ(text, "bleibt");
}

TEST(AskHtmlInput, ArrowsToggleBetweenTheButtons)
{
    QString text;
    WhileOpen open([](TFSB_BOX &b) {
        // The focus starts in the input field, so it is moved to a button before the arrow keys
        // are tried.
        b.FB_IOK->setFocus();
        pressKey(b, Qt::Key_Left);
        EXPECT_EQ(b.focusWidget(), b.FB_ICANCEL);
        pressKey(b, Qt::Key_Right);
        EXPECT_EQ(b.focusWidget(), b.FB_IOK);
        QTest::keyClick(b.FB_IOK, Qt::Key_Enter);
    });
    EXPECT_TRUE(common::AskHtmlInput(text, "Name:"));
}

TEST(TFSB_BOX, CaptionsComeFromTheCallerOrTheApplication)
{
    // The title is set for the whole program, so the boxes opened below can fall back to it.
    common::SetApplicationTitle("Testprogramm");
    struct Case { std::function<void()> call; QString caption; };
    QString title;
    // A caption left out and an empty one both give the application's title. The input prompt
    // takes no caption, so it has the title too.
    const Case cases[] = {
        {[] { common::ShowHtmlMessage("x", "", "Eigener Titel"); }, "Eigener Titel"},
        {[] { common::ShowHtmlMessage("x"); }, "Testprogramm"},
        {[] { common::AskHtmlQuestion("x", "", ""); }, "Testprogramm"},
        {[] { QString t; common::AskHtmlInput(t, "x"); }, "Testprogramm"},
    };
    for (const Case &c : cases) {
        WhileOpen open([&title](TFSB_BOX &b) { title = b.windowTitle(); b.reject(); });
        c.call();
        EXPECT_EQ(title, c.caption);
    }
}

TEST(TFSB_BOX, ScreensWiderThan800PixelsGetLargerTextsAndWiderButtons)
{
    // A width of 1024 counts as large, while exactly 800 below does not. Both sizes are passed in,
    // which makes the result independent of the machine.
    TFSB_BOX wide(nullptr, QSize(1024, 768));
    EXPECT_EQ(wide.MessageLabel->font().pointSize(), 10);
    EXPECT_EQ(wide.HelpLabel->font().pointSize(), 10);
    EXPECT_EQ(wide.font().pointSize(), 9);
    EXPECT_EQ(wide.Panel2->width(), 97);
    EXPECT_EQ(wide.FB_BREAK2->geometry(), QRect(2, 4, 93, 25));
    EXPECT_EQ(wide.Panel3->width(), 222);
    // The two buttons and their gaps fill the widened panel: 7 + 98 ends at 105, a gap of 4 leads
    // to 109, and 109 + 106 = 215 leaves 7 of the 222 pixels.
    EXPECT_EQ(wide.FB_ICANCEL->geometry(), QRect(7, 30, 98, 25));
    EXPECT_EQ(wide.FB_IOK->geometry(), QRect(109, 30, 106, 25));

    TFSB_BOX narrow(nullptr, QSize(800, 600));
    EXPECT_EQ(narrow.MessageLabel->font().pointSize(), 8);
    EXPECT_EQ(narrow.font().pointSize(), 8);
    EXPECT_EQ(narrow.Panel2->width(), 89);
    EXPECT_EQ(narrow.FB_BREAK2->geometry(), QRect(7, 4, 77, 25));
    EXPECT_EQ(narrow.FB_IOK->geometry(), QRect(92, 30, 89, 25));
}

TEST(TFSB_BOX, HeightFitsTheTextUpToSeventyPercentOfTheScreen)
{
    TFSB_BOX message(nullptr, QSize(800, 600));
    message.setupMessage(TFSB_BOX::Mode::Message, "eins<br>zwei", "", "");
    message.show();
    EXPECT_EQ(message.width(), 406);
    // The box is as high as its text plus a fixed part, 37 pixels for a message and 70 for the
    // input prompt.
    EXPECT_EQ(message.height(), message.MessageLabel->height() + 37);
    // QRect::bottom() is y + height - 1, hence the + 1. The button panel must end exactly at the
    // lower edge of the box.
    EXPECT_EQ(message.Pmsg->geometry().bottom() + 1, message.height());

    TFSB_BOX input(nullptr, QSize(800, 600));
    input.setupInput("", "Name:");
    input.show();
    EXPECT_EQ(input.height(), input.MessageLabel->height() + 70);
    EXPECT_EQ(input.Pinput->geometry().bottom() + 1, input.height());

    // 900 words wrap to far more than the limit of 70 percent of 600, which is 420. The label
    // keeps its full height, but the box stops at 420 and the button panel still ends inside it.
    TFSB_BOX tall(nullptr, QSize(800, 600));
    tall.setupMessage(TFSB_BOX::Mode::Message, QString("Wort ").repeated(900), "", "");
    tall.show();
    EXPECT_EQ(tall.height(), 420);
    EXPECT_GT(tall.MessageLabel->height(), 420);
    EXPECT_EQ(tall.Pmsg->geometry().bottom() + 1, 420);
}

TEST(TFSB_BOX, HelpButtonShowsTheHelpPanelOnce)
{
    TFSB_BOX without(nullptr, QSize(800, 600));
    without.setupMessage(TFSB_BOX::Mode::Question, "Frage?", "", "");
    // isHidden() tells whether the widget itself was hidden, so it also works on a box that has
    // not been shown; isVisible() would be false there for every child.
    EXPECT_TRUE(without.FBhelpQ->isHidden());

    TFSB_BOX box(nullptr, QSize(800, 600));
    box.setupMessage(TFSB_BOX::Mode::Question, "Frage?", "Eine <b>Hilfe</b>.", "");
    box.show();
    EXPECT_FALSE(box.FBhelpQ->isHidden());
    EXPECT_TRUE(box.FP_help->isHidden());
    // The height without help is kept because opening the panel must add exactly the panel's own
    // height.
    const int before = box.height();
    QTest::mouseClick(box.FBhelpQ, Qt::LeftButton);
    EXPECT_FALSE(box.FP_help->isHidden());
    EXPECT_FALSE(box.FBhelpQ->isEnabled());
    EXPECT_EQ(box.FP_help->height(), box.HelpLabel->height() + 5);
    EXPECT_EQ(box.height(), before + box.FP_help->height());
    EXPECT_EQ(box.FP_help->geometry().bottom() + 1, box.height());
    // The button is disabled after the first click, so a second one must not make the box grow
    // again.
    QTest::mouseClick(box.FBhelpQ, Qt::LeftButton);
    EXPECT_EQ(box.height(), before + box.FP_help->height());
    EXPECT_EQ(box.HelpLabel->htmlText(), QStringList{"Eine <b>Hilfe</b>."});
}

TEST(TFSB_BOX, TheFormHookPreparesTheBoxWithPlacement)
{
    QWidget *prepared = nullptr;
    bool placed = false;
    // The hook is called while the box is being constructed, so both variables are set as soon as
    // the constructor returns.
    common::SetPrepareFormHook([&](QWidget *form, bool place) {
        prepared = form;
        placed = place;
    });
    {
        TFSB_BOX box;
        EXPECT_EQ(prepared, &box);
        EXPECT_TRUE(placed);
    }
    // The hook holds references to local variables of this test. Left in place, it would be called
    // by the next box after they are gone.
    common::ClearPrepareFormHook();
}

TEST(TFSB_BOX, ClickedLinkOpensTheDocumentAndClosesTheBox)
{
    SandboxDir dir;
    const QString viewer = dir.file("viewer.sh");
    QFile script(viewer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.txt\"\n");
    // The script must be closed before it is started, so that its content is written out and no
    // open write handle keeps it from running.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    common::SetProgramForExtension(".txt", viewer);

    bool closedByLink = false;
    WhileOpen open([&closedByLink](TFSB_BOX &b) {
        // The flag is read when the box finishes, because the box itself is out of reach once the
        // call has returned.
        QObject::connect(&b, &QDialog::finished, [&closedByLink, &b] { closedByLink = b.closedByLink(); });
        QTest::mouseClick(b.MessageLabel, Qt::LeftButton, {}, QPoint(10, 5));
    });
    common::ShowHtmlMessage("<a href=\"file://" + dir.file("Bericht.txt") + "\">Bericht</a>");
    common::WaitForDocumentStarts();
    QFile::remove(common::ProgramTablePath());
    EXPECT_FALSE(open.stillOpen);
    EXPECT_TRUE(closedByLink);
    QFile record(viewer + ".txt");
    QElapsedTimer clock; // the viewer runs detached
    clock.start();
    // The file appears when the shell opens it, before printf has filled it. The loop therefore
    // waits only for its existence, up to 10 seconds, and the short sleep after it allows for the
    // writing.
    while (!record.exists() && clock.elapsed() < 10000)
        QThread::msleep(20);
    QThread::msleep(50);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()), dir.file("Bericht.txt"));
}

TEST(TFSB_BOX, TakesTheActivationBackFromOtherProgramsOnly)
{
    bool backAfterOtherProgram = false;
    bool ownWindowKeptIt = false;
    WhileOpen open([&](TFSB_BOX &b) {
        QApplication::setActiveWindow(&b);
        QApplication::setActiveWindow(nullptr); // another program took the activation
        // The event loop has to run for the box to react, so the state is read only after this
        // wait.
        QTest::qWait(50);
        backAfterOtherProgram = b.isActiveWindow();

        QWidget own;
        own.show();
        QApplication::setActiveWindow(&own); // a window of this program
        QTest::qWait(50);
        // Both halves count: the program's own window must be active and the box must not have
        // taken the activation back.
        ownWindowKeptIt = own.isActiveWindow() && !b.isActiveWindow();
        b.reject();
    });
    common::ShowHtmlMessage("Vorne bleiben");
    EXPECT_TRUE(backAfterOtherProgram);
    EXPECT_TRUE(ownWindowKeptIt);
}

TEST(TFSB_BOX, InputListAlternatesPaleYellowAndWhite)
{
    TFSB_BOX box;
    box.FINPE->addItems({"null", "eins", "zwei mit einem sehr langen Text, der nicht passt"});
    QAbstractItemView *view = box.FINPE->view();
    QImage image(120, 3 * 19, QImage::Format_RGB32);
    // Black is none of the expected colours, so a row the delegate fails to paint is noticed.
    image.fill(Qt::black);
    QPainter painter(&image);
    for (int row = 0; row < 3; ++row) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = QRect(0, row * 19, 120, 19);
        // The third row would be white by alternation; selecting it shows that the highlight
        // colour takes precedence.
        option.state = row == 2 ? QStyle::State_Selected : QStyle::State_None;
        // The height stays 19 even for the text that is too long for the row.
        EXPECT_EQ(view->itemDelegate()->sizeHint(option, box.FINPE->model()->index(row, 0)).height(), 19);
        view->itemDelegate()->paint(&painter, option, box.FINPE->model()->index(row, 0));
    }
    painter.end();
    // Rows start at y = 0, 19 and 38, so y = 1, 20 and 39 each lie one pixel inside a row, at its
    // left edge where the background shows.
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(1, 20), QColor(0xFE, 0xF5, 0xBC));
    EXPECT_EQ(image.pixelColor(1, 39), view->palette().color(QPalette::Highlight));
}

// The answer button that has the focus when a box opens shows it, and the
// focus shown follows the arrow keys to the other button.
TEST(AskHtmlQuestion, TheFocusedButtonShowsTheFocus)
{
    WhileOpen open([](TFSB_BOX &b) {
        // A widget has the keyboard focus only while its window is active, so the first pictures
        // must not be taken earlier.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
        ASSERT_EQ(b.focusWidget(), b.FB_OK);
        const QImage yesFocused = b.FB_OK->grab().toImage();
        const QImage noPlain = b.FB_BREAK1->grab().toImage();
        pressKey(b, Qt::Key_Right);
        ASSERT_EQ(b.focusWidget(), b.FB_BREAK1);
        // Each button is compared with its own earlier picture, since the two differ in caption
        // anyway.
        EXPECT_NE(b.FB_OK->grab().toImage(), yesFocused);
        EXPECT_NE(b.FB_BREAK1->grab().toImage(), noPlain);
        b.done(common::mrCancel);
    });
    EXPECT_FALSE(common::AskHtmlQuestion("Frage?"));
    EXPECT_TRUE(open.ran);
}
