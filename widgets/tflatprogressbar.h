#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>

// A flat progress bar. Its maximum always stays above its minimum and the
// position is held inside the range. ColorElement fills the done part, Color
// the rest and ColorBorder the one-pixel frame (colour numbers).
class TFlatProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Min READ minimum WRITE setMinimum)
    Q_PROPERTY(int Max READ maximum WRITE setMaximum)
    Q_PROPERTY(int Position READ position WRITE setPosition)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int ColorElement READ colorElement WRITE setColorElement)
    Q_PROPERTY(int ColorBorder READ colorBorder WRITE setColorBorder)

public:
    explicit TFlatProgressBar(QWidget *parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return position_; }
    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);
    void setBarColor(const QColor &color);
    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    std::int32_t colorElement() const { return colorElement_; }
    void setColorElement(std::int32_t colour);
    std::int32_t colorBorder() const { return colorBorder_; }
    void setColorBorder(std::int32_t colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void normalise();

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    std::int32_t color_;
    std::int32_t colorElement_ = 0x800000; // navy
    std::int32_t colorBorder_;
};
