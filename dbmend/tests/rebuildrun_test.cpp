/*
 * Runs TRebuildRun from the click to the final message while the rebuild of a table is replaced by
 * a script that acts on the table's name. The fakes note what the run asks, shows and does to its
 * window, and the tests compare these logs. The order of the stages matters throughout: lock,
 * connection, question, local programs, services, tables, message, idle window. Tests that stop a
 * run early check that later stages left no trace.
 */
#include "dbmend/core/rebuildrun.h"
#include "dbmend/core/installation.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/runstate.h"

#include "ads/connection.h"
#include "common/core/errors.h"

#include "fakeui.h"
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>

#include <unistd.h>

using namespace dbmend;

namespace {

// Turns the calls on the window into one list of texts, so a test can check their order across
// different controls.
class FakeView : public TRunView {
public:
    void SetControlsEnabled(bool enabled) override { log.append(enabled ? "enabled" : "disabled"); }
    void SetGaugeVisible(bool visible) override { log.append(visible ? "gauge shown" : "gauge hidden"); }
    void SetGaugeRange(int minimum, int maximum) override { log.append(QStringLiteral("range %1..%2").arg(minimum).arg(maximum)); }
    void SetGaugeProgress(int progress) override { log.append(QStringLiteral("progress %1").arg(progress)); }
    QStringList log;
};

// A run over a real folder with scripted tables: each table name maps to what
// its rebuild does.
class RebuildRunTest : public ::testing::Test {
protected:
    // No service list from other tests of this program.
    void SetUp() override { QDir(InstallationFolder()).removeRecursively(); }

    // The run holds references to the fixture's members and callbacks that capture this, so it
    // must not outlive the test.
    TRebuildRun makeRun()
    {
        return TRebuildRun({ui, view, connection, services,
                            [this](const QString &table, QString &backupReport,
                                   const std::function<void(const QString &)> &addError,
                                   const std::function<void()> &jobDone, TTableReport &) {
                                // Noted before the script runs, so a table whose rebuild throws
                                // still appears in the list.
                                rebuilt.append(table);
                                return scriptedRebuild(table, backupReport, addError, jobDone);
                            },
                            [this] { return localAccessStops; }});
    }

    // Picks the outcome by the start of the name: WIRFT throws before jobDone is called, KAPUTT
    // adds an error line and returns false, other names set a backup folder and succeed.
    bool scriptedRebuild(const QString &table, QString &backupReport,
                         const std::function<void(const QString &)> &addError, const std::function<void()> &jobDone)
    {
        if (table.startsWith("WIRFT"))
            throw common::OrtivoError("Unerwarteter Fehler");
        const bool fails = table.startsWith("KAPUTT");
        if (fails)
            addError(table + ": Datei beschädigt");
        else
            backupReport = folder.path() + "/Backup-Rekonstrukt/" + RunStamp() + "/";
        jobDone();
        return !fails;
    }

    void addJobs(const QStringList &tables)
    {
        for (const QString &table : tables)
            jobs.Add(table, folder.path() + "/");
    }

    SandboxDir folder;
    FakeRunUi ui;
    FakeView view;
    ads::TAdsConnection connection;
    TServicePrograms services;
    TJobList jobs;
    QStringList rebuilt;
    // Read when the run asks, not when it is made, so a test may change it up to the click.
    bool localAccessStops = true;
};

} // namespace

TEST_F(RebuildRunTest, FolderWithoutTablesReportsSuccessAndRestartsServices)
{
    ui.answers = {true};
    TRebuildRun run = makeRun();
    // An empty job list is not an error: the question is still asked and success is reported,
    // without the part about a backup.
    run.FlatButton1Click(folder.path() + "/", jobs);
    EXPECT_EQ(ui.questions.size(), 1);
    EXPECT_EQ(ui.messages, QStringList({"Der Vorgang wurde <b>erfolgreich</b> abgeschlossen."}));
    EXPECT_FALSE(services.ServicesStopped());
    EXPECT_FALSE(run.Busy());
}

TEST_F(RebuildRunTest, ThreeTablesStepTheGaugeAndEndWithTheBackupFolder)
{
    addJobs({"KUNDEN.ADT", "ARTIKEL.ADT", "RECHNUNG.ADT"});
    ui.answers = {true};
    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path() + "/", jobs);
    EXPECT_EQ(rebuilt, QStringList({"KUNDEN.ADT", "ARTIKEL.ADT", "RECHNUNG.ADT"}));
    // Three tables give the range 0..2, its end one below their count. The gauge reaches 2 with
    // the last table and returns to 0 when the run is over.
    EXPECT_EQ(view.log.filter("progress"), QStringList({"progress 0", "progress 0", "progress 1", "progress 2", "progress 0"}));
    EXPECT_EQ(view.log.first(), "range 0..2");
    EXPECT_EQ(view.log.last(), "enabled");
    EXPECT_TRUE(view.log.contains("gauge hidden"));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0], "Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.<b><br>Es wurde ein Backup der alten "
                              "Daten erzeugt:<BR></b>" + folder.path() + "/Backup-Rekonstrukt/" + RunStamp() + "/");
    // The report is emptied after the message, so a later run cannot show the folder of this one.
    EXPECT_TRUE(run.BackupReport().isEmpty());
}

TEST_F(RebuildRunTest, FailedTablesAreListedTogether)
{
    addJobs({"KAPUTT1.ADT", "GUT.ADT", "KAPUTT2.ADT"});
    ui.answers = {true};
    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path() + "/", jobs);
    ASSERT_EQ(ui.messages.size(), 1);
    // A failed table does not end the run: KAPUTT2 is still tried after GUT. The lines are joined
    // with <BR> in job order, and the backup folder that GUT reported does not appear.
    EXPECT_EQ(ui.messages[0], "Folgende Fehler sind aufgetreten:<BR><br><B><BR>KAPUTT1.ADT: Datei beschädigt<BR>KAPUTT2.ADT: "
                              "Datei beschädigt<br></B><BR>Reparaturen waren <b>nicht vollständig</b> erfolgreich.");
}

TEST_F(RebuildRunTest, DeclinedQuestionStartsNothing)
{
    addJobs({"KUNDEN.ADT"});
    ui.answers = {false};
    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path() + "/", jobs);
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());
    // The busy display must not be switched on before the user has agreed.
    EXPECT_EQ(ui.busyOn, 0);
}

TEST_F(RebuildRunTest, LocalProgramsThatStayOpenStopTheRunBeforeTheServices)
{
    addJobs({"KUNDEN.ADT"});
    ui.answers = {true};
    // The answer is yes, so it is the local programs alone that stop this run. Services may not be
    // touched by then, since nothing would be rebuilt.
    localAccessStops = false;
    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path() + "/", jobs);
    EXPECT_TRUE(rebuilt.isEmpty());
    EXPECT_FALSE(services.ServicesStopped());
    EXPECT_EQ(ui.busyOn, 0);
}

TEST_F(RebuildRunTest, ConnectionFailureIsShownAndTheQuestionStillAsked)
{
    addJobs({"KUNDEN.ADT"});
    ui.answers = {false};
    TRebuildRun run = makeRun();
    // The folder does not exist, so connecting fails. That shows a message but does not end the
    // run; the declined question does.
    run.FlatButton1Click(folder.path() + "/fehlt/", jobs);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith("Verbindung zur Datenbank kann nicht aufgebaut werden:<BR><B>"));
    EXPECT_EQ(ui.questions.size(), 1);
}

TEST_F(RebuildRunTest, AFailureThatReachesTheRunIsShownAndTheWindowReturnsToIdle)
{
    addJobs({"GUT.ADT", "WIRFT.ADT", "DANACH.ADT"});
    ui.answers = {true};
    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path() + "/", jobs);
    // An exception, unlike a failed table, ends the loop: DANACH is not tried. The clean-up has to
    // happen all the same, with controls enabled, services running and the run no longer busy.
    EXPECT_EQ(rebuilt, QStringList({"GUT.ADT", "WIRFT.ADT"}));
    EXPECT_EQ(ui.messages, QStringList({"Unerwarteter Fehler"}));
    EXPECT_EQ(view.log.last(), "enabled");
    EXPECT_FALSE(services.ServicesStopped());
    EXPECT_FALSE(run.Busy());
}

TEST_F(RebuildRunTest, AClickDuringATableOnlyShowsTheWaitingMessage)
{
    addJobs({"KUNDEN.ADT"});
    ui.answers = {true};
    // The callback needs the run it is handed to, which does not exist yet. It captures this
    // pointer by reference, and the pointer is set before the first click.
    TRebuildRun *running = nullptr;
    TRebuildRun run({ui, view, connection, services,
                     [&](const QString &, QString &, const std::function<void(const QString &)> &,
                         const std::function<void()> &jobDone, TTableReport &) {
                         // Clicks again from inside the rebuild, while the run is busy. The inner
                         // call must return after its message; the single question below shows
                         // that it went no further.
                         running->FlatButton1Click(folder.path() + "/", jobs);
                         jobDone();
                         return true;
                     },
                     [] { return true; }});
    running = &run;
    run.FlatButton1Click(folder.path() + "/", jobs);
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_EQ(ui.messages[0], "Warten Sie, bis die <b>laufenden Operation</B> beendet ist.");
    EXPECT_EQ(ui.questions.size(), 1);
}

TEST(RunStamp, DayMonthYearThenTimeWithDots)
{
    // Day, month, hour, minute and second are padded to two digits.
    EXPECT_EQ(TRebuildRun::FormatRunStamp(QDateTime(QDate(2009, 3, 7), QTime(14, 5, 9))), "07.03.2009-14.05.09");
    EXPECT_EQ(TRebuildRun::FormatRunStamp(QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0))), "15.12.2026-00.00.00");
}

TEST_F(RebuildRunTest, ASecondRunOfTheInstallationIsRefusedNamingTheProcessThatHoldsIt)
{
    addJobs({"KUNDEN.adt"});
    // SetUp removed the installation folder, and the lock file needs it to exist.
    QDir().mkpath(InstallationFolder());
    platform::ProcessLock otherRun;
    ASSERT_EQ(otherRun.tryLock(RunLockPath()), platform::ProcessLock::Outcome::Taken);
    ui.answers = {true};

    TRebuildRun run = makeRun();
    run.FlatButton1Click(folder.path(), jobs);
    // The lock is held by another object in this same process, so the number named is the test's
    // own. No question comes before the refusal.
    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Ein anderer Neuaufbau dieser Installation läuft bereits "
                                                       "(Prozess %1).<br>Warten Sie, bis er beendet ist.")
                                            .arg(::getpid())}));
    EXPECT_EQ(ui.questions, QStringList());
    EXPECT_EQ(rebuilt, QStringList());
    EXPECT_FALSE(services.ServicesStopped());

    otherRun.release(); // the other run ended: this one goes, and lets a third go after it
    // The refused run used up no answer, so the scripted yes is still there for this one.
    run.FlatButton1Click(folder.path(), jobs);
    EXPECT_EQ(rebuilt, QStringList({"KUNDEN.adt"}));
    // Taking the lock again succeeds only if the finished run gave it back.
    EXPECT_EQ(otherRun.tryLock(RunLockPath()), platform::ProcessLock::Outcome::Taken);
}
