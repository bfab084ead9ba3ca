/*
 * Stands in for the user interface of a run: the code under test calls the overrides, which store
 * texts and count cursor changes, and the test reads the public fields afterwards. Answers must be
 * queued before the question comes.
 */
#pragma once

#include "dbmend/core/userinterface.h"

#include <QStringList>

#include <deque>

// A scripted user: records what was shown and answers questions from a queue
// (no answer left means "no").
class FakeRunUi : public dbmend::TRunUi {
public:
    void ShowMessage(const QString &html) override { messages.append(html); }
    bool AskQuestion(const QString &html) override
    {
        questions.append(html);
        if (answers.empty())
            return false;
        // Answers leave the queue in the order they were added, one for each question.
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void BusyCursorOn() override { ++busyOn; }
    void BusyCursorOff() override { ++busyOff; }
    void ProcessPaintMessages() override {}
    void ShowProgress(const QString &html, int, int, int) override { progress.append(html); }
    void StepProgress(const QString &, int) override {}
    void CloseProgress() override {}

    QStringList messages;
    QStringList questions;
    QStringList progress;
    std::deque<bool> answers;
    int busyOn = 0;
    int busyOff = 0;
};
