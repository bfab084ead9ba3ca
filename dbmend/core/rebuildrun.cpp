/*
 * Drives a rebuild run from the button click to the closing message. A click takes the run lock,
 * clears up after a killed run, connects, asks the user and stops the service programs; a loop
 * then hands the jobs one at a time to the reconstruct callback of the context. Errors gather in
 * errorText_, the figures of each table in tableReports_. Once the service programs are stopped,
 * the run ends through FinishRun or returnToIdle, and both start the programs again before they
 * give up the lock.
 */
#include "dbmend/core/rebuildrun.h"

#include "ads/connection.h"
#include "common/core/errors.h"
#include "common/core/systemerror.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/reconstruct.h"
#include "dbmend/core/runstate.h"
#include "platform/termination.h"

namespace dbmend {

const char *const TRebuildRun::kBusyMessage = "Warten Sie, bis die <b>laufenden Operation</B> beendet ist.";
const char *const TRebuildRun::kConnectFailed = "Verbindung zur Datenbank kann nicht aufgebaut werden:<BR><B>";
const char *const TRebuildRun::kConfirmQuestion =
    "<B>Tabellen</b> neu aufbauen?</b><br>Das funktioniert nur, wenn die Datenbank nicht beschädigt ist.<br>"
    "Defekte Datensätze werden teilweise entfernt.<br>Wenn Sie den <b>vorherigen Knopf mit der rechten "
    "Maustaste</b> betätigen kommen Sie in den <b>\"Expertenmodus\"</b>";

namespace {

const char *const kFailedReport = "Folgende Fehler sind aufgetreten:<BR><br><B>%1<br></B><BR>Reparaturen waren "
                                  "<b>nicht vollständig</b> erfolgreich.";
const char *const kSuccess = "Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.";
const char *const kSuccessWithBackup = "Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.<b><br>Es wurde ein "
                                       "Backup der alten Daten erzeugt:<BR></b>%1";

QString textOf(const std::exception &error)
{
    // An OrtivoError carries its message as a QString; other exceptions offer only the bytes of
    // what(), read here in the local 8-bit encoding.
    if (const auto *own = dynamic_cast<const common::OrtivoError *>(&error))
        return own->text();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

QString TRebuildRun::FormatRunStamp(const QDateTime &moment)
{
    // MM is the month and mm the minutes. The time 14:07:09 becomes 14.07.09, free of colons and
    // slashes, because BackupFolder uses the stamp as a folder name.
    return moment.toString(QStringLiteral("dd.MM.yyyy-HH.mm.ss"));
}

void TRebuildRun::AddError(const QString &text)
{
    // The line break goes in front of each entry. FinishRun takes an empty text to mean that
    // nothing failed.
    errorText_ += QStringLiteral("<BR>") + text;
}

void TRebuildRun::FlatButton1Click(const QString &selectedFolder, const TJobList &jobs)
{
    TRunUi &ui = context_.ui;
    // busy_ is set only while processJob works on a table, so this answers a click that arrives
    // during the reconstruct call.
    if (busy_) {
        ui.ShowMessage(QString::fromUtf8(kBusyMessage));
        return;
    }
    // The lock comes before the cleanup: a record of stopped programs may belong to a run still
    // going on elsewhere, and restarting them would disturb it.
    if (!takeRunLock())
        return;
    // What a killed earlier run left: stopped service programs, private folders.
    context_.services.RestartAfterKilledRun(ui);
    RemoveStaleRebuildFolders();
    connectTo(selectedFolder, jobs);
    // The local programs are closed only after the user has agreed. Nothing has been stopped yet
    // on this way out, so giving back the lock is enough.
    if (!ui.AskQuestion(QString::fromUtf8(kConfirmQuestion)) || !context_.stopLocalAccess()) {
        runLock_.release();
        return;
    }
    ui.BusyCursorOn();
    backupReport_.clear();
    // Set once per run and before the first table, so the backups of all its tables share one
    // folder.
    RunStamp() = FormatRunStamp(QDateTime::currentDateTime());
    context_.services.StopServicePrograms(ui);
    processJobs(jobs);
}

// One run per installation at a time: a second one would start the service
// programs again while the first still rebuilds.
bool TRebuildRun::takeRunLock()
{
    const QString path = RunLockPath();
    switch (runLock_.tryLock(path)) {
    case platform::ProcessLock::Outcome::Taken:
        return true;
    case platform::ProcessLock::Outcome::HeldElsewhere:
        context_.ui.ShowMessage(QStringLiteral("Ein anderer Neuaufbau dieser Installation läuft bereits (Prozess %1)."
                                               "<br>Warten Sie, bis er beendet ist.").arg(runLock_.holder()));
        return false;
    case platform::ProcessLock::Outcome::Failed:
        break;
    }
    // Both values go in with one arg call, so a "%2" within the path is not mistaken for a
    // placeholder.
    context_.ui.ShowMessage(QStringLiteral("Die Sperre %1 gegen einen zweiten gleichzeitigen Neuaufbau kann nicht "
                                           "angelegt werden: %2.").arg(path, common::SystemErrorText(runLock_.error())));
    return false;
}

void TRebuildRun::connectTo(const QString &folder, const TJobList &jobs)
{
    try {
        context_.connection.Disconnect();
        context_.connection.SetConnectPath(folder);
        context_.connection.Connect();
        if (jobs.Count() > 0) {
            // The gauge counts job indexes from 0: three jobs give the range 0 to 2. The guard
            // avoids a range ending at -1.
            context_.view.SetGaugeRange(0, jobs.Count() - 1);
            context_.view.SetGaugeProgress(0);
        }
    } catch (const std::exception &error) {
        context_.ui.ShowMessage(QString::fromUtf8(kConnectFailed) + textOf(error));
    }
}

// The tables one after another. Each table's completion notification hands on
// to the next; the loop keeps that order without nesting the calls.
void TRebuildRun::processJobs(const TJobList &jobs)
{
    errorText_.clear();
    tableReports_.clear();
    jobCount_ = jobs.Count();
    interruptedBy_ = 0;
    for (jobIndex_ = 0;; ++jobIndex_) {
        context_.view.SetControlsEnabled(false);
        context_.view.SetGaugeVisible(true);
        context_.ui.BusyCursorOn();
        // A termination signal ends the run between tables: the tables done
        // stay done, the service programs start again.
        interruptedBy_ = platform::PendingTerminationSignal();
        if (jobIndex_ > jobs.Count() - 1 || interruptedBy_ != 0) {
            FinishRun();
            return;
        }
        if (!processJob(*jobs.Item(jobIndex_)))
            return;
    }
}

bool TRebuildRun::processJob(const TJob &job)
{
    TRunUi &ui = context_.ui;
    context_.view.SetGaugeProgress(jobIndex_);
    ui.SetTablePosition(jobIndex_ + 1, jobCount_);
    busy_ = true;
    bool done = false;
    // Appended before the work starts, so a table that fails with an exception has its entry too.
    tableReports_.append(TTableReport());
    tableReports_.last().table = job.TableName;
    try {
        // The returned success flag is not used: a table that failed but sent its notification
        // lets the run go on. The notification refers to the local done, so it must come before
        // the call returns.
        context_.reconstruct(job.TableName, backupReport_, [this](const QString &text) { AddError(text); },
                             [this, &done] {
                                 busy_ = false;
                                 done = true;
                             },
                             tableReports_.last());
    } catch (const std::exception &error) {
        ui.BusyCursorOff();
        busy_ = false;
        ui.ShowMessage(textOf(error));
        returnToIdle();
        return false;
    }
    ui.BusyCursorOff();
    busy_ = false;
    if (!done)
        returnToIdle();
    return done;
}

void TRebuildRun::FinishRun()
{
    TRunUi &ui = context_.ui;
    ui.BusyCursorOff();
    context_.view.SetGaugeProgress(0);
    context_.view.SetGaugeVisible(false);
    context_.view.SetControlsEnabled(true);
    context_.services.StartServicePrograms(ui);
    runLock_.release();
    // Taken after the start, so that its notes are included, and before the check below: a single
    // note is enough to turn the success message into the failure report.
    for (const QString &note : context_.services.TakeNotes())
        AddError(note);
    // After a termination signal nobody is left to read a box; the batch mode says what happened.
    if (interruptedBy_ == 0) {
        if (!errorText_.isEmpty())
            ui.ShowMessage(QString::fromUtf8(kFailedReport).arg(errorText_));
        else if (backupReport_.isEmpty())
            ui.ShowMessage(QString::fromUtf8(kSuccess));
        else
            ui.ShowMessage(QString::fromUtf8(kSuccessWithBackup).arg(backupReport_));
    }
    backupReport_.clear();
}

// After a failure that stopped the chain: the window is usable again and the
// service programs run again.
void TRebuildRun::returnToIdle()
{
    context_.view.SetGaugeProgress(0);
    context_.view.SetGaugeVisible(false);
    context_.view.SetControlsEnabled(true);
    context_.services.StartServicePrograms(context_.ui);
    runLock_.release();
}

} // namespace dbmend
