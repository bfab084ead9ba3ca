/*
 * Checks the journal that lists the file removals and renames of a table's switch. A written plan
 * must read back the same, and text that breaks the format must throw. A rebuild that finds a
 * damaged journal has to fail for that table and leave its files alone.
 */
#include "dbmend/core/transferjournal.h"

#include "common/core/errors.h"
#include "qtprinters.h"
#include "rebuildfixture.h"

#include <gtest/gtest.h>

using namespace dbmend;

TEST(TransferJournal, ReadsWhatItWritesAndRefusesAnythingElse)
{
    const TTransferPlan plan {"/daten/", "KUNDEN.adt", {"KUNDEN.adi"},
                              {{"KUNDEN.adm.neu", "KUNDEN.adm"}, {"KUNDEN.adt.neu", "KUNDEN.adt"}}};
    const QByteArray text = TransferJournalText(plan);
    EXPECT_EQ(text, "dbmend-wechsel 1\nentfernen\tKUNDEN.adi\numbenennen\tKUNDEN.adm.neu\tKUNDEN.adm\n"
                    "umbenennen\tKUNDEN.adt.neu\tKUNDEN.adt\n");
    // The folder is not part of the text, so only the two lists are compared.
    const TTransferPlan read = ParseTransferJournal(text);
    EXPECT_EQ(read.removals, plan.removals);
    EXPECT_EQ(read.renames, plan.renames);

    // Each entry breaks one rule: the version line, the known verbs, the number of names, no blank
    // lines, and plain file names only, so that no step reaches outside the table's folder.
    const char *const refused[] = {
        "",
        "dbmend-wechsel 2\n",
        "dbmend-wechsel 1\nkopieren\tA\tB\n",
        "dbmend-wechsel 1\numbenennen\tA.neu\n",
        "dbmend-wechsel 1\n\numbenennen\tA.neu\tA\n",
        "dbmend-wechsel 1\nentfernen\t../KUNDEN.adt\n",
        "dbmend-wechsel 1\numbenennen\tA.neu\t/etc/passwd\n",
        "dbmend-wechsel 1\nentfernen\t..\n",
        "dbmend-wechsel 1\nentfernen\t\n",
    };
    for (const char *journal : refused)
        EXPECT_THROW(ParseTransferJournal(journal), common::OrtivoError) << journal;
}

class TransferJournalRun : public RebuildFixture {};

TEST_F(TransferJournalRun, AnUnreadableJournalFailsTheTableAndLeavesItAsItIs)
{
    create(db.path(), "KUNDEN.adt", "NAME,CHARACTER,20,0;");
    {
        auto table = open(db.path(), "KUNDEN");
        fill(*table, {{-1, "Anna"}});
    }
    const QByteArray before = bytes("KUNDEN.adt");
    QFile journal(db.file("KUNDEN.adt.wechsel"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    // The name that leaves the folder stands in the second line, hence "Zeile 2" in the error.
    journal.write("dbmend-wechsel 1\nentfernen\t../anderswo.adt\n");
    journal.close();

    EXPECT_FALSE(rebuild("KUNDEN.adt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("KUNDEN.adt: Die Übertragungsdatei ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith("ist beschädigt (Zeile 2).")) << errors[0].toStdString();
    EXPECT_EQ(bytes("KUNDEN.adt"), before);
    EXPECT_TRUE(QFile::exists(db.file("KUNDEN.adt.wechsel")));
    // Without a backup folder it is clear that the rebuild gave up before its own work began.
    EXPECT_FALSE(QDir(db.path() + "/Backup-Rekonstrukt").exists());
}
