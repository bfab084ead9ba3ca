#pragma once

#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"
#include "helpview/ui/pagefind.h"

#include <functional>
#include <vector>

class QMenu;
class QPrinter;
class QString;
class QWidget;

// What the viewer's window needs of the help content: the help folder and
// the topic tree (helpview/core), and the read-only document view that shows
// and prints a topic (richview). The window knows nothing else about them.
namespace helpview {

// The read-only document view that shows a topic.
class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    virtual QWidget *widget() = 0;
    virtual void Clear() = 0;
    // Loads a topic document; whatever was read stays when it fails.
    virtual bool LoadRVF(const QString &path) = 0;
    virtual void InsertWelcomePage() = 0;
    virtual void Format() = 0;
    // Highlights the hits of a search query in the shown topic and scrolls the
    // first into sight; returns the number of hits. Clear() removes them.
    virtual int HighlightHits(const QString &query) = 0;
    // Prints all pages with the job title and margins of 20 mm; returns the
    // number of pages printed, 0 when there was nothing to print.
    virtual int Print(QPrinter &printer, const QString &title) = 0;

    // The shown topic's text, one character per document position.
    virtual QString PlainText() const = 0;
    // Marks the ranges found in the topic, the current one stronger, and
    // scrolls it into sight; no ranges removes the marks.
    virtual void ShowFound(const std::vector<TextRange> &ranges, int current) = 0;
    // Text and pictures at this size in percent; topics shown later too.
    virtual void SetZoom(int percent) = 0;
    // Called with the steps (positive: larger) of a wheel turned with Ctrl held.
    virtual void SetWheelZoomHandler(std::function<void(int steps)> handler) = 0;
    // The menu a right click shows. A right click on the selection keeps it;
    // elsewhere it removes it.
    virtual void SetContextMenu(QMenu *menu) = 0;
    virtual bool HasSelection() const = 0;
    // Copies the selection as plain text and as HTML that carries its pictures.
    virtual void Copy() = 0;
    virtual void SelectAll() = 0;
};

// The view with the component name `rv`, owned by the parent widget.
IDocumentView *CreateDocumentView(QWidget *parent);

} // namespace helpview
