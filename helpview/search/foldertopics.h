#pragma once

#include "helpview/core/topictree.h"
#include "helpview/search/searchindex.h"

#include <QString>

#include <vector>

// What the search index of a help folder holds and is built from, the one
// rule for `helpdoc build` (which writes the folder's index) and the viewer
// (which reads it, or builds an index of its own the same way): so the viewer
// finds an index that helpdoc built from the files it sees as current.
namespace helpsearch {

// The folder's search index and the topic index, relative to the help folder.
inline const QString kFolderIndexName = QStringLiteral("idx/suchindex.db");
inline const QString kTopicIndexName = QStringLiteral("idx/idx.Tree");

// Every document id of the tree once (the root left out), in the order the
// tree first names it, with the entry's text as title and its parents' texts
// below the root, outermost first, as place; the texts are still empty.
std::vector<Topic> TopicsOfTree(const helpview::TopicTree &tree);

struct TopicFiles {
    // Beside each topic: its document, relative to the folder, empty when it is missing.
    std::vector<QString> documents;
    // The topic index and every document that exists, each once, by name.
    std::vector<SourceFile> sources;
};

// The files of the topics in the folder (ending with '/').
TopicFiles FilesOfTopics(const QString &folder, const std::vector<Topic> &topics);

} // namespace helpsearch
