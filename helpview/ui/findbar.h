#pragma once

#include "helpview/ui/pagefind.h"

#include <QFrame>

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace helpview {

class IDocumentView;

// The bar under the topic that finds a text in it (see pagefind.h): every hit
// marked, the current one stronger and in sight, "3 von 17" beside the
// field. Enter goes to the next hit, Shift+Enter to the one before; the
// window adds F3, Shift+F3 and Esc. A topic shown while the bar is open is
// searched from its start.
class FindBar : public QFrame {
    Q_OBJECT

public:
    static inline const QString kNoHitsText = QStringLiteral("Keine Treffer");

    FindBar(IDocumentView *view, QWidget *parent);

    QLineEdit *field() const { return field_; }
    QLabel *countLabel() const { return count_; }
    const PageHits &hits() const { return hits_; }

    // Shows the bar and puts the focus into the field, its text selected.
    void Open();
    // Hides the bar, removes the marks and gives the topic the focus; false
    // when the bar was closed already.
    bool Close();
    // Open the bar when it is closed, then step to the next or previous hit.
    void FindNext();
    void FindPrevious();
    // The window shows another topic.
    void TopicChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void find(int fromPosition);
    void step(bool forward);
    void showHits();

    IDocumentView *view_;
    QLineEdit *field_;
    QLabel *count_;
    FoldedText page_;
    bool pageFolded_ = false;
    PageHits hits_;
};

} // namespace helpview
