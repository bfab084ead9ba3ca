/*
 * Draws a progress bar from a range and a position. Each range or position setter stores its value
 * and lets normalise() repair the state, and paintEvent relies on that because it divides by the
 * range.
 */
#include "widgets/tflatprogressbar.h"

#include "widgets/tcolor.h"

#include <QPainter>

TFlatProgressBar::TFlatProgressBar(QWidget *parent)
    : QWidget(parent), color_(kit::clWindow), colorBorder_(kit::clBtnShadow)
{
}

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
    setColorElement(kit::FromQColor(color));
}

void TFlatProgressBar::setColor(std::int32_t colour)
{
    color_ = colour;
    update();
}

void TFlatProgressBar::setColorElement(std::int32_t colour)
{
    colorElement_ = colour;
    update();
}

void TFlatProgressBar::setColorBorder(std::int32_t colour)
{
    colorBorder_ = colour;
    update();
}

void TFlatProgressBar::normalise()
{
    // The maximum gives way, and the position is limited after that. Raising the minimum to 150
    // with a maximum of 100 gives the range 150..151 and position 150.
    if (max_ <= min_)
        max_ = min_ + 1;
    position_ = qBound(min_, position_, max_);
    update();
}

void TFlatProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kit::ToQColor(color_, palette()));
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    // 64 bits keep the difference and the product below from overflowing with wide ranges.
    const qint64 span = qint64(max_) - min_;
    QRect filled = inner;
    // Rounds down: at width 100 the inside is 98 wide, so position 50 of 0..100 fills 49 columns.
    filled.setWidth(static_cast<int>(inner.width() * (qint64(position_) - min_) / span));
    painter.fillRect(filled, kit::ToQColor(colorElement_, palette()));
    painter.setPen(kit::ToQColor(colorBorder_, palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
