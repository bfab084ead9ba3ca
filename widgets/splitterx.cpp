/*
 * Draws a 5-pixel bar and turns drags on it into a fixed width or height for a neighbouring widget
 * in the parent's box layout. The alignment decides the bar's direction, which neighbour is
 * resized and the sign of the drag. Mouse moves go through requestSize(), where the handler and
 * the minimum have their say before the size is applied.
 */
#include "widgets/splitterx.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Red sits in the lowest byte: 0xBCF5FE gives red 254, green 245, blue 188.
QColor fromColorRef(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const int kBarWidth = 5;

} // namespace

TSplitterX::TSplitterX(QWidget *parent) : QWidget(parent)
{
    updateShape();
}

void TSplitterX::setColor(int color)
{
    color_ = color;
    update();
}

void TSplitterX::setAlign(TAlign align)
{
    align_ = align;
    updateShape();
}

void TSplitterX::updateShape()
{
    if (isVerticalBar()) {
        // Fixing one dimension sets its minimum and maximum, so the other one is released in case
        // the previous alignment had fixed it.
        setFixedWidth(kBarWidth);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitHCursor);
    } else {
        setFixedHeight(kBarWidth);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setCursor(Qt::SplitVCursor);
    }
    update();
}

QWidget *TSplitterX::resizedControl() const
{
    const QWidget *parent = parentWidget();
    const auto *layout = parent ? qobject_cast<const QBoxLayout *>(parent->layout()) : nullptr;
    if (!layout)
        return nullptr;
    const int own = layout->indexOf(this);
    const int step = (align_ == alLeft || align_ == alTop) ? -1 : 1;
    // Steps over spacers, nested layouts and hidden widgets; an index of -1, when the bar is not
    // in this layout, skips the loop.
    for (int i = own + step; own >= 0 && i >= 0 && i < layout->count(); i += step) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (widget && !widget->isHidden())
            return widget;
    }
    return nullptr;
}

int TSplitterX::controlSize(const QWidget *control) const
{
    return isVerticalBar() ? control->width() : control->height();
}

bool TSplitterX::requestSize(int newSize)
{
    QWidget *control = resizedControl();
    if (!control)
        return false;
    bool accept = true;
    if (canResize_)
        canResize_(this, newSize, accept);
    if (!accept)
        return false;
    // Applied after the handler, so its changed size is held at the minimum too: 10 becomes 30 by
    // default.
    newSize = std::max(newSize, minSize_);
    if (isVerticalBar())
        control->setFixedWidth(newSize);
    else
        control->setFixedHeight(newSize);
    emit moved(newSize);
    return true;
}

void TSplitterX::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fromColorRef(color_));
    if (!isVerticalBar())
        return;
    const int h = height();
    painter.setPen(QColor(248, 248, 248));
    painter.drawLine(0, 0, 0, h - 1);
    painter.setPen(QColor(240, 240, 240));
    painter.drawLine(1, 0, 1, h - 1);
    // The grip: outlined with the last pen, filled with the grip colour.
    const int margin = std::min(50, h / 5);
    const int top = h / 2 - margin;
    painter.setBrush(fromColorRef(gripColor_));
    painter.drawRect(QRect(0, top, width() - 1, 2 * margin - 1));
}

void TSplitterX::mousePressEvent(QMouseEvent *event)
{
    const QWidget *control = resizedControl();
    if (event->button() != Qt::LeftButton || !control)
        return;
    dragging_ = true;
    const QPoint global = event->globalPosition().toPoint();
    dragStart_ = isVerticalBar() ? global.x() : global.y();
    sizeAtStart_ = controlSize(control);
}

void TSplitterX::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_)
        return;
    const QPoint global = event->globalPosition().toPoint();
    const int delta = (isVerticalBar() ? global.x() : global.y()) - dragStart_;
    const bool growsForward = align_ == alLeft || align_ == alTop;
    // Counted from the size at the press: 200 dragged 15 to the right becomes 215 with alLeft and
    // 185 with alRight.
    requestSize(sizeAtStart_ + (growsForward ? delta : -delta));
}

void TSplitterX::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = false;
}
