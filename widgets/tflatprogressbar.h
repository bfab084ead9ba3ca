#pragma once

#include <QColor>
#include <QWidget>

// A flat progress bar. Its maximum always stays above its minimum and the
// position is held inside the range.
class TFlatProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Min READ minimum WRITE setMinimum)
    Q_PROPERTY(int Max READ maximum WRITE setMaximum)
    Q_PROPERTY(int Position READ position WRITE setPosition)

public:
    explicit TFlatProgressBar(QWidget *parent = nullptr);

    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return position_; }
    void setMinimum(int value);
    void setMaximum(int value);
    void setPosition(int value);
    void setBarColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void normalise();

    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    QColor barColor_ {Qt::darkBlue};
};
