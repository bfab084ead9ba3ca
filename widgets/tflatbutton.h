#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A flat push button with a glyph left of a caption that may hold line breaks
// ("<br>" in the caption starts a new line; '&' marks the mnemonic). Enter and
// Escape on a focused button are reported through selectNext with the key
// code, so the owner decides what they mean before the window sees them.
class TFlatButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int Margin READ glyphMargin WRITE setGlyphMargin)
    Q_PROPERTY(int Spacing READ spacing WRITE setSpacing)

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

    QPixmap glyph_;
    QPixmap disabledGlyph_;
    int margin_ = 10;
    int spacing_ = 3;
    bool hovered_ = false;
};
