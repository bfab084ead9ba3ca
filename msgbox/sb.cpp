/*
 * Shows a modal box with mini-HTML text as a message, a yes/no question or an input prompt. The
 * functions at the end create a box, call setupMessage or setupInput to choose the panel and fill
 * it, and run it; the answer is the value passed to done(). The constructor builds the panels for
 * all modes, lets a form hook prepare them and adds the text labels. The height is settled only on
 * showing, from the laid-out text, and grows when help is opened. Keys pass through an event
 * filter on the box and its children.
 */
#include "msgbox/sb.h"

#include "msgbox/boxartwork.h"
#include "common/core/apptitle.h"
#include "common/core/formhook.h"
#include "common/core/stringutils.h"
#include "common/ui/monitors.h"
#include "common/ui/windowframe.h"
#include "common/ui/sb_htmlabel.h"
#include "widgets/tcolor.h"
#include "widgets/tdcchoiceedit.h"
#include "widgets/tflatbutton.h"
#include "widgets/tflatpanel.h"
#include "widgets/tlabel.h"
#include "widgets/tpanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>

namespace {

// Also the reference width for scaledExtra, which derives the box's scale from its current width.
constexpr int kClientWidth = 406;
constexpr int kDesignedHeight = 187;
constexpr int kMaxShownLines = 21;
// The prompt panel needs more room below the label than the button panels.
constexpr int kInputExtra = 70;
// Two pixels more than the 35-pixel button panels, so the label and the panel do not touch.
constexpr int kButtonsExtra = 37;

QFont FormFont(int pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSize(pointSize);
    return font;
}

// The widget's own palette is changed and background filling switched on, since Qt does not paint
// a plain child widget's background by itself.
void SetColor(QWidget *widget, const QColor &color)
{
    QPalette own = widget->palette();
    own.setColor(QPalette::Window, color);
    widget->setPalette(own);
    widget->setAutoFillBackground(true);
}

// The input field's list: selected or focused items in the highlight colours,
// the others alternating white and pale yellow, the text on one line, inset
// and cut with an ellipsis.
class FINPEItemDelegate : public QStyledItemDelegate {
public:
    FINPEItemDelegate(int itemHeight, QObject *parent)
        : QStyledItemDelegate(parent), itemHeight_(itemHeight)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        FINPEDrawItem(painter, option, index);
    }

    // The row height is fixed at the value given on construction; only the width still comes from
    // the style.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_};
    }

private:
    static void FINPEDrawItem(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index)
    {
        const bool highlighted = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        // Rows count from 0, so the first is white and the second yellow.
        QColor background = index.row() % 2 == 1 ? QColor(0xFE, 0xF5, 0xBC) : QColor(Qt::white);
        QColor text = option.palette.color(QPalette::Text);
        if (highlighted) {
            background = option.palette.color(QPalette::Highlight);
            text = option.palette.color(QPalette::HighlightedText);
        }
        painter->fillRect(option.rect, background);
        // The text is shortened to the inset rectangle, not the full row, so the ellipsis also
        // stays clear of the edge.
        const QRect textRect = option.rect.adjusted(5, 1, -1, 0);
        const QString shown = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight,
                                                            textRect.width());
        painter->setPen(text);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }

    int itemHeight_;
};

// Used where any ordinary key closes the box, so that beginning a key combination does not count
// as an answer.
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

QSize PrimaryScreenSize()
{
    // Without a screen a size of 1024 x 768 is assumed, so the width and height rules in
    // FormCreate still have a figure to work with.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Splits at CR LF, a lone CR or a lone LF; a break at the very end starts no
// further line.
QStringList SplitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line. "a", LF, LF,
            // "b" does give three lines, the middle one empty.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

} // namespace

namespace common {

// Brings the different line breaks to one form, limits the number of lines and joins them with
// "<br>" again. Breaks written as tags count towards the limit just like real ones.
QString PrepareBoxText(const QString &text)
{
    QString normalised = text;
    ReplaceTextIgnoreCase(normalised, QStringLiteral("\r\n"), QStringLiteral("<BR>"));
    ReplaceTextIgnoreCase(normalised, QStringLiteral("<BR>"), QStringLiteral("\r\n"));
    const QStringList lines = SplitLines(normalised);

    QString result;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // While the result is still empty the next line replaces it, so blank lines at the start
        // disappear.
        if (result.isEmpty())
            result = lines[i];
        else
            result += QStringLiteral("<br>") + lines[i];
        if (i == kMaxShownLines - 1 && lines.size() > kMaxShownLines) {
            result += QStringLiteral("<br>................<br>") + lines.last();
            break;
        }
    }
    return result;
}

} // namespace common

TFSB_BOX::TFSB_BOX(QWidget *owner, QSize screenSize)
    : QDialog(owner), screen_(screenSize.isValid() ? screenSize : PrimaryScreenSize())
{
    setObjectName(QStringLiteral("FSB_BOX"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    // Set before the children exist, so those without a font of their own inherit it.
    setFont(FormFont(8));
    clientHeight_ = kDesignedHeight;
    clientWidth_ = kClientWidth;
    setFixedSize(kClientWidth, clientHeight_);
    SetColor(this, Qt::white);
    createComponents();
    FormCreate();
    // Runs after FormCreate, because the labels made there need the filter as well. The search is
    // recursive and so also reaches the buttons inside the panels and the inner widgets of the
    // input field.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    installEventFilter(this);
}

TPanel *TFSB_BOX::createPanel(const char *name, int height, bool buttonFace)
{
    auto *panel = new TPanel(this);
    panel->setObjectName(QLatin1String(name));
    panel->setGeometry(0, 0, kClientWidth, height);
    panel->setColor(buttonFace ? kit::clBtnFace : kit::clWhite);
    // Panels start hidden and the setup methods show the one they need; visibleButtonPanel and
    // FormKeyDown recognise the mode by which panel is hidden.
    panel->hide();
    return panel;
}

TPanel *TFSB_BOX::createRightPanel(QWidget *parent, const char *name, int width)
{
    auto *panel = new TPanel(parent);
    panel->setObjectName(QLatin1String(name));
    // Positioned from the right edge: a width of 185 puts the left side at 406 - 185 = 221.
    panel->setGeometry(kClientWidth - width, 0, width, parent->height());
    return panel;
}

TFlatButton *TFSB_BOX::createButton(QWidget *parent, const char *name, const QString &caption,
                                    const QRect &geometry, bool answer)
{
    auto *button = new TFlatButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCaption(caption);
    button->setGeometry(geometry);
    button->setGlyphMargin(6);
    // The help buttons are reached by mouse only.
    button->setFocusPolicy(answer ? Qt::StrongFocus : Qt::ClickFocus);
    // An answer button reports its keys through selectNext, and its click is connected by the
    // caller, which knows the result it stands for. A help button is wired up completely here.
    if (answer)
        connect(button, &TFlatButton::selectNext, this, [this, button](int key) { selectNext(button, key); });
    else {
        button->setGlyph(common::boxartwork::helpGlyph());
        button->setDisabledGlyph(common::boxartwork::helpGlyphDisabled());
        connect(button, &TFlatButton::clicked, this, [this, button] { FBhelpQClick(button); });
    }
    return button;
}

void TFSB_BOX::createComponents()
{
    createInputPanel();
    createQuestionPanel();
    createMessagePanel();
    createHelpPanel();
}

// Builds the prompt's panel: an input line on top and the buttons below. FlatPanel1 gets its final
// size only in FormCreate, once the height of the input field is settled.
void TFSB_BOX::createInputPanel()
{
    Pinput = createPanel("Pinput", 61, true);
    FlatPanel1 = new TFlatPanel(Pinput);
    FlatPanel1->setObjectName(QStringLiteral("FlatPanel1"));
    FlatPanel1->setColorNumber(kit::clBtnFace);
    Label1 = new TLabel(QStringLiteral("Eingabe:"), FlatPanel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont arial(QStringLiteral("Arial"));
    arial.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    arial.setPointSize(8);
    Label1->setFont(arial);
    FINPE = new TDCChoiceEdit(FlatPanel1);
    FINPE->setObjectName(QStringLiteral("FINPE"));
    FINPE->setPrompt(QStringLiteral("Eingabe"));
    FINPE->setCheckBox(true);
    FINPE->setItemHeight(19);
    // The field is made the delegate's parent, since Qt's item views do not take ownership of a
    // delegate. The item height must be set before this line, as the delegate copies it.
    FINPE->setItemDelegate(new FINPEItemDelegate(FINPE->itemHeight(), FINPE));
    FINPE->setGeometry(116, 2, 289, 21);

    FB_HELPI = createButton(Pinput, "FB_HELPI", QStringLiteral("Hilfe"), {93, 28, 94, 25}, false);
    Panel3 = createRightPanel(Pinput, "Panel3", 185);
    FB_ICANCEL = createButton(Panel3, "FB_ICANCEL", QStringLiteral("Abbrechen"), {7, 30, 82, 25}, true);
    FB_ICANCEL->setGlyph(common::boxartwork::crossGlyph());
    FB_IOK = createButton(Panel3, "FB_IOK", QStringLiteral("Übernehmen"), {92, 30, 89, 25}, true);
    FB_IOK->setGlyph(common::boxartwork::acceptGlyph());
    FlatPanel1->raise(); // the input line spans the whole width, above Panel3
    connect(FB_ICANCEL, &TFlatButton::clicked, this, [this] { done(common::mrCancel); });
    connect(FB_IOK, &TFlatButton::clicked, this, [this] { done(common::mrOK); });
}

void TFSB_BOX::createQuestionPanel()
{
    Pquestion = createPanel("Pquestion", 35, true);
    Image2 = new TImage(Pquestion);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(8, 5, 24, 24);
    Image2->setPixmap(common::boxartwork::speechBubble());
    FBhelpQ = createButton(Pquestion, "FBhelpQ", QStringLiteral("Hilfe"), {93, 4, 94, 25}, false);
    Panel1 = createRightPanel(Pquestion, "Panel1", 173);
    FB_OK = createButton(Panel1, "FB_OK", QStringLiteral("Ja"), {8, 4, 77, 25}, true);
    FB_OK->setGlyph(common::boxartwork::acceptGlyph());
    FB_BREAK1 = createButton(Panel1, "FB_BREAK1", QStringLiteral("Nein"), {91, 4, 77, 25}, true);
    FB_BREAK1->setGlyph(common::boxartwork::crossGlyph());
    // "Ja" and "Nein" map to mrOK and mrCancel, so AskHtmlQuestion only has to compare with mrOK.
    connect(FB_OK, &TFlatButton::clicked, this, [this] { done(common::mrOK); });
    connect(FB_BREAK1, &TFlatButton::clicked, this, [this] { done(common::mrCancel); });
}

void TFSB_BOX::createMessagePanel()
{
    Pmsg = createPanel("Pmsg", 35, true);
    Image1 = new TImage(Pmsg);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 5, 24, 24);
    Image1->setPixmap(common::boxartwork::speechBubble());
    FBhelpS = createButton(Pmsg, "FBhelpS", QStringLiteral("Hilfe"), {93, 4, 94, 25}, false);
    Panel2 = createRightPanel(Pmsg, "Panel2", 89);
    FB_BREAK2 = createButton(Panel2, "FB_BREAK2", QStringLiteral("Schließen"), {7, 4, 77, 25}, true);
    FB_BREAK2->setGlyph(common::boxartwork::acceptGlyph());
    // ShowHtmlMessage ignores the result, so the value passed here only serves to close the box.
    connect(FB_BREAK2, &TFlatButton::clicked, this, [this] { done(common::mrCancel); });
}

void TFSB_BOX::createHelpPanel()
{
    FP_help = createPanel("FP_help", 23, false);
    // createPanel hides each panel, this one included; setupMessage and setupInput hide it again
    // until help is requested.
    FP_help->show();
}

void TFSB_BOX::FormCreate()
{
    // The hook runs before the two labels exist, so it gets to see the panels and buttons but not
    // the labels.
    common::CallPrepareFormHook(this, true);
    // Taken from the window again because the hook may have resized it; from here on scaledExtra
    // follows the new width.
    clientWidth_ = width();
    closeByLink_ = false;

    MessageLabel = new TSBHTM(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    HelpLabel = new TSBHTM(FP_help);
    HelpLabel->setObjectName(QStringLiteral("HelpLabel"));
    for (TSBHTM *label : {MessageLabel, HelpLabel}) {
        label->setGeometry(0, 0, clientWidth_, 6);
        label->setAlign(TSBHTM::alTop);
        label->setAutoSizeType(TSBHTM::asVertical);
        label->setAutoSizing(true);
        SetColor(label, Qt::white);
        label->setLinkHandler([this] { linkClicked(); });
    }
    // Must follow the creation of the labels, whose fonts it enlarges, and precede the layout of
    // the input line below.
    if (screen_.width() > 800)
        widenForLargeScreen();
    FlatPanel1->setGeometry(0, 0, clientWidth_, FINPE->height() + 4);
    Label1->setGeometry(scaledExtra(72), 0, scaledExtra(44), FlatPanel1->height());
    for (TPanel *panel : {Panel1, Panel2, Panel3})
        panel->setColor(kit::clBtnFace);
    // The box takes at most 70 percent of the screen height, for example 756 of 1080 pixels.
    maxHeight_ = qRound(screen_.height() * 0.7);
}

// Enlarges fonts and the right-hand panels on screens wider than 800 pixels. Panels grow to the
// left, their right edge staying on the box's edge, and the buttons are then fitted into the new
// width.
void TFSB_BOX::widenForLargeScreen()
{
    for (TSBHTM *label : {MessageLabel, HelpLabel}) {
        QFont larger = label->font();
        larger.setPointSize(10);
        label->setFont(larger);
    }
    QFont formFont = font();
    formFont.setPointSize(9);
    setFont(formFont); // the labels keep their own 10 points

    // Fractions are dropped: a width of 89 becomes 97, and the button inside gets 97 - 4 = 93 with
    // 2 pixels free on each side.
    const int panel2 = static_cast<int>(Panel2->width() * 1.1);
    Panel2->setGeometry(clientWidth_ - panel2, 0, panel2, Panel2->height());
    FB_BREAK2->setGeometry(2, FB_BREAK2->y(), panel2 - 4, FB_BREAK2->height());

    const int panel3 = static_cast<int>(Panel3->width() * 1.2);
    Panel3->setGeometry(clientWidth_ - panel3, 0, panel3, Panel3->height());
    const int cancel = static_cast<int>(FB_ICANCEL->width() * 1.2);
    FB_ICANCEL->setGeometry(7, FB_ICANCEL->y(), cancel, FB_ICANCEL->height());
    const int ok = static_cast<int>(FB_IOK->width() * 1.2);
    // Placed from the widened cancel button, so the two cannot overlap. From the design widths,
    // cancel becomes 98 and this one 106, starting at 7 + 98 + 4 = 109 and ending at 215 in a
    // panel of 222.
    FB_IOK->setGeometry(FB_ICANCEL->x() + cancel + 4, FB_IOK->y(), ok, FB_IOK->height());
}

// Expects a fresh box: it shows the panel of its mode but does not hide the other one, so a box
// must not be set up twice for different modes.
void TFSB_BOX::setupMessage(Mode mode, const QString &text, const QString &help, const QString &caption)
{
    helpText_.clear();
    FP_help->hide();
    MessageLabel->setHtmlLines({common::PrepareBoxText(text)});
    const bool question = mode == Mode::Question;
    (question ? Pquestion : Pmsg)->show();
    // An empty caption falls back to the application's title.
    setWindowTitle(caption.isEmpty() ? common::ApplicationTitle() : caption);
    (question ? FBhelpQ : FBhelpS)->setVisible(!help.isEmpty());
    // The help is only stored here; it is prepared and laid out when the help button is clicked.
    helpText_ = help;
    (question ? FB_OK : FB_BREAK2)->setFocus();
}

// The prompt is treated as mini-HTML, while the text goes into the field as it is. There is no
// help in this mode, so its button is hidden.
void TFSB_BOX::setupInput(const QString &text, const QString &prompt)
{
    FB_HELPI->hide();
    MessageLabel->setHtmlLines({common::PrepareBoxText(prompt)});
    FINPE->setEditText(text);
    Pinput->show();
    FP_help->hide();
    FB_ICANCEL->show();
    setWindowTitle(common::ApplicationTitle());
    FINPE->setFocus();
}

// A length of the design in the box's current scale.
int TFSB_BOX::scaledExtra(int designed) const
{
    // Multiplying first keeps the integer division accurate: at a width of 507, 37 becomes 18759 /
    // 406 = 46, whereas 507 / 406 alone would be cut to 1.
    return designed * clientWidth_ / kClientWidth;
}

// Asks isHidden rather than isVisible, because a child of a box not yet shown is never visible
// even when it was meant to be.
QWidget *TFSB_BOX::visibleButtonPanel() const
{
    if (!Pquestion->isHidden())
        return Pquestion;
    if (!Pinput->isHidden())
        return Pinput;
    return Pmsg;
}

// With a height of 200, a help panel of 40 and a button panel of 35, help starts at 160 and the
// buttons at 125; without help the buttons start at 165.
void TFSB_BOX::arrangePanels()
{
    // The panels are docked to the bottom edge: the help panel lowest, the
    // button panel above it; the label keeps the top. Panels stay above the
    // label, so a text taller than the box is cut off, never the buttons.
    int bottom = clientHeight_;
    if (!FP_help->isHidden()) {
        FP_help->setGeometry(0, bottom - FP_help->height(), clientWidth_, FP_help->height());
        bottom -= FP_help->height();
        FP_help->raise();
    }
    QWidget *panel = visibleButtonPanel();
    panel->setGeometry(0, bottom - panel->height(), clientWidth_, panel->height());
    panel->raise();
    MessageLabel->setGeometry(0, 0, clientWidth_, MessageLabel->height());
}

// The single place where the height changes after construction. It applies the limit, fixes the
// window size and docks the panels again, which depends on clientHeight_ being set first.
void TFSB_BOX::setClientHeight(int height)
{
    clientHeight_ = std::min(height, maxHeight_);
    setFixedSize(clientWidth_, clientHeight_);
    arrangePanels();
}

void TFSB_BOX::FormShow()
{
    SetColor(this, Qt::white);
    // Forces the label's layout now, because its height is read two lines below to size the box.
    MessageLabel->layoutNow();
    // A label 60 pixels high gives an unscaled message box of 60 + 37 = 97 pixels, and an input
    // box of 130.
    const int extra = scaledExtra(Pinput->isHidden() ? kButtonsExtra : kInputExtra);
    setClientHeight(MessageLabel->height() + extra);
    raise();
    activateWindow();
}

void TFSB_BOX::showEvent(QShowEvent *event)
{
    common::SetFixedDialogFrame(this, true);
    // Size and panels are settled before the base class handles the event.
    FormShow();
    QDialog::showEvent(event);
}

void TFSB_BOX::FBhelpQClick(TFlatButton *button)
{
    if (helpText_.isEmpty())
        return;
    HelpLabel->setHtmlLines({common::PrepareBoxText(helpText_)});
    HelpLabel->layoutNow();
    // Five pixels are left free below the help text.
    const int panelHeight = HelpLabel->height() + 5;
    FP_help->resize(clientWidth_, panelHeight);
    // Help opens once; a second click would add the panel's height to the box again.
    button->setEnabled(false);
    FP_help->show();
    // Grows the box by the help panel, from 97 to 142 pixels for a panel of 45. If the limit cuts
    // this short, the message label loses the space, not the panels.
    setClientHeight(clientHeight_ + panelHeight);
}

// Handles the keys that an answer button reports itself. Escape cancels whichever button has the
// focus; for other keys the button decides the result.
void TFSB_BOX::selectNext(TFlatButton *button, int key)
{
    if (key == Qt::Key_Escape) {
        done(common::mrCancel);
        return;
    }
    const bool ok = button == FB_OK || button == FB_IOK || button == FB_BREAK2;
    done(ok ? common::mrOK : common::mrCancel);
}

// Returns true when the key is used up. The order of the tests matters: F1 and Enter on a button
// come first, then the message box's rule that almost any key closes it, and last the keys of the
// question and input modes.
bool TFSB_BOX::FormKeyDown(QObject *watched, int key, Qt::KeyboardModifiers modifiers)
{
    // F1 is swallowed in all modes, so in a message box it does not count as the key that closes
    // it.
    if (key == Qt::Key_F1)
        return true;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (enter && qobject_cast<TFlatButton *>(watched))
        return false; // the button answers through selectNext
    const bool messageMode = Pinput->isHidden() && Pquestion->isHidden();
    if (messageMode) {
        // With the keys that close the box excluded, the up and down arrows walk through the
        // focusable controls as Tab does.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            focusNextPrevChild(key == Qt::Key_Down);
            return true;
        }
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return false;
        // Pressing Shift, Ctrl or Alt on their own starts a combination; the
        // window system may report them without their own modifier flag.
        if (IsModifierKey(key))
            return false;
        // Combinations such as Ctrl+C do not close the message box here. They go on to the tests
        // below, where Enter and Escape still apply.
        if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            done(common::mrCancel);
            return true;
        }
    }
    // Enter outside a button, for instance in the input field, accepts.
    if (enter) {
        done(common::mrOK);
        return true;
    }
    if (key == Qt::Key_Escape) {
        // The first Escape only closes an open list; the next one cancels the box.
        if (FINPE->isListOpen()) {
            FINPE->hidePopup();
            return true;
        }
        done(common::mrCancel);
        return true;
    }
    // With just two answers, either arrow moves to the other button. When the focus is elsewhere
    // nothing is consumed, so the arrows still move the cursor in the input field.
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        QWidget *focused = focusWidget();
        QWidget *next = nullptr;
        if (focused == FB_OK)
            next = FB_BREAK1;
        else if (focused == FB_BREAK1)
            next = FB_OK;
        else if (focused == FB_IOK && FB_ICANCEL->isVisibleTo(this) && FB_ICANCEL->isEnabled())
            next = FB_ICANCEL;
        else if (focused == FB_ICANCEL)
            next = FB_IOK;
        if (next) {
            next->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

bool TFSB_BOX::eventFilter(QObject *watched, QEvent *event)
{
    // A key that its widget ignores travels up to the parents and may pass this filter again
    // there, so FormKeyDown must tolerate seeing it more than once.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (FormKeyDown(watched, key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFSB_BOX::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Only the loss of activation by a visible box matters; gaining it, or losing it while
    // closing, needs no action.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible())
        return;
    // FormDeactivate: the box does not stay behind another program's window.
    // A window of this program (such as a file dialog opened by a link) may
    // keep the activation.
    QTimer::singleShot(0, this, [this] {
        // Checked after a pass through the event loop, when it is known who became active.
        // activeWindow() is null if the activation left this program, and a box closing because of
        // a link must not pull itself to the front.
        if (isVisible() && !closeByLink_ && !QApplication::activeWindow()) {
            raise();
            activateWindow();
        }
    });
}

void TFSB_BOX::linkClicked()
{
    // Set before done(), so that a delayed check from changeEvent already finds it.
    closeByLink_ = true;
    done(common::mrCancel);
}

// Qt calls this when the window is closed by its title bar. Passing on mrCancel gives that route
// the same result as the cancel button.
void TFSB_BOX::reject()
{
    done(common::mrCancel);
}

namespace common {

namespace {

// Creates a box ready for one of the operations: owned by the application's
// active window unless a look-and-feel hook is installed, white, and placed on
// the monitor where the user works.
QPointer<TFSB_BOX> CreateBox()
{
    QWidget *owner = IsPrepareFormHookInstalled() ? nullptr : QApplication::activeWindow();
    // The caller owns the box and must hand it to RunBox, which frees it. The QPointer becomes
    // null if an owner window destroys the box earlier.
    QPointer<TFSB_BOX> box = new TFSB_BOX(owner);
    // The constructor has run the form hook, which may have changed the colour.
    SetColor(box, Qt::white);
    SetScreenCentrePosition(box, true);
    PlaceFormOnMonitor(box, false);
    return box;
}

// Shows the box modally and frees it afterwards, also when an error escapes
// the modal loop; collect reads from the box before it is freed.
int RunBox(const QPointer<TFSB_BOX> &box, const std::function<void(TFSB_BOX &)> &collect = {})
{
    struct Free {
        const QPointer<TFSB_BOX> &box;
        // Reads the pointer at the end of the call, so a box already destroyed during the modal
        // loop is not deleted twice; deleting null does nothing.
        ~Free() { delete box.data(); }
    } free {box};
    const int result = box->exec();
    // Skipped if the box vanished while it was open, as there is nothing left to read.
    if (collect && box)
        collect(*box);
    return result;
}

} // namespace

void ShowHtmlMessage(const QString &text, const QString &help, const QString &caption)
{
    const QPointer<TFSB_BOX> box = CreateBox();
    box->setupMessage(TFSB_BOX::Mode::Message, text, help, caption);
    RunBox(box);
}

bool AskHtmlQuestion(const QString &text, const QString &help, const QString &caption)
{
    const QPointer<TFSB_BOX> box = CreateBox();
    box->setupMessage(TFSB_BOX::Mode::Question, text, help, caption);
    // True only for a positive answer; "Nein", Escape and closing the window all give false.
    return RunBox(box) == mrOK;
}

// The text is both the initial content and the result. After a cancel it keeps its old value.
bool AskHtmlInput(QString &text, const QString &prompt)
{
    const QPointer<TFSB_BOX> box = CreateBox();
    box->setupInput(text, prompt);
    QString entered;
    // The entry is copied inside RunBox, because the input field no longer exists once that call
    // returns.
    if (RunBox(box, [&entered](TFSB_BOX &closed) { entered = closed.FINPE->currentText(); }) != mrOK)
        return false;
    text = entered;
    return true;
}

} // namespace common
