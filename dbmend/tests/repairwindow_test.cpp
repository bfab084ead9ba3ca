/*
 * Tests TF_Repair and its list delegate, with a FakeRunUi standing in for the message boxes where
 * a test starts a run. The window fixtures first write programm/BASE.LST and the database folders,
 * because the window already has its list, first selection and jobs when its constructor returns.
 * Selecting a row then replaces the folder and the jobs. A click on FlatButton1 goes through
 * question, rebuild and message before it returns, so the tests read the outcome on the next
 * lines. The delegate tests need only a font.
 */
#include "ads/ace.h"
#include "dbmend/core/baselist.h"
#include "dbmend/core/installation.h"
#include "dbmend/core/runstate.h"
#include "dbmend/ui/databaselistdelegate.h"
#include "dbmend/ui/repairwindow.h"
#include "widgets/tflatbutton.h"
#include "widgets/tgauge.h"
#include "widgets/thtmlabel.h"

#include "fakeui.h"
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>

using namespace dbmend;

namespace {

// Creates an empty file and truncates an existing one. The folder must exist already. A failed
// ASSERT leaves only this helper, so the calling SetUp would carry on after the failure is
// recorded.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// A program folder with a base list of three databases: one with three
// tables, one with one table, one without the marker.
class RepairWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir root(installation.path());
        for (const char *folder : {"programm", "daten/drei", "daten/eins", "daten/ohne"})
            root.mkpath(folder);
        // The mixed spellings .ADT, .adt and .Adt must all count as tables, while A.ADI must not,
        // which gives three jobs for daten/drei. Y.ADT lies in a folder without db.md5 and must
        // therefore never become a job.
        for (const char *file : {"daten/drei/db.md5", "daten/drei/A.ADT", "daten/drei/b.adt",
                                 "daten/drei/C.Adt", "daten/drei/A.ADI", "daten/eins/db.md5",
                                 "daten/eins/X.ADT", "daten/ohne/Y.ADT"})
            touch(installation.file(file));
        // The entries cover both forms, with and without a title in brackets. The list is expected
        // to show the bare folder with a closing slash in either case, so ".../daten/drei/[Drei
        // Tabellen]" appears as ".../daten/drei/".
        WriteBaseList(installation.file("programm/BASE.LST"),
                      {installation.file("daten/drei/[Drei Tabellen]"), installation.file("daten/eins"),
                       installation.file("daten/ohne/[Ohne Kennung]")});
    }

    // SelectedFolder() is compared with the resolved path, which differs from the sandbox path
    // when a temporary folder is reached through a symbolic link. canonicalPath() returns no
    // closing slash, so one is added. It needs an existing folder, otherwise the result would be
    // just "/".
    QString canonical(const char *folder) const
    {
        return QDir(installation.file(folder)).canonicalPath() + "/";
    }

    SandboxDir installation;
};

} // namespace

TEST_F(RepairWindowTest, ShowsTheTitleAndSelectsTheFirstDatabase)
{
    TF_Repair form(installation.file("programm"));
    EXPECT_EQ(form.windowTitle(), "Datenbankdienstprogramm [VAR-MEK]");
    EXPECT_EQ(form.size(), QSize(378, 288));
    ASSERT_EQ(form.ListBox1->count(), 3);
    EXPECT_EQ(form.ListBox1->item(0)->text(), installation.file("daten/drei/"));
    EXPECT_EQ(form.ListBox1->item(1)->text(), installation.file("daten/eins/"));
    EXPECT_EQ(form.ListBox1->currentRow(), 0);
    EXPECT_EQ(form.SelectedFolder(), canonical("daten/drei"));
    EXPECT_EQ(form.Jobs().Count(), 3);
    EXPECT_FALSE(form.Gauge1->isVisible());
    EXPECT_EQ(form.Gauge1->minValue(), 0);
    // The maximum is the number of jobs less one: three tables give 2 here, and the single table
    // in the next test gives 0.
    EXPECT_EQ(form.Gauge1->maxValue(), 2);
    EXPECT_EQ(form.BrowseConnection.AdsServerTypes(), unsigned(ads::ADS_LOCAL_SERVER)); // no SERVER.INI
    EXPECT_TRUE(form.AdsSettings.ShowDeleted());
    EXPECT_EQ(form.AdsSettings.DateFormat(), "DD.MM.YYYY");
}

TEST_F(RepairWindowTest, JobListFollowsTheSelection)
{
    TF_Repair form(installation.file("programm"));
    form.ListBox1->setCurrentRow(1);
    EXPECT_EQ(form.SelectedFolder(), canonical("daten/eins"));
    ASSERT_EQ(form.Jobs().Count(), 1);
    EXPECT_EQ(form.Jobs().Item(0)->TableName, "X.ADT");
    EXPECT_EQ(form.Jobs().Item(0)->Folder, canonical("daten/eins"));
    EXPECT_EQ(form.Gauge1->maxValue(), 0);

    // The row stays selectable although its folder lacks db.md5, but it must clear the previous
    // selection's folder and jobs rather than leave those of daten/eins in place.
    form.ListBox1->setCurrentRow(2);
    EXPECT_TRUE(form.SelectedFolder().isEmpty());
    EXPECT_EQ(form.Jobs().Count(), 0);
}

TEST_F(RepairWindowTest, ShowSetsTheGaugeToZeroOfOne)
{
    TF_Repair form(installation.file("programm"));
    form.show();
    // ORTIVO_SNAPSHOT_DIR=<folder> keeps a picture of the window for a look by eye.
    if (const QString snapshots = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !snapshots.isEmpty())
        form.grab().save(snapshots + "/repairwindow.png");
    // Showing the window replaces the range set by the selection: the maximum was 2 after
    // construction with three jobs and is 1 now.
    EXPECT_EQ(form.Gauge1->maxValue(), 1);
    EXPECT_EQ(form.Gauge1->progress(), 0);
}

TEST_F(RepairWindowTest, DamagedBaseListShowsTheEntriesBeforeTheDamage)
{
    QFile file(installation.file("programm/BASE.LST"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The cut takes the last 30 bytes, which damages only the third entry. The two entries in
    // front of it must still be listed instead of the whole list being refused.
    file.resize(file.size() - 30);
    file.close();
    TF_Repair form(installation.file("programm"));
    EXPECT_EQ(form.ListBox1->count(), 2);
}

TEST(RepairWindowEmpty, NoBaseListGivesAnEmptyWindowWithoutJobs)
{
    SandboxDir empty;
    TF_Repair form(empty.path());
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_TRUE(form.SelectedFolder().isEmpty());
    EXPECT_EQ(form.Jobs().Count(), 0);
}

TEST(DatabaseListDelegate, ShortensALongFolderAndKeepsItsEnd)
{
    QFont font;
    // A size in pixels keeps the text width independent of the screen's resolution, so the limit
    // of 200 pixels means much the same everywhere.
    font.setPixelSize(12);
    const QString entry = "/sehr/lange/ordnernamen/der/niederlassung/sueddeutschland/buchhaltung/";
    const QString shown = DatabaseListDelegate::shownFolder(entry, font, 200);
    EXPECT_TRUE(shown.startsWith("/.../")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("buchhaltung/")) << shown.toStdString();
    EXPECT_EQ(DatabaseListDelegate::shownFolder("/kurz/", font, 200), "/kurz/");
}

TEST(DatabaseListDelegate, ItemHeightReservesTwoLines)
{
    QFont font;
    font.setPixelSize(12);
    const int line = QFontMetrics(font).height();
    // Each of the two lines takes 1.8 times the font height, cut to a whole number. A font height
    // of 14 gives 25.2, so 25 per line and a lower bound of 49. The image can demand more, hence
    // the second check.
    EXPECT_GE(DatabaseListDelegate::itemHeight(font), 2 * static_cast<int>(line * 1.8) - 1);
    EXPECT_GE(DatabaseListDelegate::itemHeight(font), DatabaseListDelegate::kImageSize);
}

namespace {

// A database of two real tables rebuilt through the window with scripted answers.
class RepairWindowRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This folder does not belong to the fixture's sandbox and can outlast a test, so
        // leftovers are removed before the run.
        QDir(dbmend::InstallationFolder()).removeRecursively();
        QDir(installation.path()).mkpath("programm");
        QDir(installation.path()).mkpath("daten/firma");
        touch(installation.file("daten/firma/db.md5"));
        for (const char *table : {"KUNDEN.adt", "ARTIKEL.adt"}) {
            const ads::ADSHANDLE handle = ads::AdsCreateTable(
                nullptr, installation.file(QString("daten/firma/") + table), "new", ads::ADS_ADT, ads::ADS_ANSI,
                ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS, 8, "NR,integer,4,0;NAME,CHARACTER,40,0;");
            // The handle is closed at once so that the rebuild does not meet a table still held
            // open by the test itself.
            ads::AdsCloseTable(handle);
        }
        WriteBaseList(installation.file("programm/BASE.LST"), {installation.file("daten/firma/[Firma]")});
    }

    SandboxDir installation;
};

} // namespace

TEST_F(RepairWindowRunTest, TheRebuildButtonRebuildsEveryTableAndReportsTheBackup)
{
    auto ui = std::make_unique<FakeRunUi>();
    // The plain pointer is taken before the move, because the window owns the object afterwards.
    // It may be used only while the form lives.
    FakeRunUi *answers = ui.get();
    answers->answers = {true};
    TF_Repair form(installation.file("programm"), std::move(ui));
    ASSERT_EQ(form.Jobs().Count(), 2);
    form.FlatButton1->click();
    ASSERT_EQ(answers->questions.size(), 1);
    ASSERT_EQ(answers->messages.size(), 1);
    EXPECT_TRUE(answers->messages[0].startsWith("Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.<b><br>Es wurde ein Backup"))
        << answers->messages[0].toStdString();
    // RunStamp() is asked after the run and must still give the stamp under which that run stored
    // its backup.
    EXPECT_TRUE(QDir(installation.file("daten/firma/Backup-Rekonstrukt/" + RunStamp())).exists());
    EXPECT_TRUE(form.FlatButton1->isEnabled());
    EXPECT_FALSE(form.Gauge1->isVisible());
}

TEST_F(RepairWindowRunTest, RightClickSwitchesExpertModeAndACancelledPromptSwitchesItOff)
{
    auto ui = std::make_unique<FakeRunUi>();
    FakeRunUi *answers = ui.get();
    // One input serves the first right click. The second finds none left, which stands for a
    // cancelled prompt and must clear the path.
    answers->inputs = {"/daten/leer"};
    TF_Repair form(installation.file("programm"), std::move(ui));
    form.FlatButton1MouseDown(Qt::RightButton);
    EXPECT_EQ(ExpertPath(), "/daten/leer");
    // isHidden() is used because this form is never shown: isVisible() would be false for the
    // label in both modes.
    EXPECT_FALSE(form.HTMLabel2->isHidden());
    EXPECT_TRUE(answers->prompts[0].startsWith("<b>Vorsicht, nur benutzen"));
    form.FlatButton1MouseDown(Qt::RightButton);
    EXPECT_TRUE(ExpertPath().isEmpty());
    EXPECT_TRUE(form.HTMLabel2->isHidden());
    EXPECT_TRUE(answers->questions.isEmpty());
}

TEST(RepairWindowEmptyRun, NoDatabaseRefusesTheRunWithAClearMessage)
{
    SandboxDir empty;
    auto ui = std::make_unique<FakeRunUi>();
    FakeRunUi *answers = ui.get();
    TF_Repair form(empty.path(), std::move(ui));
    form.FlatButton1->click();
    ASSERT_EQ(answers->messages.size(), 1);
    EXPECT_TRUE(answers->messages[0].contains("keine Datenbank"));
    // The refusal must come before the confirmation, so the user is never asked about a run that
    // cannot start.
    EXPECT_TRUE(answers->questions.isEmpty());
}

namespace {

// A user at whose confirmation question the session asks the program to end.
class TerminatedAtQuestionUi : public FakeRunUi {
public:
    // Sends the request while the click on the rebuild button is still being handled, then lets
    // the base class give its scripted answer.
    bool AskQuestion(const QString &html) override
    {
        if (form)
            form->TerminationRequested();
        return FakeRunUi::AskQuestion(html);
    }
    // Stays null until the test sets it, since the window takes this object in its constructor and
    // so cannot exist before it.
    TF_Repair *form = nullptr;
};

} // namespace

TEST_F(RepairWindowRunTest, ATerminationRequestClosesAnIdleWindowButNeverOneInTheMiddleOfARun)
{
    auto ui = std::make_unique<TerminatedAtQuestionUi>();
    TerminatedAtQuestionUi *user = ui.get();
    TF_Repair form(installation.file("programm"), std::move(ui));
    user->form = &form;
    form.show();
    form.FlatButton1->click(); // the question is declined after the request; no signal is pending here
    EXPECT_EQ(user->questions.size(), 1);
    // The request made during the question is dropped, not kept for later: the window is still
    // open once the click has returned. Only the new request below, made while idle, closes it.
    EXPECT_TRUE(form.isVisible());
    form.TerminationRequested();
    EXPECT_FALSE(form.isVisible());
}
