#pragma once

#include "helpview/core/topictree.h"
#include "helpview/search/foldertopics.h"
#include "helpview/search/searchindex.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

// The viewer's search over its help folder, without widgets. It answers from
// the help folder's own search index when that is there and current, else
// from an index it builds in the background into the user's cache folder,
// and from the titles alone until then. A damaged index is no failure: the
// answers say so and the viewer's own index takes its place. Queries run on a
// worker thread; a new query cancels the one still running, and only the
// answer to the newest query reaches the user-interface thread.
namespace helpview {

// The help folder's search index, relative to the folder, as the authors' tool writes it.
inline const QString kFolderSearchIndexName = helpsearch::kFolderIndexName;

// The viewer's own index of a help folder: $XDG_CACHE_HOME (or ~/.cache)
// "/ortivo/search/" and a hash of the folder's path, ".sqlite".
QString OwnSearchIndexPath(const QString &helpFolder);

// The topics of the tree to search (helpsearch::TopicsOfTree).
inline std::vector<helpsearch::Topic> SearchTopicsOf(const TopicTree &tree)
{
    return helpsearch::TopicsOfTree(tree);
}

// The files an index of the folder is built from (helpsearch::FilesOfTopics).
inline std::vector<helpsearch::SourceFile> SearchSourcesOf(const QString &helpFolder,
                                                          const std::vector<helpsearch::Topic> &topics)
{
    return helpsearch::FilesOfTopics(helpFolder, topics).sources;
}

struct SearchAnswer {
    quint64 serial = 0;
    QString query;
    std::vector<helpsearch::SearchResult> results;
    bool titlesOnly = false;    // no index was ready: titles alone were searched
    QString notice;             // German: a damaged index or a failed search, else empty
};

class TopicSearch : public QObject {
    Q_OBJECT

public:
    static constexpr int kResultLimit = 50;

    explicit TopicSearch(QObject *parent = nullptr);
    ~TopicSearch() override;

    // Starts over with the help folder and its tree: opens the folder's index
    // or the own one at ownIndexPath, or builds the own one, on a worker thread.
    void Open(const QString &helpFolder, const TopicTree &tree, const QString &ownIndexPath);

    // True while the viewer builds its own index.
    bool isBuilding() const;
    // True once an index answers (and not the titles alone).
    bool isReady() const;
    // The index file that answers; empty while none does.
    QString indexPath() const;

    // Runs the query off this thread and cancels the one running; answered()
    // brings the result. Returns the query's serial number.
    quint64 Search(const QString &query);

signals:
    void answered(const helpview::SearchAnswer &answer);
    // The viewer began or finished building its index, or an index became ready.
    void stateChanged();

private:
    struct Shared;

    // On the build worker.
    void Prepare(const std::shared_ptr<Shared> &shared);
    void PrepareOwnIndex(const std::shared_ptr<Shared> &shared);
    void BuildOwnIndex(const std::shared_ptr<Shared> &shared);
    static void Install(Shared &shared, std::unique_ptr<helpsearch::SearchIndex> index, const QString &path);
    void NotifyStateChanged();
    // On the query worker.
    SearchAnswer Answer(Shared &shared, const QString &query, const std::atomic<bool> *cancel);
    void DropFailedIndex(Shared &shared, const helpsearch::SearchIndex *failed, const QString &notice);
    // On this thread.
    void FallBackToOwnIndex(const Shared *failed, bool ownFailed);
    void Deliver(const SearchAnswer &answer);

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    quint64 serial_ = 0;
    QThreadPool queries_;
    QThreadPool builds_;
};

} // namespace helpview

Q_DECLARE_METATYPE(helpview::SearchAnswer)
