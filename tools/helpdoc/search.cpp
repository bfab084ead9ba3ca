/*
 * Searches a help folder from the command line and prints the ranked hits. The folder's topics are
 * listed first, so that its index can be compared with them; a missing or outdated index is
 * replaced by one built in a temporary folder. The query then runs on whichever index was opened,
 * and its results are put together as one text before anything is printed. The exit code tells
 * whether there were hits.
 */
#include "files.h"
#include "helpdoc.h"
#include "searchfolder.h"

#include "common/core/errors.h"
#include "helpview/core/topictree.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace helpdoc {

namespace {

// How a hit is marked: bold on a terminal, else between asterisks.
struct HitMarks {
    QString begin;
    QString end;
};

HitMarks hitMarksForStandardOutput()
{
    if (isatty(STDOUT_FILENO) == 1)
        return {QStringLiteral("\033[1m"), QStringLiteral("\033[0m")};
    return {QStringLiteral("*"), QStringLiteral("*")};
}

// The text without control characters, which a topic could use to steer the terminal.
QString printable(QString text)
{
    // Tabs and line breaks are control characters as well and go without a space in their place.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

// The snippet's HTML as terminal text: hits marked, the rest unescaped.
QString snippetText(const QString &html, const HitMarks &marks)
{
    // Cleaned before the marks go in: the terminal marks begin with an escape character, which
    // printable() would remove.
    QString text = printable(html);
    // The order matters. Tags are replaced while escaped ones still read "&lt;b&gt;", so a topic's
    // literal "<b>" is not taken for a mark. "&amp;" comes last, so that "&amp;lt;" ends as "&lt;"
    // and is not unescaped twice to "<".
    text.replace(QLatin1String("<b>"), marks.begin)
        .replace(QLatin1String("</b>"), marks.end)
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    return text.replace(spaces, QStringLiteral(" ")).trimmed();
}

QString resultText(int rank, const helpsearch::SearchResult &result, const HitMarks &marks)
{
    // The title, id and score are filled in by one call, so a "%3" inside a title stays as it is.
    // The German locale writes a score of 12.5 as "12,50".
    QString text = QStringLiteral("%1. %2 [%3] %4\n")
                       .arg(rank)
                       .arg(printable(result.title), printable(result.id),
                            QLocale(QLocale::German).toString(result.score, 'f', 2));
    if (!result.place.isEmpty())
        text += QStringLiteral("   %1\n").arg(printable(result.place.join(QStringLiteral(" › "))));
    if (const QString snippet = snippetText(result.snippet, marks); !snippet.isEmpty())
        text += QStringLiteral("   %1\n").arg(snippet);
    return text;
}

// The folder's own index when it is made from the topics as they are; else,
// as the viewer does, an index built from the topics into `scratch`.
std::unique_ptr<helpsearch::SearchIndex> openIndex(const QString &folderArgument, const QString &folder,
                                                   const QTemporaryDir &scratch)
{
    const QString path = folder + kSearchIndexName;
    const FolderTopics topics =
        TopicsOfFolder(folder, helpview::BuildTopicTreeFromFile(folder + helpsearch::kTopicIndexName));
    QString error;
    if (!QFileInfo::exists(path)) {
        err(QStringLiteral("helpdoc: Der Hilfeordner „%1“ hat keinen Suchindex; gesucht wird wie in helpview in einem "
                           "eigens gebauten.\n")
                .arg(folderArgument));
    } else if (auto index = helpsearch::SearchIndex::Open(path, &error); !index) {
        throw common::OrtivoError(AsSentence(error));
    } else if (!index->IsOutdatedFor(topics.sources)) {
        return index;
    } else {
        err(QStringLiteral("helpdoc: %1: Warnung: der Suchindex ist älter als die Themen; gesucht wird wie in helpview "
                           "in einem eigens gebauten.\n")
                .arg(path));
    }
    // Asked only now, because a usable index in the folder needs no temporary one.
    if (!scratch.isValid())
        throw common::OrtivoError(
            QStringLiteral("Für den Suchindex gibt es keinen temporären Ordner: %1.").arg(scratch.errorString()));
    const QString own = scratch.filePath(QStringLiteral("suchindex.db"));
    WriteSearchIndex(folder, topics, own);
    auto index = helpsearch::SearchIndex::Open(own, &error);
    if (!index)
        throw common::OrtivoError(AsSentence(error));
    return index;
}

} // namespace

int searchHelpFolder(const QString &folderArgument, const QString &query, int limit)
{
    requireFolder(folderArgument, QStringLiteral("Hilfeordner"));
    const QString folder = folderArgument.endsWith(QLatin1Char('/')) ? folderArgument
                                                                      : folderArgument + QLatin1Char('/');
    // Declared before the index, so it is destroyed after it: the temporary folder must outlast an
    // index opened inside it.
    const QTemporaryDir scratch;
    const auto index = openIndex(folderArgument, folder, scratch);
    // One result more than wanted shows whether there are others. With a limit of 10, an eleventh
    // result is not printed but selects the closing line that mentions --limit; exactly 10 results
    // give the plain count.
    const helpsearch::SearchOutcome outcome = index->Search(query, limit + 1);
    if (!outcome.error.isEmpty())
        throw common::OrtivoError(AsSentence(outcome.error));
    const HitMarks marks = hitMarksForStandardOutput();
    const int shown = std::min(int(outcome.results.size()), limit);
    QString text;
    for (int i = 0; i < shown; ++i)
        text += resultText(i + 1, outcome.results[std::size_t(i)], marks);
    if (int(outcome.results.size()) > limit)
        text += QStringLiteral("Die besten %1; --limit zeigt mehr.\n").arg(counted(limit, "Treffer", "Treffer"));
    else
        text += QStringLiteral("%1.\n").arg(counted(shown, "Treffer", "Treffer"));
    out(text);
    return shown > 0 ? 0 : 1;
}

} // namespace helpdoc
