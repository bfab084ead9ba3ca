/*
 * Writes the demo tables into a sandbox folder and reads them back through the table class,
 * checking record counts, deleted records, memos and indexes.
 */
#include "demotables.h"

#include "ads/table.h"
#include "sandbox.h"

#include <gtest/gtest.h>

TEST(DemoTables, HoldRealisticRecordsWithDeletedOnesAndEmptyMemos)
{
    SandboxDir dir;
    mkdemo::writeDemoTables(dir.path());
    // Set before the tables are opened, so the loop below also visits the deleted records and
    // reads their values.
    ads::TAdsSettings().SetShowDeleted(true);
    const struct { const char *name, *memo; } tables[] = {
        {"KUNDEN", "NOTIZ"}, {"ARTIKEL", "BESCHREIBUNG"}, {"RECHNUNG", "TEXT"}};
    for (const auto &t : tables) {
        ads::TAdsTable table;
        table.SetDatabaseName(dir.path());
        table.SetTableName(t.name);
        table.Open();
        // The smallest table is written with 240 records, so this bound leaves some room.
        EXPECT_GE(table.RecordCount(), 200u) << t.name;
        EXPECT_GT(table.DeletedCount(), 0u) << t.name;
        int empty = 0, filled = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            for (int i = 0; i < table.FieldCount(); ++i)
                table.Fields(i).AsString(); // every value reads back
            (table.FieldByName(t.memo).IsNull() ? empty : filled)++;
        }
        EXPECT_GT(empty, 0) << t.name;
        EXPECT_GT(filled, 0) << t.name;
        table.RefreshIndexDefs();
        EXPECT_GE(table.IndexDefCount(), 2) << t.name; // so a demo rebuild recreates indexes
    }
}
