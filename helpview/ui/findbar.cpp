/*
 * Ties a search field and its buttons to the hits in the topic's text and to their marks in the
 * view. Typing, opening the bar and a change of topic search anew through find(), while Enter, the
 * buttons and the window's keys step through the hits already found. Both ways end in showHits(),
 * which brings counter, field colour and marks in line with hits_. The folded text is kept between
 * searches, so TopicChanged() has to be called whenever the view's content changes.
 */
#include "helpview/ui/findbar.h"

#include "helpview/ui/helpcontent.h"
#include "widgets/tflatbutton.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace helpview {

namespace {

const QColor kNoHitsColour(0xFF, 0xD8, 0xD8);

TFlatButton *button(const QString &name, const QString &caption, const QString &hint, QWidget *parent)
{
    auto *flat = new TFlatButton(parent);
    flat->setObjectName(name);
    flat->setCaption(caption);
    flat->setToolTip(hint);
    flat->setFixedSize(QFontMetrics(flat->font()).horizontalAdvance(caption) + 20, 22);
    return flat;
}

} // namespace

FindBar::FindBar(IDocumentView *view, QWidget *parent)
    : QFrame(parent), view_(view), field_(new QLineEdit(this)), count_(new QLabel(this))
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::NoFrame);
    field_->setObjectName(QStringLiteral("FindField"));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(180);
    field_->installEventFilter(this);
    count_->setObjectName(QStringLiteral("FindCount"));
    count_->setMinimumWidth(QFontMetrics(count_->font()).horizontalAdvance(kNoHitsText) + 8);
    auto *label = new QLabel(QStringLiteral("Suchen:"), this);
    label->setBuddy(field_);
    auto *previous = button(QStringLiteral("FindPrevious"), QStringLiteral("Vorheriger"),
                            QStringLiteral("Vorheriger Treffer (Umschalt+F3)"), this);
    auto *next = button(QStringLiteral("FindNext"), QStringLiteral("Nächster"),
                        QStringLiteral("Nächster Treffer (F3)"), this);
    auto *close = button(QStringLiteral("FindClose"), QStringLiteral("✕"), QStringLiteral("Schließen (Esc)"), this);
    connect(previous, &TFlatButton::clicked, this, &FindBar::FindPrevious);
    connect(next, &TFlatButton::clicked, this, &FindBar::FindNext);
    connect(close, &TFlatButton::clicked, this, &FindBar::Close);
    // Typing hands the start of the current hit to the new search, so a query being extended goes
    // on from the place already reached; without a current hit it starts at 0.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        find(hits_.current() >= 0 ? hits_.hits()[std::size_t(hits_.current())].start : 0);
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(6);
    row->addWidget(label);
    row->addWidget(field_);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(close);
    hide();
}

void FindBar::Open()
{
    // Read before show() changes it: on a bar that is already open the current hit stays where it
    // is.
    const bool opening = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    if (opening)
        find(0);
}

bool FindBar::Close()
{
    if (isHidden())
        return false;
    hide();
    // The text stays in the field, so the next Open() can search for it again.
    hits_.Clear();
    view_->ShowFound({}, -1);
    view_->widget()->setFocus(Qt::OtherFocusReason);
    return true;
}

void FindBar::FindNext()
{
    step(true);
}

void FindBar::FindPrevious()
{
    step(false);
}

void FindBar::step(bool forward)
{
    // The first press just opens the bar. Open() already picks a hit, and a step on top of that
    // would skip it.
    if (isHidden()) {
        Open();
        return;
    }
    forward ? hits_.Next() : hits_.Previous();
    showHits();
}

void FindBar::TopicChanged()
{
    // The text is folded again at the next find(), so a closed bar costs nothing when topics
    // change.
    pageFolded_ = false;
    // An empty field leaves the marks of a search result the topic came with.
    if (isVisible() && !field_->text().isEmpty())
        find(0);
}

void FindBar::find(int fromPosition)
{
    if (!pageFolded_) {
        page_ = FoldedText(view_->PlainText());
        pageFolded_ = true;
    }
    hits_.Reset(page_.Find(field_->text()), fromPosition);
    showHits();
}

void FindBar::showHits()
{
    const bool missed = hits_.count() == 0 && !field_->text().isEmpty();
    count_->setText(missed ? kNoHitsText : hits_.CountText());
    QPalette colours = field_->palette();
    // The normal colour comes from the bar's own palette, because the field's may still hold the
    // colour of a miss.
    colours.setColor(QPalette::Base, missed ? kNoHitsColour : palette().color(QPalette::Base));
    field_->setPalette(colours);
    view_->ShowFound(hits_.hits(), hits_.current());
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift reverses the direction. Returning true keeps Enter from going on to the field.
            step(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace helpview
