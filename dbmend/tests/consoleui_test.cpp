/*
 * Tests the text interface of the batch mode: HTML messages turned into plain text, answers given
 * without a user, and progress shown as a redrawn bar on a terminal or as single lines elsewhere.
 * The output is collected in a memory stream, and the constructor's second argument stands for the
 * terminal.
 */
#include "dbmend/core/consoleui.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace dbmend;

namespace {

// Collects what the console user interface writes.
class Captured {
public:
    Captured() : file_(open_memstream(&data_, &size_)) {}
    ~Captured()
    {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE *file() { return file_; }
    QString text()
    {
        // The buffer pointer and the size are valid only after a flush.
        std::fflush(file_);
        return QString::fromUtf8(data_, static_cast<qsizetype>(size_));
    }

private:
    // These two must stay declared before file_: members are initialised in this order, and their
    // initialisers would otherwise overwrite what open_memstream had stored.
    char *data_ = nullptr;
    size_t size_ = 0;
    std::FILE *file_;
};

} // namespace

TEST(PlainText, DropsTagsAndBreaksLines)
{
    struct Case { const char *html, *text; };
    const Case cases[] = {
        {"Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.", "Der Vorgang wurde erfolgreich abgeschlossen."},
        {"a<BR>b<br/>c<Br >d", "a\nb\nc\nd"},
        {"<FONT color=\"#FF0000\">rot</FONT> &amp; &lt;x&gt;", "rot & <x>"},
        {"zeile\r\nzwei", "zeile\nzwei"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlainText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(ConsoleRunUi, QuestionsGetTheSafeAnswerExceptTheConfirmedOne)
{
    Captured err;
    TConsoleRunUi ui(err.file(), false, "Neu aufbauen?");
    // Only the question handed to the constructor is answered with yes. Other questions get no,
    // and an input request leaves the text unchanged.
    EXPECT_TRUE(ui.AskQuestion("Neu aufbauen?"));
    EXPECT_FALSE(ui.AskQuestion("Index <b>NAME</b> noch einmal versuchen?"));
    QString text = "vorher";
    EXPECT_FALSE(ui.AskInput(text, "Pfad?"));
    EXPECT_EQ(text, "vorher");
    EXPECT_TRUE(err.text().contains("Index NAME noch einmal versuchen?\n-> Nein (Stapelbetrieb)"));
}

TEST(ConsoleRunUi, TerminalBarRedrawsOnlyWhenThePercentageChanges)
{
    Captured err;
    TConsoleRunUi ui(err.file(), true, QString());
    ui.ShowProgress("<b>Tabelle </b> KUNDEN.ADT", 1, 100000, 1);
    for (int record = 1; record <= 100000; ++record)
        ui.StepProgress(QString(), record);
    ui.CloseProgress();
    const QString text = err.text();
    // Each redraw starts with a carriage return. 1000 records make one percent, so 100000 steps
    // cause only 101 redraws.
    EXPECT_EQ(text.count(QLatin1Char(0x0d)), 101); // 0 % to 100 %
    EXPECT_TRUE(text.contains("[##############################] 100% Tabelle KUNDEN.ADT"));
}

TEST(ConsoleRunUi, WithoutTerminalEachStepIsOnePlainLine)
{
    Captured err;
    TConsoleRunUi ui(err.file(), false, QString());
    ui.ShowProgress("<b>Tabelle </b> KUNDEN.ADT", 1, 10, 1);
    for (int record = 1; record <= 10; ++record)
        ui.StepProgress(QString(), record);
    ui.StepProgress("Sicherung", 1);
    ui.CloseProgress();
    // The ten steps without a text leave no trace; the one with a text gets its line.
    EXPECT_EQ(err.text(), "Tabelle KUNDEN.ADT\nSicherung\n");
}
