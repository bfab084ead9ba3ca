// Stand-in for the rich-text document view until the project's own view is
// linked: a read-only QTextBrowser that reads topic files as HTML (or plain
// text) and prints through QTextDocument.
#include "helpview/ui/helpcontent.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

namespace helpview {

namespace {

const qreal kPrintMarginMm = 20;

class TextBrowserView : public QTextBrowser, public IDocumentView {
public:
    explicit TextBrowserView(QWidget *parent) : QTextBrowser(parent)
    {
        setObjectName(QStringLiteral("rv"));
        setReadOnly(true);
        // The viewer follows no links.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        setFrameShape(QFrame::NoFrame);
    }

    QWidget *widget() override { return this; }
    void Clear() override { clear(); }

    // False only when the file can't be opened; the view then keeps its content. An empty file
    // loads as an empty page.
    bool LoadRVF(const QString &path) override
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = file.readAll();
        // The first byte that isn't white space decides: " <p>" is read as HTML, "See <b>" as
        // plain text with the tag visible.
        if (bytes.trimmed().startsWith('<'))
            setHtml(QString::fromUtf8(bytes));
        else
            setPlainText(QString::fromUtf8(bytes));
        return true;
    }

    void InsertWelcomePage() override
    {
        // The welcome HTML names a size and a colour but no face, so the face comes from here.
        document()->setDefaultFont(QFont(QStringLiteral("Verdana")));
        setHtml(WelcomePageHtml());
    }

    void Format() override { document()->adjustSize(); }

    // Gives the number of pages laid out, or 0 when nothing was sent to the printer.
    int Print(QPrinter &printer, const QString &title) override
    {
        if (document()->isEmpty())
            return 0;
        printer.setDocName(title);
        printer.setPageMargins(QMarginsF(kPrintMarginMm, kPrintMarginMm, kPrintMarginMm, kPrintMarginMm),
                               QPageLayout::Millimeter);
        printer.setCopyCount(1);
        printer.setCollateCopies(false);
        // 0, 0 stands for all pages and drops a range set on the printer before.
        printer.setFromTo(0, 0);
        // Laying out for the printer changes the document, so a copy takes it and the view on
        // screen stays as it is.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->documentLayout()->setPaintDevice(&printer);
        // Needs the margins set above, since they shrink the page rectangle. With the page size
        // fixed, print() keeps this pagination and the count below holds for it.
        copy->setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
        const int pages = copy->pageCount();
        if (pages < 1)
            return 0;
        copy->print(&printer);
        return pages;
    }
};

} // namespace

IDocumentView *CreateDocumentView(QWidget *parent)
{
    return new TextBrowserView(parent);
}

} // namespace helpview
