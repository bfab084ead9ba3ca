/*
 * Turns edits of the search field into delayed searches and their answers into list rows. A text
 * change restarts the pause timer, its timeout hands the text to TopicSearch, and the answer comes
 * back later through the event loop, by when the field may hold other text. active_, answeredText_
 * and openWhenAnswered_ carry the state between these steps, and emptying the field resets all
 * three. Rows with a document id are results, rows without one are notices, and choosing and
 * moving tell them apart by that alone.
 */
#include "helpview/ui/searchpanel.h"

#include "helpview/ui/resultdraw.h"
#include "helpview/ui/topicsearch.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

namespace helpview {

namespace {

const QColor kNoticeColour(0x99, 0x1A, 0x1A);
const QColor kNoHitsColour(0x80, 0x80, 0x80);

QFont tahoma(int pixelSize)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

SearchPanel::SearchPanel(QWidget *parent)
    : QObject(parent), field_(new QLineEdit(parent)), status_(new QLabel(kBuildingText, parent)),
      results_(new QListWidget(parent)), search_(new TopicSearch(this)), typingPause_(new QTimer(this))
{
    field_->setObjectName(QStringLiteral("SearchField"));
    field_->setFont(tahoma(13));
    field_->setPlaceholderText(QStringLiteral("Suchen (Strg+Umschalt+F)"));
    field_->setClearButtonEnabled(true);
    status_->setObjectName(QStringLiteral("SearchStatus"));
    status_->setFont(tahoma(11));
    status_->setContentsMargins(2, 0, 0, 3);
    status_->hide();
    results_->setObjectName(QStringLiteral("SearchResults"));
    results_->setFrameShape(QFrame::NoFrame);
    // The list doesn't own its delegate, so the delegate is made its child to be deleted with it.
    results_->setItemDelegate(new SearchResultDelegate(results_));
    results_->setResizeMode(QListView::Adjust);
    results_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_->hide();
    // Each start() begins the pause anew: five letters typed 100 ms apart give one search, 150 ms
    // after the last.
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(kTypingPause);
    connect(field_, &QLineEdit::textChanged, this, &SearchPanel::TextChanged);
    connect(typingPause_, &QTimer::timeout, this, &SearchPanel::RunSearch);
    connect(search_, &TopicSearch::answered, this, &SearchPanel::ShowAnswer);
    connect(search_, &TopicSearch::stateChanged, this, &SearchPanel::UpdateStatus);
    connect(results_, &QListWidget::clicked, this, [this](const QModelIndex &index) { ChooseRow(index.row()); });
    connect(results_, &QListWidget::activated, this, [this](const QModelIndex &index) { ChooseRow(index.row()); });
}

void SearchPanel::Open(const QString &helpFolder, const TopicTree &tree)
{
    search_->Open(helpFolder, tree, OwnSearchIndexPath(helpFolder));
    // Asked at once, so that the line doesn't go on showing the state of a folder opened earlier.
    UpdateStatus();
}

void SearchPanel::Focus()
{
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool SearchPanel::isActive() const
{
    return active_;
}

void SearchPanel::TextChanged(const QString &text)
{
    const bool active = !text.trimmed().isEmpty();
    if (active)
        typingPause_->start();
    else
        typingPause_->stop();
    if (!active) {
        results_->clear();
        // Otherwise, after "abc" is cleared and typed again, Enter could take the emptied list for
        // the answer to it.
        answeredText_.clear();
        openWhenAnswered_ = false;
    }
    // Signals only the change between blank and filled, not every keystroke; active_ is set first,
    // so a slot asking isActive() gets the new value.
    if (active != active_) {
        active_ = active;
        results_->setVisible(active);
        emit activeChanged(active);
    }
}

void SearchPanel::RunSearch()
{
    // Sent untrimmed, because the answer's query is compared with the field character for
    // character.
    if (active_)
        search_->Search(field_->text());
}

// Answers to an older text of the field are left out: the field moved on.
void SearchPanel::ShowAnswer(const SearchAnswer &answer)
{
    if (!active_ || answer.query != field_->text())
        return;
    results_->clear();
    answeredText_ = answer.query;
    if (!answer.notice.isEmpty())
        addNotice(answer.notice, kNoticeColour);
    for (const helpsearch::SearchResult &result : answer.results) {
        // Giving the list as parent appends the row and makes the list its owner.
        auto *item = new QListWidgetItem(result.title, results_);
        item->setData(kResultIdRole, result.id);
        item->setData(kResultPlaceRole, result.place);
        item->setData(kResultSnippetRole, result.snippet);
        item->setToolTip(SearchResultDelegate::PlaceText(result.place + QStringList {result.title}));
    }
    if (answer.results.empty())
        addNotice(answer.titlesOnly ? kNoTitleHitsText : kNoHitsText, kNoHitsColour);
    else
        results_->setCurrentRow(answer.notice.isEmpty() ? 0 : 1);
    if (openWhenAnswered_) {
        // The wish counts for one answer only. Without hits the current row has no id, and
        // ChooseRow emits nothing.
        openWhenAnswered_ = false;
        ChooseRow(results_->currentRow());
    }
}

void SearchPanel::addNotice(const QString &text, const QColor &colour)
{
    auto *item = new QListWidgetItem(text, results_);
    item->setForeground(colour);
    // Enabled but not selectable; the id role stays unset, which marks the row as a notice.
    item->setFlags(Qt::ItemIsEnabled);
}

// The line shows while the viewer builds its index; an index that became
// ready answers the text in the field anew.
void SearchPanel::UpdateStatus()
{
    status_->setVisible(search_->isBuilding());
    if (search_->isReady() && active_)
        RunSearch();
}

// Callers needn't check the row: item() gives null for -1 or a row past the end, and that, like a
// notice, yields no valid id.
void SearchPanel::ChooseRow(int row)
{
    const QListWidgetItem *item = results_->item(row);
    const QVariant id = item ? item->data(kResultIdRole) : QVariant();
    if (id.isValid())
        emit resultChosen(id.toString(), field_->text());
}

// Enter before the answer to the field's text came opens the first result
// of that answer.
void SearchPanel::OpenCurrentResult()
{
    // The text alone doesn't suffice: "ab" changed to "abc" and back matches the old answer while
    // the pause still runs, and is searched again.
    if (answeredText_ == field_->text() && !typingPause_->isActive()) {
        ChooseRow(results_->currentRow());
        return;
    }
    // A timeout left running would search the same text again and supersede the answer awaited
    // here.
    typingPause_->stop();
    openWhenAnswered_ = true;
    RunSearch();
}

void SearchPanel::MoveCurrent(int step)
{
    // Steps over notices; when no result lies that way, as on Up from row 1 below a notice, the
    // current row stays.
    for (int row = results_->currentRow() + step; row >= 0 && row < results_->count(); row += step) {
        if (results_->item(row)->data(kResultIdRole).isValid()) {
            results_->setCurrentRow(row);
            return;
        }
    }
}

bool SearchPanel::TakeKey(QObject *receiver, const QKeyEvent &key)
{
    if (key.key() == Qt::Key_Escape && active_ && (receiver == field_ || receiver == results_)) {
        // Runs TextChanged at once, which hides the list, so the focus must go to the field even
        // if the list had it.
        field_->clear();
        field_->setFocus();
        return true;
    }
    // In the list itself, arrows and Enter are left to the list's own handling.
    if (receiver != field_ || !active_)
        return false;
    switch (key.key()) {
    case Qt::Key_Down:
        MoveCurrent(1);
        return true;
    case Qt::Key_Up:
        MoveCurrent(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OpenCurrentResult();
        return true;
    default:
        return false;
    }
}

} // namespace helpview
