/*
 * Checks a finished help folder and builds one from a folder of source pages. Checking parses
 * idx/idx.Tree, prints its entries as an indented tree and then tries the document behind the
 * entries that have a topic. Building walks the source folder, writes a .rvf at the same relative
 * place for the pages it can convert, and copies the index last. A failing page or index is
 * printed and counted instead of ending the run, and both commands turn their count into exit code
 * 0 or 1.
 */
#include "helpdoc.h"
#include "files.h"
#include "pages.h"
#include "savefile.h"

#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"
#include "richview/rvfwriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

namespace helpdoc {

namespace {

// Deeper entries are printed at this indentation with their level in front.
constexpr int kMaxShownIndent = 30;

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The depth comes from following the parent numbers up to a negative one, so a node without a
// parent has depth 0. A line at depth 30 gets 60 spaces; at depth 31 it keeps those 60 and "(Ebene
// 31)" follows, so that a very deep tree does not run ever further to the right.
void printTree(const helpview::TopicTree &tree)
{
    QString text;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const helpview::TopicNode &node = tree.nodes[i];
        int depth = 0;
        for (int parent = node.parent; parent >= 0; parent = tree.nodes[std::size_t(parent)].parent)
            ++depth;
        if (depth > kMaxShownIndent)
            text += QString(kMaxShownIndent * 2, QLatin1Char(' ')) + QStringLiteral("(Ebene %1) ").arg(depth);
        else
            text += QString(depth * 2, QLatin1Char(' '));
        text += node.text;
        if (node.hasTopic)
            text += QStringLiteral("  [%1]").arg(node.topic.DocumentId);
        text += QLatin1Char('\n');
        // Handed on in portions of a little over 1,048,576 characters, so a huge tree is not held
        // as one text.
        if (text.size() > 1 << 20) {
            out(text);
            text.clear();
        }
    }
    out(text);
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
        // An empty id is counted apart only while nothing lies at the path it leads to; if
        // something does, it is examined like any other document.
        if (id.isEmpty() && !QFileInfo::exists(path)) {
            ++withoutDocument;
            continue;
        }
        // A document is loaded once however many entries name it, but every such entry gets its
        // own line: three entries on one missing document mean one lookup and three problems.
        if (!verdicts.contains(id)) {
            QString verdict;
            if (path.isEmpty()) {
                verdict = QStringLiteral("der Dokumentname „%1“ führt aus dem Hilfeordner hinaus").arg(id);
            } else if (!QFileInfo(path).isFile()) {
                verdict = QStringLiteral("das Dokument „%1“ fehlt").arg(path);
            } else {
                try {
                    richview::RvDocument document;
                    loadTopic(path, document);
                } catch (const common::OrtivoError &error) {
                    verdict = QStringLiteral("das Dokument lässt sich nicht laden: %1").arg(error.text());
                }
            }
            verdicts.insert(id, verdict);
        }
        const QString verdict = verdicts.value(id);
        if (!verdict.isEmpty()) {
            err(QStringLiteral("Zeile %1 „%2“: %3\n").arg(node.line).arg(node.text, verdict));
            ++problems;
        }
    }
    if (withoutDocument > 0)
        out(QStringLiteral("%1 Einträge ohne Dokument zeigen die Begrüßungsseite.\n").arg(withoutDocument));
    return problems;
}

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

} // namespace

int checkHelpFolder(const QString &folderArgument)
{
    if (!QFileInfo(folderArgument).isDir())
        throw common::OrtivoError(QStringLiteral("Der Hilfeordner „%1“ existiert nicht.").arg(folderArgument));
    const QString folder = withSlash(folderArgument);
    const QString index = folder + QStringLiteral("idx/idx.Tree");
    int problems = 0;
    if (!QFileInfo(index).isFile()) {
        err(QStringLiteral("Die Inhaltsdatei „%1“ fehlt; der Baum zeigt nur „Willkommen“.\n").arg(index));
        ++problems;
    }
    const helpview::TopicTree tree = helpview::BuildTopicTreeFromFile(index);
    printTree(tree);
    if (!tree.error.isEmpty()) {
        if (tree.errorLine > 0)
            err(QStringLiteral("Zeile %1: %2\n").arg(tree.errorLine).arg(tree.error));
        else
            err(tree.error + QLatin1Char('\n'));
        ++problems;
    }
    problems += checkDocuments(folder, tree);
    out(QStringLiteral("%1 Einträge, %2 Probleme.\n").arg(tree.nodes.size() - 1).arg(problems));
    return problems == 0 ? 0 : 1;
}

int buildHelpFolder(const QString &sourceArgument, const QString &targetArgument, const Options &options)
{
    if (!QFileInfo(sourceArgument).isDir())
        throw common::OrtivoError(QStringLiteral("Der Quellordner „%1“ existiert nicht.").arg(sourceArgument));
    // Both paths are absolute and end in a slash before they are compared, so "/a/hilfe" is not
    // taken for a parent of "/a/hilfe-neu". Equal folders are refused too, since a text starts
    // with itself.
    const QString source = withSlash(QFileInfo(sourceArgument).absoluteFilePath());
    const QString target = withSlash(QFileInfo(targetArgument).absoluteFilePath());
    if (target.startsWith(source) || source.startsWith(target))
        throw UsageError(QStringLiteral("Quellordner und Hilfeordner dürfen nicht ineinander liegen"));
    if (!QDir().mkpath(target))
        throw common::OrtivoError(QStringLiteral("Der Hilfeordner „%1“ kann nicht angelegt werden.").arg(target));

    QStringList pages;
    QDirIterator it(source, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString page = it.next();
        if (pageKindOf(page) != PageKind::None)
            pages.append(page);
    }
    // The iterator promises no order. Sorting fixes which of two pages with the same output comes
    // first, and with it the order of the messages.
    pages.sort();

    int failed = 0;
    int indexProblems = 0;
    QHash<QString, QString> producedBy;
    // Progress rewrites a single line with control sequences, which would only clutter a log, so
    // it is shown on a terminal alone.
    const bool progress = stderrIsTerminal();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QString relative = pages[i].mid(source.size());
        // With source /q/ and target /h/ the page /q/kapitel/fehler.md becomes
        // /h/kapitel/fehler.rvf; only the last ending is cut off.
        const QString output = target + relative.left(relative.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".rvf");
        if (progress)
            err(QStringLiteral("\r[%1/%2] %3\033[K").arg(i + 1).arg(pages.size()).arg(relative));
        try {
            if (producedBy.contains(output))
                throw common::OrtivoError(
                    QStringLiteral("„%1“ wird schon aus „%2“ erzeugt.").arg(output, producedBy.value(output)));
            // Noted before the conversion, so a.md is refused after a.html even when a.html then
            // fails, and the message can name the earlier page.
            producedBy.insert(output, relative);
            checkOverwrite(output, options);
            richview::RvDocument document;
            const QStringList warnings = importPageInto(pages[i], source, document);
            for (const QString &warning : warnings)
                err(QStringLiteral("%1helpdoc: %2: Warnung: %3\n").arg(progress ? QStringLiteral("\r") : QString(), relative, warning));
            tools::createFolders(QFileInfo(output).absolutePath());
            writeFileSafely(output, richview::EncodeRvf(document), options.force);
        } catch (const common::OrtivoError &error) {
            err(QStringLiteral("%1helpdoc: %2: %3\n").arg(progress ? QStringLiteral("\r\033[K") : QString(), relative, error.text()));
            ++failed;
        }
    }
    if (progress)
        err(QStringLiteral("\r\033[K"));

    const QString index = source + QStringLiteral("idx/idx.Tree");
    const QString targetIndex = target + QStringLiteral("idx/idx.Tree");
    try {
        if (!QFileInfo(index).isFile())
            throw common::OrtivoError(QStringLiteral("Die Inhaltsdatei „%1“ fehlt.").arg(index));
        checkOverwrite(targetIndex, options);
        // The index is copied byte for byte, without a change of its character set.
        const QByteArray bytes = readWholeFile(index, kMaxPageSize);
        tools::createFolders(target + QStringLiteral("idx"));
        writeFileSafely(targetIndex, bytes, options.force);
    } catch (const common::OrtivoError &error) {
        err(QStringLiteral("helpdoc: %1\n").arg(error.text()));
        // Counted apart from the pages so that the number of converted ones stays right: 10 pages,
        // 2 of them failed and no index give 8 converted, 3 errors and exit code 1.
        ++indexProblems;
    }
    out(QStringLiteral("%1 Seiten umgewandelt, %2 Fehler.\n").arg(pages.size() - failed).arg(failed + indexProblems));
    return failed + indexProblems == 0 ? 0 : 1;
}

} // namespace helpdoc
