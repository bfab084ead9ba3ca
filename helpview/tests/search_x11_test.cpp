/*
 * Drives the search of the help window with real key presses and clicks and checks the result
 * list, the tree and the shown topic. SetUp only writes the help folder; each test then calls
 * openSearchable(), which opens the window and waits for the index, and enters its query with
 * typeQuery(). Results and topics arrive some time after the input, so the tests poll for them.
 * Where a new topic is expected, topicsShown() is read before the key or click and has to grow
 * afterwards.
 */
#include "helpfixture.h"

#include "helpview/ui/searchpanel.h"
#include "helpview/ui/topicsearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

namespace {

// The search in the window on a real X server, typed and clicked as a user does.
class HelpviewSearchX11 : public HelpWindowFixture {
protected:
    void SetUp() override
    {
        // Datensicherung has two tabs and so lies below Adressen in the tree.
        writeIndex("\tEinleitung<>intro\r\n"
                   "\tAdressen<>adr\r\n"
                   "\t\tDatensicherung<>sicher\r\n");
        writeTopic(QStringLiteral("intro"), QStringLiteral("<p>Die Einleitung.</p>"));
        writeTopic(QStringLiteral("adr"), QStringLiteral("<p>Adressen suchen und Ordner wählen.</p>"));
        QString longTopic;
        // The 120 paragraphs push the only hit far below the first screenful, so that showing it
        // requires scrolling.
        for (int i = 0; i < 120; ++i)
            longTopic += QStringLiteral("<p>Zeile %1 ohne Treffer.</p>").arg(i);
        longTopic += QStringLiteral("<p>Die Sicherung liegt im Datenbankordner.</p>");
        writeTopic(QStringLiteral("sicher"), longTopic);
    }

    // Opens the window and waits until an index answers.
    void openSearchable()
    {
        openWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Key presses and focus need an active window; without this the wait for the field's focus
        // in typeQuery() could fail.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return panel()->search()->isReady(); }, 20000));
    }

    // Has to be called before openSearchable(), so that the damaged index is already there when
    // the window looks for one.
    void writeDamagedFolderIndex() const
    {
        QFile index(help.file(helpview::kFolderSearchIndexName));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QByteArray(8192, '\x5a'));
    }

    helpview::SearchPanel *panel() const { return window->searchPanel(); }
    QLineEdit *field() const { return panel()->field(); }
    QListWidget *results() const { return panel()->results(); }

    // Returns the text of every row, so a notice or the line for no hits is included along with
    // real results.
    QStringList resultTitles() const
    {
        QStringList titles;
        for (int row = 0; row < results()->count(); ++row)
            titles.append(results()->item(row)->text());
        return titles;
    }

    // Focuses the field as the reader does and types the query.
    void typeQuery(const char *query)
    {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(QTest::qWaitFor([this] { return field()->hasFocus(); }, 3000));
        QTest::keyClicks(field(), QString::fromUtf8(query));
    }

    QStringList highlighted() const
    {
        QStringList hits;
        for (const QTextEdit::ExtraSelection &selection : view()->extraSelections())
            hits.append(selection.cursor.selectedText());
        return hits;
    }
};

TEST_F(HelpviewSearchX11, ResultsTakeTheTreesPlaceAndEnterShowsTheTopicWithItsHits)
{
    openSearchable();
    typeQuery("ordner");
    EXPECT_TRUE(tree()->isHidden());
    // "ordner" stands as a word in the text of Adressen and as the end of "Datenbankordner" in
    // Datensicherung, hence two results.
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->count() == 2; }, 5000)) << resultTitles().join(u'|').toStdString();
    EXPECT_EQ(resultTitles(), (QStringList {QStringLiteral("Adressen"), QStringLiteral("Datensicherung")}));
    EXPECT_TRUE(panel()->status()->isHidden());

    // Down moves from the first result to the second, so Return has to open Datensicherung and not
    // Adressen.
    QTest::keyClick(field(), Qt::Key_Down);
    const int before = window->topicsShown();
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 5000));
    EXPECT_TRUE(shownText().endsWith(QStringLiteral("Die Sicherung liegt im Datenbankordner.")));
    EXPECT_EQ(tree()->currentItem(), itemNamed(QStringLiteral("Datensicherung")));
    // The whole word is marked, although the query matches only its last part.
    EXPECT_EQ(highlighted(), QStringList {QStringLiteral("Datenbankordner")});
    // cursorRect() answers in viewport coordinates, so the rectangle can be compared with the
    // viewport directly to see whether the hit is in view.
    const QRect firstHit = view()->cursorRect(view()->extraSelections().first().cursor);
    EXPECT_GT(view()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view()->viewport()->rect().contains(firstHit)) << firstHit.y();

    // Escape works in two stages: with text in the field it clears the search and brings back the
    // tree, still on the topic last shown; with the field empty it closes the window.
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(results()->isHidden());
    EXPECT_TRUE(tree()->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(tree()->currentItem(), itemNamed(QStringLiteral("Datensicherung")));

    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(HelpviewSearchX11, AClickOnAResultShowsItsTopic)
{
    openSearchable();
    typeQuery("Adressen suchen");
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->count() == 1; }, 5000));
    const int before = window->topicsShown();
    // visualItemRect() is relative to the viewport, so the click has to go to the viewport and not
    // to the list itself.
    const QRect row = results()->visualItemRect(results()->item(0));
    QTest::mouseClick(results()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 5000));
    EXPECT_EQ(shownText(), QStringLiteral("Adressen suchen und Ordner wählen."));
    EXPECT_EQ(highlighted(), (QStringList {QStringLiteral("Adressen"), QStringLiteral("suchen")}));
}

TEST_F(HelpviewSearchX11, EnterRightAfterTypingOpensTheFirstResultOfTheText)
{
    openSearchable();
    typeQuery("Einleitung");
    // Return is pressed without waiting for results. It must apply to the text just typed, even if
    // the list has not caught up with it.
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownText() == QStringLiteral("Die Einleitung."); }, 5000));
    EXPECT_EQ(highlighted(), QStringList {QStringLiteral("Einleitung")});
}

TEST_F(HelpviewSearchX11, NothingFoundIsSaidInTheList)
{
    openSearchable();
    typeQuery("Kalender");
    // The one row is the message and not a hit, which is why Return below must show no topic.
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->count() == 1; }, 5000));
    EXPECT_EQ(resultTitles(), QStringList {helpview::SearchPanel::kNoHitsText});
    const int before = window->topicsShown();
    QTest::keyClick(field(), Qt::Key_Return);
    // Something that should not happen cannot be waited for, so a fixed pause gives a wrongly
    // opened topic time to appear.
    QTest::qWait(300);
    EXPECT_EQ(window->topicsShown(), before);
}

TEST_F(HelpviewSearchX11, TypingInTheTreeStillFindsItsItems)
{
    openSearchable();
    tree()->setFocus();
    const int before = window->topicsShown();
    // The keys go to the tree, where the typed beginning "Adr" selects Adressen; the search field
    // must not take them.
    QTest::keyClicks(tree(), QStringLiteral("Adr"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->topicsShown() > before; }, 3000));
    EXPECT_EQ(tree()->currentItem(), itemNamed(QStringLiteral("Adressen")));
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(tree()->isVisible());
}

TEST_F(HelpviewSearchX11, ADamagedFolderIndexIsNamedAboveTheResultsOfTheOwnIndex)
{
    writeDamagedFolderIndex();
    openSearchable();
    EXPECT_EQ(panel()->search()->indexPath(), helpview::OwnSearchIndexPath(helpFolder()));
    typeQuery("Einleitung");
    // Row 0 is the notice about the damaged index, row 1 the hit.
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->count() == 2; }, 5000));
    EXPECT_TRUE(resultTitles().first().contains(help.file(helpview::kFolderSearchIndexName)));
    EXPECT_FALSE(results()->item(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(results()->currentRow(), 1);
    // The notice cannot be selected, so Up from the first hit stays on row 1, and Return still
    // opens that hit.
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(results()->currentRow(), 1);
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([this] { return shownText() == QStringLiteral("Die Einleitung."); }, 5000));
}

} // namespace
