#pragma once

#include "ads/connection.h"
#include "ads/table.h"
#include "dbmend/core/jobs.h"
#include "dbmend/core/rebuildrun.h"
#include "widgets/tlistbox.h"

#include <QDialog>

#include <memory>

class TBevel;
class TFlatButton;
class TGauge;
class THTMLabel;
class TImage;
class TPanel;

namespace dbmend {

// The utility's one window: the database list, the job list of the selected
// database and the buttons of a rebuild run.
class TF_Repair : public QDialog, private TRunView {
    Q_OBJECT

public:
    // The base list is read from the program folder (the program's own folder
    // unless a test gives another). The run talks to the user through the
    // given interface (the window's message boxes unless a test gives another).
    explicit TF_Repair(const QString &programFolder = QString(), std::unique_ptr<TRunUi> ui = {},
                       QWidget *parent = nullptr);
    ~TF_Repair() override;

    // Folder of the selected database (absolute, trailing separator); empty
    // when the selected entry is no database folder.
    const QString &SelectedFolder() const { return selectedFolder_; }
    const TJobList &Jobs() const { return jobList_; }
    bool Busy() const { return run_->Busy(); }
    const TRebuildRun &Run() const { return *run_; }

    void ListBox1Click();
    void FillJobList();
    void FlatButton_cancelClick();
    void FlatButton1Click();
    void FlatButton1MouseDown(Qt::MouseButton button);
    // A termination signal (the session ends, `kill`): the window closes at
    // once when idle; a run gives up or finishes its current table, starts the
    // service programs again, and the window closes when it has ended.
    void TerminationRequested();

    static const char *const kExpertPrompt;
    static const char *const kNoDatabase;

    static QString ApplicationTitle();

    TListBox *ListBox1 = nullptr;
    TGauge *Gauge1 = nullptr;
    TFlatButton *FlatButton1 = nullptr;
    TFlatButton *FlatButton_cancel = nullptr;
    THTMLabel *HTMLabel1 = nullptr;
    THTMLabel *HTMLabel2 = nullptr;

    // The database connection and the data-access settings of a run.
    ads::TAdsConnection BrowseConnection;
    ads::TAdsTable BrowseTable;
    ads::TAdsSettings AdsSettings;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void createComponents();
    void createHeader();
    void createButtons();
    void setUpDataAccess();
    void FormCreate(const QString &programFolder);
    void FormShow();

    bool inRun_ = false; // inside a run's chain of calls, message boxes included

    TPanel *Panel1 = nullptr;
    TImage *Image1 = nullptr;
    TBevel *Bevel1 = nullptr;

    void SetControlsEnabled(bool enabled) override;
    void SetGaugeVisible(bool visible) override;
    void SetGaugeRange(int minimum, int maximum) override;
    void SetGaugeProgress(int progress) override;

    QString selectedFolder_;
    TJobList jobList_;
    std::unique_ptr<TRunUi> ui_;
    std::unique_ptr<TRebuildRun> run_;
};

} // namespace dbmend
