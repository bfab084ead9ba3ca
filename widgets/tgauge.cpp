/*
 * Draws a bar whose filled width and label both come from percentDone(). The setters store what
 * they get, so limits and progress may arrive in any order, and schedule a repaint. Ranges are
 * dealt with when the percentage is computed.
 */
#include "widgets/tgauge.h"

#include "widgets/tcolor.h"

#include <QPainter>

TGauge::TGauge(QWidget *parent) : QWidget(parent), color_(kit::clBtnShadow), backColor_(kit::clWindow) {}

void TGauge::setMinValue(int value)
{
    min_ = value;
    update();
}

void TGauge::setMaxValue(int value)
{
    max_ = value;
    update();
}

void TGauge::setProgress(int value)
{
    progress_ = value;
    update();
}

void TGauge::setForeColor(const QColor &color)
{
    setForeColorNumber(kit::FromQColor(color));
}

void TGauge::setColor(std::int32_t colour)
{
    color_ = colour;
    update();
}

void TGauge::setForeColorNumber(std::int32_t colour)
{
    foreColor_ = colour;
    update();
}

void TGauge::setBackColor(std::int32_t colour)
{
    backColor_ = colour;
    update();
}

int TGauge::percentDone() const
{
    // An empty or reversed range has no usable divisor, so the result is all or nothing: with both
    // limits 5, progress 5 gives 100 and 4 gives 0.
    if (max_ <= min_)
        return progress_ >= max_ ? 100 : 0;
    // 64-bit values keep the differences and the product with 100 from overflowing. The division
    // truncates: 2 of 3 gives 66.
    const qint64 done = qBound<qint64>(0, qint64(progress_) - min_, qint64(max_) - min_);
    return static_cast<int>(done * 100 / (qint64(max_) - min_));
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), kit::ToQColor(color_, palette()));
    painter.fillRect(inner, kit::ToQColor(backColor_, palette()));
    QRect filled = inner;
    filled.setWidth(inner.width() * percentDone() / 100);
    painter.fillRect(filled, kit::ToQColor(foreColor_, palette()));

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(inner, Qt::AlignCenter, QStringLiteral("%1%").arg(percentDone()));
}
