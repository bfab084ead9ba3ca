/*
 * Paints the message box's pictures with QPainter on transparent pixmaps and returns a fresh one
 * per call. The shapes are vector paths with fixed coordinates, and the two help glyphs share one
 * routine that differs only in colours.
 */
#include "msgbox/boxartwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace common::boxartwork {

namespace {

QPixmap blank(int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content, so it must be cleared before an antialiased shape is
    // drawn on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap questionMark(const QColor &fill, const QColor &outline)
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    QPainterPath path;
    path.addText(0, 0, font, QStringLiteral("?"));
    const QRectF box = path.boundingRect();
    // Centres the visible outline on (8, 8) rather than the text cell, so the glyph sits in the
    // middle whatever bearings the font used has.
    path.translate(8 - box.center().x(), 8 - box.center().y());
    p.setPen(QPen(outline, 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    return pixmap;
}

} // namespace

QPixmap speechBubble()
{
    QPixmap pixmap = blank(24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 21, 14), 5, 5);
    QPainterPath tail;
    tail.moveTo(6, 15);
    tail.lineTo(5, 22);
    tail.lineTo(12, 15.5);
    tail.closeSubpath();
    QRadialGradient shade(QPointF(9, 6), 16);
    shade.setColorAt(0, QColor(0xE6, 0xF4, 0xFF));
    shade.setColorAt(1, QColor(0x86, 0xC5, 0xF0));
    p.setPen(QPen(QColor(0x3A, 0x7F, 0xC0), 1));
    p.setBrush(shade);
    // The tail begins at y = 15, inside the body that ends at 16.5. Uniting both paths keeps the
    // border from running across the joint.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(QColor(0x3A, 0x7F, 0xC0), 1.4));
    // The dots lie at x = 7.5, 12 and 16.5, symmetrical about the picture's centre.
    for (int i = 0; i < 3; ++i)
        p.drawPoint(QPointF(7.5 + i * 4.5, 9.5));
    return pixmap;
}

QPixmap crossGlyph()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The cross is drawn twice, first wide and dark, then narrower and bright; the difference
    // leaves a rim of (4.2 - 2.6) / 2 = 0.8 pixels on each side.
    p.setPen(QPen(QColor(0x90, 0x10, 0x10), 4.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    p.setPen(QPen(QColor(0xE8, 0x20, 0x20), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    return pixmap;
}

QPixmap acceptGlyph()
{
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(QPointF(6, 5), 10);
    disc.setColorAt(0, QColor(0x7C, 0xE0, 0x6A));
    disc.setColorAt(1, QColor(0x1E, 0x8C, 0x1E));
    p.setPen(QPen(QColor(0x15, 0x60, 0x15), 1));
    p.setBrush(disc);
    // The half-pixel inset keeps the one-pixel outline inside the 16 x 16 picture.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QPainterPath arrow;
    arrow.moveTo(4, 6.5);
    arrow.lineTo(8, 6.5);
    arrow.lineTo(8, 3.5);
    arrow.lineTo(12.5, 8);
    arrow.lineTo(8, 12.5);
    arrow.lineTo(8, 9.5);
    arrow.lineTo(4, 9.5);
    arrow.closeSubpath();
    // The pen is switched off, or the disc's green outline would also be drawn around the white
    // arrow.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return pixmap;
}

QPixmap helpGlyph()
{
    return questionMark(QColor(0xF5, 0xD0, 0x20), QColor(0x8A, 0x6A, 0x00));
}

QPixmap helpGlyphDisabled()
{
    return questionMark(QColor(0xC8, 0xC8, 0xC8), QColor(0x90, 0x90, 0x90));
}

} // namespace common::boxartwork
