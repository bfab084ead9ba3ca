/*
 * Checks the path from the bytes of a topic index to the finished tree, and the help folder paths
 * beside it. The tree tests call the line splitter and the builder in memory with small tables of
 * cases, large inputs and noise. The fixture tests go through real files in a sandbox folder,
 * covering a missing, a damaged and an unreadable index.
 */
#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using helpview::BuildTopicTree;
using helpview::TopicTree;

// The tree as "level:parent:text" per node after the root, for compact expectations.
QStringList shape(const TopicTree &tree)
{
    QStringList out;
    // Starts after the root, which is the same in every case and is checked on its own in
    // GivesNodesAndError.
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
        const auto &node = tree.nodes[i];
        out.append(QStringLiteral("%1:%2:%3").arg(node.level).arg(node.parent).arg(node.text));
    }
    return out;
}

// Lines go in, and the nodes in the notation of shape() are expected back. errorLine counts from
// 1, and 0 means that the tree must build without an error.
struct TreeCase {
    const char *name;
    QStringList lines;
    QStringList expected;
    int errorLine;
};

class TreeBuild : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeBuild, GivesNodesAndError)
{
    const TreeCase &c = GetParam();
    const TopicTree tree = BuildTopicTree(c.lines);
    // Stops the test here if there is no root, as the lines below read nodes[0].
    ASSERT_FALSE(tree.nodes.empty());
    EXPECT_EQ(tree.nodes[0].text, "Willkommen");
    EXPECT_EQ(tree.nodes[0].imageIndex, 1);
    EXPECT_FALSE(tree.nodes[0].hasTopic);
    EXPECT_EQ(shape(tree), c.expected);
    EXPECT_EQ(tree.errorLine, c.errorLine);
    EXPECT_EQ(tree.error, c.errorLine ? QStringLiteral("Baum beschädigt") : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Index, TreeBuild,
    ::testing::Values(
        TreeCase {"Empty", {}, {}, 0},
        TreeCase {"WellFormed",
                  {"\tEinleitung<>a", "\t\tStart<>b", "\t\tEnde<>c", "\tMehr<>d"},
                  {"1:0:Einleitung", "2:1:Start", "2:1:Ende", "1:0:Mehr"},
                  0},
        TreeCase {"FirstLineDeepStillBelowRoot",
                  {"\t\tA<>a", "\t\tB<>b", "\tC<>c"},
                  {"1:0:A", "2:1:B", "1:0:C"},
                  0},
        TreeCase {"ThreeTabsAfterFirstBreaks", {"\t\tA<>a", "\t\t\tB<>b"}, {"1:0:A"}, 2},
        TreeCase {"TwoAboveBreaksKeepsEarlierNodes",
                  {"\tA<>a", "\t\tB<>b", "\t\t\t\tC<>c", "\tD<>d"},
                  {"1:0:A", "2:1:B"},
                  3},
        TreeCase {"NoIndentAfterFirstIsTopLevel",
                  {"\tA<>a", "B<>b", "\tC<>c", "D<>d"},
                  {"1:0:A", "0:-1:B", "1:2:C", "0:-1:D"},
                  0},
        TreeCase {"SpaceAndTabCountTheSame",
                  {" A<>a", "\t B<>b", "  C<>c"},
                  {"1:0:A", "2:1:B", "2:1:C"},
                  0},
        TreeCase {"LowerLevelClosesSeveral",
                  {" A<>a", "  B<>b", "   C<>c", "    D<>d", "  E<>e"},
                  {"1:0:A", "2:1:B", "3:2:C", "4:3:D", "2:1:E"},
                  0},
        TreeCase {"EmptyLineIsAnEntry", {" A<>a", ""}, {"1:0:A", "0:-1:"}, 0},
        TreeCase {"TrailingSpaceKept", {" Titel  <>a"}, {"1:0:Titel  "}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The id ends at the first ';' or at a second "<>", whichever comes first. So "k2<>rest;z" gives
// the id k2 and no second field, since the ';' lies beyond the second "<>". An entry without "<>"
// still counts as having a topic, with an empty id.
TEST(TopicField, SplitsDocumentIdAndSecondField)
{
    struct {
        QString line;
        QString id;
        QString second;
    } cases[] = {
        {" A<>k1;x;y", "k1", "x"},
        {" A<>k1", "k1", ""},
        {" A<>", "", ""},
        {" A", "", ""},
        {" A<>k2<>rest;z", "k2", ""},
        {"<>k3", "k3", ""},
    };
    for (const auto &c : cases) {
        const TopicTree tree = BuildTopicTree({c.line});
        // The root and the one entry; without both, nodes[1] below would not exist.
        ASSERT_EQ(tree.nodes.size(), 2u) << c.line.toStdString();
        EXPECT_EQ(tree.nodes[1].topic.DocumentId, c.id) << c.line.toStdString();
        EXPECT_EQ(tree.nodes[1].topic.SecondField, c.second) << c.line.toStdString();
        EXPECT_TRUE(tree.nodes[1].hasTopic);
    }
}

TEST(IndexLines, EndAtCrLfOrCrLfAndAtZeroByte)
{
    EXPECT_EQ(helpview::SplitIndexLines("a\rb\nc\r\nd"), QStringList({"a", "b", "c", "d"}));
    // CR LF counts as one line end, so the pair in the middle leaves one empty line and the one at
    // the end adds none.
    EXPECT_EQ(helpview::SplitIndexLines("a\r\n\r\nb\r\n"), QStringList({"a", "", "b"}));
    // The length is given because the text holds a zero byte. Of the 7 bytes, those from the zero
    // on are ignored, so "c" and "d" do not appear.
    EXPECT_EQ(helpview::SplitIndexLines(QByteArrayView("a\nb\0c\nd", 7)), QStringList({"a", "b"}));
    // The bytes DC and 96 are Ü and an en dash in Windows-1252. The literals are split because the
    // following "b" and "E" would otherwise be read as further hex digits.
    EXPECT_EQ(helpview::SplitIndexLines("\xDC""bersicht\x96""Ende"), QStringList({"Übersicht–Ende"}));
    EXPECT_TRUE(helpview::SplitIndexLines("").isEmpty());
}

TEST(IndexFile, BinaryLongAndDeepIndexesBuildWithoutTrouble)
{
    QByteArray deep;
    // Each line is one level deeper than the last, down to level 3000, which would show up a depth
    // limit or costly recursion.
    for (int i = 1; i <= 3000; ++i)
        deep += QByteArray(i, '\t') + "E<>d\n";
    deep += "Top<>t\n";
    const TopicTree tree = BuildTopicTree(helpview::SplitIndexLines(deep));
    EXPECT_TRUE(tree.error.isEmpty());
    // The root, 3000 nested entries and "Top", which has no indent and so returns from level 3000
    // to 0 in one step.
    ASSERT_EQ(tree.nodes.size(), 3002u);
    EXPECT_EQ(tree.nodes.back().level, 0);

    QByteArray binary(100000, '\0');
    // Gives values from 1 to 251. Zero is left out because it would end the reading early and
    // leave most of the noise unused.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) % 251 + 1);
    const TopicTree noisy = BuildTopicTree(helpview::SplitIndexLines(binary));
    // Noise may break the tree at an early line, so only the root can be relied on.
    EXPECT_GE(noisy.nodes.size(), 1u);

    const QByteArray longLine = " " + QByteArray(5'000'000, 'x') + "<>k";
    const TopicTree wide = BuildTopicTree(helpview::SplitIndexLines(longLine));
    ASSERT_EQ(wide.nodes.size(), 2u);
    EXPECT_EQ(wide.nodes[1].text.size(), 5'000'000);
}

// Each test gets its own fixture object and so its own sandbox member. The help path ends in '/'
// because the path functions simply append to it.
class HelpFolderFiles : public ::testing::Test {
protected:
    SandboxDir dir;
    QString help() const { return dir.path() + QStringLiteral("/helpview_sys/"); }
};

TEST_F(HelpFolderFiles, MissingIndexGivesOnlyRootAndCreatesIdxFolder)
{
    // A missing index is no error: the tree has just its root. The idx folder appears as a side
    // effect of asking for the index path.
    const TopicTree tree = helpview::BuildTopicTreeFromFolder(help());
    EXPECT_EQ(tree.nodes.size(), 1u);
    EXPECT_TRUE(tree.error.isEmpty());
    EXPECT_TRUE(QDir(help() + "idx").exists());
}

TEST_F(HelpFolderFiles, ReadsTheIndexFile)
{
    QDir().mkpath(help() + "idx");
    QFile file(help() + "idx/idx.Tree");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The third line has four tabs after an entry on level 2, so the tree breaks there and keeps
    // the two entries before it.
    file.write("\tAllgemeines<>allg\r\n\t\tSicherung<>kap/sich;7\r\n\t\t\t\tKaputt<>x\r\n");
    file.close();
    const TopicTree tree = helpview::BuildTopicTreeFromFolder(help());
    EXPECT_EQ(shape(tree), QStringList({"1:0:Allgemeines", "2:1:Sicherung"}));
    EXPECT_EQ(tree.nodes[2].topic.DocumentId, "kap/sich");
    EXPECT_EQ(tree.nodes[2].topic.SecondField, "7");
    EXPECT_EQ(tree.error, "Baum beschädigt");
    EXPECT_EQ(tree.errorLine, 3);
}

TEST_F(HelpFolderFiles, UnreadableIndexReportsFailureWithRootOnly)
{
    QDir().mkpath(help() + "idx/idx.Tree"); // a folder where the file should be counts as missing
    EXPECT_TRUE(helpview::BuildTopicTreeFromFolder(help()).error.isEmpty());
    // The folder has to go before a file of the same name can be created.
    QDir().rmdir(help() + "idx/idx.Tree");
    QFile file(help() + "idx/idx.Tree");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(" A<>a\n");
    file.close();
    // Leaves the owner the right to write but not to read. An account that may read everything
    // ignores this, so the test tries to open the file first and skips itself if that works.
    file.setPermissions(QFileDevice::WriteOwner);
    if (QFile(help() + "idx/idx.Tree").open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    const TopicTree tree = helpview::BuildTopicTreeFromFolder(help());
    EXPECT_EQ(tree.nodes.size(), 1u);
    EXPECT_TRUE(tree.error.contains("kann nicht gelesen werden")) << tree.error.toStdString();
}

// A missing and an empty argument both lead to the default folder. A relative name is placed below
// the program folder with exactly one '/' at its end, and an absolute path replaces the program
// folder altogether.
TEST(HelpFolder, FromArguments)
{
    const QString app = QStringLiteral("/opt/ortivo/");
    EXPECT_EQ(helpview::HelpFolder({"helpview"}, app), "/opt/ortivo/helpview_sys/");
    EXPECT_EQ(helpview::HelpFolder({"helpview", ""}, app), "/opt/ortivo/helpview_sys/");
    EXPECT_EQ(helpview::HelpFolder({"helpview", "hilfe2"}, app), "/opt/ortivo/hilfe2/");
    EXPECT_EQ(helpview::HelpFolder({"helpview", "hilfe2/"}, app), "/opt/ortivo/hilfe2/");
    EXPECT_EQ(helpview::HelpFolder({"helpview", "a"}, app), "/opt/ortivo/a/");
    EXPECT_EQ(helpview::HelpFolder({"helpview", "/srv/hilfe"}, app), "/srv/hilfe/");
}

// An empty id is not refused and gives just the extension. Ids that climb out or start at the root
// give an empty path, but "..x" passes because only a whole ".." part counts.
TEST(HelpFolder, TopicDocumentPathStaysInside)
{
    const QString help = QStringLiteral("/h/");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "k1"), "/h/k1.rvf");
    EXPECT_EQ(helpview::TopicDocumentPath(help, ""), "/h/.rvf");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "kap/seite"), "/h/kap/seite.rvf");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "kap\\seite"), "/h/kap/seite.rvf");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "../geheim"), "");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "kap/../../x"), "");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "/etc/passwd"), "");
    EXPECT_EQ(helpview::TopicDocumentPath(help, "..x"), "/h/..x.rvf");
}

} // namespace
