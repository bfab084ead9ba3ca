#include "widgets/tflatbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

TFlatButton::TFlatButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void TFlatButton::setCaption(const QString &caption)
{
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
        event->accept();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

QSize TFlatButton::sizeHint() const
{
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

QColor TFlatButton::faceColor() const
{
    const QColor face = palette().color(QPalette::Button);
    if (isDown())
        return face.darker(115);
    if (hovered_ && isEnabled())
        return face.lighter(106);
    return face;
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
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), faceColor());
    painter.setPen(palette().color(isDown() || hovered_ ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(frame);

    const int shift = isDown() ? 1 : 0;
    int x = margin_ + shift;
    if (!glyph_.isNull()) {
        const QPixmap shown = isEnabled()               ? glyph_
                              : !disabledGlyph_.isNull() ? disabledGlyph_
                                                         : disabledLook(glyph_);
        const int glyphHeight = qRound(glyph_.height() / glyph_.devicePixelRatio());
        const int glyphWidth = qRound(glyph_.width() / glyph_.devicePixelRatio());
        painter.drawPixmap(x, (height() - glyphHeight) / 2 + shift, shown);
        x += glyphWidth + spacing_;
    }
    const QRect textRect(x, shift, width() - x - margin_ / 2, height());
    style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), text(), QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
