#pragma once

#include <QString>

namespace dbmend {

// Everything the rebuild logic needs from its user: messages, questions,
// progress, busy cursor and repainting. The repair window implements it with
// its message boxes and the progress window; tests and the batch mode with
// scripted answers. The texts are mini-HTML.
class TRunUi {
public:
    virtual ~TRunUi() = default;

    virtual void ShowMessage(const QString &html) = 0;
    // True when the user confirms.
    virtual bool AskQuestion(const QString &html) = 0;
    // A text prompt; true and the entered text when the user accepts.
    virtual bool AskInput(QString &text, const QString &html) = 0;

    // The table the run works on now (from 1) of how many; a terminal shows
    // it beside each step.
    virtual void SetTablePosition(int, int) {}

    // Says what the run waits for before a wait that may take a while (the
    // local programs closing); the window shows its busy state instead.
    virtual void ShowWaiting(const QString &) {}

    virtual void BusyCursorOn() = 0;
    virtual void BusyCursorOff() = 0;
    virtual void ProcessPaintMessages() = 0;

    // True when a person answers the questions. A batch run answers them by
    // rule, so a table is never replaced there by one that lacks an index.
    virtual bool UserDecides() const { return true; }

    virtual void ShowProgress(const QString &html, int minimum, int maximum, int position) = 0;
    virtual void StepProgress(const QString &html, int position) = 0;
    virtual void CloseProgress() = 0;
};

} // namespace dbmend
