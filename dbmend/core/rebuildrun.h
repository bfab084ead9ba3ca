#pragma once

#include "dbmend/core/jobs.h"
#include "dbmend/core/localaccess.h"
#include "dbmend/core/tablereport.h"
#include "dbmend/core/userinterface.h"
#include "platform/processlock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace ads {
class TAdsConnection;
}

namespace dbmend {

// What the run shows in its window: the controls that are locked during a
// run and the gauge of the job index.
class TRunView {
public:
    virtual ~TRunView() = default;
    virtual void SetControlsEnabled(bool enabled) = 0;
    virtual void SetGaugeVisible(bool visible) = 0;
    virtual void SetGaugeRange(int minimum, int maximum) = 0;
    virtual void SetGaugeProgress(int progress) = 0;
};

// Rebuilds one table: table file name, BackupReport (in and out), error sink,
// completion notification (called exactly once, at the end), the table's
// figures (out). True when rebuilt.
using TReconstructTable = std::function<bool(const QString &tableName, QString &backupReport,
                                             const std::function<void(const QString &)> &addError,
                                             const std::function<void()> &jobDone, TTableReport &report)>;

// Everything a run works with besides its window.
struct TRunContext {
    TRunUi &ui;
    TRunView &view;
    ads::TAdsConnection &connection;
    TServicePrograms &services;
    TReconstructTable reconstruct;
    // Closes the local database programs; false when they stay open.
    std::function<bool()> stopLocalAccess;
};

// The run control of the repair utility: start with its checks and question,
// the tables one after another, the collected errors and the final report.
class TRebuildRun {
public:
    explicit TRebuildRun(TRunContext context) : context_(std::move(context)) {}

    // The rebuild button: a whole run over the jobs of the folder.
    void FlatButton1Click(const QString &selectedFolder, const TJobList &jobs);

    void AddError(const QString &text);
    bool Busy() const { return busy_; }
    const QString &ErrorText() const { return errorText_; }
    const QString &BackupReport() const { return backupReport_; }
    // The figures of every table the last run worked on, in job order.
    const QList<TTableReport> &TableReports() const { return tableReports_; }
    // The termination signal that ended the last run before its last table, 0 when none did.
    int InterruptedBy() const { return interruptedBy_; }

    // "dd.mm.yyyy-hh.nn.ss" of the moment.
    static QString FormatRunStamp(const QDateTime &moment);

    static const char *const kBusyMessage;
    static const char *const kConnectFailed;
    static const char *const kConfirmQuestion;

private:
    bool takeRunLock();
    void connectTo(const QString &folder, const TJobList &jobs);
    void processJobs(const TJobList &jobs);
    bool processJob(const TJob &job);
    void FinishRun();
    void returnToIdle();

    TRunContext context_;
    bool busy_ = false;
    int jobCount_ = 0;
    int jobIndex_ = 0;
    int interruptedBy_ = 0;
    platform::ProcessLock runLock_;
    QString errorText_;
    QString backupReport_;
    QList<TTableReport> tableReports_;
};

} // namespace dbmend
