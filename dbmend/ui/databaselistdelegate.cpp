/*
 * Paints list entries for a Qt item view and tells the view how tall they are. The view gets the
 * height from sizeHint, which relies on itemHeight, and then calls paint, which splits the entry's
 * text into folder and description and shortens the folder through shownFolder. Apart from the
 * icon set at construction no state is kept; fonts and widths come in with each call.
 */
#include "dbmend/ui/databaselistdelegate.h"

#include "common/core/files.h"
#include "dbmend/core/baselist.h"

#include <QFontMetrics>
#include <QPainter>

namespace dbmend {

namespace {

QFont boldFont(QFont font)
{
    font.setBold(true);
    return font;
}

} // namespace

DatabaseListDelegate::DatabaseListDelegate(const QPixmap &icon, QObject *parent)
    : QStyledItemDelegate(parent), icon_(icon)
{
}

int DatabaseListDelegate::itemHeight(const QFont &font)
{
    // If both fonts are 13 high, each line gets 23 (23.4 cut to an int) and the entry 46; the
    // picture's 24 counts only for tiny fonts.
    const int top = static_cast<int>(QFontMetrics(boldFont(font)).height() * 1.8);
    const int bottom = static_cast<int>(QFontMetrics(font).height() * 1.8);
    return std::max(kImageSize, top + bottom);
}

QString DatabaseListDelegate::shownFolder(const QString &entry, const QFont &font, int textWidth)
{
    const QFontMetrics metrics(boldFont(font));
    // Measured in bold because paint draws the folder in bold; the 5 pixels keep it clear of the
    // right edge.
    return common::ShortenPathToWidth(
        FolderPart(entry), [&](const QString &text) { return metrics.horizontalAdvance(text); },
        textWidth - 5);
}

QSize DatabaseListDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    if (!index.isValid())
        return {option.rect.width(), kImageSize};
    return {option.rect.width(), itemHeight(option.font)};
}

void DatabaseListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses the same painter for other entries, so the pen and font set here must be
    // undone.
    painter->save();
    painter->fillRect(rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    painter->drawPixmap(rect.left() + 2, rect.top() + (rect.height() - kImageSize) / 2, icon_);

    QRect textRect = rect.adjusted(kTextIndent, 3, 0, 0);
    const QString entry = index.data().toString();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFont bold = boldFont(option.font);
    painter->setFont(bold);
    const QString folder = shownFolder(entry, option.font, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, folder);

    textRect.setTop(textRect.top() + QFontMetrics(bold).height() + 2);
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      DescriptionPart(entry));
    painter->restore();
}

} // namespace dbmend
