// The logic behind finding in a topic, going back and forward and zooming,
// without widgets.
#include "helpview/search/germanwords.h"
#include "helpview/ui/pagefind.h"
#include "helpview/ui/topichistory.h"
#include "helpview/ui/topiczoom.h"
#include "settings/usermode.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using helpview::FoldedText;
using helpview::PageHits;
using helpview::TextRange;

// Cuts the hits out of the original text, so the tests compare what a reader would see marked and
// not the folded form. The ranges therefore have to count in QString units.
QStringList found(const QString &text, const QString &needle)
{
    QStringList hits;
    for (const TextRange &hit : FoldedText(text).Find(needle))
        hits.append(text.mid(hit.start, hit.length));
    return hits;
}

// Needle and text are folded alike, so ü, ue and u find each other in either direction, as do ß
// and ss. White space is matched by kind, with a tab answering to a space, and an empty needle
// finds nothing instead of matching everywhere.
TEST(PageFind, FoldsCaseUmlautsAndSharpSOnBothSides)
{
    const struct {
        const char *text;
        const char *needle;
        QStringList hits;
    } cases[] {
        {"Die Übersicht zeigt", "ubersicht", {"Übersicht"}},
        {"Die Übersicht zeigt", "UEBERSICHT", {"Übersicht"}},
        {"Die Uebersicht zeigt", "übersicht", {"Uebersicht"}},
        {"Die Straße und die STRASSE", "straße", {"Straße", "STRASSE"}},
        {"Café und Cafe", "cafe", {"Café", "Cafe"}},
        {"Männer, Maenner, manner", "MÄNNER", {"Männer", "Maenner", "manner"}},
        {"Die Quelle", "quelle", {"Quelle"}},
        {"Datenbankordner", "ordner", {"ordner"}},
        {"zwei  Wörter\tgetrennt", "wörter getrennt", {"Wörter\tgetrennt"}},
        {"Preis: 5,00 € (netto)", "5,00 €", {"5,00 €"}},
        {"nichts hier", "dort", {}},
        {"leer", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(found(QString::fromUtf8(c.text), QString::fromUtf8(c.needle)), c.hits)
            << c.text << " / " << c.needle;
}

// A hit covers the whole of what it folds from: an umlaut written with a
// combining mark, the e of an umlaut's spelling, ß when only one s was asked for.
TEST(PageFind, AHitCoversTheCharactersItFoldsFrom)
{
    EXPECT_EQ(found(QStringLiteral("Gru\u0308n ist es"), QStringLiteral("grün")), QStringList {"Gru\u0308n"});
    EXPECT_EQ(found(QStringLiteral("Mae"), QStringLiteral("ma")), QStringList {"Mae"});
    // ß folds to two letters, so "mas" ends in the middle of it; the hit is widened to the whole
    // character.
    EXPECT_EQ(found(QStringLiteral("Maß"), QStringLiteral("mas")), QStringList {"Maß"});
    // The folded text holds four s, but two of them come from the same character. Each ß is
    // reported once.
    EXPECT_EQ(found(QStringLiteral("ßß"), QStringLiteral("s")), (QStringList {"ß", "ß"}));
    // The emoji takes two UTF-16 units, so Übel starts at unit 5. Counting characters would shift
    // the hit by one.
    EXPECT_EQ(found(QStringLiteral("a 😀 Übel"), QStringLiteral("übel")), QStringList {"Übel"});
}

// The search goes on behind the previous hit: after {0, 2} it resumes at 2, so the match at 1 is
// not reported.
TEST(PageFind, HitsDoNotOverlap)
{
    EXPECT_EQ(FoldedText(QStringLiteral("aaaa")).Find(QStringLiteral("aa")),
              (std::vector<TextRange> {{0, 2}, {2, 2}}));
}

// The folding is the search's: every word folds as the search folds it, with
// its umlaut spelling read as the search reads it.
TEST(PageFind, WordsFoldAsTheSearchFoldsThem)
{
    for (const char *word : {"Übersicht", "Maenner", "Straße", "Quelle", "Ärger", "aeoeue", "Ölförderung"}) {
        const std::string text = word;
        std::string searchForm;
        // Each entry of the list is a single word, so the callback leaves exactly its folded form
        // in searchForm.
        helpsearch::ForEachWord(text, [&](const helpsearch::Word &w) { searchForm = w.folded; });
        const std::string spelling = helpsearch::UmlautSpelling(searchForm);
        // An empty umlaut spelling means that the word has no separate one; then the folded word
        // itself is what the find has to produce.
        EXPECT_EQ(helpview::FoldForFind(QString::fromUtf8(word)), spelling.empty() ? searchForm : spelling) << word;
    }
}

TEST(PageHits, CountsAndWrapsAroundBothEnds)
{
    PageHits hits;
    EXPECT_EQ(hits.CountText(), QString());
    EXPECT_EQ(hits.current(), -1);
    // Moving without hits has to leave the index at -1, with nothing to divide by or point at.
    hits.Next();
    EXPECT_EQ(hits.current(), -1);

    // The second argument is the position to start from. The first hit after 5 is the one at 10,
    // index 1, which the text counts from one as "2 von 3".
    hits.Reset({{0, 1}, {10, 1}, {20, 1}}, 5);
    EXPECT_EQ(hits.current(), 1);
    EXPECT_EQ(hits.CountText(), QStringLiteral("2 von 3"));
    // Two steps from index 1 go to 2 and then around to 0; the step back below wraps the other
    // way, to the last hit.
    hits.Next();
    hits.Next();
    EXPECT_EQ(hits.CountText(), QStringLiteral("1 von 3"));
    hits.Previous();
    EXPECT_EQ(hits.CountText(), QStringLiteral("3 von 3"));

    // Past the last hit the find starts again at the first.
    hits.Reset({{0, 1}, {10, 1}}, 15);
    EXPECT_EQ(hits.current(), 0);
}

TEST(TopicHistory, GoesBackAndForwardAndDropsWhatLayAheadOnAVisit)
{
    helpview::TopicHistory<int> history;
    EXPECT_FALSE(history.Back());
    for (int topic : {1, 2, 3})
        history.Visit(topic);
    // Back and Forward move and return the topic arrived at, or nothing at the end. The order of
    // these checks therefore matters, while CanGoBack and CanGoForward leave the place as it is.
    EXPECT_EQ(history.Back(), 2);
    EXPECT_EQ(history.Back(), 1);
    EXPECT_FALSE(history.CanGoBack());
    EXPECT_FALSE(history.Back());
    EXPECT_EQ(history.Forward(), 2);
    // The place is at 2 with 3 ahead. The visit replaces 3, which leaves 1, 2, 4 and so a size of
    // three again.
    history.Visit(4);
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.Back(), 2);
    EXPECT_EQ(history.Back(), 1);
    EXPECT_EQ(history.size(), 3u);
}

TEST(TopicHistory, ShowingTheCurrentTopicAgainAddsNothing)
{
    helpview::TopicHistory<int> history;
    history.Visit(1);
    history.Visit(2);
    history.Visit(2);
    EXPECT_EQ(history.size(), 2u);
    EXPECT_EQ(history.Back(), 1);
    history.Visit(1); // going back shows the topic, which is current already
    // Had the repeated visit counted as a new one, it would have dropped topic 2, and going
    // forward would be impossible after every step back.
    EXPECT_TRUE(history.CanGoForward());
}

TEST(TopicHistory, ForgetsTheOldestBeyondItsCapacity)
{
    helpview::TopicHistory<int> history(3);
    // Five visits with room for three leave 3, 4, 5 with the place at 5, so there are two steps
    // back and no third.
    for (int topic = 1; topic <= 5; ++topic)
        history.Visit(topic);
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.Back(), 4);
    EXPECT_EQ(history.Back(), 3);
    EXPECT_FALSE(history.Back());
}

class TopicZoomTest : public ::testing::Test {
protected:
    SandboxDir folder;
    // The settings key is this prefix with ".Zoom" appended; the tests spell it out in full to pin
    // the name under which the value is stored.
    const std::string prefix = "user_helpview_sys";
};

TEST_F(TopicZoomTest, StepsBetweenBoundsAndIsKeptUnderTheLayoutPrefix)
{
    helpview::TopicZoom zoom(folder.path(), prefix);
    EXPECT_EQ(zoom.percent(), 100);
    // The return value tells whether the zoom changed, so a reset at 100 is false, as are steps
    // beyond a bound further down.
    EXPECT_FALSE(zoom.Reset());
    EXPECT_TRUE(zoom.In());
    EXPECT_EQ(zoom.percent(), 110);
    // The default of 0 differs from the expected value, so 110 can only come from the stored
    // setting.
    EXPECT_EQ(settings::UserModeReadInteger("user_helpview_sys.Zoom", 0, folder.path()), 110);
    EXPECT_EQ(helpview::TopicZoom(folder.path(), prefix).percent(), 110);

    // A step that overshoots stops at the bound and still counts as a change: far below 50 from
    // 110 here, far above 300 from 50 next.
    EXPECT_TRUE(zoom.Step(-100));
    EXPECT_EQ(zoom.percent(), 50);
    EXPECT_FALSE(zoom.Out());
    EXPECT_TRUE(zoom.Step(100));
    EXPECT_EQ(zoom.percent(), 300);
    EXPECT_FALSE(zoom.In());
    EXPECT_TRUE(zoom.Reset());
    EXPECT_EQ(helpview::TopicZoom(folder.path(), prefix).percent(), 100);
}

// The value is read when a TopicZoom is made, so each row writes first and then makes a new one.
// Values between steps are rounded, 112 to 110 and 149 to 150, and values outside go to the nearer
// bound. A stored 0 is no exception: it gives 50, not the usual 100.
TEST_F(TopicZoomTest, AStoredValueThatIsNoStepIsTakenAsTheNearest)
{
    const struct {
        int stored;
        int taken;
    } cases[] {{112, 110}, {-5, 50}, {100000, 300}, {0, 50}, {149, 150}};
    for (const auto &c : cases) {
        settings::UserModeWriteInteger("user_helpview_sys.Zoom", c.stored, folder.path());
        EXPECT_EQ(helpview::TopicZoom(folder.path(), prefix).percent(), c.taken) << c.stored;
    }
}

} // namespace
