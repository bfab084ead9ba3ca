#pragma once

#include <QColor>
#include <QWidget>

// A percentage gauge: a bar filled in proportion to progress between minimum
// and maximum, with the percentage drawn in its middle.
class TGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ progress WRITE setProgress)

public:
    explicit TGauge(QWidget *parent = nullptr);

    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int progress() const { return progress_; }
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);
    void setForeColor(const QColor &color);

    // The whole percentage shown, 0 to 100.
    int percentDone() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
    QColor foreColor_ {Qt::black};
};
