#pragma once

#include "widgets/tfont.h"

#include <QWidget>

#include <cstdint>

class QPainter;

namespace common::minihtml {
struct Result;
}

// A label that shows a text in the programs' small HTML dialect, drawn by the
// project's one mini-HTML layout (common/ui/minihtml.h). The text is wrapped to
// the width and centred vertically; with Ellipsis it stays on one line and a
// part that does not fit ends in "…". Transparent unless Color names a colour.
class THTMLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(bool Ellipsis READ ellipsis WRITE setEllipsis)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit THTMLabel(QWidget *parent = nullptr);

    void setHtml(const QString &html);
    QString html() const { return html_; }

    // Blank margin around the text.
    int borderWidth() const { return borderWidth_; }
    void setBorderWidth(int width);

    bool ellipsis() const { return ellipsis_; }
    void setEllipsis(bool on);

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

    // The text as it is laid out at the current size, with its drawn pieces.
    common::minihtml::Result layout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    common::minihtml::Result runLayout(QPainter *painter, bool record) const;
    QRect textRect() const;

    QString html_;
    QString prepared_;
    int borderWidth_ = 0;
    bool ellipsis_ = false;
    std::int32_t color_;
    TFont *font_;
};
