/*
 * Paints the program's icons and button pictures with QPainter instead of loading image files.
 * Each picture starts as a transparent pixmap and is drawn with antialiasing, the database icon in
 * fractions of its size, the others in fixed pixel coordinates. QPixmap needs a running
 * QGuiApplication, so none of these functions may be called before it exists.
 */
#include "dbmend/ui/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace dbmend::artwork {

namespace {

// A new QPixmap has undefined content, so it must be filled before anything is painted on it.
QPixmap transparentPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A cylinder of three stacked discs inside the rectangle.
void drawCylinder(QPainter &p, const QRectF &box, const QColor &base)
{
    // Height of the flattened ellipse for lid and bottom; a box 32 high gives 7.04.
    const qreal ellipse = box.height() * 0.22;
    QLinearGradient body(box.topLeft(), box.topRight());
    body.setColorAt(0.0, base.darker(135));
    body.setColorAt(0.45, base.lighter(135));
    body.setColorAt(1.0, base.darker(150));

    // The outline runs down the left side, along the front of the bottom, up the right side and
    // back along the front edge of the lid. arcTo counts degrees counterclockwise from three
    // o'clock, so both arcs pass through the lower half of their ellipse.
    QPainterPath path;
    path.moveTo(box.left(), box.top() + ellipse / 2);
    path.lineTo(box.left(), box.bottom() - ellipse / 2);
    path.arcTo(QRectF(box.left(), box.bottom() - ellipse, box.width(), ellipse), 180, 180);
    path.lineTo(box.right(), box.top() + ellipse / 2);
    path.arcTo(QRectF(box.left(), box.top(), box.width(), ellipse), 0, -180);
    p.setPen(QPen(base.darker(190), 1));
    p.setBrush(body);
    p.drawPath(path);

    p.setBrush(Qt::NoBrush);
    for (int ring = 1; ring <= 2; ++ring) {
        // Splits the side into three equal discs: 32 high leaves 24.96, so the rings lie 8.32 and
        // 16.64 below the top. drawArc counts in sixteenths of a degree, unlike arcTo above.
        const qreal y = box.top() + (box.height() - ellipse) * ring / 3;
        p.drawArc(QRectF(box.left(), y, box.width(), ellipse), 180 * 16, 180 * 16);
    }
    // The lid comes last, so that it covers the upper edge of the body.
    p.setBrush(base.lighter(160));
    p.drawEllipse(QRectF(box.left(), box.top(), box.width(), ellipse));
}

// The head lies at the origin and the shaft runs to the right until the painter is turned
// clockwise by the angle. Saving and restoring keeps this shift from the caller's later drawing.
void drawWrench(QPainter &p, const QPointF &head, qreal length, qreal angle)
{
    p.save();
    p.translate(head);
    p.rotate(angle);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(170, 175, 185));
    QPainterPath wrench;
    wrench.addEllipse(QPointF(0, 0), length * 0.22, length * 0.22);
    wrench.addRoundedRect(QRectF(0, -length * 0.07, length, length * 0.14), 2, 2);
    // Merging head and shaft removes the lines inside their overlap, which the default fill rule
    // would also leave as a hole.
    p.drawPath(wrench.simplified());
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-length * 0.22, -length * 0.07, length * 0.2, length * 0.14));
    p.restore();
}

} // namespace

QPixmap databaseIcon(int size)
{
    QPixmap pixmap = transparentPixmap(size, size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawCylinder(p, QRectF(size * 0.18, size * 0.06, size * 0.64, size * 0.88), QColor(70, 120, 190));
    return pixmap;
}

QPixmap headerPicture()
{
    QPixmap pixmap = transparentPixmap(40, 40);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    drawCylinder(p, QRectF(4, 3, 24, 32), QColor(70, 120, 190));
    // Turned by 125 degrees, the shaft of 22 points down to the left and ends near (20, 30), in
    // front of the cylinder.
    drawWrench(p, QPointF(33, 12), 22, 125);
    return pixmap;
}

QPixmap rebuildGlyph()
{
    QPixmap pixmap = transparentPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green(40, 150, 60);
    p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
    // From 60 degrees the arc runs 270 counterclockwise, leaving a quarter open on the right; the
    // triangle below sits at its start as the arrowhead.
    p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(green);
    const QPointF tip[] = {QPointF(13.5, 1.5), QPointF(19.5, 5.0), QPointF(13.5, 9.0)};
    p.drawPolygon(tip, 3);
    return pixmap;
}

QPixmap closeGlyph()
{
    QPixmap pixmap = transparentPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 70, 30), 1));
    p.setBrush(QColor(190, 130, 70));
    p.drawRect(QRectF(4.5, 2.5, 11, 19));
    p.setBrush(QColor(250, 220, 90));
    p.drawEllipse(QPointF(13, 12), 1.2, 1.2);
    p.setPen(QPen(QColor(200, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(14, 17), QPointF(22, 17));
    // Both short strokes end where the long one does, at (22, 17), and so form the arrowhead.
    p.drawLine(QPointF(19, 14), QPointF(22, 17));
    p.drawLine(QPointF(19, 20), QPointF(22, 17));
    return pixmap;
}

QIcon windowIcon()
{
    QIcon drawn;
    // Each size is drawn on its own, so outlines stay one pixel wide instead of being blurred by
    // scaling.
    for (int size : {16, 24, 32, 48, 64})
        drawn.addPixmap(databaseIcon(size));
    // The installed program's icon from the icon theme; the drawn one where
    // the program runs uninstalled.
    return QIcon::fromTheme(QStringLiteral("de.ortivo.dbmend"), drawn);
}

} // namespace dbmend::artwork
