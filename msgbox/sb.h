#pragma once

#include "widgets/tdcchoiceedit.h"
#include "widgets/tlabel.h"
#include "widgets/tpanel.h"

#include <QDialog>
#include <QSize>
#include <QString>

class QWidget;
class TFlatButton;
class TFlatPanel;
class TSBHTM;

namespace common {

// Modal results of the box.
constexpr int mrOK = 1;
constexpr int mrCancel = 2;

// An information box with the one button "Schließen". An empty caption gives
// the application's title; a help text adds a "Hilfe" button.
void ShowHtmlMessage(const QString &text, const QString &help = {}, const QString &caption = {});
// A question with "Ja" and "Nein"; true when the user answers "Ja".
bool AskHtmlQuestion(const QString &text, const QString &help = {}, const QString &caption = {});
// A prompt with an input field, "Übernehmen" and "Abbrechen". True when the
// user accepts; only then the text receives the field's content.
bool AskHtmlInput(QString &text, const QString &prompt);

// A message text as the box shows it: every CR LF and "<BR>" (any case) a line
// break, leading empty lines dropped, lines joined with "<br>", and beyond 21
// lines only the first 21, a dotted line and the last line.
QString PrepareBoxText(const QString &text);

} // namespace common

// The modal message box behind the three operations. Its components keep their
// designer names so that the look-and-feel and the tests find them.
class TFSB_BOX : public QDialog {
    Q_OBJECT

public:
    // screenSize decides the font sizes and the height limit; by default the
    // primary screen's.
    explicit TFSB_BOX(QWidget *owner = nullptr, QSize screenSize = {});

    // Prepares the box for a message or a question, or for a text prompt.
    enum class Mode { Message, Question };
    void setupMessage(Mode mode, const QString &text, const QString &help, const QString &caption);
    void setupInput(const QString &text, const QString &prompt);

    // Closing through the window's frame answers Cancel.
    void reject() override;

    TSBHTM *MessageLabel = nullptr;
    TSBHTM *HelpLabel = nullptr;
    TPanel *Pinput = nullptr;
    TFlatPanel *FlatPanel1 = nullptr;
    TLabel *Label1 = nullptr;
    TDCChoiceEdit *FINPE = nullptr;
    TFlatButton *FB_HELPI = nullptr;
    TPanel *Panel3 = nullptr;
    TFlatButton *FB_ICANCEL = nullptr;
    TFlatButton *FB_IOK = nullptr;
    TPanel *Pquestion = nullptr;
    TImage *Image2 = nullptr;
    TFlatButton *FBhelpQ = nullptr;
    TPanel *Panel1 = nullptr;
    TFlatButton *FB_OK = nullptr;
    TFlatButton *FB_BREAK1 = nullptr;
    TPanel *Pmsg = nullptr;
    TImage *Image1 = nullptr;
    TFlatButton *FBhelpS = nullptr;
    TPanel *Panel2 = nullptr;
    TFlatButton *FB_BREAK2 = nullptr;
    TPanel *FP_help = nullptr;

    bool closedByLink() const { return closeByLink_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void createInputPanel();
    void createQuestionPanel();
    void createMessagePanel();
    void createHelpPanel();
    TFlatButton *createButton(QWidget *parent, const char *name, const QString &caption,
                              const QRect &geometry, bool answer);
    TPanel *createPanel(const char *name, int height, bool buttonFace);
    TPanel *createRightPanel(QWidget *parent, const char *name, int width);
    void FormCreate();
    void widenForLargeScreen();
    void FormShow();
    void arrangePanels();
    void setClientHeight(int height);
    void FBhelpQClick(TFlatButton *button);
    bool FormKeyDown(QObject *watched, int key, Qt::KeyboardModifiers modifiers);
    void selectNext(TFlatButton *button, int key);
    void linkClicked();
    QWidget *visibleButtonPanel() const;
    int scaledExtra(int designed) const;

    QSize screen_;
    QString helpText_;
    bool closeByLink_ = false;
    int maxHeight_ = 0;
    int clientHeight_ = 0;
    // The width after the form hook (a size level may have scaled the box).
    int clientWidth_ = 0;
};
