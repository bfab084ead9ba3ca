// Feeds arbitrary text to the mini-HTML preparation, layout, drawing and hit
// test and to the message box's text preparation: nothing may crash or hang,
// and the layout's figures must stay sane.
#include "msgbox/sb.h"
#include "common/ui/minihtml.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

// Fontconfig keeps its pattern caches until the process ends; those are not
// leaks of the layout.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int width = 20 + data[0] % 200;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                           static_cast<qsizetype>(size - 1));
    const QString prepared = common::minihtml::PrepareText(common::PrepareBoxText(text));

    static QImage image(220, 120, QImage::Format_ARGB32);
    QPainter painter(&image);
    common::minihtml::Style style;
    style.font.setFamily(QStringLiteral("DejaVu Sans"));
    style.font.setPointSize(8);
    style.device = &image;
    common::minihtml::Request request;
    request.rect = QRect(0, 0, width, 120);
    request.painter = &painter;
    const common::minihtml::Result drawn = common::minihtml::Layout(prepared, style, request);

    const QPoint hit(width / 2, 6);
    common::minihtml::Request hitTest;
    hitTest.rect = QRect(0, 0, width, 65535);
    hitTest.hitPoint = &hit;
    const common::minihtml::Result measured = common::minihtml::Layout(prepared, style, hitTest);

    style.wordWrap = false;
    style.ellipsis = true;
    common::minihtml::Layout(prepared, style, request);

    if (drawn.height < 0 || measured.height < drawn.height || drawn.linkCount < 0
        || (measured.hitLink >= measured.linkCount && measured.hitLink != -1))
        std::abort();
    return 0;
}
