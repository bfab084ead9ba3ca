#include "buildrecord.h"
#include "files.h"
#include "helpdoc.h"
#include "indexsource.h"
#include "orderedwork.h"
#include "pages.h"
#include "savefile.h"
#include "searchfolder.h"

#include "common/core/systemerror.h"

#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"
#include "richview/rvfwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <functional>
#include <optional>
#include <iterator>
#include <signal.h>
#include <unistd.h>

namespace helpdoc {

namespace {

struct Page {
    QString path;     // absolute
    QString relative; // to the source folder
    QString topic;    // the topic file, relative to the help folder
};

// The folder a build works in; removed when the build ends, whatever happened.
// After the swap it holds the previous help folder.
class StagingFolder {
public:
    explicit StagingFolder(const QString &target) : path_(makeStagingFolder(target)) {}
    ~StagingFolder() { QDir(path_).removeRecursively(); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    const QString &path() const { return path_; }
    QString file(const QString &relative) const { return path_ + QLatin1Char('/') + relative; }

private:
    QString path_;
};

// Ctrl-C, SIGTERM and SIGHUP during a build are noted and end it between two
// pages, so that the working folder is removed and the help folder stays as
// it was; the tool then ends by the same signal.
volatile std::sig_atomic_t notedSignal = 0;

extern "C" void noteSignal(int signal)
{
    notedSignal = signal;
}

class InterruptNote {
public:
    InterruptNote()
    {
        struct sigaction note {};
        note.sa_handler = noteSignal;
        sigemptyset(&note.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &note, &previous_[i]);
    }
    ~InterruptNote()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    InterruptNote(const InterruptNote &) = delete;
    InterruptNote &operator=(const InterruptNote &) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
};

struct Interrupted {};

void stopWhenInterrupted()
{
    if (notedSignal != 0)
        throw Interrupted {};
}

// What became of one page: kept as the earlier build made it, or converted
// (with the importer's warnings), or the reason it failed.
struct PageOutcome {
    bool kept = false;
    BuiltTopic built;
    QStringList warnings;
    QString error;
    int systemError = 0;
};

struct Counts {
    int converted = 0;
    int unchanged = 0;
    int removed = 0;
    int failed = 0;
};

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

// A line on standard error, when that is a terminal, until the holder goes out of scope.
class ProgressLine {
public:
    explicit ProgressLine(const QString &text) : shown_(stderrIsTerminal())
    {
        if (shown_)
            err(QStringLiteral("\r%1\033[K").arg(text));
    }
    ~ProgressLine()
    {
        if (shown_)
            err(QStringLiteral("\r\033[K"));
    }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

private:
    bool shown_;
};

QList<Page> findPages(const QString &source)
{
    QList<Page> pages;
    QDirIterator it(source, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (pageKindOf(path) == PageKind::None)
            continue;
        const QString relative = path.mid(source.size());
        pages.append({path, relative, relative.left(relative.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".rvf")});
    }
    std::sort(pages.begin(), pages.end(), [](const Page &a, const Page &b) { return a.relative < b.relative; });
    return pages;
}

// The source index made into the index the viewer reads, after checking it
// exactly as the viewer builds its tree.
QByteArray builtIndex(const QString &index, helpview::TopicTree &tree)
{
    if (!QFileInfo(index).isFile())
        throw common::OrtivoError(
            QStringLiteral("Die Inhaltsdatei „%1“ fehlt; ohne sie zeigt der Hilfe-Betrachter nur „Willkommen“.")
                .arg(index));
    const IndexConversion conversion = convertSourceIndex(readWholeFile(index, kMaxPageSize));
    if (!conversion.error.isEmpty())
        throw common::OrtivoError(QStringLiteral("„%1“, %2.").arg(index, conversion.error));
    tree = helpview::BuildTopicTree(helpview::SplitIndexLines(conversion.windows1252));
    if (!tree.error.isEmpty())
        throw common::OrtivoError(QStringLiteral("„%1“, Zeile %2: %3 (die Zeile ist um zwei oder mehr Stufen tiefer "
                                                 "eingerückt als der Eintrag davor).")
                                      .arg(index)
                                      .arg(tree.errorLine)
                                      .arg(tree.error));
    return conversion.windows1252;
}

class Builder {
public:
    Builder(const QString &source, const QString &target, const Options &options,
            std::optional<BuildRecord> previous)
        : source_(source), target_(target), options_(options), previous_(std::move(previous)), staging_(target)
    {
        record_.tool = QStringLiteral(HELPDOC_VERSION);
        record_.conversion = kConversionRevision;
        record_.links = options.linksAsText ? QStringLiteral("text") : QStringLiteral("keep");
    }

    // Builds everything in the staging folder; true when nothing failed.
    bool build(const QByteArray &index, const helpview::TopicTree &tree)
    {
        try {
            if (QFileInfo(target_).isDir())
                linkTree(target_, staging_.path());
            QFile::remove(staging_.file(kBuildRecordName));
            buildPages();
            if (counts_.failed > 0)
                return false;
            removeTopicsWithoutSource();
            warnAboutMissingDocuments(tree);
            const bool treeChanged = placeIndex(index);
            updateSearchIndex(tree, treeChanged);
            writeFileSafely(staging_.file(kBuildRecordName), record_.toJson(), true);
            stopWhenInterrupted();
            return true;
        } catch (const common::OrtivoError &error) {
            throw common::OrtivoError(inTarget(error.text()), error.systemError());
        }
    }

    void putInPlace() { replaceFolder(staging_.path(), target_); }

    const Counts &counts() const { return counts_; }

private:
    // Converts the pages on all cores and takes their outcomes in the order
    // of the pages, so messages, counts and the record come out as if the
    // pages were converted one after the other.
    void buildPages()
    {
        const QList<Page> pages = findPages(source_);
        const bool progress = stderrIsTerminal();
        QHash<QString, QString> producedBy;
        OrderedWork<PageOutcome> work;
        qsizetype given = 0;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            for (; given < pages.size() && !work.full(); ++given)
                work.add(pageWork(pages[given], producedBy));
            stopWhenInterrupted();
            const Page &page = pages[i];
            if (progress)
                err(QStringLiteral("\r[%1/%2] %3\033[K").arg(i + 1).arg(pages.size()).arg(page.relative));
            try {
                takeOutcome(page, work.takeNext(stopWhenInterrupted), progress);
            } catch (const common::OrtivoError &error) {
                err(QStringLiteral("%1helpdoc: %2: %3\n")
                        .arg(progress ? QStringLiteral("\r\033[K") : QString(), page.relative, inTarget(error.text())));
                ++counts_.failed;
                // A full disk or missing rights fail every further page the same way.
                if (common::IsEnvironmentError(error.systemError()))
                    break;
            }
        }
        if (progress)
            err(QStringLiteral("\r\033[K"));
    }

    // What a worker does for the page; a second page for the same topic fails
    // in its turn without being converted.
    std::function<PageOutcome()> pageWork(const Page &page, QHash<QString, QString> &producedBy) const
    {
        if (const auto first = producedBy.constFind(page.topic); first != producedBy.constEnd()) {
            const QString clash = QStringLiteral("„%1“ wird schon aus „%2“ erzeugt.").arg(page.topic, *first);
            return [clash] { return PageOutcome {{}, {}, {}, clash, 0}; };
        }
        producedBy.insert(page.topic, page.relative);
        return [this, page] {
            try {
                return buildPage(page);
            } catch (const common::OrtivoError &error) {
                return PageOutcome {{}, {}, {}, error.text(), error.systemError()};
            }
        };
    }

    void takeOutcome(const Page &page, const PageOutcome &outcome, bool progress)
    {
        for (const QString &warning : outcome.warnings)
            err(QStringLiteral("%1helpdoc: %2: Warnung: %3\n")
                    .arg(progress ? QStringLiteral("\r") : QString(), page.relative, warning));
        if (!outcome.error.isEmpty())
            throw common::OrtivoError(outcome.error, outcome.systemError);
        record_.topics.insert(page.topic, outcome.built);
        ++(outcome.kept ? counts_.unchanged : counts_.converted);
    }

    // Runs on a worker: reads only what the builder was given, writes only the page's topic.
    PageOutcome buildPage(const Page &page) const
    {
        const QString output = staging_.file(page.topic);
        if (std::optional<BuiltTopic> earlier = unchangedTopic(page, output))
            return PageOutcome {true, std::move(*earlier), {}, {}, 0};
        if (QFileInfo::exists(output) && !madeByEarlierBuild(page.topic) && !options_.force)
            throw common::OrtivoError(QStringLiteral("„%1“ gibt es schon im Hilfeordner und stammt nicht von helpdoc; "
                                                     "--force überschreibt die Datei.")
                                          .arg(page.topic));
        PageOutcome outcome;
        QByteArray topicFile;
        {
            richview::RvDocument document;
            ImportedPage imported = importPageInto(page.path, source_, document, options_);
            outcome.warnings = std::move(imported.warnings);
            outcome.built = {page.relative, imported.sha256, {}};
            for (const QString &picture : imported.pictureFiles)
                outcome.built.pictures.insert(QDir(source_).relativeFilePath(picture), fileHash(picture));
            topicFile = richview::EncodeRvf(document);
        }
        try {
            tools::createFolders(QFileInfo(output).absolutePath());
            writeFileSafely(output, topicFile, true);
        } catch (const common::OrtivoError &error) {
            outcome.error = error.text();
            outcome.systemError = error.systemError();
        }
        return outcome;
    }

    // Writes the topic index unless the folder holds it already; true when it was written.
    bool placeIndex(const QByteArray &index)
    {
        const QString path = staging_.file(QStringLiteral("idx/idx.Tree"));
        if (QFileInfo(path).isFile() && readWholeFile(path, kMaxPageSize) == index)
            return false;
        tools::createFolders(staging_.file(QStringLiteral("idx")));
        writeFileSafely(path, index, true);
        return true;
    }

    // Builds the search index anew when a topic or the tree changed, or the
    // folder's index is missing, unreadable or made from other files.
    void updateSearchIndex(const helpview::TopicTree &tree, bool treeChanged)
    {
        const QString folder = staging_.path() + QLatin1Char('/');
        FolderTopics topics = TopicsOfFolder(folder, tree);
        const QString path = staging_.file(kSearchIndexName);
        if (!treeChanged && counts_.converted == 0 && counts_.removed == 0 && isCurrent(path, topics.sources))
            return;
        const ProgressLine progress(
            QStringLiteral("Suchindex: %1 …").arg(counted(int(topics.topics.size()), "Thema", "Themen")));
        WriteSearchIndex(folder, std::move(topics), path, stopWhenInterrupted);
    }

    static bool isCurrent(const QString &path, const std::vector<helpsearch::SourceFile> &sources)
    {
        QString error;
        const auto index = helpsearch::SearchIndex::Open(path, &error);
        return index && !index->IsOutdatedFor(sources);
    }

    // A message about a file of the working folder names the file of the help folder.
    QString inTarget(QString text) const { return text.replace(staging_.path(), target_); }

    bool madeByEarlierBuild(const QString &topic) const { return previous_ && previous_->topics.contains(topic); }

    // A topic whose page and pictures are as the earlier build found them,
    // converted by the same tool in the same way, stays as it is.
    std::optional<BuiltTopic> unchangedTopic(const Page &page, const QString &output) const
    {
        if (options_.force || !previous_ || previous_->tool != record_.tool
            || previous_->conversion != record_.conversion || previous_->links != record_.links
            || !QFileInfo(output).isFile())
            return std::nullopt;
        const auto earlier = previous_->topics.constFind(page.topic);
        if (earlier == previous_->topics.constEnd() || earlier->source != page.relative
            || earlier->sha256 != fileHash(page.path))
            return std::nullopt;
        for (auto it = earlier->pictures.constBegin(); it != earlier->pictures.constEnd(); ++it) {
            if (fileHash(source_ + it.key()) != it.value())
                return std::nullopt;
        }
        return *earlier;
    }

    static QByteArray fileHash(const QString &path)
    {
        try {
            return sha256Hex(readWholeFile(path, richview::kMaxPictureBytes + kMaxPageSize));
        } catch (const common::OrtivoError &) {
            return {}; // gone or unreadable: the page is converted again and names the reason
        }
    }

    void removeTopicsWithoutSource()
    {
        if (!previous_)
            return;
        for (auto it = previous_->topics.constBegin(); it != previous_->topics.constEnd(); ++it) {
            if (!record_.topics.contains(it.key()) && QFile::remove(staging_.file(it.key())))
                ++counts_.removed;
        }
    }

    void warnAboutMissingDocuments(const helpview::TopicTree &tree) const
    {
        QSet<QString> warned;
        for (const helpview::TopicNode &node : tree.nodes) {
            const QString &id = node.topic.DocumentId;
            if (!node.hasTopic || id.isEmpty() || warned.contains(id))
                continue;
            const QString path = helpview::TopicDocumentPath(staging_.path() + QLatin1Char('/'), id);
            if (path.isEmpty() || !QFileInfo(path).isFile()) {
                warned.insert(id);
                err(QStringLiteral("helpdoc: idx/idx.Tree: Warnung: Zeile %1 „%2“: zum Dokument „%3“ gibt es keine "
                                   "Seite; der Hilfe-Betrachter zeigt dort die Begrüßungsseite.\n")
                        .arg(node.line)
                        .arg(node.text, id));
            }
        }
    }

    QString source_;
    QString target_;
    Options options_;
    std::optional<BuildRecord> previous_;
    StagingFolder staging_;
    BuildRecord record_;
    Counts counts_;
};

// The record of an earlier build in the target, checking that the target may be built into.
std::optional<BuildRecord> earlierBuild(const QString &target, const Options &options)
{
    const QFileInfo info(target);
    if (!info.exists())
        return std::nullopt;
    if (!info.isDir())
        throw common::OrtivoError(QStringLiteral("„%1“ ist kein Ordner.").arg(target));
    auto record = readBuildRecord(target);
    const bool empty = QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!record && !empty && !options.force)
        throw common::OrtivoError(QStringLiteral("Den Hilfeordner „%1“ hat nicht helpdoc angelegt; --force überschreibt "
                                                 "darin die Dateien, die der Bau erzeugt.")
                                      .arg(target));
    return record;
}

QString summary(const Counts &counts)
{
    QString text = counted(counts.converted, "Seite", "Seiten") + QStringLiteral(" umgewandelt");
    if (counts.unchanged > 0)
        text += QStringLiteral(", %1 unverändert").arg(counts.unchanged);
    if (counts.removed > 0)
        text += QStringLiteral(", %1 entfernt").arg(counted(counts.removed, "Thema", "Themen"));
    return text + QStringLiteral(".\n");
}

int buildInto(const QString &source, const QString &target, const Options &options,
              std::optional<BuildRecord> previous, const QByteArray &index, const helpview::TopicTree &tree)
{
    Builder builder(source, target, options, std::move(previous));
    if (!builder.build(index, tree)) {
        err(QStringLiteral("helpdoc: %1; der Hilfeordner „%2“ bleibt, wie er war.\n")
                .arg(counted(builder.counts().failed, "Seite ließ sich nicht umwandeln",
                             "Seiten ließen sich nicht umwandeln"),
                     target));
        return 1;
    }
    builder.putInPlace();
    out(summary(builder.counts()));
    return 0;
}

} // namespace

int buildHelpFolder(const QString &sourceArgument, const QString &targetArgument, const Options &options)
{
    requireFolder(sourceArgument, QStringLiteral("Quellordner"));
    const QString source = QDir(sourceArgument).absolutePath() + QLatin1Char('/');
    // A help folder reached through a symbolic link is built where the link leads.
    const QFileInfo targetInfo(targetArgument);
    const QString target = targetInfo.isSymLink() && targetInfo.exists() ? targetInfo.canonicalFilePath()
                                                                        : QDir::cleanPath(targetInfo.absoluteFilePath());
    if ((target + QLatin1Char('/')).startsWith(source) || source.startsWith(target + QLatin1Char('/')))
        throw UsageError(QStringLiteral("Quellordner und Hilfeordner dürfen nicht ineinander liegen"));

    helpview::TopicTree tree;
    const QByteArray index = builtIndex(source + QStringLiteral("idx/idx.Tree"), tree);
    std::optional<BuildRecord> previous = earlierBuild(target, options);
    tools::createFolders(QFileInfo(target).absolutePath());
    int code = 0;
    bool interrupted = false;
    {
        const InterruptNote interrupts;
        try {
            code = buildInto(source, target, options, std::move(previous), index, tree);
        } catch (const Interrupted &) {
            interrupted = true;
        }
    }
    if (const int signal = notedSignal; interrupted) {
        err(QStringLiteral("helpdoc: abgebrochen; der Hilfeordner „%1“ bleibt, wie er war.\n").arg(target));
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return code;
}

} // namespace helpdoc
