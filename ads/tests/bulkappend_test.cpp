// Many appends in one go: the trees of ordinary tags and full-text indexes
// catch up at the end, unique tags are checked on each append or, when the
// caller checked their keys, catch up as well, and files
// left by a killed or unfinished bulk are brought up by the next open.
#include "tablefixture.h"

#include "ads/index.h"

#include <gtest/gtest.h>

using namespace ads;

namespace {

const char *const kFields = "NR,INTEGER,,0;NAME,CHARACTER,16,0;NOTIZ,MEMO,,0;";

class BulkAppend : public ::testing::Test {
protected:
    // A table with `existing` records and a tag on NAME, a unique tag on NR
    // and a full-text index on NOTIZ, opened exclusively.
    void makeTable(int existing)
    {
        fx.create(name, kFields);
        table = fx.open(name, true);
        for (int i = 0; i < existing; ++i)
            append(i);
        AdsCreateIndex(table->AdsHandle(), {}, "NAME", "NAME", {}, {}, ADS_DEFAULT, 0);
        AdsCreateIndex(table->AdsHandle(), {}, "NR", "NR", {}, {}, ADS_UNIQUE, 0);
        AdsFtsSettings words;
        words.field = "NOTIZ";
        AdsCreateFTSIndex(table->AdsHandle(), {}, "WORTE", words);
    }

    void append(int nr)
    {
        table->Append();
        table->FieldByName("NR").SetAsString(QString::number(nr));
        table->FieldByName("NAME").SetAsString(QStringLiteral("N%1").arg((nr * 7919) % 100003, 6, 10, QLatin1Char('0')));
        table->FieldByName("NOTIZ").SetAsString(QStringLiteral("wort%1 gemeinsam").arg(nr));
        table->Post();
    }

    // Every tag agrees with the records, and a record of each part is found
    // through each kind of index.
    void expectIndexesCover(int records)
    {
        EXPECT_EQ(table->VerifyIndexes(), QStringList());
        table->SetIndexName("NR");
        for (const int nr : {0, records / 2, records - 1}) {
            ASSERT_TRUE(table->Seek(QString::number(nr))) << nr;
            EXPECT_EQ(table->FieldByName("NR").AsInteger(), nr);
            EXPECT_EQ(table->Search("WORTE", QStringLiteral("wort%1").arg(nr)),
                      std::vector<std::uint32_t>{std::uint32_t(nr) + 1});
        }
        table->SetIndexName("NAME");
        int seen = 0;
        QString previous;
        for (table->First(); !table->Eof(); table->Next(), ++seen) {
            const QString name = table->FieldByName("NAME").AsString();
            EXPECT_LE(previous, name);
            previous = name;
        }
        EXPECT_EQ(seen, records);
        table->SetIndexName({});
    }

    TableFixture fx;
    QString name = QStringLiteral("T");
    std::unique_ptr<TAdsTable> table;
};

} // namespace

// Few records behind the trees are inserted, many lead to trees built anew.
TEST_F(BulkAppend, TheTreesCoverEveryRecordAfterwards)
{
    const struct {
        int existing;
        int appended;
    } cases[] = {{0, 10}, {0, 6000}, {5000, 100}, {5000, 6000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing << " + " << c.appended);
        name = QStringLiteral("T%1_%2").arg(c.existing).arg(c.appended);
        makeTable(c.existing);
        table->BeginBulkAppend();
        for (int i = c.existing; i < c.existing + c.appended; ++i)
            append(i);
        table->EndBulkAppend();
        expectIndexesCover(c.existing + c.appended);
        table->Close();
        table = fx.open(name);
        expectIndexesCover(c.existing + c.appended);
    }
}

// Unique keys the caller has checked itself leave the unique tag behind too;
// it catches up with the others, inserted or built anew.
TEST_F(BulkAppend, AUniqueTagTheCallerChecksCatchesUpWithTheOthers)
{
    const struct {
        int existing;
        int appended;
    } cases[] = {{0, 10}, {0, 6000}, {5000, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing << " + " << c.appended);
        name = QStringLiteral("C%1_%2").arg(c.existing).arg(c.appended);
        makeTable(c.existing);
        table->BeginBulkAppend(TAdsTable::BulkUniqueKeys::ByCaller);
        for (int i = c.existing; i < c.existing + c.appended; ++i)
            append(i);
        table->EndBulkAppend();
        expectIndexesCover(c.existing + c.appended);
    }
}

// A key twice that a caller let through is refused as the unique tree
// catches up, whether its keys are inserted or the tree is built anew; a
// deleted record's key does not count.
TEST_F(BulkAppend, AKeyTwiceTheCallerLetThroughIsRefusedAsTheTreeCatchesUp)
{
    const struct {
        int existing;
        int appended;
        bool deleted;
    } cases[] = {{10, 5, false}, {0, 6000, false}, {10, 5, true}, {0, 6000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.existing << " + " << c.appended << (c.deleted ? ", deleted" : ""));
        name = QStringLiteral("D%1_%2_%3").arg(c.existing).arg(c.appended).arg(c.deleted);
        makeTable(c.existing);
        table->BeginBulkAppend(TAdsTable::BulkUniqueKeys::ByCaller);
        for (int i = c.existing; i < c.existing + c.appended; ++i)
            append(i);
        append(3);
        if (c.deleted)
            table->Delete();
        const QString refused = ADS_ERROR_TEXT(table->EndBulkAppend());
        if (c.deleted)
            EXPECT_EQ(refused, QString());
        else
            EXPECT_TRUE(refused.contains("eindeutige Index NR") && refused.contains("Datensätze 4 und "))
                << refused.toStdString();
    }
}

TEST_F(BulkAppend, AUniqueTagRefusesADuplicateOnItsAppend)
{
    makeTable(3);
    table->BeginBulkAppend();
    append(3);
    EXPECT_TRUE(ADS_ERROR_TEXT(append(1)).contains("eindeutigen Index NR"));
    table->Cancel();
    append(4);
    table->EndBulkAppend();
    expectIndexesCover(5);
}

// The files as a process killed in the middle of a bulk leaves them, and a
// table closed without ending it: the next open finds complete indexes.
TEST_F(BulkAppend, TreesLeftBehindAreBroughtUpByTheNextOpen)
{
    makeTable(100);
    table->BeginBulkAppend();
    for (int i = 100; i < 5000; ++i)
        append(i);
    const QByteArray killedTable = fx.bytes("T.adt");
    const QByteArray killedMemo = fx.bytes("T.adm");
    const QByteArray killedIndex = fx.bytes("T.adi");
    table->Close();
    table = fx.open("T");
    expectIndexesCover(5000);
    table->Close();

    fx.write("T.adt", killedTable);
    fx.write("T.adm", killedMemo);
    fx.write("T.adi", killedIndex);
    table = fx.open("T");
    expectIndexesCover(5000);
}

// Before Post an automatic number is not drawn yet, so a unique tag on it
// does not take every new record for a duplicate of the others.
TEST(BulkAppendAutoInc, AUniqueTagOnAnAutomaticNumberChecksTheNumberItWillGet)
{
    TableFixture fx;
    fx.create("A", "NR,AUTOINC,,0;NAME,CHARACTER,8,0;");
    auto table = fx.open("A", true);
    AdsCreateIndex(table->AdsHandle(), {}, "NR", "NR", {}, {}, ADS_UNIQUE, 0);
    for (const char *name : {"eins", "zwei"}) {
        table->Append();
        table->FieldByName("NAME").SetAsString(name);
        EXPECT_EQ(table->CheckUniqueKeys().size(), 0u);
        table->Post();
    }
    table->Append();
    table->FieldByName("NR").SetAsString("2");
    EXPECT_TRUE(ADS_ERROR_TEXT(table->CheckUniqueKeys()).contains("Datensatz 2"));
}
