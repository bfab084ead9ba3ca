// A rebuild killed at any moment: before a second run, every open of the
// table sees the old or the new table as a whole, and nothing written after
// the interruption is undone by the next run.
#include "dbmend/core/reconstruct.h"

#include "ads/index.h"
#include "ads/journal/transferjournal.h"
#include "qtprinters.h"
#include "rebuildfixture.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbmend;

namespace {

// A scripted user that kills its own process at the n-th moment counted from
// the start of the backup: every progress step, paint pause and progress
// window of the backup and the transfer, which lie between their file-system
// calls (links, staging, journal, removals, renames).
class KillingUi : public FakeRunUi {
public:
    explicit KillingUi(int killAt) : killAt_(killAt) {}
    void ShowProgress(const QString &html, int, int, int) override
    {
        counting_ = counting_ || html.startsWith("Backup für");
        step();
    }
    void StepProgress(const QString &, int) override { step(); }
    void ProcessPaintMessages() override { step(); }

private:
    void step()
    {
        if (counting_ && ++steps_ == killAt_)
            ::raise(SIGKILL);
    }
    int killAt_;
    int steps_ = 0;
    bool counting_ = false;
};

class Interruption : public RebuildFixture {
protected:
    void TearDown() override
    {
        for (const QString &left : leftoverTempFolders()) // the killed processes' private folders
            QDir(common::TempFolder() + left).removeRecursively();
        RebuildFixture::TearDown();
    }

    // Runs a rebuild in a child process that is killed at `killAt`; false
    // when the rebuild ended before (every moment was tried).
    bool rebuildKilledAt(int killAt)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            KillingUi dying(killAt);
            ReconstructTable(settings, "KUNDEN.adt", connection, backupReport, [](const QString &) {}, [] {}, dying);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status);
    }

    // Every record as "NAME|NOTIZ" through a fresh open of the engine, and
    // whatever the engine finds wrong with the table and its indexes.
    QStringList contents(QStringList *findings = nullptr)
    {
        auto table = open(db.path(), "KUNDEN");
        QStringList seen;
        for (table->First(); !table->Eof(); table->Next())
            seen << table->FieldByName("NAME").AsString() + "|" + table->FieldByName("NOTIZ").AsString()
                        + (table->IsDeleted() ? "*" : "");
        if (findings)
            *findings = table->VerifyIndexes() + table->VerifyMemoReferences();
        return seen;
    }
};

TEST_F(Interruption, AKilledRebuildLeavesATableThatEveryOpenSeesWhollyOldOrWhollyNew)
{
    struct Case {
        const char *what;
        QList<QPair<int, QString>> records;
        const char *condition; // of the old table's unique tag over NAME
    };
    const Case cases[] = {
        {"three files replaced", {{-1, "Anna"}, {-1, "Alma"}, {-1, "Bert*"}, {-1, "Cora"}}, ""},
        // Without its condition the tag meets equal names, fails and is declined: the old index file goes.
        {"index file removed", {{-1, "Anna"}, {-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}}, "NR > 2"},
        // A record with AUTOINC 0 is left out: the new memo file holds the values at other blocks.
        {"memo layout changed", {{5, "Anna"}, {0, "Null"}, {6, "Bert*"}, {7, "Cora"}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putTableFiles({});
        makeKunden(c.records);
        {
            auto table = open(db.path(), "KUNDEN");
            ads::AdsCreateIndex(table->AdsHandle(), "", "TAG", "NAME", c.condition, "", ads::ADS_UNIQUE, 0);
        }
        const QMap<QString, QByteArray> oldFiles = tableFiles();
        const QStringList oldContents = contents();
        ASSERT_TRUE(rebuild("KUNDEN.adt"));
        const QMap<QString, QByteArray> newFiles = tableFiles();
        const QStringList newContents = contents();
        ASSERT_NE(oldFiles, newFiles);

        int sawOld = 0;
        int sawNew = 0;
        for (int killAt = 1; killAt < 200; ++killAt) {
            putTableFiles(oldFiles);
            for (const QString &left : QDir(db.path()).entryList({"KUNDEN.*.neu", "KUNDEN.*.wechsel"}))
                QFile::remove(db.file(left));
            if (!rebuildKilledAt(killAt))
                break;
            QStringList findings;
            const QStringList seen = contents(&findings);
            EXPECT_TRUE(seen == oldContents || seen == newContents) << "killed at moment " << killAt;
            EXPECT_EQ(findings, QStringList()) << "killed at moment " << killAt;
            EXPECT_FALSE(QFileInfo::exists(db.file("KUNDEN.adt.wechsel"))) << "killed at moment " << killAt;
            const QMap<QString, QByteArray> now = tableFiles();
            EXPECT_TRUE(now == oldFiles || now == newFiles) << "killed at moment " << killAt;
            sawOld += seen == oldContents;
            sawNew += seen == newContents;
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }
}

TEST_F(Interruption, AWriteAfterAnInterruptedSwitchIsNotUndoneByTheNextRun)
{
    makeKunden({{5, "Anna"}, {0, "Null"}, {6, "Bert"}});
    const QMap<QString, QByteArray> oldFiles = tableFiles();
    // The first moment at which the killed run leaves its journal behind.
    int killAt = 1;
    for (;; ++killAt) {
        putTableFiles(oldFiles);
        ASSERT_TRUE(rebuildKilledAt(killAt));
        if (QFileInfo::exists(db.file("KUNDEN.adt.wechsel")))
            break;
        for (const QString &left : QDir(db.path()).entryList({"KUNDEN.*.neu"}))
            QFile::remove(db.file(left));
    }
    {
        auto table = open(db.path(), "KUNDEN");
        fill(*table, {{-1, "Emil"}});
        table->GoTo(1);
        table->Delete();
    }
    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    EXPECT_EQ(errors, QStringList());
    EXPECT_EQ(contents(), QStringList({"Anna|Notiz zu Anna*", "Bert|Notiz zu Bert", "Emil|Notiz zu Emil"}));
}

TEST_F(Interruption, TheNextRebuildFinishesOrCleansWhatAKilledRunLeft)
{
    struct Case {
        const char *what;
        bool journal;     // the journal was written before the process ended
        bool memoRenamed; // and the memo file was already renamed
    };
    const Case cases[] = {
        {"killed while copying", false, false},
        {"killed before the first rename", true, false},
        {"killed between two renames", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putTableFiles({});
        makeKunden({{-1, "Anna"}, {-1, "Bert*"}, {-1, "Cora"}});
        const QMap<QString, QByteArray> oldFiles = tableFiles();
        ASSERT_TRUE(rebuild("KUNDEN.adt"));
        const QMap<QString, QByteArray> newFiles = tableFiles();
        putTableFiles(oldFiles);
        for (auto it = newFiles.begin(); it != newFiles.end(); ++it) {
            QFile staged(db.file(it.key() + ".neu"));
            ASSERT_TRUE(staged.open(QIODevice::WriteOnly));
            staged.write(c.journal ? it.value() : it.value().left(100));
        }
        if (c.journal) {
            ads::TTransferPlan plan {db.path() + "/", "KUNDEN.adt", {},
                                     {{"KUNDEN.adm.neu", "KUNDEN.adm"}, {"KUNDEN.adt.neu", "KUNDEN.adt"}}, false, {}};
            ads::RecordIdentities(plan);
            ads::WriteTransferJournal(plan);
        }
        if (c.memoRenamed) {
            ASSERT_EQ(std::rename(QFile::encodeName(db.file("KUNDEN.adm.neu")).constData(),
                                  QFile::encodeName(db.file("KUNDEN.adm")).constData()),
                      0);
        }

        TTableReport report;
        errors.clear();
        EXPECT_TRUE(ReconstructTable(settings, "KUNDEN.adt", connection, backupReport,
                                     [this](const QString &line) { errors << line; }, [] {}, ui, &report));
        EXPECT_EQ(report.interruptedTransferCompleted, c.journal);
        EXPECT_EQ(errors, QStringList());
        EXPECT_EQ(QDir(db.path()).entryList({"*.neu", "*.wechsel"}), QStringList());
        // The last backup holds the set the rebuild started from.
        const QString suffix = QString::number(QDir(backupFolder()).entryList({"KUNDEN.adt*"}).size() - 1);
        EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adt" + suffix), (c.journal ? newFiles : oldFiles)["KUNDEN.adt"]);
        EXPECT_EQ(bytes(backupFolder() + "KUNDEN.adm" + suffix), (c.journal ? newFiles : oldFiles)["KUNDEN.adm"]);
        EXPECT_EQ(contents(), QStringList({"Anna|Notiz zu Anna", "Bert|Notiz zu Bert*", "Cora|Notiz zu Cora"}));
    }
}

// Without staged files beside the table, a journal that cannot be read
// belongs to a switch that never began or had ended: it is set aside, the
// table is rebuilt, and the report says so.
TEST_F(Interruption, AnUnreadableJournalIsSetAsideAndTheRunSaysSo)
{
    create(db.path(), "KUNDEN.adt", "NAME,CHARACTER,20,0;");
    {
        auto table = open(db.path(), "KUNDEN");
        fill(*table, {{-1, "Anna"}});
    }
    const QByteArray journalText("dbmend-wechsel 1\nentfernen\t../anderswo.adt\n");
    QFile journal(db.file("KUNDEN.adt.wechsel"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(journalText);
    journal.close();

    EXPECT_TRUE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Die Übertragungsdatei KUNDEN.adt.wechsel war unlesbar ("))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith("als KUNDEN.adt.wechsel.unlesbar beiseitegelegt.")) << errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(db.file("KUNDEN.adt.wechsel")));
    EXPECT_EQ(bytes("KUNDEN.adt.wechsel.unlesbar"), journalText);
    EXPECT_EQ(names(*open(db.path(), "KUNDEN")), QStringList({"Anna"}));
}

} // namespace

namespace {

TEST_F(Interruption, PrivateFoldersOfKilledRunsAreRemovedAndThoseOfLivingOnesKept)
{
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    const QString temp = common::TempFolder();
    const QString dead = temp + QStringLiteral("rebuild-%1-abcdef").arg(gone);
    const QString living = temp + QStringLiteral("rebuild-%1-ghijkl").arg(::getpid());
    const QString other = temp + QStringLiteral("rebuild-fremd");
    for (const QString &folder : {dead, living, other}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/KUNDEN.adt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    RemoveStaleRebuildFolders();
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_TRUE(QFileInfo::exists(living));
    EXPECT_TRUE(QFileInfo::exists(other));
    QDir(living).removeRecursively();
    QDir(other).removeRecursively();
}

} // namespace
