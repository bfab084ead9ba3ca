/*
 * Runs the repair window against its real message boxes and real X clients. A click on FlatButton1
 * returns only when the run is over, so the helpers work from inside the event loops of that
 * click: BoxDriver's timer finds and answers the boxes, and GaugeWatcher notes the gauge as the
 * progress window opens. Both must therefore exist before the click. runThroughTheWindow() copies
 * their findings into the fixture, where the tests check them. InstallationFolder() and
 * ExpertPath() outlive a single window, so the fixture resets them.
 */
#include "ads/ace.h"
#include "msgbox/sb.h"
#include "common/ui/sb_htmlabel.h"
#include "demotables.h"
#include "dbmend/core/baselist.h"
#include "dbmend/core/installation.h"
#include "dbmend/core/runstate.h"
#include "platform/x11windows.h"
#include "dbmend/ui/progresswindow.h"
#include "dbmend/ui/repairwindow.h"
#include "widgets/teditcombo.h"
#include "widgets/tflatbutton.h"
#include "widgets/tgauge.h"
#include "widgets/thtmlabel.h"

#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <deque>
#include <memory>

using namespace dbmend;

namespace {

// Answers the real message boxes of a run the way a user would: it looks for
// the open box among the top-level windows, keeps its text and clicks the
// scripted button (typing the scripted text into a prompt first).
class BoxDriver : public QObject {
public:
    // The button is a pointer to a member because the box does not exist yet when the script is
    // written; it is applied to the box found later. A null input, as made by {}, means that
    // nothing is typed.
    struct Answer {
        TFlatButton *TFSB_BOX::*button;
        QString input;
    };

    explicit BoxDriver(std::deque<Answer> answers) : answers_(std::move(answers))
    {
        connect(&timer_, &QTimer::timeout, this, &BoxDriver::answerOpenBox);
        // The timer keeps firing in the event loop of an open modal box. Without it the click that
        // opened the box would never return, as the test's own code is waiting behind that click.
        timer_.start(20);
    }

    QStringList texts; // every box's text as shown, lines joined by "\n"
    int unexpected = 0;

private:
    void answerOpenBox()
    {
        TFSB_BOX *box = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<TFSB_BOX *>(window); candidate && candidate->isVisible())
                box = candidate;
        // A box can still be visible at the next tick, 20 ms later, and must not use up a second
        // answer. handled_ is a QPointer and becomes null when the box is destroyed, so a later
        // box at the same address is not mistaken for it.
        if (!box || box == handled_)
            return;
        handled_ = box;
        texts << box->MessageLabel->htmlText().join("\n");
        if (answers_.empty()) {
            ++unexpected;
            // An unscripted box is closed as well as counted, so the run can go on and the test
            // fails by its count instead of hanging. Its text has been kept by then.
            box->reject();
            return;
        }
        // The answer is copied because pop_front() destroys the element, and it is taken off the
        // script before any key or click is sent.
        const Answer answer = answers_.front();
        answers_.pop_front();
        if (!answer.input.isNull()) {
            // An editable combo box receives typing in its inner line edit. lineEdit() is null for
            // one that is not editable, and then the keys go to the combo box itself.
            QWidget *field = box->FINPE->lineEdit() ? static_cast<QWidget *>(box->FINPE->lineEdit()) : box->FINPE;
            QTest::keyClicks(field, answer.input);
        }
        QTest::mouseClick(box->*answer.button, Qt::LeftButton);
    }

    std::deque<Answer> answers_;
    QTimer timer_;
    QPointer<TFSB_BOX> handled_;
};

// Keeps the gauge's percentage each time the progress window opens.
class GaugeWatcher : public QObject {
public:
    // The filter sits on the application and so sees events of all widgets. The progress window
    // need not be known or even exist when the watcher is made.
    explicit GaugeWatcher(const TF_Repair &form) : form_(form) { qApp->installEventFilter(this); }
    ~GaugeWatcher() override { qApp->removeEventFilter(this); }

    QList<int> percents; // consecutive repeats left out

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<TFPercenter *>(watched)) {
            // A hidden gauge is noted as -1, which keeps it apart from a visible gauge at 0
            // percent.
            const int percent = form_.Gauge1->isVisible() ? form_.Gauge1->percentDone() : -1;
            if (percents.isEmpty() || percents.last() != percent)
                percents << percent;
            // ORTIVO_SNAPSHOT_DIR=<folder> keeps a picture of the window in the middle of a run.
            if (const QString snapshots = qEnvironmentVariable("ORTIVO_SNAPSHOT_DIR"); !snapshots.isEmpty() && percent == 50)
                const_cast<TF_Repair &>(form_).grab().save(snapshots + "/repairwindow-running.png");
        }
        // The event is only observed; returning true would keep it from the progress window.
        return false;
    }

private:
    const TF_Repair &form_;
};

// A real X client holding a window of the given class until it is closed.
class XClient {
public:
    // Waits up to 200 times 25 ms, about five seconds, for the window to appear, because a started
    // process does not have its window yet. If the time runs out, shown stays false and nothing
    // else reports it, so tests must check it before they rely on the client.
    XClient(const QString &program, const QStringList &arguments, const QString &windowClass)
    {
        process.start(program, arguments);
        process.waitForStarted();
        platform::X11Windows windows;
        for (int i = 0; i < 200 && !shown; ++i) {
            shown = !windows.findByClass({windowClass}).empty();
            if (!shown)
                QThread::msleep(25);
        }
    }
    // Ends a client that the run did not close, and waits for it so that its window cannot disturb
    // the next test.
    ~XClient()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
    bool shown = false;
};

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// kYes and kNo answer the question before a run and kClose the final message. kAccept and kCancel
// belong to the prompt for the expert path.
const auto kYes = &TFSB_BOX::FB_OK;
const auto kNo = &TFSB_BOX::FB_BREAK1;
const auto kClose = &TFSB_BOX::FB_BREAK2;
const auto kAccept = &TFSB_BOX::FB_IOK;
const auto kCancel = &TFSB_BOX::FB_ICANCEL;

// An installation whose base list names one database folder.
class RepairWindowX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(InstallationFolder()).removeRecursively();
        QDir(installation.path()).mkpath("programm");
        QDir(installation.path()).mkpath("daten/firma");
        touch(database("db.md5"));
        WriteBaseList(installation.file("programm/BASE.LST"), {installation.file("daten/firma/[Firma]")});
        // The path is global and would turn a later run into one in expert mode. It is cleared
        // before and after each test, so a test that fails halfway leaves nothing behind.
        ExpertPath().clear();
    }
    void TearDown() override { ExpertPath().clear(); }

    // Without an argument this gives the database folder with its closing slash.
    QString database(const QString &file = {}) const { return installation.file("daten/firma/" + file); }

    // A service list with one program that notes its argument and how many
    // run folders the backup folder holds at that moment.
    void writeServiceList()
    {
        const QString folder = InstallationFolder();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile program(folder + "dienst.sh");
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script appends its first argument and a count, such as "STOP 0". While the backup
        // folder does not exist, ls prints nothing to its output and the count is 0; one run
        // folder makes it 1. The log thus shows when a service was called in relation to the
        // backup.
        program.write("#!/bin/sh\necho \"$1 $(ls \"" + database("Backup-Rekonstrukt").toUtf8()
                      + "\" 2>/dev/null | wc -l)\" >> \"" + serviceLog().toUtf8() + "\"\n");
        // The script is closed before it can be started: its text must be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile list(folder + "srv.txt");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write((folder + "dienst.sh\r\n").toUtf8());
        list.close();
        list.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QString serviceLog() const { return installation.file("dienste.log"); }
    QStringList servicesLogged() const
    {
        QFile file(serviceLog());
        // A missing log means that no service was called and gives an empty list. Skipping empty
        // parts drops the one behind the last line break.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    }

    // Shows the window, clicks the rebuild button and lets the driver answer.
    void runThroughTheWindow(std::deque<BoxDriver::Answer> answers)
    {
        TF_Repair form(installation.file("programm"));
        form.show();
        // The click needs a window that is really on the screen. If the wait fails, only this
        // helper returns and the fixture's fields keep their initial values.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        BoxDriver driver(std::move(answers));
        GaugeWatcher gauge(form);
        QTest::mouseClick(form.FlatButton1, Qt::LeftButton);
        // The driver, the watcher and the form end with this function, so whatever the tests check
        // is copied out first.
        boxes = driver.texts;
        unexpected = driver.unexpected;
        percents = gauge.percents;
        gaugeVisibleAfter = form.Gauge1->isVisible();
        buttonEnabledAfter = form.FlatButton1->isEnabled();
    }

    SandboxDir installation;
    QStringList boxes;
    int unexpected = 0;
    QList<int> percents;
    // Both flags start with the opposite of what a finished run leaves, so a helper that returned
    // early cannot pass the checks on them.
    bool gaugeVisibleAfter = true;
    bool buttonEnabledAfter = false;
};

} // namespace

TEST_F(RepairWindowX11, TheDemoDatabaseIsRebuiltThroughTheWindowWithTheGaugeAtEachTable)
{
    mkdemo::writeDemoTables(database());
    writeServiceList();
    // Held by pointer because an XClient contains a QProcess and can be neither copied nor moved
    // into the vector.
    std::vector<std::unique_ptr<XClient>> localPrograms;
    for (const char *windowClass : {"TQuorbinMain", "TPelsaroMain", "TVintreskMain"})
        localPrograms.push_back(
            std::make_unique<XClient>("xterm", QStringList({"-class", windowClass, "-e", "sleep", "60"}), windowClass));
    for (const auto &client : localPrograms)
        ASSERT_TRUE(client->shown);

    runThroughTheWindow({{kYes, {}}, {kClose, {}}});
    // The state is checked first because waitForFinished() also returns false for a process that
    // has already ended. A client that has closed may still count as running until QProcess
    // notices, hence the wait of up to five seconds.
    for (const auto &client : localPrograms)
        EXPECT_TRUE(client->process.state() == QProcess::NotRunning || client->process.waitForFinished(5000))
            << "closed before the run";
    // "STOP 0" shows that the service was stopped before any backup folder existed, "START 1" that
    // it was started again once this run's folder was there.
    EXPECT_EQ(servicesLogged(), QStringList({"STOP 0", "START 1"}));
    EXPECT_EQ(unexpected, 0);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith("<B>Tabellen</b> neu aufbauen?</b>")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.")) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains("Backup-Rekonstrukt/" + RunStamp())) << boxes[1].toStdString();
    // Three tables give a gauge maximum of 2, so the positions 0, 1 and 2 read as 0, 50 and 100
    // percent.
    EXPECT_EQ(percents, QList<int>({0, 50, 100}));
    EXPECT_FALSE(gaugeVisibleAfter);
    EXPECT_TRUE(buttonEnabledAfter);
    for (const char *table : {"KUNDEN.adt", "ARTIKEL.adt", "RECHNUNG.adt"})
        EXPECT_TRUE(QFile::exists(database("Backup-Rekonstrukt/" + RunStamp() + "/" + table))) << table;
}

TEST_F(RepairWindowX11, TwoFailingTablesAreListedInTheFinalMessage)
{
    mkdemo::writeDemoTables(database());
    for (const char *broken : {"ALT.adt", "DEFEKT.adt"}) {
        QFile file(database(broken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Plain text under a table's name cannot be opened as a table. Two such files show that
        // the run goes on after the first failure and collects both errors for one message.
        file.write("keine Tabelle");
    }
    runThroughTheWindow({{kYes, {}}, {kClose, {}}});
    EXPECT_EQ(unexpected, 0);
    ASSERT_EQ(boxes.size(), 2);
    const QString final = boxes[1];
    EXPECT_TRUE(final.startsWith("Folgende Fehler sind aufgetreten:")) << final.toStdString();
    EXPECT_TRUE(final.contains("ALT.adt: ")) << final.toStdString();
    EXPECT_TRUE(final.contains("DEFEKT.adt: ")) << final.toStdString();
    EXPECT_TRUE(final.endsWith("Reparaturen waren <b>nicht vollständig</b> erfolgreich.")) << final.toStdString();
}

TEST_F(RepairWindowX11, ADatabaseWithoutTablesEndsAtOnceWithSuccess)
{
    runThroughTheWindow({{kYes, {}}, {kClose, {}}});
    EXPECT_EQ(unexpected, 0);
    ASSERT_EQ(boxes.size(), 2);
    // The whole text is compared, so the sentence about a backup must be absent here. The progress
    // window never opens either, which leaves percents empty.
    EXPECT_EQ(boxes[1], "Der Vorgang wurde <b>erfolgreich</b> abgeschlossen.");
    EXPECT_TRUE(percents.isEmpty());
    EXPECT_TRUE(buttonEnabledAfter);
}

TEST_F(RepairWindowX11, DecliningTheQuestionStartsNoRun)
{
    mkdemo::writeDemoTables(database());
    // Reading inside a lambda closes the file again before the run. The bytes are compared
    // afterwards to prove that a declined run changed nothing.
    const QByteArray before = [&] {
        QFile file(database("KUNDEN.adt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    runThroughTheWindow({{kNo, {}}});
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QDir(database("Backup-Rekonstrukt")).exists());
    QFile file(database("KUNDEN.adt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(RepairWindowX11, TheRightClickPromptsForTheExpertPathAndCancellingSwitchesItOff)
{
    TF_Repair form(installation.file("programm"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The form is driven directly here because the same window must survive both right clicks: the
    // first prompt gets a path, the second is cancelled.
    BoxDriver driver({{kAccept, "/daten/leer"}, {kCancel, {}}});
    QTest::mouseClick(form.FlatButton1, Qt::RightButton);
    EXPECT_EQ(ExpertPath(), "/daten/leer");
    EXPECT_TRUE(form.HTMLabel2->isVisible());
    QTest::mouseClick(form.FlatButton1, Qt::RightButton);
    EXPECT_TRUE(ExpertPath().isEmpty());
    EXPECT_FALSE(form.HTMLabel2->isVisible());
    ASSERT_EQ(driver.texts.size(), 2);
    EXPECT_TRUE(driver.texts[0].startsWith("<b>Vorsicht, nur benutzen")) << driver.texts[0].toStdString();
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_TRUE(form.FlatButton1->isEnabled()) << "a right click starts no run";
    EXPECT_FALSE(QDir(database("Backup-Rekonstrukt")).exists());
}

TEST_F(RepairWindowX11, ALocalProgramThatStaysOpenStopsTheRunAfterTheTimeLimit)
{
    mkdemo::writeDemoTables(database());
    writeServiceList();
    // The helper program is expected beside the test's own executable. Its window stays open
    // through the run, and the XClient destructor ends it afterwards.
    XClient stubborn(QCoreApplication::applicationDirPath() + "/stubborn_window", {"TVintreskMain"}, "TVintreskMain");
    ASSERT_TRUE(stubborn.shown);
    QElapsedTimer clock;
    clock.start();
    runThroughTheWindow({{kYes, {}}, {kClose, {}}});
    // The clock also covers opening the window. The bound lies half a second under the ten-second
    // limit, which leaves room for timer tolerance but still catches a run that gives up early.
    EXPECT_GE(clock.elapsed(), 9500) << "the local programs get ten seconds";
    EXPECT_EQ(unexpected, 0);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith("Die lokalen Datenbankzugriffe konnten <b>nicht gestoppt</b>")) << boxes[1].toStdString();
    // Local programs are dealt with before the services, so giving up at this stage leaves no
    // service stopped, no backup folder and no gauge reading.
    EXPECT_TRUE(servicesLogged().isEmpty()) << "the service programs stay untouched";
    EXPECT_FALSE(QDir(database("Backup-Rekonstrukt")).exists());
    EXPECT_TRUE(percents.isEmpty());
    EXPECT_FALSE(gaugeVisibleAfter);
    EXPECT_TRUE(buttonEnabledAfter);
}
