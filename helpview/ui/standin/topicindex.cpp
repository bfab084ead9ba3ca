// Stand-in for the help content library: folders, the topic index read into
// tree nodes and topic document paths, until the library itself is linked.
#include "helpview/ui/helpcontent.h"

#include "common/core/files.h"
#include "common/core/stringutils.h"
#include "common/core/win1252.h"

#include <QDir>
#include <QFile>

namespace helpview {

namespace {

const QString kSeparator = QStringLiteral("<>");

// Reads up to the first zero byte, if there is one, and splits at CR, LF or CRLF. A last line
// without a break counts, but a final break adds no empty line: "a\r\nb\n" gives "a" and "b".
QStringList indexLines(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    const QString text = common::fromWin1252(std::string_view(bytes.constData(), zero < 0 ? bytes.size() : zero));
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // Taken as one break; otherwise each CRLF would add an empty line, and with it an untitled
        // node.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// A tab and a space count one level each, so four spaces mean level 4, not 1.
int indentation(const QString &text)
{
    int count = 0;
    while (count < text.size() && (text[count] == u'\t' || text[count] == u' '))
        ++count;
    return count;
}

} // namespace

// The folder ends with a separator in every case, which the path functions below need because they
// append names directly. A relative argument is taken from the application's folder, not the
// working directory.
QString HelpFolder(const QStringList &arguments)
{
    const QString folder = common::ApplicationFolder();
    const QString argument = arguments.value(1);
    if (argument.isEmpty())
        return folder + QStringLiteral("helpview_sys/");
    if (QDir::isAbsolutePath(argument))
        return common::WithTrailingSeparator(argument);
    return folder + common::WithTrailingSeparator(argument);
}

QString TopicIndexPath(const QString &helpFolder)
{
    const QString folder = helpFolder + QStringLiteral("idx/");
    // Asking for the path also creates the folder, even if only reading follows.
    common::CreateDirectoryChain(folder);
    return folder + QStringLiteral("idx.Tree");
}

QString TopicDocumentPath(const QString &helpFolder, const QString &documentId)
{
    return helpFolder + documentId + QStringLiteral(".rvf");
}

QString WelcomePageHtml()
{
    return QStringLiteral("<b><FONT size=\"24\"><FONT color=\"#808080\"><br>Willkommen zu Ortivo</b></Font>");
}

TopicTree BuildTopicTreeFromFolder(const QString &helpFolder)
{
    const QString indexPath = TopicIndexPath(helpFolder);
    TopicTree tree;
    // The root is node 0 and is there even when the index is missing or can't be read; only the
    // second case sets an error.
    tree.nodes.push_back({kRootText, 0, -1, false, {}});
    if (!common::FileExists(indexPath))
        return tree;
    QFile file(indexPath);
    if (!file.open(QIODevice::ReadOnly)) {
        tree.error = QStringLiteral("Die Datei %1 kann nicht gelesen werden.").arg(indexPath);
        return tree;
    }
    int last = -1;
    for (const QString &line : indexLines(file.readAll())) {
        const QStringList parts = common::SplitString(kSeparator, line);
        // value() gives an empty string for a part the line lacks, so a line without a separator
        // still becomes a node.
        const QString head = parts.value(0);
        const QStringList fields = common::SplitString(QStringLiteral(";"), parts.value(1));
        const int level = indentation(head);
        TopicNode node {head.mid(level), 0, 0, true, {fields.value(0), fields.value(1)}};
        if (last < 0) {
            // The first line hangs under the root whatever its indentation.
            node.parent = 0;
        } else if (level == tree.nodes[last].level) {
            node.parent = tree.nodes[last].parent;
        } else if (level == tree.nodes[last].level + 1) {
            node.parent = last;
        } else if (level > tree.nodes[last].level + 1) {
            // A line may go only one level deeper than the one before it. The nodes read so far
            // stay in the tree beside the error.
            tree.error = kBrokenTree;
            break;
        } else {
            // Climbs to the ancestor at the line's level and takes that one's parent. From a node
            // at level 3, a line indented by 1 climbs past level 2 to level 1 and becomes its
            // sibling.
            int reached = tree.nodes[last].parent;
            while (reached >= 0 && tree.nodes[reached].level > level)
                reached = tree.nodes[reached].parent;
            node.parent = reached >= 0 ? tree.nodes[reached].parent : -1;
        }
        // Taken from the parent, so a first line indented by 3 still gets level 1, and the next
        // line is measured against that.
        node.level = node.parent >= 0 ? tree.nodes[node.parent].level + 1 : 0;
        tree.nodes.push_back(node);
        last = int(tree.nodes.size()) - 1;
    }
    return tree;
}

} // namespace helpview
