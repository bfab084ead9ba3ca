// Feeds arbitrary bytes to the topic index reader and the tree build, and
// checks that every node's parent comes before it with a level one less.
#include "helpview/core/topictree.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList lines =
        helpview::SplitIndexLines(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    const helpview::TopicTree tree = helpview::BuildTopicTree(lines);
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
        const helpview::TopicNode &node = tree.nodes[i];
        if (node.parent >= int(i))
            std::abort();
        const int expected = node.parent < 0 ? 0 : tree.nodes[std::size_t(node.parent)].level + 1;
        if (node.level != expected)
            std::abort();
    }
    return 0;
}
