#pragma once

#include "ads/adsconnection.h"
#include "ads/adstable.h"
#include "dbmend/core/jobs.h"

#include <QDialog>

class QFrame;
class QLabel;
class QListWidget;
class TFlatButton;
class TGauge;
class THTMLabel;

namespace dbmend {

// The utility's one window: the database list, the job list of the selected
// database and the buttons of a rebuild run.
class TF_Repair : public QDialog {
    Q_OBJECT

public:
    // The base list is read from the program folder (the program's own folder
    // unless a test gives another).
    explicit TF_Repair(const QString &programFolder = QString(), QWidget *parent = nullptr);
    ~TF_Repair() override;

    // Folder of the selected database (absolute, trailing separator); empty
    // when the selected entry is no database folder.
    const QString &SelectedFolder() const { return selectedFolder_; }
    const TJobList &Jobs() const { return jobList_; }
    bool Busy() const { return busy_; }

    void ListBox1Click();
    void FillJobList();
    void FlatButton_cancelClick();

    static QString ApplicationTitle();

    QListWidget *ListBox1 = nullptr;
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

    QFrame *Panel1 = nullptr;
    QLabel *Image1 = nullptr;
    QFrame *Bevel1 = nullptr;

    QString selectedFolder_;
    TJobList jobList_;
    bool busy_ = false;
};

} // namespace dbmend
