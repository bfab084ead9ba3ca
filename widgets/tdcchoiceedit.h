#pragma once

#include "widgets/tfont.h"

#include "widgets/teditcombo.h"

#include <cstdint>

// The input combo box of the message box: an edit combo with a field colour
// (window colour by default), a font object and a draw style number.
class TDCChoiceEdit : public TEditCombo {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int DrawStyle READ drawStyle WRITE setDrawStyle)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TDCChoiceEdit(QWidget *parent = nullptr);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    int drawStyle() const { return drawStyle_; }
    void setDrawStyle(int style) { drawStyle_ = style; }
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

private:
    std::int32_t color_;
    int drawStyle_ = 0;
    TFont *font_;
};
