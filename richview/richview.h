#pragma once

#include "richview/rvdocument.h"
#include "richview/rvprint.h"
#include "richview/rvstyle.h"

#include <QIODevice>
#include <QTextEdit>

class QPrinter;
class QTextBlock;

// TRichView: the read-only document view of the help.
//
//   richview::TRichView view(parent);       // style sheet: TRVStyle()
//   view.Clear();
//   bool ok = view.LoadRVF(path);           // false: view.LastError(); what was read stays
//   view.ShowUnreadableTopicNotice();       // instead of what a failed load left
//   view.InsertRVFFromStream(stream);       // a topic document at the first position
//   view.Format();
//   view.Print(printer);                    // after QPrintDialog; job "Hilfe..........."
//   view.PrintToPdf(file);                  // the same without a dialog
//
// Text can be selected and copied (plain and rich text); a double click selects
// a word, a right click removes the selection, page breaks show as dashed
// lines. Hypertext is drawn but clicking it does nothing.
namespace richview {

// The notice shown in place of a topic that cannot be read.
inline const QString kUnreadableTopicNotice =
    QStringLiteral("Dieses Hilfethema ist beschädigt oder nicht lesbar und kann nicht angezeigt werden.");

class TRichView : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichView(QWidget *parent = nullptr);

    void SetStyleSheet(const TRVStyle &style);
    const TRVStyle &StyleSheet() const { return style_; }
    RvDocument *Document() const { return document_; }

    // Empties the view: text, pictures and document properties.
    void Clear();

    // Empties the view and loads the topic file. False when the file could
    // not be read completely; LastError() tells why and the part read stays.
    bool LoadRVF(const QString &path);

    // Empties the view and shows in the topic's place a short notice that it
    // is damaged or unreadable and cannot be shown, with LastError() below it.
    void ShowUnreadableTopicNotice();

    // Reads a topic document from the stream's current position and inserts it
    // at the first position of the view. False when it was not read completely.
    bool InsertRVFFromStream(QIODevice &stream);

    // Writes the whole document into the stream; false on a write failure.
    bool SaveRVFToStream(QIODevice &stream);

    // Brings the layout, the scroll range and the page-break marks up to date.
    void Format();

    // Prints all pages (see richview::PrintDocument); returns the page count,
    // 0 when there was nothing to print.
    int Print(QPrinter &printer, const QString &title = kPrintJobTitle);
    int PrintToPdf(const QString &pdfPath, const QString &title = kPrintJobTitle);

    QString LastError() const { return lastError_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void applyStyleSheet();
    static bool breaksBefore(const QTextBlock &block);

    TRVStyle style_;
    RvDocument *document_;
    QString lastError_;
};

} // namespace richview
