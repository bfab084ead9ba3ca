#pragma once

#include "widgets/tfont.h"

#include <QFrame>
#include <QLabel>

#include <cstdint>

// A text label; transparent unless Color names a colour.
class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TLabel(const QString &text = {}, QWidget *parent = nullptr);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

private:
    std::int32_t color_;
    TFont *font_;
};

// A picture.
class TImage : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)

public:
    explicit TImage(QWidget *parent = nullptr);
    bool isShown() const { return !isHidden(); }
};

// A bevel line or box drawn in the style's sunken frame.
class TBevel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)

public:
    explicit TBevel(QWidget *parent = nullptr);
    bool isShown() const { return !isHidden(); }
};
