#include "widgets/tlistbox.h"

#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QStyledItemDelegate>

namespace {

// Items as high as the list box's ItemHeight.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(TListBox *list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), list_->itemHeight()};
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
    if (height <= 0 || height > 10000)
        return;
    itemHeight_ = height;
    doItemsLayout();
}
