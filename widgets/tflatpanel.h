#pragma once

#include <QColor>
#include <QFrame>

// A flat panel: a filled area with a one-pixel border in a flat colour.
class TFlatPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor ColorBorder READ borderColor WRITE setBorderColor)

public:
    explicit TFlatPanel(QWidget *parent = nullptr);

    QColor borderColor() const { return border_; }
    void setBorderColor(const QColor &color);
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor border_ {0x80, 0x80, 0x80};
};
