/*
 * Derives from a topic tree which topics belong in a search index and which files they rest on.
 * TopicsOfTree comes first; its list goes to FilesOfTopics, which looks up each document on disk
 * and notes its size and modification time. The documents stay in the order of the topics, while
 * the sources are sorted by name, so their order does not depend on the order of the tree.
 */
#include "helpview/search/foldertopics.h"

#include "helpview/core/helpfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace helpsearch {

std::vector<Topic> TopicsOfTree(const helpview::TopicTree &tree)
{
    std::vector<Topic> topics;
    QSet<QString> seen;
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
        const helpview::TopicNode &node = tree.nodes[i];
        // The first entry naming a document wins: if it appears again under another parent, that
        // second title and place are dropped.
        if (!node.hasTopic || node.topic.DocumentId.isEmpty() || seen.contains(node.topic.DocumentId))
            continue;
        seen.insert(node.topic.DocumentId);
        Topic topic{node.topic.DocumentId, node.text, {}, {}};
        // Walks upwards and prepends, so the outermost text ends up first. The walk ends at the
        // root (0) or above a top-level node (-1), and neither adds a text.
        for (int parent = node.parent; parent > 0; parent = tree.nodes[std::size_t(parent)].parent)
            topic.place.prepend(tree.nodes[std::size_t(parent)].text);
        topics.push_back(std::move(topic));
    }
    return topics;
}

TopicFiles FilesOfTopics(const QString &folder, const std::vector<Topic> &topics)
{
    TopicFiles files;
    files.documents.reserve(topics.size());
    files.sources.push_back(DescribeSourceFile(folder, kTopicIndexName));
    for (const Topic &topic : topics) {
        const QString path = helpview::TopicDocumentPath(folder, topic.id);
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile()) {
            // The empty entry keeps documents[i] beside topics[i]. A missing file adds no source,
            // so the source list changes once the file appears.
            files.documents.emplace_back();
            continue;
        }
        // The path is the folder and the id: the name is the id's part, cleaned as QDir would.
        files.documents.push_back(QDir::cleanPath(path.mid(folder.size())));
        files.sources.push_back({files.documents.back(), info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    // std::unique drops only neighbours that are equal, so the sort has to come first.
    const auto byName = [](const SourceFile &a, const SourceFile &b) { return a.name < b.name; };
    std::sort(files.sources.begin(), files.sources.end(), byName);
    files.sources.erase(std::unique(files.sources.begin(), files.sources.end(),
                                    [](const SourceFile &a, const SourceFile &b) { return a.name == b.name; }),
                        files.sources.end());
    return files;
}

} // namespace helpsearch
