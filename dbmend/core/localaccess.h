#pragma once

#include "dbmend/core/userinterface.h"
#include "platform/process.h"

#include <QStringList>

#include <cstdint>

// Closing the suite's local database programs and stopping and starting its
// service programs around a rebuild run.
namespace dbmend {

// Window classes of the suite's local database programs.
const QStringList &LocalProgramClasses();

constexpr std::uint32_t kCloseLimitMs = 10000;

// Closes the windows of the local database programs; false (after telling the
// user) when one is still there after the limit. The first program argument
// "Pelsaro" skips the search.
bool StopLocalAccess(const QStringList &arguments, TRunUi &ui, std::uint32_t limitMs = kCloseLimitMs);

// How long a listed service program may run before the run goes on without it.
constexpr int kServiceProgramLimitMs = 10 * 60 * 1000;

// The programs of "srv.txt" in the installation folder, run in line order with
// "STOP" before a run and "START" after it. The stop happens once and the
// start only after a stop. What kept a program from running properly is kept
// as a German note for the run's final report.
class TServicePrograms {
public:
    explicit TServicePrograms(int programLimitMs = kServiceProgramLimitMs) : limitMs_(programLimitMs) {}

    // Stopping leaves a record with the process id (see StoppedRecordPath)
    // until the programs are started again.
    void StopServicePrograms(TRunUi &ui);
    void StartServicePrograms(TRunUi &ui);
    // A run that was killed while the programs were stopped left its record:
    // starts them again and tells the user. True when it did.
    bool RestartAfterKilledRun(TRunUi &ui);
    bool ServicesStopped() const { return stopped_; }

    // The notes gathered since the last call.
    QStringList TakeNotes();

    // Runs every listed program with the command ("STOP" or "START").
    void RunServicePrograms(const QString &command, TRunUi &ui);

private:
    void runList(const QString &listPath, const QString &command);
    bool mayRun(const QString &path, const QString &what);
    void noteOutcome(const QString &program, const QString &command, const platform::ProcessOutcome &outcome);
    void noteOnce(const QString &note);
    void writeStoppedRecord();

    int limitMs_;
    bool stopped_ = false;
    QStringList notes_;
};

// "dbmend-dienste.gestoppt" in the installation folder, or in the user's
// temporary folder where the installation folder cannot be written.
QString StoppedRecordPath();

// The lock that lets one rebuild run of the installation go at a time, so
// that no run starts the service programs while another still rebuilds.
QString RunLockPath();

// The process-wide service programs of the utility.
TServicePrograms &ServicePrograms();

} // namespace dbmend
