// The document view of the window: the rich-text component's read-only view
// of topic documents.
#include "helpview/ui/helpcontent.h"

#include "richview/htmlimport.h"
#include "richview/richview.h"

#include <QBuffer>

namespace helpview {

namespace {

class RichDocumentView : public richview::TRichView, public IDocumentView {
public:
    explicit RichDocumentView(QWidget *parent) : richview::TRichView(parent) { setObjectName(QStringLiteral("rv")); }

    QWidget *widget() override { return this; }
    void Clear() override { richview::TRichView::Clear(); }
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
    int Print(QPrinter &printer, const QString &title) override { return richview::TRichView::Print(printer, title); }
};

} // namespace

IDocumentView *CreateDocumentView(QWidget *parent)
{
    return new RichDocumentView(parent);
}

} // namespace helpview
