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
    // The vertical scroll bar is there from the start: appearing after the
    // first layout step, it would narrow the text and have the first screen
    // laid out twice more. A topic that fits loses it again afterwards.
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    if (policy == Qt::ScrollBarAsNeeded)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTextCursor edit(document_);
    edit.beginEditBlock();
    document_->setDefaultFont(style_.normalFont());
    const RvfReadResult result = LoadRvfFile(path, *document_);
    edit.endEditBlock();
    setVerticalScrollBarPolicy(policy);
    lastError_ = result.error;
    return result.ok;
}

void TRichView::ShowUnreadableTopicNotice()
{
    const QString reason = lastError_;
    Clear();
    QTextCursor cursor(document_);
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    cursor.insertText(kUnreadableTopicNotice, heading);
    if (!reason.isEmpty()) {
        QTextCharFormat detail;
        detail.setForeground(QColor(0x80, 0x80, 0x80));
        cursor.insertBlock();
        cursor.insertText(reason, detail);
    }
    lastError_ = reason;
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

bool TRichView::breaksBefore(const QTextBlock &block)
{
    if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        return true;
    const QTextBlock previous = block.previous();
    return previous.isValid() && previous.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter;
}

void TRichView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    // Only the blocks on the screen are looked at, so a long topic costs no
    // more to paint than a short one.
    QAbstractTextDocumentLayout *layout = document_->documentLayout();
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    const int bottom = top + viewport()->height();
    QTextBlock block = document_->findBlock(layout->hitTest(QPointF(0, top), Qt::FuzzyHit));
    if (block.previous().isValid())
        block = block.previous();
    QPainter painter(viewport());
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    for (; block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        if (box.top() > bottom + 1)
            break;
        const int y = int(box.top()) - top - 1;
        if (y >= -1 && breaksBefore(block))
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
