/*
 * Checks the journal that lets a table be replaced by a rebuilt one in several renames, and what
 * an open does when it finds such a journal. The first tests cover the text form alone. The others
 * stage a new table beside the old one, write or damage the journal, and then open the table: it
 * must come out as entirely new, or be refused with the old files intact, or be read as the old
 * one. The record texts "alt", "neu1" and "neu2" tell which version was read.
 */
#include "ads/journal/transferjournal.h"

#include "common/core/errors.h"
#include "tablefixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace ads;

// The text holds neither the folder nor a line of its own for the table, so only removals, renames
// and the identity flag are compared after reading.
TEST(TransferJournal, ReadsWhatItWritesAndRefusesAnythingElse)
{
    const TTransferPlan plan {"/daten/", "KUNDEN.adt", {"KUNDEN.adi"},
                              {{"KUNDEN.adm.neu", "KUNDEN.adm"}, {"KUNDEN.adt.neu", "KUNDEN.adt"}}, false, {}};
    const QByteArray text = TransferJournalText(plan);
    // Removals come before renames, one step per line with tabs between the parts. Without known
    // identities the first line carries version 1.
    EXPECT_EQ(text, "dbmend-wechsel 1\nentfernen\tKUNDEN.adi\numbenennen\tKUNDEN.adm.neu\tKUNDEN.adm\n"
                    "umbenennen\tKUNDEN.adt.neu\tKUNDEN.adt\n");
    const TTransferPlan read = ParseTransferJournal(text);
    EXPECT_EQ(read.removals, plan.removals);
    EXPECT_EQ(read.renames, plan.renames);
    EXPECT_FALSE(read.identitiesKnown);

    // In turn: no first line, an unknown version, an unknown step, a missing target, an empty
    // line, names with a folder part, "..", an empty name, and version 2 lines whose identity is
    // missing, too short or not numeric. A name leading out of the folder would let a journal
    // remove or replace foreign files.
    const char *const refused[] = {
        "",
        "dbmend-wechsel 3\n",
        "dbmend-wechsel 1\nkopieren\tA\tB\n",
        "dbmend-wechsel 1\numbenennen\tA.neu\n",
        "dbmend-wechsel 1\n\numbenennen\tA.neu\tA\n",
        "dbmend-wechsel 1\nentfernen\t../KUNDEN.adt\n",
        "dbmend-wechsel 1\numbenennen\tA.neu\t/etc/passwd\n",
        "dbmend-wechsel 1\nentfernen\t..\n",
        "dbmend-wechsel 1\nentfernen\t\n",
        "dbmend-wechsel 2\numbenennen\tA.neu\tA\n",
        "dbmend-wechsel 2\numbenennen\tA.neu\tA\t1:2:3\n",
        "dbmend-wechsel 2\numbenennen\tA.neu\tA\t1:2:x:4\n",
        "dbmend-wechsel 2\nentfernen\tA\n",
    };
    for (const char *journal : refused)
        EXPECT_THROW(ParseTransferJournal(journal), common::OrtivoError) << journal;
}

// Identities are keyed by the name of the old file, for a rename the target and not the staged
// file.
TEST(TransferJournal, KeepsTheIdentitiesOfTheOldFiles)
{
    TTransferPlan plan {"/daten/", "KUNDEN.adt", {"KUNDEN.adi"},
                        {{"KUNDEN.adm.neu", "KUNDEN.adm"}, {"KUNDEN.adt.neu", "KUNDEN.adt"}}, true, {}};
    plan.identities.insert("KUNDEN.adi", {1, 2, 3, 4});
    plan.identities.insert("KUNDEN.adt", {5, 6, 7, -8});
    const QByteArray text = TransferJournalText(plan);
    // KUNDEN.adm has no identity in the plan and is written as "-"; reading it back must not
    // create an entry. The last number may be negative.
    EXPECT_EQ(text, "dbmend-wechsel 2\nentfernen\tKUNDEN.adi\t1:2:3:4\numbenennen\tKUNDEN.adm.neu\tKUNDEN.adm\t-\n"
                    "umbenennen\tKUNDEN.adt.neu\tKUNDEN.adt\t5:6:7:-8\n");
    const TTransferPlan read = ParseTransferJournal(text);
    EXPECT_TRUE(read.identitiesKnown);
    EXPECT_EQ(read.identities, plan.identities);
}

// A table switched by hand the way a rebuild does it: the new table is made
// beside the old one and staged as "<name>.neu", then the journal is written.
class PendingTransfer : public ::testing::Test, public TableFixture {
protected:
    void SetUp() override { stage(); }

    // The old table with one record, the new one with two staged beside it.
    void stage()
    {
        // Tests that loop over cases call this again, so journals and files left by the case
        // before have to go first.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        create("KUNDEN", "NAME,CHARACTER,20,0;TEXT,MEMO,10,0;");
        appendRows("KUNDEN", {"alt"});
        QDir().mkpath(dir.file("neu"));
        ads::AdsCloseTable(ads::AdsCreateTable(nullptr, dir.file("neu/KUNDEN.adt"), QStringLiteral("new"), ads::ADS_ADT,
                                               ads::ADS_ANSI, ads::ADS_PROPRIETARY_LOCKING, ads::ADS_IGNORERIGHTS, 8,
                                               "NAME,CHARACTER,20,0;TEXT,MEMO,10,0;"));
        appendRows("neu/KUNDEN", {"neu1", "neu2"});
        // The new files move beside the old ones under their staged names. No journal exists yet:
        // writing it is what makes the switch pending, and each test decides on that itself.
        for (const char *file : {"KUNDEN.adt", "KUNDEN.adm"})
            ASSERT_TRUE(QFile::rename(dir.file(QStringLiteral("neu/") + file), dir.file(QString(file) + ".neu")));
    }

    // Opens exclusively and closes on return, so the files are at rest before they are renamed or
    // their identities taken.
    void appendRows(const QString &name, const QStringList &names)
    {
        auto table = open(name, true);
        for (const QString &value : names) {
            table->Append();
            table->FieldByName("NAME").SetAsString(value);
            table->FieldByName("TEXT").SetAsString(value + " Memo");
            table->Post();
        }
    }

    // Takes the identities of the old files as they are now. Call it before changing them on
    // purpose and after the last regular write; the memo file is renamed before the table file.
    TTransferPlan plan() const
    {
        TTransferPlan plan {folder(), "KUNDEN.adt", {}, {{"KUNDEN.adm.neu", "KUNDEN.adm"},
                                                                 {"KUNDEN.adt.neu", "KUNDEN.adt"}}, false, {}};
        RecordIdentities(plan);
        return plan;
    }
    QString folder() const { return dir.path() + '/'; }

    QStringList names(TAdsTable &table)
    {
        QStringList all;
        for (table.First(); !table.Eof(); table.Next())
            all.append(table.FieldByName("NAME").AsString().trimmed() + '|' + table.FieldByName("TEXT").AsString());
        return all;
    }
};

// Each kind of open has to complete the renames first, even a read-only one. In the last case the
// memo file is already the new one while the table is still old, as after a stop between the two
// renames; the open must carry on from there.
TEST_F(PendingTransfer, EveryKindOfOpenFinishesItBeforeReading)
{
    struct Case {
        const char *what;
        bool exclusive;
        bool readOnly;
        bool memoRenamedAlready;
    };
    const Case cases[] = {
        {"shared", false, false, false},
        {"exclusive", true, false, false},
        {"read-only", false, true, false},
        {"shared, killed after the memo's rename", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        stage();
        WriteTransferJournal(plan());
        if (c.memoRenamedAlready) {
            // std::rename replaces an existing target, while QFile::rename would refuse because
            // KUNDEN.adm is still there.
            ASSERT_EQ(std::rename(QFile::encodeName(dir.file("KUNDEN.adm.neu")).constData(),
                                  QFile::encodeName(dir.file("KUNDEN.adm")).constData()), 0);
        }
        TAdsTable table;
        table.SetDatabaseName(dir.path());
        table.SetTableName("KUNDEN");
        table.SetExclusive(c.exclusive);
        table.SetReadOnly(c.readOnly);
        table.Open();
        EXPECT_TRUE(table.FinishedInterruptedTransfer());
        EXPECT_EQ(names(table), QStringList({"neu1|neu1 Memo", "neu2|neu2 Memo"}));
        EXPECT_FALSE(QFile::exists(dir.file("KUNDEN.adt.wechsel")));
        EXPECT_FALSE(QFile::exists(dir.file("KUNDEN.adt.neu")));
        table.Close();
    }
}

// Switching now would throw away whatever was added to the old table after the rebuild read it.
// The open must fail and leave the staged files and the journal where they are.
TEST_F(PendingTransfer, AChangedOldFileStopsTheSwitchAndKeepsBothVersions)
{
    const TTransferPlan staged = plan();
    WriteTransferJournal(staged);
    // A writer of an older kind appends to the old table behind the journal's back.
    QFile old(dir.file("KUNDEN.adt"));
    ASSERT_TRUE(old.open(QIODevice::Append));
    // 16 more bytes are enough to make the file differ from the identity in the journal.
    old.write(QByteArray(16, '\0'));
    old.close();

    const QString text = ADS_ERROR_TEXT(open("KUNDEN"));
    EXPECT_TRUE(text.contains("wurde seit dem Neuaufbau verändert")) << text.toStdString();
    EXPECT_TRUE(QFile::exists(dir.file("KUNDEN.adt.neu")));
    EXPECT_TRUE(QFile::exists(dir.file("KUNDEN.adm.neu")));
    EXPECT_TRUE(QFile::exists(dir.file("KUNDEN.adt.wechsel")));
}

// A pending journal makes an open wait for the lock holder instead of failing at once, as it would
// for an ordinary exclusive open.
TEST_F(PendingTransfer, AnOpenWaitsWhileAnotherProcessHoldsTheOldTableAndThenSeesTheNewOne)
{
    auto rebuild = open("KUNDEN", true);
    TableFileLock held = rebuild->CloseKeepingLock();
    // Taken after closing, since closing can still trim the old files and so change them.
    const TTransferPlan staged = plan();
    WriteTransferJournal(staged);
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        CarryOutTransfer(staged);
        held.release();
    });
    // Starts while the lock is held; the thread finishes the switch after 150 ms and only then
    // releases it, so this open must find the new table.
    auto reader = open("KUNDEN");
    finisher.join();
    EXPECT_EQ(names(*reader), QStringList({"neu1|neu1 Memo", "neu2|neu2 Memo"}));
}

// Closing the table does not end the exclusion; the returned lock does so on release. No journal
// is written here, so the other open fails, and afterwards the old table is read.
TEST_F(PendingTransfer, TheLockKeptAfterClosingKeepsEveryOtherOpenOut)
{
    auto rebuild = open("KUNDEN", true);
    TableFileLock held = rebuild->CloseKeepingLock();
    EXPECT_TRUE(held.held());
    EXPECT_FALSE(ADS_ERROR_TEXT(open("KUNDEN")).isEmpty());
    held.release();
    EXPECT_EQ(names(*open("KUNDEN")), QStringList({"alt|alt Memo"}));
}

TEST_F(PendingTransfer, AFolderThatCannotBeWrittenGivesTheReasonInsteadOfTheMixedTable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes every folder";
    WriteTransferJournal(plan());
    // Takes away write permission on the old table file. It is given back before the check, so a
    // failing check does not leave the file read-only.
    QFile::setPermissions(dir.file("KUNDEN.adt"), QFile::ReadOwner);
    const QString text = ADS_ERROR_TEXT(open("KUNDEN"));
    QFile::setPermissions(dir.file("KUNDEN.adt"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(text.contains("kann nicht abgeschlossen werden")) << text.toStdString();
}

// A journal damaged from outside (the rebuild writes it whole and renames it
// into place) does not lock the table for good.
TEST_F(PendingTransfer, AnUnreadableJournalWithoutStagedFilesIsSetAsideOnce)
{
    // An empty journal and one with bytes that are no journal text. Without staged files there is
    // nothing to switch to, so the old table is used.
    for (const QByteArray &journal : {QByteArray(), QByteArray("\x01\x02garbage\n\xff")}) {
        SCOPED_TRACE(journal.toHex().toStdString());
        stage();
        for (const char *file : {"KUNDEN.adt.neu", "KUNDEN.adm.neu"})
            ASSERT_TRUE(QFile::remove(dir.file(file)));
        QFile damaged(dir.file("KUNDEN.adt.wechsel"));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(journal);
        damaged.close();

        auto table = open("KUNDEN");
        EXPECT_EQ(names(*table), QStringList({"alt|alt Memo"}));
        EXPECT_TRUE(table->TransferNote().contains("KUNDEN.adt.wechsel.unlesbar")) << table->TransferNote().toStdString();
        EXPECT_FALSE(table->FinishedInterruptedTransfer());
        EXPECT_FALSE(QFile::exists(dir.file("KUNDEN.adt.wechsel")));
        EXPECT_EQ(bytes("KUNDEN.adt.wechsel.unlesbar"), journal) << QDir(dir.path()).entryList().join(' ').toStdString();
        // The damaged journal now lies under its other name, so a second open finds none and has
        // nothing to report.
        table->Close();
        table->Open();
        EXPECT_EQ(table->TransferNote(), QString());
    }
}

// With staged files present it is unclear which version is meant, so the open must not choose. The
// message has to name the staged and the old files, and none of them may be touched.
TEST_F(PendingTransfer, AnUnreadableJournalBesideStagedFilesIsRefusedNamingEveryFile)
{
    QFile damaged(dir.file("KUNDEN.adt.wechsel"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("dbmend-wechsel 2\nkaputt");
    damaged.close();

    const QString text = ADS_ERROR_TEXT(open("KUNDEN"));
    for (const char *named : {"(KUNDEN.adm.neu, KUNDEN.adt.neu)", "(KUNDEN.adm, KUNDEN.adt)",
                              "wenn Sie die vorbereiteten"})
        EXPECT_TRUE(text.contains(named)) << named << " in " << text.toStdString();
    // The whole advice fits into an engine error text, however deep the folder.
    EXPECT_TRUE(text.endsWith("Eine Sicherung der alten Dateien gibt es nicht.")) << text.toStdString();
    EXPECT_LT(text.size(), ads::EADSDatabaseError::kMaxTextLength) << text.size();
    for (const char *file : {"KUNDEN.adt.neu", "KUNDEN.adm.neu", "KUNDEN.adt.wechsel", "KUNDEN.adt", "KUNDEN.adm"})
        EXPECT_TRUE(QFile::exists(dir.file(file))) << file;
}
