#include "richview/rvprint.h"

#include "common/core/errors.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>
#include <memory>

// The resolution Qt's layout takes a picture's pixels to be in: it scales
// pictures on a printer by the printer's resolution over this one.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace richview {

namespace {

// The size a picture is shown with in screen pixels: the one its format
// asks for, else the size of the picture the document carries.
QSizeF shownSize(const QTextImageFormat &format, const RvDocument &source)
{
    QSizeF size(format.width(), format.height());
    if (format.hasProperty(QTextFormat::ImageWidth) && format.hasProperty(QTextFormat::ImageHeight))
        return size;
    const QSize own = source.pictures().value(QUrl(format.name()).toString()).size;
    if (!own.isValid())
        return {};
    if (format.hasProperty(QTextFormat::ImageWidth))
        return QSizeF(size.width(), own.height() * size.width() / own.width());
    if (format.hasProperty(QTextFormat::ImageHeight))
        return QSizeF(own.width() * size.height() / own.height(), size.height());
    return QSizeF(own);
}

// Pictures wider or taller than the printable area are printed smaller, in
// their proportions, so that nothing is cut off; the screen keeps their size.
// A picture stands on a line of text in a paragraph, so the caller leaves
// room for that line and the paragraph's spacing. `room` is in printer pixels,
// `pixelsPerScreenPixel` what one screen pixel takes on the printer.
void fitPicturesToPage(QTextDocument &pages, const RvDocument &source, QSizeF room, qreal pixelsPerScreenPixel)
{
    room /= pixelsPerScreenPixel;
    for (PicturePlace &place : picturePlaces(pages)) {
        const QSizeF size = shownSize(place.format, source);
        if (size.isEmpty() || (size.width() <= room.width() && size.height() <= room.height()))
            continue;
        const qreal factor = std::min(room.width() / size.width(), room.height() / size.height());
        place.format.setWidth(size.width() * factor);
        place.format.setHeight(size.height() * factor);
        QTextCursor cursor(&pages);
        cursor.setPosition(place.position);
        cursor.setPosition(place.position + place.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(place.format);
    }
}

// Lays the document out for the device's printable area and paints every
// page; returns the page count, 0 for an empty document.
int paintPages(const RvDocument &document, QPagedPaintDevice &device, const QRectF &body)
{
    if (document.isEmpty())
        return 0;
    // The copy is laid out for the device; its parent, the original, hands it the pictures.
    std::unique_ptr<QTextDocument> pages(document.clone(const_cast<RvDocument *>(&document)));
    pages->documentLayout()->setPaintDevice(&device);
    pages->setPageSize(body.size());
    QTextFrameFormat root = pages->rootFrame()->frameFormat();
    root.setMargin(0);
    pages->rootFrame()->setFrameFormat(root);
    const qreal line = QFontMetricsF(pages->defaultFont(), &device).height();
    fitPicturesToPage(*pages, document, body.size() - QSizeF(0, 2 * line),
                      device.logicalDpiY() / qreal(qt_defaultDpiY()));
    const int count = pages->pageCount();
    if (count <= 0)
        return 0;

    QPainter painter;
    if (!painter.begin(&device))
        throw common::OrtivoError(QStringLiteral("Der Drucker kann nicht gestartet werden."));
    for (int page = 0; page < count; ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        const QRectF view(0, page * body.height(), body.width(), body.height());
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        pages->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    return count;
}

const QMarginsF kPageMarginsMm(20, 20, 20, 20);

} // namespace

int PrintDocument(const RvDocument &document, QPrinter &printer, const QString &title)
{
    if (document.isEmpty())
        return 0;
    printer.setPageMargins(kPageMarginsMm, QPageLayout::Millimeter);
    printer.setDocName(title);
    printer.setCopyCount(1);
    printer.setCollateCopies(false);
    printer.setPrintRange(QPrinter::AllPages);
    return paintPages(document, printer, printer.pageRect(QPrinter::DevicePixel));
}

QByteArray PrintDocumentToPdfBytes(const RvDocument &document, const QString &title, int &pages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setTitle(title);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(kPageMarginsMm, QPageLayout::Millimeter);
        pages = paintPages(document, writer, writer.pageLayout().paintRectPixels(writer.resolution()));
    }
    return pages > 0 ? buffer.data() : QByteArray();
}

int PrintDocumentToPdf(const RvDocument &document, const QString &pdfPath, const QString &title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setPageSize(QPageSize(QPageSize::A4));
    return PrintDocument(document, printer, title);
}

} // namespace richview
