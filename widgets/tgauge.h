#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

// A percentage gauge: a bar filled in proportion to progress between minimum
// and maximum, with the percentage drawn in its middle. ForeColor fills the
// done part, BackColor the rest and Color the one-pixel edge (colour numbers).
class TGauge : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int Progress READ progress WRITE setProgress)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int ForeColor READ foreColor WRITE setForeColorNumber)
    Q_PROPERTY(int BackColor READ backColor WRITE setBackColor)

public:
    explicit TGauge(QWidget *parent = nullptr);

    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int progress() const { return progress_; }
    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);
    void setForeColor(const QColor &color);
    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    std::int32_t foreColor() const { return foreColor_; }
    void setForeColorNumber(std::int32_t colour);
    std::int32_t backColor() const { return backColor_; }
    void setBackColor(std::int32_t colour);

    // The whole percentage shown, 0 to 100.
    int percentDone() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
    std::int32_t color_;
    std::int32_t foreColor_ = 0;
    std::int32_t backColor_;
};
