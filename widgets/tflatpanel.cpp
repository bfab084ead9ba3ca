/*
 * Draws a panel in two steps: Qt fills the background from the palette's Window colour, then
 * paintEvent adds the border lines on top. The fill colour therefore goes into the palette as soon
 * as it is set, while the two edge colours stay numbers until painting.
 */
#include "widgets/tflatpanel.h"

#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QPainter>

TFlatPanel::TFlatPanel(QWidget *parent)
    : QFrame(parent), color_(kit::clBtnFace), highLight_(kit::clGray), shadow_(kit::clGray), font_(new TFont(this))
{
    setAutoFillBackground(true);
    // Keeps the contents, such as a layout's children, one pixel away from the sides where the
    // border is drawn.
    setContentsMargins(1, 1, 1, 1);
}

void TFlatPanel::setBorderColor(const QColor &color)
{
    highLight_ = shadow_ = kit::FromQColor(color);
    update();
}

void TFlatPanel::setColor(const QColor &color)
{
    setColorNumber(kit::FromQColor(color));
}

void TFlatPanel::setColorNumber(std::int32_t colour)
{
    color_ = colour;
    kit::ApplyColour(this, QPalette::Window, colour);
    setAutoFillBackground(true);
}

void TFlatPanel::setColorHighLight(std::int32_t colour)
{
    highLight_ = colour;
    update();
}

void TFlatPanel::setColorShadow(std::int32_t colour)
{
    shadow_ = colour;
    update();
}

void TFlatPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect edge = rect().adjusted(0, 0, -1, -1);
    painter.setPen(kit::ToQColor(highLight_, palette()));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    // Drawn after the highlight, so the shared bottom left and top right corners take the shadow
    // colour.
    painter.setPen(kit::ToQColor(shadow_, palette()));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
}
