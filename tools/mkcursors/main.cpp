// Draws the four animated busy cursors and writes them as ACON files:
//   mkcursors OUTPUT_FOLDER
// The build runs it and compiles the files into the programs as resources.
#include "common/ui/anicursor.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>

#include <cmath>
#include <cstdio>

namespace {

struct CursorStyle {
    const char *name;
    int frames;
    int jiffies;
    QColor colour;
    int dots;
};

const CursorStyle kStyles[] = {
    {"CRCURSOR_AJAX01", 12, 4, QColor(40, 90, 170), 12},
    {"CRCURSOR_AJAX02", 12, 4, QColor(40, 140, 70), 12},
    {"CRCURSOR_AJAX03", 8, 6, QColor(200, 100, 40), 8},
    {"CRCURSOR_AJAX04", 12, 4, QColor(90, 90, 90), 12},
};

// A ring of dots whose brightest dot moves one place per frame, with a small
// arrow tip at the hotspot so the pointer position stays visible.
QImage drawFrame(const CursorStyle &style, int frame)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(19, 19);
    for (int dot = 0; dot < style.dots; ++dot) {
        const double angle = 2 * M_PI * dot / style.dots - M_PI / 2;
        const int age = (frame * style.dots / style.frames - dot + style.dots) % style.dots;
        QColor colour = style.colour;
        colour.setAlpha(255 - age * 200 / style.dots);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(centre + QPointF(std::cos(angle) * 9, std::sin(angle) * 9), 2.2, 2.2);
    }
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    const QPointF arrow[] = {QPointF(0.5, 0.5), QPointF(0.5, 11), QPointF(3.5, 8), QPointF(8, 8)};
    p.drawPolygon(arrow, 4);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: mkcursors AUSGABEORDNER\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (const CursorStyle &style : kStyles) {
        QList<common::AniFrame> frames;
        for (int frame = 0; frame < style.frames; ++frame)
            frames.append({drawFrame(style, frame), QPoint(0, 0)});
        QFile file(folder + QLatin1Char('/') + QLatin1String(style.name));
        const QByteArray bytes = common::WriteAniCursor(frames, style.jiffies);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "mkcursors: %s kann nicht geschrieben werden\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
