// The document view of the window: the rich-text component's read-only view
// of topic documents.
#include "helpview/ui/helpcontent.h"

#include "helpview/search/searchindex.h"
#include "richview/htmlimport.h"
#include "richview/richview.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QUrl>

namespace helpview {

namespace {

const QColor kHitColour(0xFF, 0xE0, 0x40);
const QColor kCurrentHitColour(0xFF, 0x96, 0x32);

// Builds a mark that is painted over the text and leaves the document unchanged. The black
// foreground replaces the text's own colour, so a hit stays readable on both mark colours.
QTextEdit::ExtraSelection marked(QTextDocument *document, const TextRange &range, const QColor &colour)
{
    QTextCharFormat format;
    format.setBackground(colour);
    format.setForeground(QColor(0, 0, 0));
    QTextCursor cursor(document);
    cursor.setPosition(range.start);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    return {cursor, format};
}

// A QFont has either a point size or a pixel size and reports -1 for the other, so the one in use
// is scaled. Pixel sizes are whole numbers and must stay above 0, hence the rounding and the lower
// limit of 1.
void scaleFont(QFont &font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
}

// The size a picture shows with: the one its format asks for, else its own.
QSizeF shownSize(const QTextImageFormat &format, const richview::RvDocument &document)
{
    const QSize own = document.pictures().value(QUrl(format.name()).toString()).size;
    const qreal width = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : own.width();
    const qreal height = format.hasProperty(QTextFormat::ImageHeight) ? format.height() : own.height();
    return {width, height};
}

// The character format at the new size; false when it has no size of its own.
bool scaleFormat(QTextCharFormat &format, const richview::RvDocument &document, qreal factor)
{
    if (format.isImageFormat()) {
        QTextImageFormat picture = format.toImageFormat();
        const QSizeF size = shownSize(picture, document);
        // A picture with no size in its format and none known to the document has an empty size;
        // it is left as it is.
        if (size.isEmpty())
            return false;
        picture.setWidth(size.width() * factor);
        picture.setHeight(size.height() * factor);
        format = picture;
        return true;
    }
    // A text without a size of its own takes the default font, which scaleDocument() scales
    // separately, so nothing is changed for it here.
    bool scaled = false;
    if (format.hasProperty(QTextFormat::FontPointSize)) {
        format.setFontPointSize(format.fontPointSize() * factor);
        scaled = true;
    }
    if (format.hasProperty(QTextFormat::FontPixelSize)) {
        const int pixels = format.intProperty(QTextFormat::FontPixelSize);
        format.setProperty(QTextFormat::FontPixelSize, qMax(1, qRound(pixels * factor)));
        scaled = true;
    }
    return scaled;
}

// Scales every text with a size of its own and every picture (whose own
// sizes the source carries) in one change of the document.
void scaleFormats(QTextDocument &document, const richview::RvDocument &source, qreal factor)
{
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    // The changes are collected first, because setting a format can split or join the fragments
    // the loop is walking over. Their positions stay valid afterwards, since formats change no
    // text.
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (scaleFormat(format, source, factor))
                changes.push_back({fragment.position(), fragment.length(), format});
        }
    }
    QTextCursor edit(&document);
    edit.beginEditBlock();
    for (const Change &change : changes) {
        QTextCursor cursor(&document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        // This replaces the whole format, which is why each change carries a full copy of the
        // fragment's own format and not just the new size.
        cursor.setCharFormat(change.format);
    }
    edit.endEditBlock();
}

// Scales the default font too.
void scaleDocument(richview::RvDocument &document, qreal factor)
{
    QFont font = document.defaultFont();
    scaleFont(font, factor);
    document.setDefaultFont(font);
    scaleFormats(document, document, factor);
}

// The selection as HTML at the document's own sizes (`zoom` is the view's),
// its pictures inside it as data addresses, so another program shows them
// without the topic file.
QString htmlWithPictures(const QTextDocumentFragment &selection, const richview::RvDocument &source, int zoom)
{
    // The work is done on a copy, so the shown document keeps its sizes and picture names. At a
    // zoom of 150 the factor is 100 / 150, which turns a text shown at 18 pt back into its 12 pt.
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(selection);
    if (zoom != 100)
        scaleFormats(copy, source, 100.0 / zoom);
    for (richview::PicturePlace &place : richview::picturePlaces(copy)) {
        // The copy has only the names of the pictures, so their data comes from the source
        // document. A picture without data there keeps its name.
        const richview::Picture picture = source.pictures().value(QUrl(place.format.name()).toString());
        if (picture.data.isEmpty())
            continue;
        place.format.setName(QStringLiteral("data:image/%1;base64,%2")
                                 .arg(QString::fromLatin1(picture.format), QString::fromLatin1(picture.data.toBase64())));
        QTextCursor cursor(&copy);
        cursor.setPosition(place.position);
        cursor.setPosition(place.position + place.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(place.format);
    }
    return copy.toHtml();
}

// Shows topics at the wanted zoom by rescaling the sizes stored in the document itself. zoom_ is
// the percentage asked for, zoomApplied_ the one the present content already has; code that
// replaces the content has to set zoomApplied_ back to 100, and Format() then brings the two
// together. The marks of hits are extra selections and no part of the document.
class RichDocumentView : public richview::TRichView, public IDocumentView {
public:
    explicit RichDocumentView(QWidget *parent) : richview::TRichView(parent) { setObjectName(QStringLiteral("rv")); }

    QWidget *widget() override { return this; }
    void Clear() override
    {
        setExtraSelections({});
        richview::TRichView::Clear();
        zoomApplied_ = 100;
    }
    // A topic that cannot be read shows a short notice instead of what was read of it.
    bool LoadRVF(const QString &path) override
    {
        const bool loaded = richview::TRichView::LoadRVF(path);
        zoomApplied_ = 100;
        if (!loaded)
            ShowUnreadableTopicNotice();
        return loaded;
    }
    // Does not reset zoomApplied_, so Clear() has to come before it; otherwise the new page would
    // count as already scaled.
    void InsertWelcomePage() override
    {
        QBuffer stream;
        richview::TRVHTMLRVFConverter().ConvertHtmlToRvf(WelcomePageHtml(), stream);
        InsertRVFFromStream(stream);
    }
    void Format() override
    {
        // The zoom comes before the layout, so the layout is made with the final sizes.
        applyZoom();
        richview::TRichView::Format();
    }
    // The document's plain text has one character per document position, so
    // the hits found in it are the document's positions.
    int HighlightHits(const QString &query) override
    {
        std::vector<TextRange> ranges;
        for (const auto &[start, length] : helpsearch::FindHits(document()->toPlainText(), query))
            ranges.push_back({start, length});
        // With -1 no hit is the current one: all get the same colour and ShowFound() does not
        // scroll, so the first hit is brought into sight here.
        ShowFound(ranges, -1);
        if (!ranges.empty())
            ScrollIntoSight(ranges.front().start);
        return int(ranges.size());
    }
    // A position out of sight comes to a third of the view's height.
    void ScrollIntoSight(int position)
    {
        QTextCursor cursor(document());
        cursor.setPosition(position);
        setTextCursor(cursor);
        const QRect place = cursorRect(cursor);
        // In a view 600 high, a hit at 900 moves the bar by 900 - 200 = 700 and then stands at
        // 200.
        if (place.top() < 0 || place.bottom() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + place.top() - viewport()->height() / 3);
    }
    // Pages have the document's own sizes, whatever the zoom on the screen.
    int Print(QPrinter &printer, const QString &title) override
    {
        const int zoom = zoomApplied_;
        if (zoom != 100)
            scaleDocument(*Document(), 100.0 / zoom);
        zoomApplied_ = 100;
        // The guard runs after the pages are printed, on whatever way the function is left, and
        // gives the screen its zoom back.
        const auto rezoom = qScopeGuard([this, zoom] {
            scaleDocument(*Document(), zoom / 100.0);
            zoomApplied_ = zoom;
        });
        return richview::TRichView::Print(printer, title);
    }

    QString PlainText() const override { return document()->toPlainText(); }
    // The new list replaces the marks shown before. A current of -1 matches no index, so nothing
    // is marked stronger and nothing scrolls.
    void ShowFound(const std::vector<TextRange> &ranges, int current) override
    {
        QList<QTextEdit::ExtraSelection> selections;
        for (std::size_t i = 0; i < ranges.size(); ++i)
            selections.append(marked(document(), ranges[i], int(i) == current ? kCurrentHitColour : kHitColour));
        setExtraSelections(selections);
        if (current >= 0 && current < int(ranges.size()))
            ScrollIntoSight(ranges[std::size_t(current)].start);
    }
    // The percentage must be above 0, because it becomes the divisor at the next change of zoom.
    void SetZoom(int percent) override
    {
        zoom_ = percent;
        applyZoom();
    }
    void SetWheelZoomHandler(std::function<void(int)> handler) override { wheelZoom_ = std::move(handler); }
    void SetContextMenu(QMenu *menu) override { contextMenu_ = menu; }
    bool HasSelection() const override { return textCursor().hasSelection(); }
    void Copy() override { copy(); }
    void SelectAll() override { selectAll(); }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A right press inside the selection does not reach the base class, so the selection is
        // still there when a command of the menu uses it.
        if (event->button() == Qt::RightButton && selectionHolds(event->position().toPoint())) {
            event->accept();
            return;
        }
        richview::TRichView::mousePressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The base class is not asked even when no menu is set, so the component's standard menu
        // does not appear.
        if (contextMenu_)
            contextMenu_->popup(event->globalPos());
        event->accept();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        if (!(event->modifiers() & Qt::ControlModifier)) {
            richview::TRichView::wheelEvent(event);
            return;
        }
        // A fine wheel sends parts of a step; they add up to whole steps.
        wheelRest_ += event->angleDelta().y();
        // A whole step is 120. Three events of 50 add up to 150, which gives one step and leaves a
        // rest of 30. Division and remainder both round towards zero, so turning the other way
        // works alike with negative numbers.
        const int steps = wheelRest_ / QWheelEvent::DefaultDeltasPerStep;
        wheelRest_ %= QWheelEvent::DefaultDeltasPerStep;
        if (steps != 0 && wheelZoom_)
            wheelZoom_(steps);
        event->accept();
    }
    QMimeData *createMimeDataFromSelection() const override
    {
        const QTextDocumentFragment selection = textCursor().selection();
        auto *data = new QMimeData;
        data->setText(selection.toPlainText());
        data->setHtml(htmlWithPictures(selection, *Document(), zoomApplied_));
        return data;
    }

private:
    // The end is exclusive: a selection from 10 to 15 holds the positions 10 to 14.
    bool selectionHolds(QPoint point) const
    {
        const QTextCursor selection = textCursor();
        const int position = cursorForPosition(point).position();
        return selection.hasSelection() && position >= selection.selectionStart()
               && position < selection.selectionEnd();
    }
    // Scales by the ratio of the two percentages. From 150 to 120 the factor is 0.8, so 18 pt
    // becomes 14.4 pt, the same as 12 pt at 120 percent.
    void applyZoom()
    {
        if (zoomApplied_ == zoom_)
            return;
        scaleDocument(*Document(), qreal(zoom_) / zoomApplied_);
        zoomApplied_ = zoom_;
    }

    int zoom_ = 100;
    int zoomApplied_ = 100;
    int wheelRest_ = 0;
    std::function<void(int)> wheelZoom_;
    // Only borrowed: the menu has to live as long as the view may show it.
    QMenu *contextMenu_ = nullptr;
};

} // namespace

IDocumentView *CreateDocumentView(QWidget *parent)
{
    return new RichDocumentView(parent);
}

} // namespace helpview
