/*
 * Connects a help folder's topic tree with the search engine's index writer. TopicsOfFolder fills
 * parallel lists of topics and files, and WriteSearchIndex uses the same position in both to load
 * the text the engine asks for.
 */
#include "searchfolder.h"

#include "pages.h"

#include "common/core/errors.h"
#include "richview/plaintext.h"

#include <exception>

namespace helpdoc {

FolderTopics TopicsOfFolder(const QString &folder, const helpview::TopicTree &tree)
{
    FolderTopics result;
    result.topics = helpsearch::TopicsOfTree(tree);
    helpsearch::TopicFiles files = helpsearch::FilesOfTopics(folder, result.topics);
    result.topicFiles = std::move(files.documents);
    result.sources = std::move(files.sources);
    return result;
}

void WriteSearchIndex(const QString &folder, FolderTopics topics, const QString &path,
                      const std::function<void()> &beforeEachTopic)
{
    // A topic that cannot be loaded stops the build; its error is raised once the index is closed.
    std::exception_ptr failure;
    const auto textOf = [&](std::size_t topic) -> std::optional<QString> {
        try {
            if (beforeEachTopic)
                beforeEachTopic();
            // A missing document counts as empty text and the build goes on, whereas nullopt
            // reports a failure.
            if (topics.topicFiles[topic].isEmpty())
                return QString();
            richview::RvDocument document;
            loadTopic(folder + topics.topicFiles[topic], document);
            return richview::PlainTextOf(document);
        } catch (...) {
            // The exception is kept here instead of passing through the engine, and is rethrown
            // after BuildSearchIndex returns.
            failure = std::current_exception();
            return std::nullopt;
        }
    };
    const QString error = helpsearch::BuildSearchIndex(path, topics.topics, topics.sources, nullptr, textOf);
    // Comes before the engine's own message, so the caller gets the topic's original error with
    // its file name.
    if (failure)
        std::rethrow_exception(failure);
    if (!error.isEmpty())
        throw common::OrtivoError(AsSentence(error));
}

QString AsSentence(const QString &message)
{
    return message.endsWith(QLatin1Char('.')) ? message : message + QLatin1Char('.');
}

} // namespace helpdoc
