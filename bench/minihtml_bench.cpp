// Times the mini-HTML layout of a typical message and the opening of the
// message box with it; see bench/README.md.
#include "msgbox/sb.h"
#include "common/ui/minihtml.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

namespace {

// Layout and box timings share this text, so their figures refer to the same content. It mixes
// tags, plain line breaks and a coloured passage.
const char *const kMessage =
    "Sollen alle Tabellen der Datenbank<br><b>/srv/ortivo/daten/mandant-01/</b><br>neu aufgebaut werden?"
    "\r\n\r\n<FONT color=\"#FF0000\">Alle Zugriffe auf die Datenbank müssen vorher beendet werden!</FONT>"
    "<br>Die alten Dateien werden im Ordner <b>Backup-Rekonstrukt</b> gesichert.";

common::minihtml::Style messageStyle(const QPaintDevice *device)
{
    // Qt takes the first of these families that is installed, so the figures depend on the fonts
    // of the machine. The style keeps only a pointer to the device, which must outlive it.
    common::minihtml::Style style;
    style.font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                            QStringLiteral("DejaVu Sans")});
    style.font.setPointSize(10);
    style.device = device;
    return style;
}

double layoutMicroseconds(int rounds, QPainter *painter, const QPaintDevice *device)
{
    // The text is prepared once before the clock starts, so the result covers Layout alone.
    const QString prepared = common::minihtml::PrepareText(common::PrepareBoxText(kMessage));
    const common::minihtml::Style style = messageStyle(device);
    common::minihtml::Request request;
    // The width is that of the image in main; the height is large enough not to limit the message.
    request.rect = QRect(0, 0, 406, 65535);
    request.painter = painter;
    int checksum = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        checksum += common::minihtml::Layout(prepared, style, request).height;
    // A mean, not a median: 100 ms over 2000 rounds gives 50 us.
    const double us = clock.nsecsElapsed() / 1000.0 / rounds;
    // Using the summed heights keeps the layout calls from being optimised away, and stops the run
    // if they yielded no height.
    if (checksum <= 0)
        std::abort();
    return us;
}

double boxOpenMilliseconds(int boxes)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < boxes; ++i) {
        // The box is destroyed at the end of each pass, so construction, set-up, showing, event
        // handling and closing are all timed. show() does not wait for an answer, which lets the
        // loop run unattended.
        TFSB_BOX box;
        box.setupMessage(TFSB_BOX::Mode::Question, kMessage, QString(), QString());
        box.show();
        QApplication::processEvents();
    }
    return clock.nsecsElapsed() / 1e6 / boxes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    QImage image(406, 200, QImage::Format_ARGB32_Premultiplied);
    layoutMicroseconds(50, nullptr, &image); // warm the font caches
    const double layout = layoutMicroseconds(rounds, nullptr, &image);
    // Created only after the measuring run, which passes no painter; the difference between both
    // figures is the cost of drawing.
    QPainter painter(&image);
    const double draw = layoutMicroseconds(rounds, &painter, &image);
    painter.end();
    // Boxes get a twentieth of the rounds, at least one to avoid dividing by zero: 2000 rounds
    // open 100 boxes.
    const double box = boxOpenMilliseconds(std::max(1, rounds / 20));

    std::printf("message layout (measure only): %.1f us\n", layout);
    std::printf("message layout and drawing:    %.1f us\n", draw);
    std::printf("message box open and close:    %.2f ms\n", box);
    std::printf("RESULT layout_us=%.1f draw_us=%.1f box_open_ms=%.2f\n", layout, draw, box);
    return 0;
}
