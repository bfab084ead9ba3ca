#pragma once

#include "helpview/core/helpfolder.h"
#include "helpview/core/topictree.h"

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
};

// The view with the component name `rv`, owned by the parent widget.
IDocumentView *CreateDocumentView(QWidget *parent);

} // namespace helpview
