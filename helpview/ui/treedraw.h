#pragma once

#include <QStyledItemDelegate>

class QTreeView;

namespace helpview {

// Draws the tree's items (TreeCustomDrawItem): Tahoma 9 points, white text
// on the selection and black elsewhere (grey in a disabled tree, where the
// selection is not shown), bold for the children of the topmost visible item.
class TreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TreeItemDelegate(QTreeView *tree);

    // The font an item is drawn with.
    QFont itemFont(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // True when the item's title does not fit into its row and is drawn cut.
    bool isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    QTreeView *tree_;
};

} // namespace helpview
