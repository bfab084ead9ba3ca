#include "richview/rvprint.h"

#include "common/core/errors.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextFrame>

#include <memory>

namespace richview {

int PrintDocument(const RvDocument &document, QPrinter &printer, const QString &title)
{
    if (document.isEmpty())
        return 0;
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    printer.setDocName(title);
    printer.setCopyCount(1);
    printer.setCollateCopies(false);
    printer.setPrintRange(QPrinter::AllPages);

    // The copy is laid out for the printer; its parent, the original, hands it the pictures.
    std::unique_ptr<QTextDocument> pages(document.clone(const_cast<RvDocument *>(&document)));
    pages->documentLayout()->setPaintDevice(&printer);
    const QRectF body = printer.pageRect(QPrinter::DevicePixel);
    pages->setPageSize(body.size());
    QTextFrameFormat root = pages->rootFrame()->frameFormat();
    root.setMargin(0);
    pages->rootFrame()->setFrameFormat(root);
    const int count = pages->pageCount();
    if (count <= 0)
        return 0;

    QPainter painter;
    if (!painter.begin(&printer))
        throw common::OrtivoError(QStringLiteral("Der Drucker kann nicht gestartet werden."));
    for (int page = 0; page < count; ++page) {
        if (page > 0)
            printer.newPage();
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

int PrintDocumentToPdf(const RvDocument &document, const QString &pdfPath, const QString &title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setPageSize(QPageSize(QPageSize::A4));
    return PrintDocument(document, printer, title);
}

} // namespace richview
