#include "helpview/ui/topicsearch.h"

#include "richview/plaintext.h"
#include "richview/rvdocument.h"
#include "richview/rvfreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace helpview {

namespace {

const QString kOwnIndexInstead = QStringLiteral(" Die Hilfe sucht stattdessen in ihrem eigenen Suchindex.");
const QString kTitlesOnly = QStringLiteral(" Gesucht wird nur in den Titeln.");

// The engine's reason as a sentence, so another can follow it.
QString Sentence(const QString &reason)
{
    const QString trimmed = reason.trimmed();
    return trimmed.endsWith(u'.') ? trimmed : trimmed + u'.';
}

QString CacheHome()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.isEmpty() && QDir::isAbsolutePath(cache))
        return cache;
    return QDir::homePath() + QStringLiteral("/.cache");
}

// The topic document's plain text (its name relative to the folder); empty when there is none.
QString TopicText(const QString &helpFolder, const QString &name)
{
    const QString path = helpFolder + name;
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return {};
    richview::RvDocument document;
    richview::LoadRvfFile(path, document);
    return richview::PlainTextOf(document);
}

// Folders only the user may enter, a file only the user may read.
void MakePrivate(const QString &indexPath)
{
    const QFileInfo index(indexPath);
    QFile::setPermissions(index.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(indexPath, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

struct TopicSearch::Shared {
    QString helpFolder;
    QString ownIndexPath;
    TopicTree tree;                         // until the build worker has made the topics of it
    std::vector<helpsearch::Topic> topics;  // made by the build worker before the title search, which points into it
    std::atomic<bool> stop {false};

    mutable std::mutex mutex;               // guards the members below
    std::shared_ptr<const helpsearch::TitleSearch> titles;
    std::shared_ptr<helpsearch::SearchIndex> index;
    QString indexPath;
    QString notice;
    bool building = false;
};

QString OwnSearchIndexPath(const QString &helpFolder)
{
    const QFileInfo folder(helpFolder);
    QString key = folder.canonicalFilePath();
    if (key.isEmpty())
        key = QDir::cleanPath(folder.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return CacheHome() + QStringLiteral("/ortivo/search/") + QString::fromLatin1(hash) + QStringLiteral(".sqlite");
}

TopicSearch::TopicSearch(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<helpview::SearchAnswer>();
    queries_.setMaxThreadCount(1);
    builds_.setMaxThreadCount(1);
}

TopicSearch::~TopicSearch()
{
    if (shared_)
        shared_->stop = true;
    if (cancel_)
        *cancel_ = true;
    queries_.waitForDone();
    builds_.waitForDone();
}

void TopicSearch::Open(const QString &helpFolder, const TopicTree &tree, const QString &ownIndexPath)
{
    if (shared_)
        shared_->stop = true;
    auto shared = std::make_shared<Shared>();
    shared->helpFolder = helpFolder;
    shared->ownIndexPath = ownIndexPath;
    shared->tree = tree;
    shared_ = shared;
    builds_.start([this, shared] { Prepare(shared); });
}

bool TopicSearch::isBuilding() const
{
    if (!shared_)
        return false;
    const std::lock_guard lock(shared_->mutex);
    return shared_->building;
}

bool TopicSearch::isReady() const
{
    if (!shared_)
        return false;
    const std::lock_guard lock(shared_->mutex);
    return shared_->index != nullptr;
}

QString TopicSearch::indexPath() const
{
    if (!shared_)
        return {};
    const std::lock_guard lock(shared_->mutex);
    return shared_->indexPath;
}

// On the worker: the titles first, then the folder's index when it is
// current, else the own index.
void TopicSearch::Prepare(const std::shared_ptr<Shared> &shared)
{
    shared->topics = SearchTopicsOf(shared->tree);
    shared->tree = {};      // the topics are all the search needs of it
    auto titles = std::make_shared<const helpsearch::TitleSearch>(shared->topics);
    {
        const std::lock_guard lock(shared->mutex);
        shared->titles = std::move(titles);
    }
    const QString folderIndex = shared->helpFolder + kFolderSearchIndexName;
    if (QFileInfo::exists(folderIndex)) {
        QString error;
        std::unique_ptr<helpsearch::SearchIndex> index = helpsearch::SearchIndex::Open(folderIndex, &error);
        if (index && !index->IsOutdatedFor(SearchSourcesOf(shared->helpFolder, shared->topics))) {
            Install(*shared, std::move(index), folderIndex);
            NotifyStateChanged();
            return;
        }
        if (!index) {
            const std::lock_guard lock(shared->mutex);
            shared->notice = Sentence(error) + kOwnIndexInstead;
        }
    }
    PrepareOwnIndex(shared);
}

// On the worker: the own index when it is current, else a new one.
void TopicSearch::PrepareOwnIndex(const std::shared_ptr<Shared> &shared)
{
    if (shared->stop)
        return;
    QString error;
    std::unique_ptr<helpsearch::SearchIndex> index = helpsearch::SearchIndex::Open(shared->ownIndexPath, &error);
    if (index && !index->IsOutdatedFor(SearchSourcesOf(shared->helpFolder, shared->topics))) {
        Install(*shared, std::move(index), shared->ownIndexPath);
        NotifyStateChanged();
        return;
    }
    index.reset();
    BuildOwnIndex(shared);
}

void TopicSearch::Install(Shared &shared, std::unique_ptr<helpsearch::SearchIndex> index, const QString &path)
{
    const std::lock_guard lock(shared.mutex);
    shared.index = std::move(index);
    shared.indexPath = path;
}

// On the worker: reads every topic's text and writes the own index.
void TopicSearch::BuildOwnIndex(const std::shared_ptr<Shared> &shared)
{
    {
        const std::lock_guard lock(shared->mutex);
        shared->building = true;
    }
    NotifyStateChanged();
    const helpsearch::TopicFiles files = helpsearch::FilesOfTopics(shared->helpFolder, shared->topics);
    // The texts are read while the index is written, one topic at a time.
    const auto textOf = [&](std::size_t topic) -> std::optional<QString> {
        if (shared->stop)
            return std::nullopt;
        return TopicText(shared->helpFolder, files.documents[topic]);
    };
    QString error;
    std::unique_ptr<helpsearch::SearchIndex> index;
    if (!shared->stop) {
        QDir().mkpath(QFileInfo(shared->ownIndexPath).absolutePath());
        error = helpsearch::BuildSearchIndex(shared->ownIndexPath, shared->topics, files.sources, &shared->stop,
                                             textOf);
        MakePrivate(shared->ownIndexPath);
        if (error.isEmpty())
            index = helpsearch::SearchIndex::Open(shared->ownIndexPath, &error);
    }
    {
        const std::lock_guard lock(shared->mutex);
        shared->building = false;
        if (index) {
            shared->index = std::move(index);
            shared->indexPath = shared->ownIndexPath;
        } else if (!shared->stop) {
            const QString before = shared->notice.isEmpty() ? QString() : shared->notice + u' ';
            shared->notice = before + Sentence(error) + kTitlesOnly;
        }
    }
    NotifyStateChanged();
}

void TopicSearch::NotifyStateChanged()
{
    QMetaObject::invokeMethod(this, [this] { emit stateChanged(); }, Qt::QueuedConnection);
}

quint64 TopicSearch::Search(const QString &query)
{
    if (cancel_)
        *cancel_ = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    const quint64 serial = ++serial_;
    std::shared_ptr<Shared> shared = shared_;
    queries_.start([this, shared, cancel, query, serial] {
        if (*cancel)
            return;
        Shared empty;
        SearchAnswer answer = Answer(shared ? *shared : empty, query, cancel.get());
        if (*cancel)
            return;
        answer.serial = serial;
        answer.query = query;
        QMetaObject::invokeMethod(this, [this, answer] { Deliver(answer); }, Qt::QueuedConnection);
    });
    return serial;
}

// On the query worker: the index answers, or the titles while there is none.
// A search the index fails gives the titles' answer and a new own index.
SearchAnswer TopicSearch::Answer(Shared &shared, const QString &query, const std::atomic<bool> *cancel)
{
    std::shared_ptr<helpsearch::SearchIndex> index;
    std::shared_ptr<const helpsearch::TitleSearch> titles;
    SearchAnswer answer;
    {
        const std::lock_guard lock(shared.mutex);
        index = shared.index;
        titles = shared.titles;
        answer.notice = shared.notice;
    }
    if (index) {
        helpsearch::SearchOutcome outcome = index->Search(query, kResultLimit, cancel);
        if (outcome.error.isEmpty()) {
            answer.results = std::move(outcome.results);
            return answer;
        }
        answer.notice = Sentence(outcome.error) + kOwnIndexInstead;
        DropFailedIndex(shared, index.get(), answer.notice);
    }
    answer.titlesOnly = true;
    if (titles)
        answer.results = titles->Search(query, kResultLimit);
    return answer;
}

// An index whose search failed is given up for the own index, built anew when
// it was the own one that failed; only the first failure of an index does so.
void TopicSearch::DropFailedIndex(Shared &shared, const helpsearch::SearchIndex *failed, const QString &notice)
{
    bool ownFailed = false;
    {
        const std::lock_guard lock(shared.mutex);
        if (shared.index.get() != failed)
            return;
        ownFailed = shared.indexPath == shared.ownIndexPath;
        shared.index.reset();
        shared.indexPath.clear();
        shared.notice = notice;
    }
    const Shared *failedShared = &shared;
    QMetaObject::invokeMethod(
        this, [this, failedShared, ownFailed] { FallBackToOwnIndex(failedShared, ownFailed); }, Qt::QueuedConnection);
}

void TopicSearch::FallBackToOwnIndex(const Shared *failed, bool ownFailed)
{
    if (shared_.get() != failed || shared_->stop)
        return;
    if (ownFailed)
        QFile::remove(shared_->ownIndexPath);
    std::shared_ptr<Shared> shared = shared_;
    builds_.start([this, shared] { PrepareOwnIndex(shared); });
}

void TopicSearch::Deliver(const SearchAnswer &answer)
{
    if (answer.serial == serial_)
        emit answered(answer);
}

} // namespace helpview
