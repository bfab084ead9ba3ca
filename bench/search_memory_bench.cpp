// Peak memory of the help viewer's search: a help folder of generated German
// topics (idx/idx.Tree and one topic document per entry) and, in a child
// process of its own each, the viewer's search core (helpview::TopicSearch,
// as the window drives it) answering the search benchmark's query mix:
//
//   tree      only the topic tree, as the window reads it (the baseline);
//   folder    the search on the folder's own index, as `helpdoc build` writes it;
//   build     no folder index: the viewer builds its own, then searches;
//   own       the viewer's own index, current from the run before.
//
//   build/bin/search_memory_bench [topics] [work-folder]     default 100000 topics
#include "helpview/core/topictree.h"
#include "helpview/search/foldertopics.h"
#include "helpview/search/searchindex.h"
#include "helpview/ui/topicsearch.h"
#include "richview/rvdocument.h"
#include "richview/rvfwriter.h"

#include "germanhelp.h"
#include "procfigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kTopicsPerSection = 25;
constexpr int kChapters = 40;

void Fail(const QString &message)
{
    std::fprintf(stderr, "search_memory_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// The index lines: chapters, sections of kTopicsPerSection entries below
// them, every entry a topic with a document of its own.
QByteArray TreeLines(const std::vector<helpsearch::Topic> &topics)
{
    const std::size_t perChapter = std::max<std::size_t>(1, topics.size() / kChapters);
    QStringEncoder windows1252("windows-1252");
    QByteArray lines;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const int depth = i % perChapter == 0 ? 1 : (i % kTopicsPerSection == 1 ? 2 : 3);
        lines += QByteArray(depth, '\t') + QByteArray(windows1252.encode(topics[i].title)) + "<>"
                 + topics[i].id.toLatin1() + ";0\r\n";
    }
    return lines;
}

void WriteTopicDocument(const QString &path, const QString &text)
{
    richview::RvDocument document;
    document.setPlainText(text);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    richview::SaveRvf(document, file);
}

// Writes the folder (ending with '/') and its search index as `helpdoc build` would.
void WriteHelpFolder(const QString &folder, const std::vector<helpsearch::Topic> &generated)
{
    QDir().mkpath(folder + QStringLiteral("idx"));
    QDir().mkpath(folder + QStringLiteral("thema"));
    QFile tree(folder + helpsearch::kTopicIndexName);
    if (!tree.open(QIODevice::WriteOnly) || tree.write(TreeLines(generated)) < 0)
        Fail(tree.fileName() + QStringLiteral(": ") + tree.errorString());
    tree.close();
    for (const helpsearch::Topic &topic : generated)
        WriteTopicDocument(folder + topic.id + QStringLiteral(".rvf"), topic.text);

    std::vector<helpsearch::Topic> topics =
        helpsearch::TopicsOfTree(helpview::BuildTopicTreeFromFile(folder + helpsearch::kTopicIndexName));
    if (topics.size() != generated.size())
        Fail(QStringLiteral("the tree holds %1 topics, not %2").arg(topics.size()).arg(generated.size()));
    for (std::size_t i = 0; i < topics.size(); ++i)
        topics[i].text = generated[i].text;
    const QString error = helpsearch::BuildSearchIndex(folder + helpsearch::kFolderIndexName, topics,
                                                       helpsearch::FilesOfTopics(folder, topics).sources);
    if (!error.isEmpty())
        Fail(error);
}

// Child: the search core on the folder until every query of the mix is answered.
int RunChild(const QString &mode, const QString &folder, const QString &ownIndex)
{
    QElapsedTimer timer;
    timer.start();
    const helpview::TopicTree tree = helpview::BuildTopicTreeFromFile(folder + helpsearch::kTopicIndexName);
    if (mode == QLatin1String("tree")) {
        std::printf("%.3f 0 0 %.1f\n", double(timer.nsecsElapsed()) / 1e9, bench::statusMiB("VmHWM"));
        return 0;
    }
    helpview::TopicSearch search;
    double readyS = 0;
    std::size_t next = 0;
    std::size_t results = 0;
    const auto ask = [&] { search.Search(QString::fromUtf8(bench::kQueries[next])); };
    QObject::connect(&search, &helpview::TopicSearch::stateChanged, &search, [&] {
        if (readyS == 0 && search.isReady()) {
            readyS = double(timer.nsecsElapsed()) / 1e9;
            ask();
        } else if (!search.isBuilding() && !search.isReady()) {
            Fail(QStringLiteral("no index answers"));
        }
    });
    QObject::connect(&search, &helpview::TopicSearch::answered, &search, [&](const helpview::SearchAnswer &answer) {
        if (answer.titlesOnly || !answer.notice.isEmpty())
            Fail(QStringLiteral("the index did not answer: %1").arg(answer.notice));
        results += answer.results.size();
        if (++next < std::size(bench::kQueries))
            ask();
        else
            QCoreApplication::quit();
    });
    search.Open(folder, tree, ownIndex);
    QCoreApplication::exec();
    std::printf("%.3f %.3f %zu %.1f\n", readyS, double(timer.nsecsElapsed()) / 1e9 - readyS, results, bench::statusMiB("VmHWM"));
    return 0;
}

struct ChildFigures {
    double readyS = 0;          // from the start to an index answering
    double queriesS = 0;        // the whole query mix
    long results = 0;
    double peakMib = 0;
};

ChildFigures StartChild(const QString &mode, const QString &folder, const QString &ownIndex)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, folder, ownIndex});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        Fail(QStringLiteral("the child for %1 failed").arg(mode));
    ChildFigures figures;
    const QByteArray out = child.readAllStandardOutput();
    if (std::sscanf(out.constData(), "%lf %lf %ld %lf", &figures.readyS, &figures.queriesS, &figures.results,
                    &figures.peakMib) != 4)
        Fail(QStringLiteral("the child for %1 said: %2").arg(mode, QString::fromUtf8(out)));
    std::printf("  %-7s ready %7.2f s  queries %6.2f s  results %4ld  peak %6.1f MiB\n", qPrintable(mode),
                figures.readyS, figures.queriesS, figures.results, figures.peakMib);
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArrayView(argv[1]) == "--child")
        return RunChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count <= 0) {
        std::fprintf(stderr, "search_memory_bench: die Anzahl der Themen fehlt; search_memory_bench [topics] "
                             "[work-folder]\n");
        return 2;
    }
    QTemporaryDir temporary((argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath())
                            + QStringLiteral("/search_memory_bench-XXXXXX"));
    if (!temporary.isValid())
        Fail(QStringLiteral("no work folder"));
    const QString folder = temporary.path() + QStringLiteral("/hilfe/");
    const QString ownIndex = temporary.path() + QStringLiteral("/cache/ortivo/search/eigen.sqlite");

    QElapsedTimer timer;
    timer.start();
    WriteHelpFolder(folder, bench::GenerateTopics(count));
    std::printf("wrote a help folder of %d topics with its index in %.1f s\n", count,
                double(timer.nsecsElapsed()) / 1e9);

    const ChildFigures tree = StartChild(QStringLiteral("tree"), folder, ownIndex);
    const ChildFigures onFolder = StartChild(QStringLiteral("folder"), folder, ownIndex);
    QFile::remove(folder + helpsearch::kFolderIndexName);
    const ChildFigures build = StartChild(QStringLiteral("build"), folder, ownIndex);
    const ChildFigures own = StartChild(QStringLiteral("own"), folder, ownIndex);
    std::printf("RESULT topics=%d tree_peak_mib=%.1f folder_peak_mib=%.1f build_peak_mib=%.1f own_peak_mib=%.1f"
                " own_build_s=%.1f\n",
                count, tree.peakMib, onFolder.peakMib, build.peakMib, own.peakMib, build.readyS);
    return 0;
}
