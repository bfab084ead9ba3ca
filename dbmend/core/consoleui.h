#pragma once

#include "dbmend/core/userinterface.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace dbmend {

// Mini-HTML as plain text: line-break tags become new lines, other tags vanish,
// entities are decoded.
QString PlainText(const QString &html);

// The user of the batch mode: messages and progress on the error stream
// (a bar on a terminal, plain lines otherwise). Every question gets the safe
// answer "no" and says so, except the run's confirmation, which was given on
// the command line or at the terminal before the run started.
class TConsoleRunUi : public TRunUi {
public:
    TConsoleRunUi(std::FILE *err, bool terminal, QString confirmedQuestion)
        : err_(err), terminal_(terminal), confirmedQuestion_(std::move(confirmedQuestion)) {}

    void ShowMessage(const QString &html) override;
    bool AskQuestion(const QString &html) override;
    bool AskInput(QString &text, const QString &html) override;
    bool UserDecides() const override { return false; }
    void ShowWaiting(const QString &text) override { print(text); }
    void SetTablePosition(int table, int tables) override;
    void BusyCursorOn() override {}
    void BusyCursorOff() override {}
    void ProcessPaintMessages() override {}
    void ShowProgress(const QString &html, int minimum, int maximum, int position) override;
    void StepProgress(const QString &html, int position) override;
    void CloseProgress() override;

    // Messages of the run in plain text; the caller prints them once, in its
    // report or, when the run never started, on its own.
    const QStringList &Messages() const { return messages_; }

private:
    void drawBar();
    void print(const QString &line);

    std::FILE *err_;
    bool terminal_;
    QString confirmedQuestion_;
    QStringList messages_;
    QString step_;
    QString tablePosition_; // "Tabelle i von n: " in a run over several tables
    int minimum_ = 0;
    int maximum_ = 1;
    int position_ = 0;
    int shownPercent_ = -1;
    bool barOpen_ = false;
};

} // namespace dbmend
