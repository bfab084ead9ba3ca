#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

// The topic index ("idx/idx.Tree") and the tree built from it.
//
//   TopicTree tree = BuildTopicTreeFromFolder(helpFolder);
//   for (const TopicNode &node : tree.nodes)   // parents come before children
//       add node.text below tree.nodes[node.parent] (or at the top for parent -1)
//   if (!tree.error.isEmpty()) show tree.error ("Baum beschädigt"), keep the nodes
//
// Node 0 is always the root "Willkommen" (no topic, image 1). Each line of the
// index gives one node: its indentation (TABs and spaces, one level each) is
// compared with the level of the node built from the line before. The first
// entry is always a child of the root; equal level makes a sibling, one more a
// child, less closes levels down to it, two or more above stops the build.
namespace helpview {

// The topic reference of a node: the topic field split at ';'.
struct TID2 {
    QString DocumentId;
    QString SecondField;

    static TID2 FromTopicField(const QString &field);
    bool operator==(const TID2 &) const = default;
};

struct TopicNode {
    QString text;
    int level = 0;        // 0 for the root and other top-level nodes
    int parent = -1;      // index into TopicTree::nodes, -1 at the top level
    bool hasTopic = false; // false only for the root "Willkommen"
    TID2 topic;
    int line = 0;         // line of the index, counted from 1; 0 for the root
    int imageIndex = 0;   // 1 for the root, 0 (blank page) for topics
};

struct TopicTree {
    std::vector<TopicNode> nodes;
    QString error;        // "Baum beschädigt" or a reading failure, empty when fine
    int errorLine = 0;    // the line that broke the tree, 0 for reading failures
};

inline const QString kRootText = QStringLiteral("Willkommen");
inline const QString kBrokenTree = QStringLiteral("Baum beschädigt");

// The lines of an index file's bytes (Windows-1252): a line ends at CR, LF or
// CR LF, a zero byte ends the file, a last line break adds no empty line.
QStringList SplitIndexLines(QByteArrayView bytes);

// The tree of these index lines.
TopicTree BuildTopicTree(const QStringList &lines);

// Reads the index file and builds the tree; without an index file the tree
// holds only the root, a file that cannot be read gives the root and the error.
TopicTree BuildTopicTreeFromFile(const QString &indexPath);

// The same for the index of the help folder, creating its "idx/" folder.
TopicTree BuildTopicTreeFromFolder(const QString &helpFolder);

// The welcome page shown for the root and for missing topics, as HTML.
QString WelcomePageHtml();

} // namespace helpview
