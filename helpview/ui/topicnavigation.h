#pragma once

#include "helpview/ui/topichistory.h"

#include <QObject>
#include <QPersistentModelIndex>

class QAbstractItemView;

namespace helpview {

// Back and forward over the topics shown: each topic shown records the
// tree's current node; going back or forward makes a recorded node current
// again, and the tree shows its topic as on any selection. When the tree is
// built anew its nodes are gone, and so is the history.
class TopicNavigation : public QObject {
    Q_OBJECT

public:
    explicit TopicNavigation(QAbstractItemView *tree, QObject *parent = nullptr);

    const TopicHistory<QPersistentModelIndex> &history() const { return history_; }

    // The window has shown the topic of the tree's current node.
    void TopicShown();
    // False when there is nothing before or after.
    bool Back();
    bool Forward();

signals:
    void changed();

private:
    bool select(const std::optional<QPersistentModelIndex> &node);

    QAbstractItemView *tree_;
    TopicHistory<QPersistentModelIndex> history_;
};

} // namespace helpview
