/*
 * Draws the small pictures of the help window in code and loads the window icon from the
 * resources. The drawing functions start from canvas(), a transparent square of 16 pixels, and
 * paint on it in layers, so later shapes cover earlier ones.
 */
#include "helpview/ui/artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace helpview::artwork {

namespace {

QPixmap canvas(int size = 16)
{
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents, so it must be filled before anything is painted on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap blankPage()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    QPainterPath page;
    page.moveTo(2.5, 0.5);
    page.lineTo(10.5, 0.5);
    page.lineTo(13.5, 3.5);
    page.lineTo(13.5, 15.5);
    page.lineTo(2.5, 15.5);
    page.closeSubpath();
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::white);
    p.drawPath(page);
    // These two lines draw the folded corner inside the slanted edge of the outline.
    p.drawLine(QPointF(10.5, 0.5), QPointF(10.5, 3.5));
    p.drawLine(QPointF(10.5, 3.5), QPointF(13.5, 3.5));
    return pixmap;
}

QPixmap blueSquare()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setPen(QColor(0x00, 0x00, 0x80));
    p.setBrush(QColor(0x33, 0x66, 0xCC));
    // With a pen one pixel wide the outline adds a pixel to each dimension: 7 becomes 8, covering
    // 4 to 11 and leaving 4 pixels free on each side.
    p.drawRect(4, 4, 7, 7);
    return pixmap;
}

QPixmap envelope()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(QColor(0xFF, 0xF8, 0xDC));
    p.drawRect(1, 3, 13, 9);
    p.drawLine(1, 3, 8, 9);
    p.drawLine(14, 3, 8, 9);
    return pixmap;
}

} // namespace

QPixmap treeImage(int index)
{
    switch (index) {
    case 1: return blueSquare();
    case 2: return envelope();
    // Index 0 and any unknown or negative index get the blank page.
    default: return blankPage();
    }
}

QPixmap printerGlyph()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 8, 6); // the paper
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    // Must follow the paper, whose lower edge it covers, and come before the printed sheet, which
    // lies over it.
    p.drawRect(1, 6, 14, 6); // the body
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 8, 5); // the printed sheet
    p.setPen(QColor(0x00, 0xA0, 0x00));
    p.drawPoint(13, 8);
    return pixmap;
}

QPixmap closePicture()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x10, 0x10), 1));
    p.setBrush(QColor(0xD0, 0x30, 0x30));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Both strokes cross at (8, 8), the centre of the circle, since 1.5 + 13 / 2 = 8.
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return pixmap;
}

QIcon windowIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/de.ortivo.helpview.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace helpview::artwork
