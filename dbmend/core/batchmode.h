#pragma once

#include "dbmend/core/rebuildrun.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace ads {
class TAdsConnection;
class TAdsSettings;
}

// The batch mode: `dbmend --rebuild FOLDER [--expert PATH] [--yes]` runs a
// whole rebuild run without any window and prints a plain report.
namespace dbmend {

struct TBatchOptions {
    bool batch = false;  // --rebuild, --help or --version was given
    bool help = false;
    bool version = false;
    QString folder;
    QString expertPath;
    bool yes = false;
    bool skipLocalAccess = false; // the first argument "Pelsaro"
    QString error;       // bad arguments: what is wrong
};

TBatchOptions ParseBatchArguments(const QStringList &arguments);
QString BatchHelpText();

constexpr int kBatchSucceeded = 0;
constexpr int kBatchTableFailed = 1;
constexpr int kBatchBadArguments = 2;

// Where the batch mode talks and what it rebuilds a table with.
struct TBatchIo {
    std::FILE *out;
    std::FILE *err;
    std::FILE *in;
    bool errIsTerminal;
    // Makes the table rebuild for the run's user interface and connection.
    std::function<TReconstructTable(TRunUi &, ads::TAdsConnection &)> makeReconstruct;
};

int RunBatch(const TBatchOptions &options, const TBatchIo &io);

// The table rebuild of a run: ReconstructTable with these settings.
TReconstructTable ReconstructWith(ads::TAdsSettings &settings, TRunUi &ui, ads::TAdsConnection &connection);

// The plain-text report: per table what was copied, left out and recreated,
// the backup and the errors; then the final message (plain text).
QString BatchReport(const QList<TTableReport> &tables, const QString &finalMessage);

// The report's last line: what the run did, in agreement with its exit code
// (success only when every table was rebuilt without a loss or a note).
QString BatchOutcomeLine(const QList<TTableReport> &tables, bool otherErrors);

// What standard error says after a run that a termination signal ended: the
// signal, the tables rebuilt and those left as they were.
QString InterruptionLine(int signal, const QList<TTableReport> &tables, const TJobList &jobs);

} // namespace dbmend
