#pragma once

#include "helpview/core/topictree.h"

#include <QObject>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;

namespace helpview {

class TopicSearch;
struct SearchAnswer;

// The search in the window's left panel: the field, the line that tells the
// viewer is building its index, and the result list that takes the tree's
// place while the field holds text. It searches a short pause after the last
// keystroke and says which result the reader chose; the window lays out the
// widgets and shows the chosen topic.
class SearchPanel : public QObject {
    Q_OBJECT

public:
    static constexpr int kTypingPause = 150; // milliseconds
    static inline const QString kBuildingText = QStringLiteral("Suchindex wird erstellt …");
    static inline const QString kNoHitsText = QStringLiteral("Keine Treffer.");
    static inline const QString kNoTitleHitsText = QStringLiteral("Keine Treffer in den Titeln.");

    // The widgets become children of the parent.
    explicit SearchPanel(QWidget *parent);

    QLineEdit *field() const { return field_; }
    QLabel *status() const { return status_; }
    QListWidget *results() const { return results_; }
    TopicSearch *search() const { return search_; }

    // Searches the help folder with this tree from now on.
    void Open(const QString &helpFolder, const TopicTree &tree);
    // Puts the focus into the field, its text selected.
    void Focus();
    // True while the field holds text and the results take the tree's place.
    bool isActive() const;

    // The keys the search takes before the window: Esc clears a filled field
    // (in the field or the list), Up and Down in the field move through the
    // results, Enter in the field opens the current one. True when taken.
    bool TakeKey(QObject *receiver, const QKeyEvent &key);

signals:
    void activeChanged(bool active);
    // The reader chose the topic of a result found for the query.
    void resultChosen(const QString &documentId, const QString &query);

private:
    void TextChanged(const QString &text);
    void RunSearch();
    void ShowAnswer(const SearchAnswer &answer);
    void UpdateStatus();
    void ChooseRow(int row);
    void OpenCurrentResult();
    void MoveCurrent(int step);
    void addNotice(const QString &text, const QColor &colour);

    QLineEdit *field_;
    QLabel *status_;
    QListWidget *results_;
    TopicSearch *search_;
    QTimer *typingPause_;
    bool active_ = false;
    QString answeredText_;          // the text the list answers
    bool openWhenAnswered_ = false;
};

} // namespace helpview
