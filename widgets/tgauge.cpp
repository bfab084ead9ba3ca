#include "widgets/tgauge.h"

#include <QPainter>

TGauge::TGauge(QWidget *parent) : QWidget(parent) {}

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
    foreColor_ = color;
    update();
}

int TGauge::percentDone() const
{
    if (max_ <= min_)
        return progress_ >= max_ ? 100 : 0;
    const qint64 done = qBound<qint64>(0, qint64(progress_) - min_, qint64(max_) - min_);
    return static_cast<int>(done * 100 / (qint64(max_) - min_));
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    painter.fillRect(inner, palette().color(QPalette::Base));
    QRect filled = inner;
    filled.setWidth(inner.width() * percentDone() / 100);
    painter.fillRect(filled, foreColor_);

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(inner, Qt::AlignCenter, QStringLiteral("%1%").arg(percentDone()));
}
