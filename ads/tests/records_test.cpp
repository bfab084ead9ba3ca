/*
 * Writes, deletes, cancels and rereads records through the table layer and checks both the answers
 * and the bytes left on disk. The tests share a fixture that makes an empty table with an
 * autoincrement, a character and a memo field; fill() appends to it and visit() walks it back into
 * a list. File sizes are compared only after the table has been closed, because an open table
 * holds reserved space at the end of its files. The large-table tests put their own fill() on top
 * to force repeated growth.
 */
#include "tablefixture.h"

#include "ads/index.h"
#include "ads/record/fieldlist.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace ads;

namespace {

class AdsRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setting reaches beyond this object and also affects tables that are already open, so
        // it is set before each test and put back in TearDown for tests that switch it off.
        settings.SetShowDeleted(true);
        fx.create("KUNDEN", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
    }
    void TearDown() override { settings.SetShowDeleted(true); }

    // Appends one record per name; `deleted` holds zero-based positions in `names`, so {1, 3}
    // deletes records 2 and 4. An empty name gets an empty memo text, which later reads as null.
    // Delete comes after Post because it acts on the record just stored.
    void fill(TAdsTable &t, const QStringList &names, const QList<int> &deleted)
    {
        for (int i = 0; i < names.size(); ++i) {
            t.Append();
            t.FieldByName("NAME").SetAsString(names[i]);
            t.FieldByName("NOTIZ").SetAsString(names[i].isEmpty() ? QString() : "Notiz " + names[i]);
            t.Post();
            if (deleted.contains(i))
                t.Delete();
        }
    }

    // Lists the names in record order, with a "*" behind those of deleted records. Which records
    // turn up depends on the show-deleted setting at the time of the walk, and the table is left
    // at its end.
    QStringList visit(TAdsTable &t)
    {
        QStringList seen;
        for (t.First(); !t.Eof(); t.Next())
            seen << t.FieldByName("NAME").AsString() + (t.IsDeleted() ? "*" : "");
        return seen;
    }

    TAdsSettings settings;
    TableFixture fx;
};

// RecordCount includes the deleted records, so it stays 4 with two of them deleted. Turning the
// setting off afterwards changes the walk of the table already open, without a new open.
TEST_F(AdsRecords, DeletedRecordsAreVisitedAndToldApart)
{
    auto t = fx.open("KUNDEN");
    fill(*t, {"Anna", "Bert", "Cora", "Dora"}, {1, 3});
    EXPECT_EQ(visit(*t), QStringList({"Anna", "Bert*", "Cora", "Dora*"}));
    EXPECT_EQ(t->RecordCount(), 4u);
    EXPECT_EQ(t->DeletedCount(), 2u);
    settings.SetShowDeleted(false);
    EXPECT_EQ(visit(*t), QStringList({"Anna", "Cora"}));
}

// The inner block closes the table, so the rest is read from the files. Position 2 in the list is
// record 3: deletion leaves its number 3 in place, and the counter goes on at 4.
TEST_F(AdsRecords, RecordsSurviveReopeningWithTheirMemos)
{
    {
        auto t = fx.open("KUNDEN");
        fill(*t, {"Anna", "", "Cora"}, {2});
    }
    auto t = fx.open("KUNDEN");
    t->First();
    EXPECT_EQ(t->FieldByName("NOTIZ").AsString(), "Notiz Anna");
    EXPECT_EQ(t->FieldByName("NR").AsString(), "1");
    t->GoTo(2);
    EXPECT_TRUE(t->FieldByName("NOTIZ").IsNull());
    t->GoTo(3);
    EXPECT_TRUE(t->IsDeleted());
    EXPECT_EQ(t->FieldByName("NR").AsInteger(), 3);
    EXPECT_EQ(t->NextAutoIncValue(), 4);
}

// After Cancel the table is empty and has no current record, so posting, writing a field and
// reading a field must each raise an error.
TEST_F(AdsRecords, CancelledAppendStoresNothing)
{
    auto t = fx.open("KUNDEN");
    t->Append();
    t->FieldByName("NAME").SetAsString("Weg");
    t->Cancel();
    EXPECT_EQ(t->RecordCount(), 0u);
    t->First();
    EXPECT_TRUE(t->Eof());
    EXPECT_FALSE(ADS_ERROR_TEXT(t->Post()).isEmpty());
    EXPECT_FALSE(ADS_ERROR_TEXT(t->FieldByName("NAME").SetAsString("x")).isEmpty());
    EXPECT_FALSE(ADS_ERROR_TEXT(t->FieldByName("NAME").AsString()).isEmpty()); // no current record
}

TEST_F(AdsRecords, ClosingGivesBackReservedSpace)
{
    {
        auto t = fx.open("KUNDEN");
        fill(*t, {"Anna", "Bert"}, {});
        // While the table is open the file is longer than its contents. Those take 400 bytes, 200
        // for each of 3 fields and 37 per record (4 + 20 + 8 for the fields, 5 more besides): 1074
        // bytes for two records.
        EXPECT_GT(QFileInfo(fx.path("KUNDEN")).size(), 400 + 3 * 200 + 2 * 37);
    }
    EXPECT_EQ(QFileInfo(fx.path("KUNDEN")).size(), 400 + 3 * 200 + 2 * 37);
    // A memo takes 8 bytes plus its text, rounded up to a multiple of 8: "Notiz Anna" has 10
    // bytes, 18 with the extra 8, so 24. The file starts with 64 bytes of header.
    EXPECT_EQ(QFileInfo(fx.dir.file("KUNDEN.adm")).size(), 64 + 2 * 24);
}

// Trimming on close must not trust a header that counts too little: cutting at the counted end
// would destroy records or memos that are still in the file. Both files must be byte for byte the
// same after an open and close.
TEST_F(AdsRecords, ClosingKeepsWhatADamagedHeaderNoLongerCounts)
{
    struct Case {
        const char *what;
        const char *file;
        int offset;   // of the header field made too small
        char value;
    };
    // The record count drops from 4 to 1. The next free block becomes 8, which at 8 bytes a block
    // is offset 64, as if no memo followed the header.
    const Case cases[] = {
        {"record count", "KUNDEN.adt", 24, 1},
        {"next free memo block", "KUNDEN.adm", 20, 8},
    };
    const auto bytesOf = [this](const char *name) {
        QFile file(fx.dir.file(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const Case &c : cases) {
        fx.create("KUNDEN", "NR,AUTOINC,,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,,0;");
        // The opened table is a temporary and is closed at the end of this statement, before the
        // header is patched below.
        fill(*fx.open("KUNDEN"), {"Anna", "Bert", "Cora", "Dora"}, {});
        {
            QFile file(fx.dir.file(c.file));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(c.offset));
            // Overwrites four bytes, lowest first, so the field holds exactly c.value.
            file.write(QByteArray(1, c.value) + QByteArray(3, '\0'));
        }
        const QByteArray table = bytesOf("KUNDEN.adt");
        const QByteArray memo = bytesOf("KUNDEN.adm");
        fx.open("KUNDEN")->Close();
        EXPECT_EQ(bytesOf("KUNDEN.adt"), table) << c.what;
        EXPECT_EQ(bytesOf("KUNDEN.adm"), memo) << c.what;
    }
}

// The reader is opened while the table is empty, so what it finds later was appended after its
// open. 50000 further records make the files grow well past their size at that time; record 50001
// is the last one.
TEST_F(AdsRecords, ASecondOpenSeesAppendsOfTheFirst)
{
    auto writer = fx.open("KUNDEN");
    auto reader = fx.open("KUNDEN");
    fill(*writer, {"Anna"}, {});
    reader->First();
    EXPECT_EQ(visit(*reader), QStringList({"Anna"}));
    fill(*writer, QStringList(50000, "Viele"), {});
    reader->GoTo(50001);
    EXPECT_EQ(reader->FieldByName("NOTIZ").AsString(), "Notiz Viele");
}

TEST_F(AdsRecords, ExclusiveAndSharedOpensExcludeEachOther)
{
    const struct { bool first, second, secondOpens; } cases[] = {
        {false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const auto &c : cases) {
        auto first = fx.open("KUNDEN", c.first);
        // A second open that succeeds is closed again within this statement; `first` is released
        // at the end of the pass, so the cases do not disturb each other.
        const QString text = ADS_ERROR_TEXT(fx.open("KUNDEN", c.second));
        EXPECT_EQ(text.isEmpty(), c.secondOpens) << c.first << c.second << text.toStdString();
        if (!c.secondOpens) {
            EXPECT_TRUE(text.contains("KUNDEN.adt"));
        }
    }
    EXPECT_NO_THROW(fx.open("KUNDEN", true)); // all released again
}

TEST_F(AdsRecords, MissingTableFailsNamingIt)
{
    const QString text = ADS_ERROR_TEXT(fx.open("FEHLT"));
    EXPECT_TRUE(text.contains("FEHLT.adt")) << text.toStdString();
}

} // namespace

namespace {

// Many records, and memo values of 256 KiB now and then: the table and memo
// file grow in many steps and a pass reads them in many windows.
class AdsLargeTable : public AdsRecords {
protected:
    static constexpr int kRecords = 200000;
    static constexpr int kMemoEvery = 8000;
    // The number padded with a letter to 262144 characters; 8000 % 26 is 18, so record 8000 is
    // filled with 's'. Neighbouring memos differ in length of number and letter, which exposes a
    // mix-up.
    static QString memoOf(int i) { return QString::number(i).leftJustified(256 * 1024, QChar('a' + i % 26)); }

    // Hides the fill() of the base class. Returns the bytes the memos take in the memo file: 25
    // values of 262152 bytes each, 6553800 in all.
    std::int64_t fill(TAdsTable &t)
    {
        std::int64_t memoBytes = 0;
        for (int i = 0; i < kRecords; ++i) {
            t.Append();
            t.FieldByName("NAME").SetAsString(QString::number(i));
            if (i % kMemoEvery == 0) {
                t.FieldByName("NOTIZ").SetAsString(memoOf(i));
                memoBytes += (8 + 256 * 1024 + 7) / 8 * 8;
            }
            t.Post();
        }
        return memoBytes;
    }

    // Relies on the record order of fill(), as `i` stands for the expected name. A failed ASSERT
    // leaves only this function; the count at the end catches a walk that stops early.
    void expectEveryValue(TAdsTable &t)
    {
        int i = 0;
        for (t.First(); !t.Eof(); t.Next(), ++i) {
            ASSERT_EQ(t.FieldByName("NAME").AsString(), QString::number(i));
            ASSERT_EQ(t.FieldByName("NOTIZ").AsString(), i % kMemoEvery == 0 ? memoOf(i) : QString());
        }
        EXPECT_EQ(i, kRecords);
    }
};

// Both files grow in many steps, each one remapping them; every value written
// before a step is read back after the last one, and closing gives back what
// the last step reserved.
TEST_F(AdsLargeTable, ValuesSurviveManyGrowthStepsAndClosingTrimsThem)
{
    std::int64_t memoBytes = 0;
    {
        auto t = fx.open("KUNDEN", true);
        memoBytes = fill(*t);
        expectEveryValue(*t);
    }
    EXPECT_EQ(QFileInfo(fx.path("KUNDEN")).size(), 400 + 3 * 200 + std::int64_t(kRecords) * 37);
    EXPECT_EQ(QFileInfo(fx.dir.file("KUNDEN.adm")).size(), 64 + memoBytes);
}

// A pass that gives the cached pages behind it back reads every value, and so
// does a second pass over the same open.
TEST_F(AdsLargeTable, APassThatReadsOnceFindsEveryValueEachTime)
{
    // Closed at the end of the statement; otherwise the exclusive open below would be refused.
    fill(*fx.open("KUNDEN", true));
    auto t = fx.open("KUNDEN", true);
    t->SetReadOnce(true);
    expectEveryValue(*t);
    expectEveryValue(*t);
}

// The copy a rebuild makes: a table created from the field list with the
// autoincrement field carried as integer, records copied field by field,
// deleted ones deleted again.
TEST_F(AdsRecords, ACopyKeepsDeletedRecordsInPlaceAndTheNumbers)
{
    auto source = fx.open("KUNDEN", true);
    fill(*source, {"Anna", "Bert", "", "Dora"}, {1, 2});
    QString fields = formatFieldList(source->FieldDescriptors());
    // As an integer the field takes over the source's numbers as plain values instead of counting
    // by itself.
    fields.replace("AUTOINC", "integer");
    EXPECT_EQ(fields, "NR,integer,4,0;NAME,CHARACTER,20,0;NOTIZ,MEMO,8,0;");
    fx.create("NEU", fields);
    auto target = fx.open("NEU", true);
    for (source->First(); !source->Eof(); source->Next()) {
        target->Append();
        for (int i = 0; i < source->FieldCount(); ++i)
            target->Fields(i).Assign(source->Fields(i));
        target->Post();
        if (source->IsDeleted())
            target->Delete();
    }
    EXPECT_EQ(visit(*target), QStringList({"Anna", "Bert*", "*", "Dora"}));
    target->GoTo(4);
    EXPECT_EQ(target->FieldByName("NR").AsInteger(), 4);
    EXPECT_EQ(target->FieldByName("NOTIZ").AsString(), "Notiz Dora");
}

// An exclusive open without tags skips the look for tags of other processes on
// each append; a unique tag it creates itself is enforced all the same.
TEST_F(AdsRecords, AnExclusiveOpenEnforcesAUniqueTagItCreates)
{
    auto t = fx.open("KUNDEN", true);
    fill(*t, {"Anna"}, {});
    AdsCreateIndex(t->AdsHandle(), {}, "NAMEN", "NAME", {}, {}, ADS_UNIQUE, 0);
    // The second "Anna" violates the tag, and the refused record must not be counted either.
    const QString text = ADS_ERROR_TEXT(fill(*t, {"Anna"}, {}));
    EXPECT_TRUE(text.contains("NAMEN")) << text.toStdString();
    EXPECT_EQ(t->RecordCount(), 1u);
}

} // namespace
