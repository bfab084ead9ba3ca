#pragma once

#include "ads/connection.h"
#include "ads/table.h"
#include "common/core/errors.h"
#include "dbmend/core/tablereport.h"
#include "dbmend/core/tablestructure.h"
#include "dbmend/core/userinterface.h"

#include <QString>

#include <functional>

// Rebuilding one table: a new table with the same structure in a private
// temporary folder, every record copied, the old files saved into the run's
// backup folder and the new files put in their place.
namespace dbmend {

// A termination signal (SIGTERM, SIGINT, SIGHUP) came while a table was
// rebuilt: the table was given up before its files were switched and stays
// as it was. Once the switch has begun, it is finished instead.
class TRunInterrupted : public common::OrtivoError {
public:
    explicit TRunInterrupted(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Raises TRunInterrupted when a termination signal is pending.
void AbandonIfInterrupted();

// "SIGTERM", "SIGINT", "SIGHUP" or "Signal N".
QString SignalName(int signal);

using ErrorSink = std::function<void(const QString &)>;
using JobDoneNotification = std::function<void()>;

// Rebuilds the table `tableName` of the connection's folder. Failures and
// losses go to the error sink, one line each (table name, ": ", text); the
// completion notification is called exactly once, at the very end. The figures
// of the rebuild go into `report` when given. True when the table was rebuilt.
bool ReconstructTable(ads::TAdsSettings &settings, const QString &tableName, ads::TAdsConnection &connection,
                      QString &BackupReport, const ErrorSink &addError, const JobDoneNotification &jobDone,
                      TRunUi &ui, TTableReport *report = nullptr);

// Rebuilds the open table `table` whose structure has been read; raises on a
// failure. `table` is closed afterwards. True when the new files are in place,
// false when the user declined to go on without a backup. The figures and the
// losses (once the new files are in place) go into `report`.
bool RebuildTable(ads::TAdsSettings &settings, ads::TAdsTable &table, TTableStructure &structure,
                  QString &BackupReport, TRunUi &ui, TTableReport &report);

// Removes the private folders "rebuild-<process>-XXXXXX" that rebuilds of
// this user left in the temporary folder when they were killed (their
// process no longer lives).
void RemoveStaleRebuildFolders();

// The run's backup folder of a database folder ("Backup-Rekonstrukt/<RunStamp>/").
QString BackupFolder(const QString &databaseFolder);

// The German line for memo values that could not be read (the records were
// copied with them empty).
QString AutoincZeroRecordsLine(const QString &tableName, int count);
QString UnreadableMemoValuesLine(const QString &tableName, int count);

// The German line for records left out of a table.
QString DamagedRecordsLine(const QString &tableName, int count);

// The German line for records the table's header counts but its cut-off file
// no longer holds.
QString MissingRecordsLine(const QString &tableName, std::uint64_t count);

// The German line for records that stand in the table file behind the count
// of its header, which the engine does not show and the copy cannot take.
QString RecordsBehindCountLine(const QString &tableName, std::uint64_t count);

} // namespace dbmend
