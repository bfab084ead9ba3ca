#include "widgets/tflatpanel.h"

#include <QPainter>

TFlatPanel::TFlatPanel(QWidget *parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    setContentsMargins(1, 1, 1, 1);
}

void TFlatPanel::setBorderColor(const QColor &color)
{
    border_ = color;
    update();
}

void TFlatPanel::setColor(const QColor &color)
{
    QPalette own = palette();
    own.setColor(QPalette::Window, color);
    setPalette(own);
}

void TFlatPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(border_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
