/*
 * Runs TServicePrograms against real shell scripts in the installation folder and checks what was
 * started, in which order and with which argument. The scripts append to a shared log, so the
 * tests compare actual runs, while problems come back as notes through TakeNotes. The helpers
 * write scripts and lists with owner-only rights, because those that others can write to are
 * refused. The stopped state lives in the object and also in a record file with a process id,
 * which lets a later run start what a killed run left stopped.
 */
#include "dbmend/core/installation.h"
#include "dbmend/core/localaccess.h"

#include "fakeui.h"
#include "qtprinters.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

using namespace dbmend;

namespace {

// Each listed program notes "<name> <argument>" in one shared log.
class ServiceListTest : public ::testing::Test {
protected:
    // Empties the folder first, because log lines and lists of an earlier test would otherwise
    // count in this one. File names are appended to the folder text directly, so it has to end
    // with a slash.
    void SetUp() override
    {
        folder = InstallationFolder();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        log = folder + "log.txt";
    }

    // The log line is written before the extra commands run, so a program that then fails or hangs
    // is still seen in the log. The file must be closed before it is started, as Linux refuses to
    // execute a file that is open for writing.
    QString writeProgram(const QString &name, const QByteArray &extra = QByteArray())
    {
        const QString path = folder + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"" + log.toUtf8() + "\"\n" + extra);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // An empty string among the lines becomes a blank line in the list, which the tests use to
    // check that blank lines are passed over.
    void writeList(const QString &name, const QStringList &lines)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((lines.join("\r\n") + "\r\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // The first script to run creates the log, so a log that can't be opened is read as "nothing
    // ran".
    QStringList logged() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QString folder;
    QString log;
    FakeRunUi ui;
};

} // namespace

TEST_F(ServiceListTest, StopBeforeAndStartAfterInLineOrderSkippingAndNamingMissingPrograms)
{
    const QString first = writeProgram("erster.sh");
    const QString second = writeProgram("zweiter.sh");
    // One missing program and one blank line: the first has to be named in a note, the second is
    // skipped silently. The list is SRV.TXT here and srv.txt in other tests, and both spellings
    // have to be found.
    writeList("SRV.TXT", {folder + "fehlt.sh", first, "", second});

    // Each call is doubled to show that a repeated stop or start runs nothing. Two programs times
    // two effective passes give four log lines, and the busy state goes on and off once per pass,
    // so twice.
    TServicePrograms services;
    services.StopServicePrograms(ui);
    services.StopServicePrograms(ui);
    EXPECT_TRUE(services.ServicesStopped());
    services.StartServicePrograms(ui);
    services.StartServicePrograms(ui);
    EXPECT_FALSE(services.ServicesStopped());

    EXPECT_EQ(logged(), QStringList({"erster.sh STOP", "zweiter.sh STOP", "erster.sh START", "zweiter.sh START"}));
    // Both passes meet the missing program, yet it is noted just once.
    EXPECT_EQ(services.TakeNotes(), QStringList({"Das Dienstprogramm " + folder + "fehlt.sh aus " + folder
                                                 + "SRV.TXT gibt es nicht; es wurde übersprungen."}));
    EXPECT_EQ(ui.busyOn, 2);
    EXPECT_EQ(ui.busyOff, 2);
}

TEST_F(ServiceListTest, StartWithoutStopDoesNothing)
{
    writeList("srv.txt", {writeProgram("dienst.sh")});
    TServicePrograms services;
    services.StartServicePrograms(ui);
    EXPECT_TRUE(logged().isEmpty());
}

TEST_F(ServiceListTest, NoListIsNoError)
{
    TServicePrograms services;
    services.StopServicePrograms(ui);
    // The state follows the call, not the programs: it counts as stopped even when there was no
    // list to work through.
    EXPECT_TRUE(services.ServicesStopped());
    EXPECT_TRUE(services.TakeNotes().isEmpty());
}

TEST_F(ServiceListTest, ListsAndProgramsOthersCanChangeAreRefusedWithANote)
{
    const QString shared = writeProgram("geteilt.sh");
    // Just this program becomes writable for others. The list stays acceptable, so the other entry
    // still has to run.
    QFile::setPermissions(shared, QFile::permissions(shared) | QFile::WriteGroup | QFile::WriteOther);
    const QString safe = writeProgram("sicher.sh");
    writeList("srv.txt", {shared, safe});

    TServicePrograms services;
    services.RunServicePrograms("STOP", ui);
    EXPECT_EQ(logged(), QStringList({"sicher.sh STOP"}));
    const QStringList notes = services.TakeNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(shared));

    // Now the list itself is writable for others, so nothing from it may run and the log stays as
    // it was. The earlier TakeNotes call emptied the notes, so the one note counted below belongs
    // to this second run.
    QFile::setPermissions(folder + "srv.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    services.RunServicePrograms("START", ui);
    EXPECT_EQ(logged(), QStringList({"sicher.sh STOP"}));
    ASSERT_EQ(services.TakeNotes().size(), 1);
}

TEST_F(ServiceListTest, AFailingStopIsNotedAndTheNextProgramStillRuns)
{
    const QString failing = writeProgram("scheitert.sh", "exit 3\n");
    const QString next = writeProgram("danach.sh");
    writeList("srv.txt", {failing, next});
    TServicePrograms services;
    services.StopServicePrograms(ui);
    EXPECT_EQ(logged(), QStringList({"scheitert.sh STOP", "danach.sh STOP"}));
    const QStringList notes = services.TakeNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("Das Dienstprogramm " + failing + " meldete bei STOP einen Fehler (Rückgabewert 3)."))
        << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains("Der Neuaufbau lief trotzdem")) << notes[0].toStdString();
}

TEST_F(ServiceListTest, AProgramThatKeepsRunningIsLeftAfterTheLimitAndNoted)
{
    // exec turns the shell itself into the sleeping process, and the redirections keep it from
    // holding the test's own input and output open after it is left behind.
    const QString slow = writeProgram("langsam.sh", "exec sleep 30 >/dev/null 2>&1 </dev/null\n");
    const QString next = writeProgram("danach.sh");
    writeList("srv.txt", {slow, next});
    // The limit of 300 ends long before the 30 seconds of sleep, so the wait for the first program
    // is given up and the second one gets its turn.
    TServicePrograms services(300);
    services.RunServicePrograms("STOP", ui);
    EXPECT_EQ(logged(), QStringList({"langsam.sh STOP", "danach.sh STOP"}));
    const QStringList notes = services.TakeNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("langsam.sh"));
}

TEST_F(ServiceListTest, ARunKilledWhileTheProgramsWereStoppedHasThemStartedByTheNextStart)
{
    writeList("srv.txt", {writeProgram("dienst.sh")});
    struct Case {
        const char *what;
        QByteArray recordedPid; // empty: no record
        bool restarted;
    };
    // Yields the id of a process that did exist but is gone. Without waitpid the child would
    // remain as a zombie, and its id would still look alive. _exit ends the child without running
    // the exit handlers it shares with the test process.
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    // The parent process stands in for another run that is still alive: its id exists and differs
    // from this process's own.
    const Case cases[] = {
        {"no record", "", false},
        {"a killed run's record", QByteArray::number(gone), true},
        {"a run that is still going", QByteArray::number(::getppid()), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(log);
        // The cases share one folder, so log and record are cleared for each; a fresh FakeRunUi
        // keeps the message count to the single case.
        QFile::remove(StoppedRecordPath());
        if (!c.recordedPid.isEmpty()) {
            QFile record(StoppedRecordPath());
            ASSERT_TRUE(record.open(QIODevice::WriteOnly));
            record.write(c.recordedPid + "\n");
        }
        FakeRunUi seen;
        TServicePrograms services;
        EXPECT_EQ(services.RestartAfterKilledRun(seen), c.restarted);
        EXPECT_EQ(logged(), c.restarted ? QStringList({"dienst.sh START"}) : QStringList());
        EXPECT_EQ(seen.messages.size(), c.restarted ? 1 : 0);
        // The record disappears only when the restart took place. That of a living run has to
        // stay, because that run still needs it if it is killed later.
        EXPECT_EQ(QFile::exists(StoppedRecordPath()), !c.recordedPid.isEmpty() && !c.restarted);
    }
}

TEST_F(ServiceListTest, StoppingLeavesARecordUntilTheProgramsAreStartedAgain)
{
    writeList("srv.txt", {writeProgram("dienst.sh")});
    TServicePrograms services;
    // From here until the start, the record is what a later run would go by if this process died.
    // Starting must remove it, or the programs could be started a second time once this process
    // has ended.
    services.StopServicePrograms(ui);
    QFile record(StoppedRecordPath());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().trimmed().toLong(), long(::getpid()));
    record.close();
    EXPECT_FALSE(services.RestartAfterKilledRun(ui)) << "the record is this process's own";
    services.StartServicePrograms(ui);
    EXPECT_FALSE(QFile::exists(StoppedRecordPath()));
}
