#pragma once

#include "dbmend/core/userinterface.h"

namespace dbmend {

// The repair window's side of a rebuild: questions and messages in the HTML
// message box, the progress window, the animated busy cursor and paint pumping.
// A box is gone from the screen when its answer returns. While the run waits
// (ShowWaiting) the busy cursor shows; a box shown after such a wait ends it.
class TWindowRunUi : public TRunUi {
public:
    void ShowWaiting(const QString &text) override;
    void ShowMessage(const QString &html) override;
    bool AskQuestion(const QString &html) override;
    bool AskInput(QString &text, const QString &html) override;
    void BusyCursorOn() override;
    void BusyCursorOff() override;
    void ProcessPaintMessages() override;
    void ShowProgress(const QString &html, int minimum, int maximum, int position) override;
    void StepProgress(const QString &html, int position) override;
    void CloseProgress() override;

private:
    void endWaiting();

    bool waiting_ = false;
};

} // namespace dbmend
