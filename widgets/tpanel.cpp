/*
 * Paints a panel's fill and up to two nested bevels. Each bevel setter goes through updateMargins,
 * which reserves the bevels' width as contents margins and schedules a repaint; paintEvent then
 * draws the outer bevel and hands the rectangle left inside it to the inner one.
 */
#include "widgets/tpanel.h"

#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QPainter>

namespace {

// Must agree with the inset drawBevel returns, or the margins and the drawn edges no longer match.
int bevelWidth(TPanel::TPanelBevel bevel)
{
    return bevel == TPanel::bvNone ? 0 : 1;
}

// Draws a one-pixel bevel inside the rectangle and returns the rectangle
// inside it.
QRect drawBevel(QPainter &painter, const QRect &rect, TPanel::TPanelBevel bevel, const QPalette &palette)
{
    if (bevel == TPanel::bvNone)
        return rect;
    // bvSpace draws no lines but still takes up its pixel.
    if (bevel != TPanel::bvSpace) {
        const bool raised = bevel == TPanel::bvRaised;
        const QColor topLeft = palette.color(raised ? QPalette::Light : QPalette::Mid);
        const QColor bottomRight = palette.color(raised ? QPalette::Mid : QPalette::Light);
        painter.setPen(topLeft);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        // Drawn second, so this colour also covers the bottom-left and top-right corners.
        painter.setPen(bottomRight);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
    }
    return rect.adjusted(1, 1, -1, -1);
}

} // namespace

TPanel::TPanel(QWidget *parent) : QFrame(parent), color_(kit::clBtnFace), font_(new TFont(this))
{
    // Qt does not fill a plain child widget's background by itself; without this the parent would
    // show through.
    setAutoFillBackground(true);
}

void TPanel::setColor(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Window, colour);
}

void TPanel::setBevelInner(TPanelBevel bevel)
{
    inner_ = bevel;
    updateMargins();
}

void TPanel::setBevelOuter(TPanelBevel bevel)
{
    outer_ = bevel;
    updateMargins();
}

void TPanel::updateMargins()
{
    // A raised outer bevel with a bvSpace inner one gives margins of 2.
    const int width = bevelWidth(inner_) + bevelWidth(outer_);
    setContentsMargins(width, width, width, width);
    update();
}

void TPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (inner_ == bvNone && outer_ == bvNone)
        return;
    QPainter painter(this);
    const QRect inside = drawBevel(painter, rect(), outer_, palette());
    drawBevel(painter, inside, inner_, palette());
}
