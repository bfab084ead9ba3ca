/*
 * Checks how a table's structure is read and written out as field list text, and how an integer
 * field is turned into an autoincrement one in the table file's header. ReadTableStructure has to
 * run before BuildFieldList, which works from what the reading stored in the object. The structure
 * comes from the table itself or, in expert mode, from a table of the same name under ExpertPath.
 * SetAutoincField works on the file and refuses it while the table is open elsewhere.
 */
#include "dbmend/core/tablestructure.h"

#include "common/core/errors.h"
#include "qtprinters.h"
#include "rebuildfixture.h"

using namespace dbmend;

namespace {

class TableStructure : public RebuildFixture {
protected:
    // A negative firstNr leaves the table empty; otherwise one row with that number is added, so
    // that the number can show up in the text.
    QString fieldListOf(const QString &fields, int firstNr = -1)
    {
        create(db.path(), "T.adt", fields);
        auto table = open(db.path(), "T");
        if (firstNr >= 0)
            fill(*table, {{firstNr, "Ab"}});
        structure.ReadTableStructure(*table);
        return structure.BuildFieldList();
    }

    // An empty result means that the patch went through without an error.
    QString failureOf(const QString &field)
    {
        try {
            SetAutoincField(db.file("T.adt"), field, 1);
        } catch (const common::OrtivoError &error) {
            return error.text();
        }
        return QString();
    }

    TTableStructure structure;
};

TEST_F(TableStructure, FieldListTextCarriesTheFirstAutoincAsInteger)
{
    struct Case {
        const char *fields;
        int firstNr;
        const char *expected;
    };
    // The third place normally holds the length, but for the first AUTOINC field it carries the
    // number: row 17 gives "NR,integer,17,0", an empty table "NR,integer,,0". A second AUTOINC
    // field keeps its type. The last case shows type names being unified and lengths filled in,
    // such as SHORT to SHORTINT with 2.
    const Case cases[] = {
        {"NR,AUTOINC,,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;", 17,
         "NR,integer,17,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;"},
        {"NR,AUTOINC,,0;NAME,CHARACTER,40,0;", -1, "NR,integer,,0;NAME,CHARACTER,40,0;"},
        {"NR,AUTOINC,,0;NAME,CHARACTER,4,0;ZWEI,AUTOINC,,0;", 3, "NR,integer,3,0;NAME,CHARACTER,4,0;ZWEI,AUTOINC,1,0;"},
        {"NAME,CHARACTER,4,0;A,DATE,,0;B,COMPACTDATE,,0;C,CICHAR,12,0;D,SHORT,,0;E,CURDOUBLE,,4;",
         -1, "NAME,CHARACTER,4,0;A,DATE,4,0;B,DATE,4,0;C,CICHARACTER,12,0;D,SHORTINT,2,0;E,CURDOUBLE,8,4;"},
    };
    for (const Case &c : cases) {
        QFile::remove(db.file("T.adt"));
        QFile::remove(db.file("T.adm"));
        EXPECT_EQ(fieldListOf(c.fields, c.firstNr), c.expected) << c.fields;
    }
    // The same object read tables with an AUTOINC field before, so the name must be reset by a
    // table without one. The position list keeps its fixed size: the last table has six fields, so
    // index 6 is the first unused place and holds a blank.
    EXPECT_EQ(structure.AutoincFieldName, "");
    EXPECT_EQ(structure.FieldPositionNames.size(), TTableStructure::kFieldPositions);
    EXPECT_EQ(structure.FieldPositionNames[6], " ");
}

TEST_F(TableStructure, TablesWithMoreThanAHundredFieldsAreReadCompletely)
{
    QString fields;
    for (int i = 0; i < 150; ++i)
        fields += QStringLiteral("F%1,CHARACTER,2,0;").arg(i);
    // CHARACTER fields come back unchanged, so the input doubles as the expected text.
    EXPECT_EQ(fieldListOf(fields), fields);
}

TEST_F(TableStructure, ReadingOpensTheSourceExclusivelyAndAFailureLeavesItOpenShared)
{
    create(db.path(), "T.adt", "NAME,CHARACTER,4,0;");
    auto table = open(db.path(), "T");
    structure.ReadTableStructure(*table);
    EXPECT_TRUE(table->Exclusive());
    table->Close();
    table->SetExclusive(false);
    table->Open();
    // A second open handle makes exclusive access impossible. The failed reading must give the
    // caller back an open, shared table rather than a closed one.
    auto other = open(db.path(), "T");
    EXPECT_THROW(structure.ReadTableStructure(*table), common::OrtivoError);
    EXPECT_TRUE(table->Active());
    EXPECT_FALSE(table->Exclusive());
}

TEST_F(TableStructure, ExpertModeTakesTheCounterpartsFieldsByPosition)
{
    SandboxDir expert;
    create(expert.path(), "T.adt", "NR,AUTOINC,,0;KUNDENNAME,CHARACTER,30,0;");
    create(db.path(), "T.adt", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;");
    auto table = open(db.path(), "T");
    // The counterpart supplies names and lengths, so KUNDENNAME with 30 replaces NAME with 20.
    // Only the counterpart is then held exclusively; the table itself stays shared.
    ExpertPath() = expert.path();
    structure.ReadTableStructure(*table);
    EXPECT_EQ(structure.BuildFieldList(), "NR,integer,,0;KUNDENNAME,CHARACTER,30,0;");
    EXPECT_EQ(structure.FieldPositionNames.mid(0, 2), QStringList({"NR", "KUNDENNAME"}));
    EXPECT_NE(structure.StructureSource, table.get());
    EXPECT_TRUE(structure.StructureSource->Exclusive());
    EXPECT_FALSE(table->Exclusive());
    structure.ReleaseCounterpart();

    // A folder without a counterpart is no error: the table's own structure is used again.
    ExpertPath() = db.path() + "/fehlt";
    structure.ReadTableStructure(*table);
    EXPECT_EQ(structure.StructureSource, table.get());
    EXPECT_EQ(structure.BuildFieldList(), "NR,integer,,0;NAME,CHARACTER,20,0;");
}

TEST_F(TableStructure, AutoincPatchWritesTheHeaderAndChecksTheField)
{
    create(db.path(), "T.adt", "nr,INTEGER,,0;KURZ,SHORT,,0;");
    // The field was created as "nr" and is found as "NR", so the search ignores case.
    SetAutoincField(db.file("T.adt"), "NR", 42);
    auto table = open(db.path(), "T");
    EXPECT_EQ(table->Fields(0).NativeType(), ads::FieldType::AutoInc);
    EXPECT_EQ(table->NextAutoIncValue(), 42);
    EXPECT_EQ(table->Layout().flags & 2, 2);
    // The table is closed so that the next two failures come from the field check and not from the
    // file being in use.
    table->Close();
    EXPECT_EQ(failureOf("KURZ"), "Field: KURZ is not of type integer.");
    EXPECT_EQ(failureOf("FEHLT"), "Field: FEHLTnot found.");
    table = open(db.path(), "T");
    EXPECT_TRUE(failureOf("NR").contains("anderen Programm")) << "a table open elsewhere is not patched";
}

} // namespace
