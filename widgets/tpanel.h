#pragma once

#include "widgets/tfont.h"

#include <QFrame>

#include <cstdint>

// A panel: a filled area with an optional outer and inner bevel, each one
// pixel wide. Color is the fill (button face by default).
class TPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(TPanelBevel BevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(TPanelBevel BevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TPanelBevel)

    explicit TPanel(QWidget *parent = nullptr);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    TPanelBevel bevelInner() const { return inner_; }
    void setBevelInner(TPanelBevel bevel);
    TPanelBevel bevelOuter() const { return outer_; }
    void setBevelOuter(TPanelBevel bevel);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateMargins();

    std::int32_t color_;
    TPanelBevel inner_ = bvNone;
    TPanelBevel outer_ = bvNone;
    TFont *font_;
};
