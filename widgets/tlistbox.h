#pragma once

#include "widgets/tfont.h"

#include <QListWidget>

#include <cstdint>

// A list box. Its items are ItemHeight pixels high (0, the default: as high
// as the style makes them) unless the owner sets a delegate of its own (an
// owner-drawn list measures its items itself); Color fills the list's area
// (window colour by default). While the list has the keyboard focus the
// current item carries a focus rectangle, drawn over whatever the item's
// delegate painted.
class TListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int ItemHeight READ itemHeight WRITE setItemHeight)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TListBox(QWidget *parent = nullptr);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::int32_t color_;
    int itemHeight_ = 0;
    TFont *font_;
};
