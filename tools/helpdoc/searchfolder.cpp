#include "searchfolder.h"

#include "pages.h"

#include "common/core/errors.h"
#include "helpview/core/helpfolder.h"
#include "richview/plaintext.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <set>

namespace helpdoc {

namespace {

// The texts of the node's parents below the root, outermost first.
QStringList placeOf(const helpview::TopicTree &tree, const helpview::TopicNode &node)
{
    QStringList place;
    for (int parent = node.parent; parent > 0; parent = tree.nodes[std::size_t(parent)].parent)
        place.prepend(tree.nodes[std::size_t(parent)].text);
    return place;
}

} // namespace

FolderTopics TopicsOfFolder(const QString &folder, const helpview::TopicTree &tree)
{
    FolderTopics result;
    std::set<QString> names {QStringLiteral("idx/idx.Tree")};
    QSet<QString> seen;
    for (const helpview::TopicNode &node : tree.nodes) {
        const QString &id = node.topic.DocumentId;
        if (!node.hasTopic || id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        result.topics.push_back({id, node.text, placeOf(tree, node), {}});
        const QString path = helpview::TopicDocumentPath(folder, id);
        const bool exists = !path.isEmpty() && QFileInfo(path).isFile();
        result.topicFiles.push_back(exists ? QDir(folder).relativeFilePath(path) : QString());
        if (exists)
            names.insert(result.topicFiles.back());
    }
    for (const QString &name : names)
        result.sources.push_back(helpsearch::DescribeSourceFile(folder, name));
    return result;
}

void WriteSearchIndex(const QString &folder, FolderTopics topics, const QString &path,
                      const std::function<void()> &beforeEachTopic)
{
    for (std::size_t i = 0; i < topics.topics.size(); ++i) {
        if (beforeEachTopic)
            beforeEachTopic();
        if (topics.topicFiles[i].isEmpty())
            continue;
        richview::RvDocument document;
        loadTopic(folder + topics.topicFiles[i], document);
        topics.topics[i].text = richview::PlainTextOf(document);
    }
    if (const QString error = helpsearch::BuildSearchIndex(path, topics.topics, topics.sources); !error.isEmpty())
        throw common::OrtivoError(AsSentence(error));
}

QString AsSentence(const QString &message)
{
    return message.endsWith(QLatin1Char('.')) ? message : message + QLatin1Char('.');
}

} // namespace helpdoc
