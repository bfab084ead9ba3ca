/*
 * Paints the rows of a tree view with a font and colours worked out per row, and shows a tooltip
 * for titles that are cut off. Painting and the elision test share itemFont(), so both measure the
 * same weight. That weight depends on the scroll position, which is why the size hint does not use
 * it. The delegate asks the tree for its state on each call and keeps no state of its own besides
 * the pointer to it.
 */
#include "helpview/ui/treedraw.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTreeView>

namespace helpview {

TreeItemDelegate::TreeItemDelegate(QTreeView *tree) : QStyledItemDelegate(tree), tree_(tree) {}

QFont TreeItemDelegate::itemFont(const QModelIndex &index) const
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    // The row at the viewport's top left corner decides the weight, so scrolling alone can turn a
    // row bold or plain. In an empty tree the index is invalid; without the isValid() test,
    // top-level rows, whose parent is also invalid, would compare equal to it.
    const QModelIndex topmost = tree_->indexAt(QPoint(0, 0));
    font.setBold(topmost.isValid() && index.parent() == topmost);
    return font;
}

void TreeItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (!index.isValid())
        return;
    QStyleOptionViewItem item = option;
    const bool enabled = tree_->isEnabled();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor selectedText = enabled ? QColor(0xFF, 0xFF, 0xFF) : QColor(0x80, 0x80, 0x80);
    const QColor plainText = enabled ? QColor(0, 0, 0) : QColor(0x80, 0x80, 0x80);
    QFont font = itemFont(index);
    if (!enabled && selected) {
        // A disabled tree shows its selection as a plain row.
        font.setBold(false);
        // The base class paints from the changed copy: with State_Selected cleared it draws no
        // highlight, and the fill puts the normal background there.
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        item.state &= ~QStyle::State_Selected;
    }
    item.font = font;
    // The style picks the colour group and the text role from the item's state, so both roles are
    // set in all three groups to get the same colour whichever it picks.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        item.palette.setColor(group, QPalette::Text, selected ? selectedText : plainText);
        item.palette.setColor(group, QPalette::HighlightedText, selected ? selectedText : plainText);
    }
    QStyledItemDelegate::paint(painter, item, index);
}

QSize TreeItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Every row is as high as a bold one, so rows keep their height when the
    // weight changes with the scroll position.
    QStyleOptionViewItem item = option;
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    font.setBold(true);
    item.font = font;
    return QStyledItemDelegate::sizeHint(item, index);
}

bool TreeItemDelegate::isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Set after initStyleOption(), which may replace the font with one from the model.
    item.font = itemFont(index);
    const QStyle *style = tree_->style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, tree_);
    // The style keeps a margin on both sides of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    const QString title = index.data(Qt::DisplayRole).toString();
    // The margin is taken off on both sides: with a metric of 2 it is 3, so a text rectangle of
    // 100 pixels leaves 94 for the title. If the elided text differs from the title, something was
    // cut.
    return QFontMetrics(item.font).elidedText(title, item.textElideMode, textRect.width() - 2 * margin) != title;
}

bool TreeItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!isElided(option, index)) {
        // Takes down a tooltip still showing for another row when this title fits.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(), option.rect);
    return true;
}

} // namespace helpview
