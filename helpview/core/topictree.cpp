/*
 * Turns the lines of the topic index into a flat vector of nodes that refer to their parents by
 * position. A file is opened, checked for size, read and split into lines; each line is cut into
 * indentation, title and topic field, and one forward pass attaches it by looking at the node
 * added just before and that node's ancestors. Failures travel as text inside the returned tree,
 * which holds at least the root even then.
 */
#include "helpview/core/topictree.h"

#include "common/core/files.h"
#include "common/core/stringutils.h"
#include "common/core/systemerror.h"
#include "common/core/win1252.h"
#include "helpview/core/helpfolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace helpview {

namespace {

// An index larger than this is refused as unreadable rather than read whole.
constexpr qint64 kMaxIndexSize = 256LL * 1024 * 1024;

const QString kSeparator = QStringLiteral("<>");

struct IndexLine {
    int level;
    QString title;
    QString topicField;
};

// With "\t\tDrucken<>d7;x" the level is 2, the title "Drucken" and the topic field "d7;x". value()
// gives an empty string for a part that is absent, so a line without the separator becomes an
// entry with an empty topic field.
IndexLine parseLine(const QString &line)
{
    const QStringList parts = common::SplitString(kSeparator, line);
    const QString first = parts.value(0);
    int level = 0;
    while (level < first.size() && (first[level] == QLatin1Char('\t') || first[level] == QLatin1Char(' ')))
        ++level;
    return {level, first.mid(level), parts.value(1)};
}

} // namespace

TID2 TID2::FromTopicField(const QString &field)
{
    const QStringList parts = common::SplitString(QStringLiteral(";"), field);
    return {parts.value(0), parts.value(1)};
}

QStringList SplitIndexLines(QByteArrayView bytes)
{
    return common::fromWin1252Lines(bytes, true);
}

TopicTree BuildTopicTree(const QStringList &lines)
{
    TopicTree tree;
    tree.nodes.reserve(std::size_t(lines.size()) + 1);
    tree.nodes.push_back(TopicNode {kRootText, 0, -1, false, {}, 0, 1});
    int last = -1;
    for (qsizetype number = 0; number < lines.size(); ++number) {
        const IndexLine line = parseLine(lines[number]);
        int parent = -1;
        // The first entry goes below the root whatever its indentation: even with three TABs it
        // gets level 1, because the stored level comes from the parent and not from the line.
        if (last < 0) {
            parent = 0;
        } else {
            const TopicNode &previous = tree.nodes[std::size_t(last)];
            if (line.level == previous.level) {
                parent = previous.parent;
            } else if (line.level == previous.level + 1) {
                parent = last;
            } else if (line.level > previous.level + 1) {
                tree.error = kBrokenTree;
                tree.errorLine = int(number + 1);
                return tree;
            } else {
                // Climbs to the ancestor whose level equals the line's and becomes its sibling.
                // After levels 1, 2, 3 a line of level 1 climbs from the level 2 node to the level
                // 1 node and takes that node's parent, the root. A line of level 0 climbs to the
                // root itself and takes its parent, -1, so it stands beside the root.
                int reached = previous.parent;
                while (reached >= 0 && tree.nodes[std::size_t(reached)].level > line.level)
                    reached = tree.nodes[std::size_t(reached)].parent;
                parent = reached >= 0 ? tree.nodes[std::size_t(reached)].parent : -1;
            }
        }
        // Taking the level from the parent keeps each child exactly one level below it, which the
        // climb above relies on.
        const int level = parent < 0 ? 0 : tree.nodes[std::size_t(parent)].level + 1;
        tree.nodes.push_back(
            TopicNode {line.title, level, parent, true, TID2::FromTopicField(line.topicField), int(number + 1), 0});
        last = int(tree.nodes.size() - 1);
    }
    return tree;
}

TopicTree BuildTopicTreeFromFolder(const QString &helpFolder)
{
    return BuildTopicTreeFromFile(TopicIndexPath(helpFolder));
}

TopicTree BuildTopicTreeFromFile(const QString &path)
{
    if (!common::FileExists(path))
        return BuildTopicTree({});
    // Opened here, so the system's reason is at hand in German.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QFile file;
    QString failure;
    if (fd < 0)
        failure = QStringLiteral("Die Inhaltsdatei „%1“ kann nicht gelesen werden: %2.")
                      .arg(path, common::SystemErrorText(errno));
    else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || file.size() > kMaxIndexSize)
        failure = QStringLiteral("Die Inhaltsdatei „%1“ ist zu groß.").arg(path);
    if (!failure.isEmpty()) {
        TopicTree tree = BuildTopicTree({});
        tree.error = failure;
        return tree;
    }
    return BuildTopicTree(SplitIndexLines(file.readAll()));
}

QString WelcomePageHtml()
{
    return QStringLiteral("<b><FONT size=\"24\"><FONT color=\"#808080\"><br>Willkommen zu Ortivo</b></Font>");
}

} // namespace helpview
