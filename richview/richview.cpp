#include "richview/richview.h"

#include "common/core/errors.h"
#include "richview/rvfformat.h"
#include "richview/rvfreader.h"
#include "richview/rvfwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

namespace richview {

TRichView::TRichView(QWidget *parent) : QTextEdit(parent), document_(new RvDocument(this))
{
    setDocument(document_);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    applyStyleSheet();
    connect(document_, &QTextDocument::contentsChanged, this, [this] { pageBreaksKnown_ = false; });
}

void TRichView::SetStyleSheet(const TRVStyle &style)
{
    style_ = style;
    applyStyleSheet();
}

void TRichView::applyStyleSheet()
{
    document_->setDefaultFont(style_.normalFont());
    if (const TextStyle *jump = style_.textStyle(QStringLiteral("Jump 1"))) {
        QPalette colours = palette();
        colours.setColor(QPalette::Link, jump->color);
        setPalette(colours);
    }
}

void TRichView::Clear()
{
    document_->clearAll();
    document_->setDefaultFont(style_.normalFont());
    lastError_.clear();
}

bool TRichView::LoadRVF(const QString &path)
{
    // Emptying and reading make one change of the document, so the view lays
    // out the first screen at once and the rest in the background.
    QTextCursor edit(document_);
    edit.beginEditBlock();
    document_->setDefaultFont(style_.normalFont());
    const RvfReadResult result = LoadRvfFile(path, *document_);
    edit.endEditBlock();
    lastError_ = result.error;
    return result.ok;
}

bool TRichView::InsertRVFFromStream(QIODevice &stream)
{
    const QByteArray data = stream.read(rvf::kMaxFileSize);
    QTextCursor first(document_);
    first.movePosition(QTextCursor::Start);
    const RvfReadResult result = ReadRvf(data, *document_, first);
    lastError_ = result.error;
    return result.ok;
}

bool TRichView::SaveRVFToStream(QIODevice &stream)
{
    try {
        document_->styles() = style_.namedStyles();
        SaveRvf(*document_, stream);
        return true;
    } catch (const common::OrtivoError &error) {
        lastError_ = error.text();
        return false;
    }
}

void TRichView::Format()
{
    // Qt lays the document out from the top as far as it is shown and the rest
    // in the background, so a long topic appears at once; formatting only has
    // to bring the marks and the picture up to date.
    pageBreaksKnown_ = false;
    viewport()->update();
}

int TRichView::Print(QPrinter &printer, const QString &title)
{
    return PrintDocument(*document_, printer, title);
}

int TRichView::PrintToPdf(const QString &pdfPath, const QString &title)
{
    return PrintDocumentToPdf(*document_, pdfPath, title);
}

const QList<int> &TRichView::pageBreakBlocks()
{
    if (!pageBreaksKnown_) {
        pageBreaks_.clear();
        for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                pageBreaks_.append(block.blockNumber());
            else if (block.blockNumber() > 0
                     && block.previous().blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter)
                pageBreaks_.append(block.blockNumber());
        }
        pageBreaksKnown_ = true;
    }
    return pageBreaks_;
}

void TRichView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    const QList<int> &breaks = pageBreakBlocks();
    if (breaks.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    for (int number : breaks) {
        const QRectF box = document_->documentLayout()->blockBoundingRect(document_->findBlockByNumber(number));
        const int y = int(box.top()) - top - 1;
        if (y >= -1 && y <= viewport()->height())
            painter.drawLine(-left, y, viewport()->width(), y);
    }
}

void TRichView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void TRichView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept(); // the right button removes the selection instead
}

} // namespace richview
