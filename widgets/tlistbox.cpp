/*
 * Adds an item height, a fill colour and a focus rectangle to Qt's list widget. The delegate asks
 * the list for its height whenever it measures an item, so a new height needs only to be stored
 * and followed by a fresh layout. Painting runs the base class first and then puts the focus
 * rectangle on top.
 */
#include "widgets/tlistbox.h"

#include "widgets/focusframe.h"
#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Items as high as the list box's ItemHeight (0: as high as the style makes them).
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(TListBox *list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize natural = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is replaced; the width stays the natural one.
        return {natural.width(), list_->itemHeight() > 0 ? list_->itemHeight() : natural.height()};
    }

private:
    TListBox *list_;
};

} // namespace

TListBox::TListBox(QWidget *parent) : QListWidget(parent), color_(kit::clWindow), font_(new TFont(this))
{
    setItemDelegate(new TItemHeightDelegate(this));
}

void TListBox::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Base, colour);
}

void TListBox::setItemHeight(int height)
{
    // Zero is accepted and brings back the natural height; a value out of range leaves the old
    // one.
    if (height < 0 || height > 10000)
        return;
    itemHeight_ = height;
    doItemsLayout();
}

void TListBox::paintEvent(QPaintEvent *event)
{
    QListWidget::paintEvent(event);
    if (!hasFocus())
        return;
    const QModelIndex current = currentIndex();
    // Without a current item, as in an empty list, the rectangle goes round the whole visible
    // area.
    const QRect itemRect = current.isValid() ? visualRect(current) : viewport()->rect();
    const bool selected = current.isValid() && selectionModel()->isSelected(current);
    // A scroll area's paint event belongs to its viewport, so the painter must be opened there and
    // not on the list itself.
    QPainter painter(viewport());
    kit::DrawFocusFrame(painter, this, itemRect.adjusted(1, 1, -1, -1),
                        palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
}

// The focus rectangle comes and goes with the focus, so the list is drawn anew.
void TListBox::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    viewport()->update();
}

void TListBox::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    viewport()->update();
}
