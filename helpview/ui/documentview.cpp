// The document view of the window: the rich-text component's read-only view
// of topic documents.
#include "helpview/ui/helpcontent.h"

#include "helpview/search/searchindex.h"
#include "richview/htmlimport.h"
#include "richview/richview.h"

#include <QBuffer>
#include <QScrollBar>

namespace helpview {

namespace {

class RichDocumentView : public richview::TRichView, public IDocumentView {
public:
    explicit RichDocumentView(QWidget *parent) : richview::TRichView(parent) { setObjectName(QStringLiteral("rv")); }

    QWidget *widget() override { return this; }
    void Clear() override
    {
        setExtraSelections({});
        richview::TRichView::Clear();
    }
    // A topic that cannot be read shows a short notice instead of what was read of it.
    bool LoadRVF(const QString &path) override
    {
        const bool loaded = richview::TRichView::LoadRVF(path);
        if (!loaded)
            ShowUnreadableTopicNotice();
        return loaded;
    }
    void InsertWelcomePage() override
    {
        QBuffer stream;
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(WelcomePageHtml(), stream);
        InsertRVFFromStream(stream);
    }
    void Format() override { richview::TRichView::Format(); }
    // The document's plain text has one character per document position, so
    // the hits found in it are the document's positions.
    int HighlightHits(const QString &query) override
    {
        QTextCharFormat hit;
        hit.setBackground(QColor(0xFF, 0xE0, 0x40));
        hit.setForeground(QColor(0, 0, 0));
        QList<QTextEdit::ExtraSelection> selections;
        for (const auto &[start, length] : helpsearch::FindHits(document()->toPlainText(), query)) {
            QTextCursor cursor(document());
            cursor.setPosition(start);
            cursor.setPosition(start + length, QTextCursor::KeepAnchor);
            selections.append({cursor, hit});
        }
        setExtraSelections(selections);
        if (!selections.isEmpty())
            ScrollIntoSight(selections.first().cursor.selectionStart());
        return int(selections.size());
    }
    // A position out of sight comes to a third of the view's height.
    void ScrollIntoSight(int position)
    {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        setTextCursor(cursor);
        const QRect place = cursorRect(cursor);
        if (place.top() < 0 || place.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + place.top() - viewport()->height() / 3);
    }
    int Print(QPrinter &printer, const QString &title) override { return richview::TRichView::Print(printer, title); }
};

} // namespace

IDocumentView *CreateDocumentView(QWidget *parent)
{
    return new RichDocumentView(parent);
}

} // namespace helpview
