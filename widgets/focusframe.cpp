/*
 * Paints a focus mark in two layers, the style's own rectangle and a dotted outline over it.
 */
#include "widgets/focusframe.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace kit {

void DrawFocusFrame(QPainter &painter, const QWidget *widget, const QRect &rect, const QColor &lineColour)
{
    QStyleOptionFocusRect option;
    option.initFrom(widget);
    option.rect = rect;
    // Set by hand, as some styles draw nothing without the keyboard flag.
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, widget);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(lineColour, 1, Qt::DotLine));
    // A one pixel outline extends past the rectangle's right and bottom edges unless shrunk.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace kit
