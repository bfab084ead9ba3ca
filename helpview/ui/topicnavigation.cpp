/*
 * Keeps tree nodes as persistent indexes; Back and Forward move the history before they select, so
 * a TopicShown that follows finds its node already current and adds no entry.
 */
#include "helpview/ui/topicnavigation.h"

#include <QAbstractItemView>

namespace helpview {

TopicNavigation::TopicNavigation(QAbstractItemView *tree, QObject *parent) : QObject(parent), tree_(tree) {}

void TopicNavigation::TopicShown()
{
    const QModelIndex node = tree_->currentIndex();
    if (!node.isValid())
        return;
    const std::optional<QPersistentModelIndex> current = history_.Current();
    // An invalid current entry means its node is gone with the old tree, so the whole history
    // goes.
    if (current && !current->isValid())
        history_.Clear();
    history_.Visit(QPersistentModelIndex(node));
    emit changed();
}

bool TopicNavigation::Back()
{
    return select(history_.Back());
}

bool TopicNavigation::Forward()
{
    return select(history_.Forward());
}

bool TopicNavigation::select(const std::optional<QPersistentModelIndex> &node)
{
    if (!node || !node->isValid())
        return false;
    tree_->setCurrentIndex(*node);
    tree_->scrollTo(*node);
    emit changed();
    return true;
}

} // namespace helpview
