/*
 * Paints a push button entirely by itself on top of QAbstractButton, which supplies the pressed
 * state, the clicks and the mnemonic. The setters store a value and ask for a repaint; paintEvent
 * then draws face, edges, glyph, caption and focus frame in that order, each over the one before.
 * Colour numbers are kept as given and resolved through shown() at paint time, so they follow the
 * current palette.
 */
#include "widgets/tflatbutton.h"

#include "widgets/focusframe.h"
#include "widgets/tcolor.h"
#include "widgets/tfont.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

TFlatButton::TFlatButton(QWidget *parent)
    : QAbstractButton(parent), color_(kit::clBtnFace), colorDown_(kit::clDefault), colorFocused_(kit::clDefault),
      colorBorder_(kit::clBtnShadow), colorHighLight_(kit::clDefault), colorShadow_(kit::clDefault),
      font_(new TFont(this))
{
    // The button takes focus by Tab and by click, which it needs to receive the keys handled in
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void TFlatButton::setCaption(const QString &caption)
{
    // Matches the tag in any case, with optional spaces and slash: <br>, <BR/> and <br /> all
    // become a newline. It is static so that the pattern is built once.
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString text = caption;
    text.replace(lineBreak, QStringLiteral("\n"));
    setText(text);
}

void TFlatButton::setGlyph(const QPixmap &glyph)
{
    glyph_ = glyph;
    update();
}

void TFlatButton::setDisabledGlyph(const QPixmap &glyph)
{
    disabledGlyph_ = glyph;
    update();
}

void TFlatButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        emit selectNext(event->key());
        // The base class isn't called and the event stays accepted, so these keys neither click
        // the button nor travel on to the parent, where a dialog would act on them.
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

QSize TFlatButton::sizeHint() const
{
    // The flag keeps the '&' out of the measured width, and line breaks count towards the height.
    // With the default margin and spacing, a 16 by 16 glyph and a 50 by 14 caption give 20 + 19 +
    // 50 = 89 by 16 + 12 = 28.
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    const int glyphWidth = glyph_.isNull() ? 0 : glyph_.width() + spacing_;
    const int height = std::max(textSize.height(), glyph_.height());
    return {margin_ * 2 + glyphWidth + textSize.width(), height + 12};
}

void TFlatButton::mousePressEvent(QMouseEvent *event)
{
    emit mouseDown(event->button());
    QAbstractButton::mousePressEvent(event);
}

void TFlatButton::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TFlatButton::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TFlatButton::setRound(int radius)
{
    // A negative radius becomes 0, which selects the square drawing in drawFace, and 250 becomes
    // 100.
    round_ = qBound(0, radius, 100);
    update();
}

// Turns a colour number into a colour. A number that resolves to an invalid colour yields the
// fallback, which is how an unset colour gets its derived shade.
QColor TFlatButton::shown(std::int32_t colour, const QColor &fallback) const
{
    const QColor resolved = kit::ToQColor(colour, palette());
    return resolved.isValid() ? resolved : fallback;
}

QColor TFlatButton::faceColor() const
{
    // The shades derive from the resolved face, so they follow Color. Pressed wins over hovered: a
    // face of brightness 200 is drawn at about 174 while pressed and 212 under the mouse.
    const QColor face = shown(color_, palette().color(QPalette::Button));
    if (isDown())
        return shown(colorDown_, face.darker(115));
    if (hovered_ && isEnabled())
        return shown(colorFocused_, face.lighter(106));
    return face;
}

void TFlatButton::drawFace(QPainter &painter)
{
    // While the button is pressed, hovered or focused the palette's highlight colour replaces
    // ColorBorder.
    const QColor border = isDown() || hovered_ || hasFocus() ? palette().color(QPalette::Highlight)
                                               : shown(colorBorder_, palette().color(QPalette::Mid));
    if (round_ == 0) {
        painter.fillRect(rect(), faceColor());
        painter.setPen(border);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so without the -1 the right and bottom lines would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // Antialiasing and the brush must not leak into the edges, glyph and caption drawn later with
    // the same painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(faceColor());
    painter.setPen(border);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), round_, round_);
    painter.restore();
}

// The light and dark edges inside the border, swapped while pressed.
void TFlatButton::drawEdges(QPainter &painter)
{
    // One colour set is enough to draw both edges; the other one then comes from the palette.
    if (colorHighLight_ == kit::clDefault && colorShadow_ == kit::clDefault)
        return;
    const QRect inner = rect().adjusted(1, 1, -2, -2);
    QColor light = shown(colorHighLight_, palette().color(QPalette::Light));
    QColor dark = shown(colorShadow_, palette().color(QPalette::Dark));
    if (isDown())
        std::swap(light, dark);
    painter.setPen(light);
    painter.drawLine(inner.topLeft(), inner.topRight());
    painter.drawLine(inner.topLeft(), inner.bottomLeft());
    // The dark lines come second and so own the two corners they share with the light ones.
    painter.setPen(dark);
    painter.drawLine(inner.bottomLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomRight());
}

// The style's greyed glyph; the style reads the palette of the option it is
// given, so it gets one (without an option it crashes).
QPixmap TFlatButton::disabledLook(const QPixmap &glyph) const
{
    QStyleOption option;
    option.initFrom(this);
    return style()->generatedIconPixmap(QIcon::Disabled, glyph, &option);
}

void TFlatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFace(painter);
    drawEdges(painter);

    // Glyph and caption move one pixel right and down while the button is pressed.
    const int shift = isDown() ? 1 : 0;
    int x = margin_ + shift;
    if (!glyph_.isNull()) {
        // The button's own disabled glyph comes before the greyed one. Either is drawn only when a
        // normal glyph is set, and the normal glyph's size decides the position.
        const QPixmap shown = isEnabled()               ? glyph_
                              : !disabledGlyph_.isNull() ? disabledGlyph_
                                                         : disabledLook(glyph_);
        // Pixmap sizes are in device pixels, while painting uses logical ones: 32 pixels at a
        // ratio of 2 take up 16.
        const int glyphHeight = qRound(glyph_.height() / glyph_.devicePixelRatio());
        const int glyphWidth = qRound(glyph_.width() / glyph_.devicePixelRatio());
        painter.drawPixmap(x, (height() - glyphHeight) / 2 + shift, shown);
        x += glyphWidth + spacing_;
    }
    // The caption is centred in what the glyph leaves over, with half a margin kept free on the
    // right. At width 60 with a 16 pixel glyph and the defaults, x is 29 and the width 60 - 29 - 5
    // = 26.
    const QRect textRect(x, shift, width() - x - margin_ / 2, height());
    style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::ButtonText);

    if (hasFocus())
        kit::DrawFocusFrame(painter, this, rect().adjusted(3, 3, -3, -3), palette().color(QPalette::ButtonText));
}
