#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QPrinter;
class QWidget;

// What the viewer's window needs of the help content: the help folder, the
// topic index as tree nodes, the topic documents and the view that shows and
// prints them. The window knows nothing else about the content, so the
// implementation behind these declarations can be exchanged alone.
namespace helpview {

// The topic reference of a tree node: the document's file name without
// extension and a second field the viewer keeps but does not use.
struct TID2 {
    QString DocumentId;
    QString SecondField;
};

// One node of the tree in the order it is added; parents come before their
// children. Node 0 is the root "Willkommen".
struct TopicNode {
    QString text;
    int level = 0;
    int parent = -1; // index of the parent node, -1 at the top level
    bool hasTopic = false; // the root has no topic reference
    TID2 topic;
};

struct TopicTree {
    std::vector<TopicNode> nodes;
    // The message for the user when the build stopped ("Baum beschädigt") or
    // the index could not be read; the nodes built until then stay.
    QString error;
};

inline const QString kRootText = QStringLiteral("Willkommen");
inline const QString kBrokenTree = QStringLiteral("Baum beschädigt");

// The help folder for the program's arguments (arguments[0] is the program;
// the next one names a folder relative to the program's folder), with a
// trailing separator.
QString HelpFolder(const QStringList &arguments);
// The topic index file; its folder is created on the way.
QString TopicIndexPath(const QString &helpFolder);
// The topic document of a document id (the help folder, the id, ".rvf").
QString TopicDocumentPath(const QString &helpFolder, const QString &documentId);
// Reads the topic index of the help folder and builds the tree nodes.
TopicTree BuildTopicTreeFromFolder(const QString &helpFolder);
// The welcome page shown for the root and for missing topics, as HTML.
QString WelcomePageHtml();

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
    // Prints all pages with the job title and margins of 20 mm; returns the
    // number of pages printed, 0 when there was nothing to print.
    virtual int Print(QPrinter &printer, const QString &title) = 0;
};

// The view with the component name `rv`, owned by the parent widget.
IDocumentView *CreateDocumentView(QWidget *parent);

} // namespace helpview
