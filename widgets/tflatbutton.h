#pragma once

#include "widgets/tfont.h"

#include <QAbstractButton>
#include <QPixmap>

#include <cstdint>

// A flat push button with a glyph left of a caption that may hold line breaks
// ("<br>" in the caption starts a new line; '&' marks the mnemonic). Enter and
// Escape on a focused button are reported through selectNext with the key
// code, so the owner decides what they mean before the window sees them.
// Colours are colour numbers (widgets/tcolor.h): the face, the face while
// pressed and while the mouse is over it (clDefault: a shade of the face),
// the border, and the optional light and dark edges (clDefault: none). Round
// is the corner radius in pixels.
class QPainter;

class TFlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int Margin READ glyphMargin WRITE setGlyphMargin)
    Q_PROPERTY(int Spacing READ spacing WRITE setSpacing)
    Q_PROPERTY(int Color READ color WRITE setColor)
    Q_PROPERTY(int ColorDown READ colorDown WRITE setColorDown)
    Q_PROPERTY(int ColorFocused READ colorFocused WRITE setColorFocused)
    Q_PROPERTY(int ColorBorder READ colorBorder WRITE setColorBorder)
    Q_PROPERTY(int ColorHighLight READ colorHighLight WRITE setColorHighLight)
    Q_PROPERTY(int ColorShadow READ colorShadow WRITE setColorShadow)
    Q_PROPERTY(int Round READ round WRITE setRound)
    Q_PROPERTY(bool Visible READ isShown WRITE setVisible)
    Q_PROPERTY(TFont *Font READ lookFont)

public:
    explicit TFlatButton(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    void setGlyph(const QPixmap &glyph);
    QPixmap glyph() const { return glyph_; }
    // Shown while the button is disabled; without one the glyph is greyed.
    void setDisabledGlyph(const QPixmap &glyph);

    int glyphMargin() const { return margin_; }
    void setGlyphMargin(int margin) { margin_ = margin; update(); }
    int spacing() const { return spacing_; }
    void setSpacing(int spacing) { spacing_ = spacing; update(); }

    std::int32_t color() const { return color_; }
    void setColor(std::int32_t colour) { color_ = colour; update(); }
    std::int32_t colorDown() const { return colorDown_; }
    void setColorDown(std::int32_t colour) { colorDown_ = colour; update(); }
    std::int32_t colorFocused() const { return colorFocused_; }
    void setColorFocused(std::int32_t colour) { colorFocused_ = colour; update(); }
    std::int32_t colorBorder() const { return colorBorder_; }
    void setColorBorder(std::int32_t colour) { colorBorder_ = colour; update(); }
    std::int32_t colorHighLight() const { return colorHighLight_; }
    void setColorHighLight(std::int32_t colour) { colorHighLight_ = colour; update(); }
    std::int32_t colorShadow() const { return colorShadow_; }
    void setColorShadow(std::int32_t colour) { colorShadow_ = colour; update(); }
    int round() const { return round_; }
    void setRound(int radius);
    bool isShown() const { return !isHidden(); }
    TFont *lookFont() const { return font_; }

    QSize sizeHint() const override;

signals:
    void selectNext(int key);
    // Any mouse button pressed on the button (the right one included), before
    // the usual press handling.
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap disabledLook(const QPixmap &glyph) const;
    QColor faceColor() const;
    QColor shown(std::int32_t colour, const QColor &fallback) const;
    void drawFace(QPainter &painter);
    void drawEdges(QPainter &painter);

    QPixmap glyph_;
    QPixmap disabledGlyph_;
    int margin_ = 10;
    int spacing_ = 3;
    bool hovered_ = false;
    std::int32_t color_;
    std::int32_t colorDown_;
    std::int32_t colorFocused_;
    std::int32_t colorBorder_;
    std::int32_t colorHighLight_;
    std::int32_t colorShadow_;
    int round_ = 0;
    TFont *font_;
};
