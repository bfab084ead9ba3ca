#pragma once

#include "helpview/core/topictree.h"
#include "helpview/search/foldertopics.h"
#include "helpview/search/searchindex.h"

#include <QString>

#include <functional>
#include <vector>

// The search index of a help folder: which topics of the tree it holds, from
// which files, and writing it. `helpdoc build` writes it, `check` compares it
// with the folder, `search` asks it; the viewer reads the same file.
namespace helpdoc {

// The index file, relative to the help folder.
inline const QString kSearchIndexName = helpsearch::kFolderIndexName;

// The topics of the tree and the files the index of them is built from.
struct FolderTopics {
    std::vector<helpsearch::Topic> topics;      // text still empty
    std::vector<QString> topicFiles;            // beside each topic: its file, relative to the folder; empty when missing
    std::vector<helpsearch::SourceFile> sources;
};

// The topics and files by the rule the viewer follows too (helpsearch::TopicsOfTree
// and FilesOfTopics), so that the viewer finds the index up to date; a topic
// whose document is missing has no text. `folder` ends with '/'.
FolderTopics TopicsOfFolder(const QString &folder, const helpview::TopicTree &tree);

// Writes the index to `path`, loading each topic's document for its plain text
// while the index is written, one at a time. `beforeEachTopic` runs before
// every topic is loaded. Raises
// common::OrtivoError for a topic that cannot be loaded or an index that
// cannot be written.
void WriteSearchIndex(const QString &folder, FolderTopics topics, const QString &path,
                      const std::function<void()> &beforeEachTopic = {});

// The engine's message as a sentence, ending with a full stop.
QString AsSentence(const QString &message);

} // namespace helpdoc
