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
    std::vector<QString> topicFiles;            // beside each topic: its file, relative to the folder; empty when missing
    std::vector<helpsearch::SourceFile> sources;
};

// Every document id of the tree once, in the order the tree first names it,
// with the entry's text as title and its parents' texts (below the root) as
// place, exactly as the viewer gathers them for its own index; a topic whose
// document is missing has no text. The sources are the topic index and every
// document file that exists, so that the viewer, listing the same files,
// finds the index up to date. `folder` ends with '/'.
FolderTopics TopicsOfFolder(const QString &folder, const helpview::TopicTree &tree);

// Loads each topic's document for its plain text and writes the index to `path`.
// `beforeEachTopic` runs before every topic is loaded. Raises
// common::OrtivoError for a topic that cannot be loaded or an index that
// cannot be written.
void WriteSearchIndex(const QString &folder, FolderTopics topics, const QString &path,
                      const std::function<void()> &beforeEachTopic = {});

// The engine's message as a sentence, ending with a full stop.
QString AsSentence(const QString &message);

} // namespace helpdoc
