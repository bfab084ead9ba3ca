/*
 * Measures and paints the rows of the search result list: a bold title, the place in the contents
 * and an HTML snippet, or a single italic notice. Both sizeHint and paint go through layoutRow, so
 * the height given to the view and the rectangles painted come from the same calculation and must
 * stay that way. The rectangles are relative to the row's top left corner, and paint moves the
 * painter there before using them. Nothing is kept between calls; the snippet's document is built
 * anew for measuring and for painting.
 */
#include "helpview/ui/resultdraw.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace helpview {

namespace {

const int kPadding = 4;
const int kSnippetLines = 3;
const QColor kPlaceColour(0x80, 0x80, 0x80);
const QColor kSeparatorColour(0xE4, 0xE4, 0xE4);

QFont rowFont(int points, bool bold = false, bool italic = false)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace

// Where the parts of a row go, for a row of the given width.
struct SearchResultDelegate::Row {
    // Set when the index has no result id; then only the title is laid out, and the place and
    // snippet rectangles stay empty.
    bool notice = false;
    QString title;
    QString place;
    QRect titleRect;
    QRect placeRect;
    QRect snippetRect;
    int height = 0;
};

QString SearchResultDelegate::PlaceText(const QStringList &place)
{
    // An empty list gives an empty string, which layoutRow takes as "no place line".
    return place.join(QStringLiteral(" › "));
}

namespace {

void setUpSnippet(QTextDocument &snippet, const QString &html, int width)
{
    snippet.setDefaultFont(rowFont(8));
    // Qt's default margin would add to the measured height and indent the snippet against the
    // title.
    snippet.setDocumentMargin(0);
    snippet.setHtml(html);
    snippet.setTextWidth(width);
}

} // namespace

SearchResultDelegate::Row SearchResultDelegate::layoutRow(const QStyleOptionViewItem &option,
                                                          const QModelIndex &index) const
{
    Row row;
    // The floor of 40 keeps the text width positive for a very narrow or empty rectangle: width 0
    // gives 32, width 200 gives 192.
    const int width = std::max(option.rect.width(), 40) - 2 * kPadding;
    row.notice = !index.data(kResultIdRole).isValid();
    row.title = index.data(Qt::DisplayRole).toString();
    int y = kPadding;
    if (row.notice) {
        const QFontMetrics metrics(rowFont(8, false, true));
        // The height of 10000 is only room to wrap in; the result shrinks to the wrapped text.
        row.titleRect = metrics.boundingRect(QRect(kPadding, y, width, 10000), Qt::TextWordWrap, row.title);
        row.titleRect.setWidth(width);
        // QRect::bottom() is the last pixel inside, hence the 1: text 26 high from y 4 ends at 29,
        // so the row is 34 high.
        row.height = row.titleRect.bottom() + 1 + kPadding;
        return row;
    }
    const QFontMetrics titleMetrics(rowFont(9, true));
    row.titleRect = QRect(kPadding, y, width, titleMetrics.height());
    y += titleMetrics.height();
    row.place = PlaceText(index.data(kResultPlaceRole).toStringList());
    if (!row.place.isEmpty()) {
        const QFontMetrics placeMetrics(rowFont(8));
        row.placeRect = QRect(kPadding, y, width, placeMetrics.height());
        y += placeMetrics.height();
    }
    const QString snippet = index.data(kResultSnippetRole).toString();
    if (!snippet.isEmpty()) {
        QTextDocument document;
        setUpSnippet(document, snippet, width);
        // A longer snippet is cut at three lines: with a spacing of 13, a document 52 high gets
        // 39.
        const int most = QFontMetrics(rowFont(8)).lineSpacing() * kSnippetLines;
        const int height = std::min(int(std::ceil(document.size().height())), most);
        row.snippetRect = QRect(kPadding, y + 1, width, height);
        y += height + 1;
    }
    row.height = y + kPadding;
    return row;
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(option.rect.width(), layoutRow(option, index).height);
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const Row row = layoutRow(option, index);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    else
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), kSeparatorColour);
    const QColor text = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // Must follow the background, which is filled in the view's coordinates, and precede the clip,
    // which is given in the row's.
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    if (row.notice) {
        // A notice's own colour wins even over the selection's text colour.
        const QVariant colour = index.data(Qt::ForegroundRole);
        painter->setFont(rowFont(8, false, true));
        painter->setPen(colour.isValid() ? colour.value<QColor>() : text);
        painter->drawText(row.titleRect, Qt::TextWordWrap, row.title);
        painter->restore();
        return;
    }
    painter->setFont(rowFont(9, true));
    painter->setPen(text);
    painter->drawText(row.titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(row.title, Qt::ElideRight, row.titleRect.width()));
    if (!row.place.isEmpty()) {
        painter->setFont(rowFont(8));
        painter->setPen(selected ? text : kPlaceColour);
        painter->drawText(row.placeRect, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(painter->font()).elidedText(row.place, Qt::ElideRight, row.placeRect.width()));
    }
    if (!row.snippetRect.isEmpty()) {
        QTextDocument document;
        // The width is the one layoutRow measured with, so lines break at the same places.
        setUpSnippet(document, index.data(kResultSnippetRole).toString(), row.snippetRect.width());
        painter->translate(row.snippetRect.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, text);
        context.clip = QRectF(0, 0, row.snippetRect.width(), row.snippetRect.height());
        // Intersecting keeps the row's clip in force while cutting off lines beyond the snippet's
        // limit.
        painter->setClipRect(context.clip, Qt::IntersectClip);
        document.documentLayout()->draw(painter, context);
    }
    painter->restore();
}

} // namespace helpview
