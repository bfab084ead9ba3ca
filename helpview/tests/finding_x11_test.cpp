/*
 * Drives the help window by synthetic key, mouse and wheel events and checks what the reader would
 * see afterwards. Each test starts from an index and four topics that are on disk before the
 * window is made, then openActive() shows the window and waits until it is active, because keys
 * are sent to whichever widget has the focus. select() moves to a topic and waits until it is
 * shown. Results are read back from the marked hits, the hit counter, the shown text and the
 * height of the laid-out document, and the expected numbers follow from the wording of the topics.
 */
#include "helpfixture.h"

#include "helpview/ui/findbar.h"
#include "helpview/ui/topicnavigation.h"
#include "helpview/ui/viewcommands.h"
#include "widgets/oxmenu.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace {

// Finding in the topic, back and forward, zoom, the context menu and the
// print preview, as a reader uses them on a real X server.
class HelpviewFindingX11 : public HelpWindowFixture {
protected:
    void SetUp() override
    {
        // One leading tab puts an entry directly below the root, and the part after <> is the name
        // of the topic's .rvf document. The bytes are Latin-1, so \xdc is Ü. The literal is split
        // after it because the b that follows is a hex digit and would otherwise become part of
        // the escape.
        writeIndex("\tOrdner<>ordner\r\n"
                   "\t\xdc" "bersicht<>uebersicht\r\n"
                   "\tBild<>bild\r\n"
                   "\tLang<>lang\r\n");
        QString paragraphs;
        // Eighty paragraphs make the topic longer than one printed page, which the page count test
        // needs.
        for (int i = 0; i < 80; ++i)
            paragraphs += QStringLiteral("<p>Absatz %1 eines langen Themas.</p>").arg(i);
        writeTopic(QStringLiteral("lang"), paragraphs);
        // The word occurs three times in three forms: capitalised, as the end of a longer word,
        // and in capitals. The counts "von 3" in the tests depend on this text.
        writeTopic(QStringLiteral("ordner"),
                   QStringLiteral("<p>Der Ordner liegt im Datenbankordner.</p><p>Jeder ORDNER hat einen Namen.</p>"));
        writeTopic(QStringLiteral("uebersicht"), QStringLiteral("<p>Die Übersicht nennt jeden Ordner.</p>"));
        // The picture is made in memory and embedded as a data URI, so the topic needs no image
        // file beside it.
        QImage red(8, 6, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        writeTopic(QStringLiteral("bild"), QStringLiteral("<p>Vor <img src=\"data:image/png;base64,%1\"> nach.</p>")
                                               .arg(QString::fromLatin1(png.toBase64())));
    }

    // The wait for activation is what gives the later key presses a focused widget inside this
    // window.
    void openActive()
    {
        openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Looked up through the window at each call, since opening a second window in one test
    // replaces the first and its commands.
    helpview::ViewCommands *commands() const { return window->commands(); }
    helpview::FindBar *bar() const { return commands()->findBar(); }
    QString count() const { return bar()->countLabel()->text(); }
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    // Gives the marked words as the topic spells them, in the order of the view's extra
    // selections. An empty list means that nothing is marked.
    QStringList marked() const
    {
        QStringList hits;
        for (const QTextEdit::ExtraSelection &selection : view()->extraSelections())
            hits.append(selection.cursor.selectedText());
        return hits;
    }

    // Runs a key through the window as the reader presses it, wherever the focus is.
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    // For steps that don't go through select() and so have no wait of their own. The start has to
    // differ from that of the topic shown before, or the wait ends before anything has changed.
    void waitForTopic(const QString &start)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownText().startsWith(start); }, 5000)) << shownText().toStdString();
    }

    // The height of the laid-out text, which grows with the zoom and so shows that the zoom
    // reached the document and not just the stored percentage.
    qreal textHeight() const { return view()->document()->documentLayout()->documentSize().height(); }
};

TEST_F(HelpviewFindingX11, TheFindBarMarksEveryHitCountsThemAndSteps)
{
    openActive();
    select(QStringLiteral("Ordner"));
    EXPECT_TRUE(bar()->isHidden());
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar()->isVisible());
    // The typed text and the later Return are meant for the field, so the focus has to arrive
    // there first.
    ASSERT_TRUE(QTest::qWaitFor([this] { return bar()->field()->hasFocus(); }, 3000));
    QTest::keyClicks(bar()->field(), QStringLiteral("ordner"));
    EXPECT_EQ(marked(), (QStringList {"Ordner", "ordner", "ORDNER"}));
    EXPECT_EQ(count(), QStringLiteral("1 von 3"));

    // Return and F3 step forward and, with Shift, back, and both ends wrap: 1, 2, 3, 1, then back
    // to 3 and 2.
    press(Qt::Key_Return);
    EXPECT_EQ(count(), QStringLiteral("2 von 3"));
    press(Qt::Key_F3);
    EXPECT_EQ(count(), QStringLiteral("3 von 3"));
    press(Qt::Key_F3);
    EXPECT_EQ(count(), QStringLiteral("1 von 3"));
    press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(count(), QStringLiteral("3 von 3"));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(count(), QStringLiteral("2 von 3"));
    // The current hit is the text cursor's place, so the view shows it.
    EXPECT_EQ(view()->textCursor().position(), int(shownText().indexOf(QStringLiteral("ordner"))));

    // With the old text selected, typing replaces it instead of adding to it.
    bar()->field()->selectAll();
    QTest::keyClicks(bar()->field(), QStringLiteral("Kalender"));
    EXPECT_EQ(count(), helpview::FindBar::kNoHitsText);
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(HelpviewFindingX11, UmlautsAndTheirSpellingsFindEachOther)
{
    openActive();
    select(QStringLiteral("Übersicht"));
    press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar()->field(), QStringLiteral("UEBERSICHT"));
    // Ten typed letters match a word of nine, so the length of a hit can't be taken from the
    // search text.
    EXPECT_EQ(marked(), QStringList {"Übersicht"});
}

TEST_F(HelpviewFindingX11, EscClosesTheFindBarFirstAndThenTheWindow)
{
    openActive();
    select(QStringLiteral("Ordner"));
    press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar()->field(), QStringLiteral("ordner"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(bar()->isHidden());
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_TRUE(window->isVisible());
    // Closing the bar hands the focus back to the text, and the second Esc is sent from there.
    EXPECT_TRUE(view()->hasFocus());
    press(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HelpviewFindingX11, AnotherTopicIsSearchedFromItsStart)
{
    openActive();
    select(QStringLiteral("Ordner"));
    press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar()->field(), QStringLiteral("ordner"));
    // Moves to hit 2 of 3, so that a position carried over into the next topic would show in the
    // count.
    press(Qt::Key_F3);
    select(QStringLiteral("Übersicht"));
    // The search runs again on the new topic without any typing.
    EXPECT_EQ(marked(), QStringList {"Ordner"});
    EXPECT_EQ(count(), QStringLiteral("1 von 1"));
    // F3 opens a closed bar with the text it had.
    press(Qt::Key_Escape);
    press(Qt::Key_F3);
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_EQ(count(), QStringLiteral("1 von 1"));
}

TEST_F(HelpviewFindingX11, AnEmptyFindBarLeavesTheHitsOfASearchResult)
{
    openActive();
    select(QStringLiteral("Ordner"));
    press(Qt::Key_F, Qt::ControlModifier);
    // Marks a word the way a search result does, then calls TopicShown() directly. With nothing
    // typed in the bar, that call must not clear the marks.
    window->documentView()->HighlightHits(QStringLiteral("Namen"));
    commands()->TopicShown();
    EXPECT_EQ(marked(), QStringList {"Namen"});
}

TEST_F(HelpviewFindingX11, KeysAndTheMouseSideButtonsGoBackAndForward)
{
    openActive();
    // The welcome page is the first entry of the history, so there is nothing before it yet. After
    // three topics it lies three steps back.
    EXPECT_FALSE(action("zurueck1")->isEnabled());
    select(QStringLiteral("Ordner"));
    select(QStringLiteral("Übersicht"));
    select(QStringLiteral("Bild"));
    EXPECT_TRUE(action("zurueck1")->isEnabled());
    EXPECT_FALSE(action("vorwaerts1")->isEnabled());

    press(Qt::Key_Left, Qt::AltModifier);
    waitForTopic(QStringLiteral("Die Übersicht"));
    EXPECT_EQ(tree()->currentItem(), itemNamed(QStringLiteral("Übersicht")));
    QTest::mouseClick(view()->viewport(), Qt::BackButton);
    waitForTopic(QStringLiteral("Der Ordner"));
    QTest::mouseClick(view()->viewport(), Qt::BackButton);
    waitForTopic(QString()); // the welcome page of the root
    EXPECT_EQ(tree()->currentItem(), tree()->topLevelItem(0));
    EXPECT_FALSE(action("zurueck1")->isEnabled());

    // The side buttons work over the tree as well as over the text.
    QTest::mouseClick(tree()->viewport(), Qt::ForwardButton, {}, QPoint(5, 5));
    waitForTopic(QStringLiteral("Der Ordner"));
    press(Qt::Key_Right, Qt::AltModifier);
    waitForTopic(QStringLiteral("Die Übersicht"));

    // Showing another topic drops what lay ahead.
    select(QStringLiteral("Ordner"));
    // At this point Bild still lay ahead of Übersicht. Choosing Ordner discards it, and one step
    // back leads to Übersicht again.
    EXPECT_FALSE(action("vorwaerts1")->isEnabled());
    press(Qt::Key_Left, Qt::AltModifier);
    waitForTopic(QStringLiteral("Die Übersicht"));
}

TEST_F(HelpviewFindingX11, ZoomGrowsTheTextAndIsKeptForTheNextRun)
{
    openActive();
    select(QStringLiteral("Ordner"));
    const qreal normal = textHeight();
    press(Qt::Key_Plus, Qt::ControlModifier);
    press(Qt::Key_Plus, Qt::ControlModifier);
    press(Qt::Key_Plus, Qt::ControlModifier);
    // Three steps up from 100 give 150, and the two wheel steps below lead to 110, so the steps
    // aren't of equal size.
    EXPECT_EQ(commands()->zoom().percent(), 150);
    EXPECT_GT(textHeight(), normal * 1.3);

    // A wheel notch is 120 units, so -240 is two notches down, from 150 to 110.
    QWheelEvent wheel(QPointF(20, 20), view()->viewport()->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &wheel);
    EXPECT_EQ(commands()->zoom().percent(), 110);
    press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(commands()->zoom().percent(), 100);
    // The keys of the number pad and of a keyboard without its own plus key.
    press(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    press(Qt::Key_Equal, Qt::ControlModifier);
    press(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    press(Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    // Two steps up and two down cancel out. If just one of these keys were ignored, the zoom would
    // not be back at 100.
    EXPECT_EQ(commands()->zoom().percent(), 100);
    EXPECT_NEAR(textHeight(), normal, 2);
    press(Qt::Key_Plus, Qt::ControlModifier);
    press(Qt::Key_Plus, Qt::ControlModifier);
    press(Qt::Key_Plus, Qt::ControlModifier);

    // The next topic and the next run show the text at the same size.
    select(QStringLiteral("Übersicht"));
    select(QStringLiteral("Ordner"));
    EXPECT_NEAR(textHeight(), normal * 1.5, normal * 0.2);
    // openWindow() constructs the new window before the old one is destroyed, so the zoom has to
    // be stored by the time close() returns, not in the destructor.
    window->close();
    openActive();
    select(QStringLiteral("Ordner"));
    EXPECT_EQ(commands()->zoom().percent(), 150);
    EXPECT_NEAR(textHeight(), normal * 1.5, normal * 0.2);
    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_NEAR(textHeight(), normal, 2);
}

TEST_F(HelpviewFindingX11, TheContextMenuCopiesTheSelectionWithItsPicture)
{
    openActive();
    select(QStringLiteral("Bild"));
    view()->selectAll();
    // A few pixels into the first character, so that the right click lands on the selected text
    // and must keep the selection.
    const QPoint onText = view()->cursorRect(QTextCursor(view()->document())).center() + QPoint(4, 0);
    // The press and the context menu event are sent separately, in the order in which a real right
    // click delivers them.
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, onText);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, onText, view()->viewport()->mapToGlobal(onText));
    QApplication::sendEvent(view()->viewport(), &menuEvent);
    ToxPopupMenu *menu = commands()->contextMenu();
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000));
    QStringList items;
    for (const QAction *item : menu->actions())
        if (!item->isSeparator())
            items.append(item->text().remove(QLatin1Char('&')));
    EXPECT_EQ(items, (QStringList {"Kopieren", "Alles markieren", "Im Thema suchen…", "Drucken…"}));
    EXPECT_TRUE(view()->textCursor().hasSelection());

    QApplication::clipboard()->clear();
    action("kopieren1")->trigger();
    menu->hide();
    // The clipboard owns this object and the next copy replaces it, so the HTML is kept as a
    // string before copying again.
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // U+FFFC is the character that stands for an embedded object in plain text, here the picture.
    EXPECT_EQ(copied->text().trimmed().simplified(), QStringLiteral("Vor \uFFFC nach."));
    EXPECT_TRUE(copied->html().contains(QStringLiteral("src=\"data:image/png;base64,"))) << copied->html().toStdString();

    // The copy has the topic's own sizes, whatever the zoom.
    const QString htmlAtNormalSize = copied->html();
    for (int step = 0; step < 5; ++step)
        press(Qt::Key_Plus, Qt::ControlModifier);
    view()->selectAll();
    action("kopieren1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->html(), htmlAtNormalSize);

    // A right click beside the selection removes it, as it always did.
    const QPoint below(10, view()->viewport()->height() - 5);
    // Five pixels above the lower edge of the view, below the end of this short topic.
    QTest::mousePress(view()->viewport(), Qt::RightButton, {}, below);
    EXPECT_FALSE(view()->textCursor().hasSelection());
}

TEST_F(HelpviewFindingX11, ThePrintPreviewHasThePagesMarginsAndTitleOfPrinting)
{
    openActive();
    select(QStringLiteral("Ordner"));
    action("seitenansicht1")->trigger();
    auto *preview = window->findChild<QPrintPreviewDialog *>(QStringLiteral("Seitenansicht"));
    ASSERT_NE(preview, nullptr);
    // The trigger returns while the preview is open, so the test can wait for it and inspect it.
    ASSERT_TRUE(QTest::qWaitFor([preview] { return preview->isVisible(); }, 3000));
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Seitenansicht"));
    auto *pages = preview->findChild<QPrintPreviewWidget *>();
    ASSERT_TRUE(QTest::qWaitFor([pages] { return pages->pageCount() == 1; }, 5000));
    EXPECT_EQ(preview->printer()->docName(), helpview::THelpviewMain::PrintTitle());
    const QMarginsF margins = preview->printer()->pageLayout().margins(QPageLayout::Millimeter);
    EXPECT_NEAR(margins.left(), 20, 0.5);
    EXPECT_NEAR(margins.top(), 20, 0.5);
    preview->close();
}

TEST_F(HelpviewFindingX11, PagesHaveTheDocumentsOwnSizesWhateverTheZoom)
{
    openActive();
    select(QStringLiteral("Lang"));
    // Counts the pages of a fresh preview. It uses EXPECT because a failing ASSERT returns without
    // a value, which a lambda returning int doesn't allow.
    const auto pagesPreviewed = [this] {
        action("seitenansicht1")->trigger();
        auto *preview = window->findChild<QPrintPreviewDialog *>(QStringLiteral("Seitenansicht"));
        auto *pages = preview->findChild<QPrintPreviewWidget *>();
        EXPECT_TRUE(QTest::qWaitFor([pages] { return pages->pageCount() > 0; }, 5000));
        const int count = pages->pageCount();
        preview->close();
        // Waits until the closed dialog is gone, or the next call could find the old preview by
        // its name and count its pages.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->findChild<QPrintPreviewDialog *>(); }, 3000));
        return count;
    };
    const int normal = pagesPreviewed();
    EXPECT_GT(normal, 1);
    const qreal height = textHeight();
    for (int step = 0; step < 7; ++step)
        press(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(commands()->zoom().percent(), 300);
    const qreal zoomed = textHeight();
    EXPECT_EQ(pagesPreviewed(), normal);
    // Previewing must leave the zoom on the screen as it was. The next check proves that the text
    // really was enlarged while the pages were counted.
    EXPECT_NEAR(textHeight(), zoomed, 2);
    EXPECT_GT(zoomed, height * 2);
}

TEST_F(HelpviewFindingX11, TheMenuBarHoldsTheNewCommandsWithTheirShortcuts)
{
    openActive();
    const auto *menuBar = window->findChild<ToxMenu *>(QStringLiteral("oxMenu1"));
    QStringList titles;
    for (const QAction *entry : menuBar->actions())
        titles.append(entry->text());
    // The titles are compared with their & marks, so a changed access key fails here too.
    EXPECT_EQ(titles, (QStringList {"&Datei", "&Bearbeiten", "&Ansicht", "&Gehe zu"}));
    const QMenu *file = menuBar->actions().first()->menu();
    EXPECT_EQ(file->actions().last()->objectName(), QStringLiteral("beenden1"));
    for (const char *name : {"drucken1", "kopieren1", "allesmarkieren1", "imthemasuchen1", "weitersuchen1",
                             "rueckwaertssuchen1", "vergroessern1", "verkleinern1", "originalgroesse1", "zurueck1",
                             "vorwaerts1"})
        EXPECT_FALSE(action(name)->shortcut().isEmpty()) << name;
    EXPECT_EQ(action("imthemasuchen1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

} // namespace
