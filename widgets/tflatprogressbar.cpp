#include "widgets/tflatprogressbar.h"

#include <QPainter>

TFlatProgressBar::TFlatProgressBar(QWidget *parent) : QWidget(parent) {}

void TFlatProgressBar::setMinimum(int value)
{
    min_ = value;
    normalise();
}

void TFlatProgressBar::setMaximum(int value)
{
    max_ = value;
    normalise();
}

void TFlatProgressBar::setPosition(int value)
{
    position_ = value;
    normalise();
}

void TFlatProgressBar::setBarColor(const QColor &color)
{
    barColor_ = color;
    update();
}

void TFlatProgressBar::normalise()
{
    if (max_ <= min_)
        max_ = min_ + 1;
    position_ = qBound(min_, position_, max_);
    update();
}

void TFlatProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const qint64 span = qint64(max_) - min_;
    QRect filled = inner;
    filled.setWidth(static_cast<int>(inner.width() * (qint64(position_) - min_) / span));
    painter.fillRect(filled, barColor_);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
