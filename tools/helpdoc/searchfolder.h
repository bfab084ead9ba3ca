#pragma once

#include "helpview/core/topictree.h"
#include "helpview/search/searchindex.h"

#include <QString>

#include <functional>
#include <vector>

// The search index of a help folder: which topics of the tree it holds, from
// which files, and writing it. `helpdoc build` writes it, `check` compares it
// with the folder, `search` asks it; the viewer reads the same file.
namespace helpdoc {

// The index file, relative to the help folder.
inline const QString kSearchIndexName = QStringLiteral("idx/suchindex.db");

// The topics of the tree and the files the index of them is built from.
struct FolderTopics {
    std::vector<helpsearch::Topic> topics;      // text still empty
    std::vector<QString> topicFiles;            // beside each topic: its file, relative to the folder
    std::vector<helpsearch::SourceFile> sources;
};

// Every document of the tree once, in the order the tree first names it, with
// the entry's text as title and its parents' texts (below the root) as place;
// a document whose file is missing is left out. The sources are the topic
// index and every document file the tree names, a missing one with size -1,
// so that it appearing later makes the index outdated. `folder` ends with '/'.
FolderTopics TopicsOfFolder(const QString &folder, const helpview::TopicTree &tree);

// Loads each topic for its plain text and writes the index to `path`.
// `beforeEachTopic` runs before every topic is loaded. Raises
// common::OrtivoError for a topic that cannot be loaded or an index that
// cannot be written.
void WriteSearchIndex(const QString &folder, FolderTopics topics, const QString &path,
                      const std::function<void()> &beforeEachTopic = {});

// The engine's message as a sentence, ending with a full stop.
QString AsSentence(const QString &message);

} // namespace helpdoc
