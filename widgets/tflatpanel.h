#pragma once

#include "widgets/tfont.h"

#include <QColor>
#include <QFrame>

#include <cstdint>

// A flat panel: a filled area (Color, button face by default) with a
// one-pixel border, its top and left edge in ColorHighLight, its bottom and
// right edge in ColorShadow (both grey by default).
class TFlatPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColorNumber)
    Q_PROPERTY(int ColorHighLight READ colorHighLight WRITE setColorHighLight)
    Q_PROPERTY(int ColorShadow READ colorShadow WRITE setColorShadow)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TFlatPanel(QWidget *parent = nullptr);

    // Both edges in one colour.
    void setBorderColor(const QColor &color);
    void setColor(const QColor &color);

    std::int32_t color() const { return color_; }
    void setColorNumber(std::int32_t colour);
    std::int32_t colorHighLight() const { return highLight_; }
    void setColorHighLight(std::int32_t colour);
    std::int32_t colorShadow() const { return shadow_; }
    void setColorShadow(std::int32_t colour);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::int32_t color_;
    std::int32_t highLight_;
    std::int32_t shadow_;
    TFont *font_;
};
