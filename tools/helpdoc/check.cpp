/*
 * Checks a help folder and prints what it finds. checkHelpFolder builds one topic tree from the
 * index file, prints it and hands the same tree to the checks of the search index and of the
 * documents. Those two return their number of problems, and the sum decides between exit code 0
 * and 1. Warnings go to standard error without being counted, so a folder with warnings alone
 * still passes.
 */
#include "helpdoc.h"
#include "files.h"
#include "indexsource.h"
#include "pages.h"
#include "searchfolder.h"

#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"
#include "richview/htmlimport.h"

#include <QFileInfo>
#include <QHash>

namespace helpdoc {

namespace {

// Deeper entries are printed at this indentation with their level in front.
constexpr int kMaxShownIndent = 30;

// The callers append relative names directly to the folder, so it has to end in exactly this
// separator.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void printTree(const helpview::TopicTree &tree)
{
    QString text;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const helpview::TopicNode &node = tree.nodes[i];
        int depth = 0;
        // Follows the parent indices until a negative one. A grandchild of a top node takes two
        // steps and is indented by four spaces. The parent links must not form a circle, or the
        // walk would not end.
        for (int parent = node.parent; parent >= 0; parent = tree.nodes[std::size_t(parent)].parent)
            ++depth;
        // Level 30 is still shown by its 60 spaces alone; level 31 gets the same 60 spaces and its
        // number.
        if (depth > kMaxShownIndent)
            text += QString(kMaxShownIndent * 2, QLatin1Char(' ')) + QStringLiteral("(Ebene %1) ").arg(depth);
        else
            text += QString(depth * 2, QLatin1Char(' '));
        text += node.text;
        if (node.hasTopic)
            text += QStringLiteral("  [%1]").arg(node.topic.DocumentId);
        text += QLatin1Char('\n');
        // Text is handed on once it exceeds 1048576 characters, so a huge tree is not held in
        // memory as one string.
        if (text.size() > 1 << 20) {
            out(text);
            text.clear();
        }
    }
    out(text);
}

// What is wrong with a topic document, empty when it loads; warns about links.
QString documentVerdict(const QString &path, const QString &id)
{
    // An empty path is taken to mean that the id leads out of the help folder; it has to be caught
    // before the path is looked up.
    if (path.isEmpty())
        return QStringLiteral("der Dokumentname „%1“ führt aus dem Hilfeordner hinaus").arg(id);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("das Dokument „%1“ fehlt").arg(path);
    try {
        richview::RvDocument document;
        loadTopic(path, document);
        // Links are only warned about and do not enter the verdict. As the caller keeps verdicts
        // by id, the warning appears once per document, however many entries share it.
        if (const QString links = linkWarning(richview::LinkTargets(document)); !links.isEmpty())
            err(QStringLiteral("helpdoc: %1: Warnung: %2.\n").arg(path, links));
    } catch (const common::OrtivoError &error) {
        return QStringLiteral("das Dokument lässt sich nicht laden: %1").arg(error.text());
    }
    return {};
}

// Checks that every entry's document exists and loads; one line per problem.
int checkDocuments(const QString &folder, const helpview::TopicTree &tree)
{
    int problems = 0;
    int withoutDocument = 0;
    QHash<QString, QString> verdicts; // document id -> problem text, empty when fine
    for (const helpview::TopicNode &node : tree.nodes) {
        if (!node.hasTopic)
            continue;
        const QString &id = node.topic.DocumentId;
        const QString path = helpview::TopicDocumentPath(folder, id);
        // An entry with an empty id and nothing at its path is no problem: it is counted for the
        // summary line below. If something does exist there, it is checked like other documents.
        if (id.isEmpty() && !QFileInfo::exists(path)) {
            ++withoutDocument;
            continue;
        }
        // A document is loaded once, but its problem is reported and counted for each entry naming
        // it: three entries with the same missing document give three problems.
        if (!verdicts.contains(id))
            verdicts.insert(id, documentVerdict(path, id));
        const QString verdict = verdicts.value(id);
        if (!verdict.isEmpty()) {
            err(QStringLiteral("Zeile %1 „%2“: %3\n").arg(node.line).arg(node.text, verdict));
            ++problems;
        }
    }
    if (withoutDocument > 0)
        out(QStringLiteral("%1 ohne Dokument %2 die Begrüßungsseite.\n")
                .arg(counted(withoutDocument, "Eintrag", "Einträge"),
                     withoutDocument == 1 ? QStringLiteral("zeigt") : QStringLiteral("zeigen")));
    return problems;
}

void warnAboutUtf8(const QString &index)
{
    try {
        if (isUtf8InWindows1252Clothing(readWholeFile(index, kMaxPageSize)))
            err(QStringLiteral("helpdoc: %1: Warnung: die Inhaltsdatei ist als UTF-8 gespeichert; der Hilfe-Betrachter "
                               "liest Windows-1252 und zeigt Umlaute falsch (etwa „Ãœ“ statt „Ü“). helpdoc build "
                               "wandelt eine Inhaltsdatei in UTF-8 um.\n")
                    .arg(index));
    } catch (const common::OrtivoError &) {
        // the tree below reports an index that cannot be read
    }
}

// Says whether the search index is there and made from the topics as they are
// now; a missing or outdated index only costs the viewer a build of its own,
// a damaged one is a problem. Returns the number of problems.
int checkSearchIndex(const QString &folderArgument, const QString &folder, const helpview::TopicTree &tree)
{
    const QString path = folder + kSearchIndexName;
    if (!QFileInfo::exists(path)) {
        out(QStringLiteral("Der Hilfeordner „%1“ hat keinen Suchindex; helpview baut ihn beim ersten Suchen selbst.\n")
                .arg(folderArgument));
        return 0;
    }
    QString error;
    const auto index = helpsearch::SearchIndex::Open(path, &error);
    if (!index) {
        // The index exists but cannot be opened, which counts as a problem, unlike a missing or
        // outdated one.
        err(AsSentence(error) + QLatin1Char('\n'));
        return 1;
    }
    if (index->IsOutdatedFor(TopicsOfFolder(folder, tree).sources)) {
        err(QStringLiteral("helpdoc: %1: Warnung: der Suchindex ist älter als die Themen; helpview sucht in einem "
                           "eigenen, bis helpdoc build ihn erneuert.\n")
                .arg(path));
        return 0;
    }
    out(QStringLiteral("Der Suchindex enthält %1 und ist auf dem Stand.\n")
            .arg(counted(index->topicCount(), "Thema", "Themen")));
    return 0;
}

} // namespace

int checkHelpFolder(const QString &folderArgument)
{
    requireFolder(folderArgument, QStringLiteral("Hilfeordner"));
    const QString folder = withSlash(folderArgument);
    const QString index = folder + QStringLiteral("idx/idx.Tree");
    int problems = 0;
    if (!QFileInfo(index).isFile()) {
        // The check goes on after this, so the search index and the summary are still reported.
        err(QStringLiteral("Die Inhaltsdatei „%1“ fehlt; der Baum zeigt nur „Willkommen“.\n").arg(index));
        ++problems;
    } else {
        warnAboutUtf8(index);
    }
    const helpview::TopicTree tree = helpview::BuildTopicTreeFromFile(index);
    printTree(tree);
    if (!tree.error.isEmpty()) {
        // Without a positive line number the error concerns no particular line and is printed
        // alone.
        if (tree.errorLine > 0)
            err(QStringLiteral("Zeile %1: %2\n").arg(tree.errorLine).arg(tree.error));
        else
            err(tree.error + QLatin1Char('\n'));
        ++problems;
    }
    problems += checkSearchIndex(folderArgument, folder, tree);
    problems += checkDocuments(folder, tree);
    // One node is not counted as an entry: 12 nodes are reported as 11 entries.
    out(QStringLiteral("%1, %2.\n")
            .arg(counted(int(tree.nodes.size() - 1), "Eintrag", "Einträge"), counted(problems, "Problem", "Probleme")));
    return problems == 0 ? 0 : 1;
}

} // namespace helpdoc
