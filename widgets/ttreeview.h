#pragma once

#include "widgets/tfont.h"

#include <QTreeWidget>

#include <cstdint>

// A tree view. Color fills the tree's area (window colour by default).
class TTreeView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TTreeView(QWidget *parent = nullptr);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

private:
    std::int32_t color_;
    TFont *font_;
};
