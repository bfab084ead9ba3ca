// Draws the pictures of the demo help: the steps of a rebuild as a flow of
// boxes. Called at build time with the folder to write into.
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Lays the boxes out from left to right and draws an arrow after each but the last, then adds a
// caption above and below.
void drawRebuildSteps(const QString &path)
{
    const QStringList steps {QStringLiteral("Tabelle\nöffnen"), QStringLiteral("Sätze\nkopieren"),
                             QStringLiteral("Indexe\nanlegen"), QStringLiteral("Alte Dateien\nsichern"),
                             QStringLiteral("Neue Dateien\neinsetzen")};
    const int boxWidth = 96;
    const int gap = 22;
    // Five boxes give 5 * (96 + 22) + 22 = 612 pixels; the extra gap is the right margin.
    QImage image(steps.size() * (boxWidth + gap) + gap, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    for (int i = 0; i < steps.size(); ++i) {
        // The left edges are 22, 140, 258, 376 and 494, so the last box ends at 590, one gap
        // before the image's edge.
        const QRectF box(gap + i * (boxWidth + gap), 40, boxWidth, 64);
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        // The step that saves the old files stands out in yellow; the others are blue.
        fill.setColorAt(0, i == 3 ? QColor(0xFE, 0xF5, 0xBC) : QColor(0xE4, 0xEE, 0xFA));
        fill.setColorAt(1, Qt::white);
        painter.setPen(QPen(QColor(0x33, 0x55, 0x88), 1.5));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
        painter.setPen(Qt::black);
        painter.drawText(box, Qt::AlignCenter, steps[i]);
        if (i + 1 < steps.size()) {
            const qreal y = box.center().y();
            // After the first box, which ends at 118, the line runs from 122 to 134. The head
            // reaches from 130 to its tip at 138, covering the line's end and stopping 2 pixels
            // before the next box.
            const qreal x = box.right() + 4;
            painter.setPen(QPen(QColor(0x33, 0x55, 0x88), 2));
            painter.drawLine(QPointF(x, y), QPointF(x + gap - 10, y));
            QPainterPath head;
            head.moveTo(x + gap - 6, y);
            head.lineTo(x + gap - 14, y - 5);
            head.lineTo(x + gap - 14, y + 5);
            head.closeSubpath();
            painter.fillPath(head, QColor(0x33, 0x55, 0x88));
        }
    }
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(QRectF(0, 8, image.width(), 24), Qt::AlignCenter,
                     QStringLiteral("Für jede Tabelle der Datenbank"));
    painter.drawText(QRectF(0, 114, image.width(), 24), Qt::AlignCenter,
                     QStringLiteral("Die alten Dateien liegen danach in „Backup-Rekonstrukt“"));
    // The painter must be finished with the image before it is saved.
    painter.end();
    image.save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    // QGuiApplication picks its platform plugin when it is constructed, so this has to come first.
    // Offscreen lets the build run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object exists, because Qt removes the options it knows from
    // argc.
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: mkhelpbilder ZIELORDNER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder is already there, so repeated builds pass.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "mkhelpbilder: Ordner kann nicht angelegt werden\n");
        return 1;
    }
    drawRebuildSteps(folder + QStringLiteral("/ablauf.png"));
    return 0;
}
