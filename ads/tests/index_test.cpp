/*
 * Checks index tags as a table's user meets them: the order they give, what they refuse, how they
 * follow changes and what a damaged file does. The AdsIndex fixture fills a table T with four
 * known rows and reads a tag back as a list of NR values. To damage something, a test closes the
 * table, changes bytes of its files and opens it again. Tests on proposed orders and on words
 * taken ahead build the same tags for T and a copy U and compare the two index files byte by byte.
 */
#include "tablefixture.h"

#include "ads/index.h"
#include "ads/index/btree.h"
#include "ads/index/expression.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace ads;

namespace {

// One field for each kind of key: number, text, case-insensitive text, date, decimal and logical.
// NOTIZ is a memo, which no key expression may use, and supplies the words of the full-text tags.
const char *const kFields = "NR,INTEGER,,0;NAME,CHARACTER,12,0;ORT,CICHAR,10,0;DATUM,DATE,,0;BETRAG,NUMERIC,8,2;"
                            "AKTIV,LOGICAL,,0;NOTIZ,MEMO,,0;";

// Dates and amounts are kept as the text SetAsString takes, so a date is day.month.year and an
// empty string leaves the field without a value.
struct Row {
    int nr;
    const char *name;
    const char *ort;
    const char *datum;
    const char *betrag;
    bool aktiv;
    const char *notiz;
};

// The expected lists below depend on these values. NR equals the record number. Records 1 and 4
// share a date, so a unique tag on DATUM must fail, and they share a town apart from its case.
// Record 2 is the one that is not AKTIV and the one with a negative amount.
const Row kRows[] = {
    {1, "meier", "Berlin", "03.02.2020", "10.50", true, "rote Äpfel und Birnen"},
    {2, "Adler", "köln", "01.01.2019", "-3.00", false, "grüne Birnen"},
    {3, "zander", "Aachen", "15.06.2021", "7.25", true, "Äpfel, Pflaumen; Kirschen"},
    {4, "Baum", "berlin", "03.02.2020", "100.00", true, "nichts davon"},
};

// Gives each of its tests a fresh table T with the four rows, open and without tags. Tests add
// tags with create(), rows with append(), and read a tag back with order().
class AdsIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Deleted records have to be skipped, or they would turn up in order(). The setting
        // belongs to the engine and not to this table, so TearDown sets it to true again for the
        // tests that follow.
        engineSettings().showDeleted = false;
        fx.create("T", kFields);
        table = fx.open("T");
        for (const Row &row : kRows)
            append(row);
    }
    void TearDown() override { engineSettings().showDeleted = true; }

    // Leaves the new record current, so a caller may delete it right away. Throws when a unique
    // tag already holds the key, and then no record is added.
    void append(const Row &row)
    {
        table->Append();
        table->FieldByName("NR").SetAsString(QString::number(row.nr));
        table->FieldByName("NAME").SetAsString(row.name);
        table->FieldByName("ORT").SetAsString(row.ort);
        table->FieldByName("DATUM").SetAsString(row.datum);
        table->FieldByName("BETRAG").SetAsString(row.betrag);
        table->FieldByName("AKTIV").SetAsString(row.aktiv ? "T" : "F");
        table->FieldByName("NOTIZ").SetAsString(row.notiz);
        table->Post();
    }

    // Page size 0 asks for ADS_DEFAULT_INDEX_PAGE_SIZE, and the empty file name for the table's
    // own index file. Errors pass through to the caller, who collects them with ADS_ERROR_TEXT
    // where one is expected.
    ADSHANDLE create(const QString &tag, const QString &expression, std::uint32_t options = 0,
                     const QString &condition = {})
    {
        return AdsCreateIndex(table->AdsHandle(), {}, tag, expression, condition, {}, options, 0);
    }

    // Walks the whole tag and returns the NR of each record it meets. The tag stays selected,
    // which a later Seek may use, but the table is left at its end, without a current record to
    // rely on.
    QList<int> order(const QString &tag)
    {
        table->SetIndexName(tag);
        QList<int> seen;
        for (table->First(); !table->Eof(); table->Next())
            seen << int(table->FieldByName("NR").AsInteger());
        return seen;
    }

    // Declared before the table, so the table is destroyed before the fixture that holds its
    // folder.
    TableFixture fx;
    std::unique_ptr<TAdsTable> table;
};

TEST_F(AdsIndex, OrdersRecordsByTheKeyExpression)
{
    // Equal keys follow the record numbers, and a descending tag reverses that too: DATUM gives 1
    // before 4, descending year and month give 4 before 1. Adding the name breaks the tie, since
    // 20200203BAUM sorts before 20200203MEIER. BETRAG compares by value, from -3.00 to 100.00.
    // SUBSTR(NAME, 2, 3) yields eie, dle, and, aum for records 1 to 4, hence 3, 4, 2, 1.
    struct Case {
        const char *expression;
        std::uint32_t options;
        QList<int> expected;
    } cases[] = {
        {"UPPER(NAME)", 0, {2, 4, 1, 3}},
        {"NAME", 0, {2, 4, 1, 3}}, // upper-case letters sort before lower-case
        {"UPPER(NAME)", ADS_DESCENDING, {3, 1, 4, 2}},
        {"DATUM", 0, {2, 1, 4, 3}},
        {"DTOS(DATUM) + UPPER(NAME)", 0, {2, 4, 1, 3}},
        {"BETRAG", 0, {2, 3, 1, 4}},
        {"-BETRAG", 0, {4, 1, 3, 2}},
        {"ORT", 0, {3, 1, 4, 2}}, // case-insensitive field
        {"IIF(AKTIV, 'A', 'B') + STR(NR, 3)", 0, {1, 3, 4, 2}},
        {"SUBSTR(NAME, 2, 3)", 0, {3, 4, 2, 1}},
        {"YEAR(DATUM) * 100 + MONTH(DATUM)", ADS_DESCENDING, {3, 4, 1, 2}}, // equal keys backwards
        {"LEFT(ALLTRIM(LOWER(NAME)), 1) + RIGHT(TRIM(NAME), 1)", 0, {2, 4, 1, 3}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets a tag of its own, so the tags pile up and each is built beside those
        // before it.
        const QString tag = QStringLiteral("T%1").arg(n++);
        create(tag, c.expression, c.options);
        EXPECT_EQ(order(tag), c.expected) << c.expression;
    }
}

TEST_F(AdsIndex, ParseErrorsNameExpressionAndPosition)
{
    // Positions count from 1. In UPPER(NAMEX) the field name starts at 7. A missing bracket is
    // reported one past the end, at 11 for the ten characters of UPPER(NAME. A clash of types is
    // reported at the operator, so NAME + NR gives 6 and not 8, while a text left open is reported
    // at its opening quote.
    struct Case {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"UPPER(NAMEX)", "unbekanntes Feld NAMEX an Position 7"},
        {"FOO(NAME)", "unbekannte Funktion FOO an Position 1"},
        {"NAME + NR", "Text erwartet, aber Zahl gefunden an Position 6"},
        {"UPPER(NAME", "')' oder ',' fehlt an Position 11"},
        {"NAME .AND. AKTIV", "Wahrheitswert erwartet, aber Text gefunden an Position 6"},
        {"'abc", "nicht abgeschlossen an Position 1"},
        {"", "leer an Position 1"},
        {"NOTIZ", "nicht in Ausdrücken stehen kann an Position 1"},
        {"LEFT(NAME, NR)", "feste Zahl nötig an Position 12"},
    };
    for (const Case &c : cases) {
        const QString text = ADS_ERROR_TEXT(create("X", c.expression));
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(c.expression))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
    }
    // None of the failed calls may leave a definition behind.
    EXPECT_EQ(table->IndexDefCount(), 0);
}

TEST_F(AdsIndex, KeyLongerThanThePageAllowsIsRefused)
{
    // NAME is 12 bytes wide, so the repeated sum makes a key of well over a hundred bytes: too
    // long for pages of 512 bytes, no trouble in pages of 4096. The message has to give both the
    // place in the expression and the page size.
    const QString text = ADS_ERROR_TEXT(AdsCreateIndex(table->AdsHandle(), {}, "L", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME",
                                                       {}, {}, 0, 512));
    EXPECT_TRUE(text.contains("Position 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("512")) << text.toStdString();
    EXPECT_NO_THROW(AdsCreateIndex(table->AdsHandle(), {}, "L", "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME", {}, {}, 0, 4096));
}

TEST_F(AdsIndex, UniqueIndexRefusesDuplicatesOnCreateAndAppend)
{
    const QString text = ADS_ERROR_TEXT(create("D", "DATUM", ADS_UNIQUE));
    EXPECT_TRUE(text.contains("die Datensätze 1 und 4 haben denselben Schlüssel")) << text.toStdString(); // a date key is no text
    // A first tag that cannot be built must not leave an index file behind.
    EXPECT_FALSE(QFile::exists(table->IndexFileName()));

    create("U", "UPPER(NAME)", ADS_UNIQUE);
    const std::uint32_t before = table->RecordCount();
    // Differs from record 1 only in case, which UPPER removes, so the two keys are equal. The
    // refused row must not be counted as a record either.
    const QString dup = ADS_ERROR_TEXT(append({9, "MEIER", "x", "01.01.2000", "1", true, ""}));
    EXPECT_TRUE(dup.contains("\"MEIER\"")) << dup.toStdString();
    EXPECT_EQ(table->RecordCount(), before);

    // A deleted record's key is free again.
    table->SetIndexName("U");
    ASSERT_TRUE(table->Seek("MEIER"));
    table->Delete();
    EXPECT_NO_THROW(append({9, "Meier", "x", "01.01.2000", "1", true, ""}));
    // Row 9 stands where the deleted row 1 stood, between BAUM and ZANDER.
    EXPECT_EQ(order("U"), QList<int>({2, 4, 9, 3}));
}

TEST_F(AdsIndex, ConditionalIndexHoldsOnlyMatchingRecords)
{
    // Record 3 is AKTIV but has only 7.25, and record 2 fails both parts, so 1 and 4 remain. Of
    // the two rows appended with an amount of 9, only the AKTIV one may enter: the condition is
    // tested for each new record and not just when the tag is created.
    create("A", "NR", 0, "AKTIV .AND. BETRAG > 8");
    EXPECT_EQ(order("A"), QList<int>({1, 4}));
    append({5, "neu", "x", "01.01.2000", "9", true, ""});
    append({6, "neu", "x", "01.01.2000", "9", false, ""});
    EXPECT_EQ(order("A"), QList<int>({1, 4, 5}));
    // ADS_COMPOUND is reported although create() did not ask for it, and ADS_CONDITIONAL because a
    // condition was given.
    EXPECT_EQ(AdsGetIndexFlags(AdsGetIndexHandle(table->AdsHandle(), "A")), ADS_COMPOUND | ADS_CONDITIONAL);
}

TEST_F(AdsIndex, KeysFollowAppendDeleteAndOtherProcessesAppends)
{
    create("N", "UPPER(NAME)");
    append({5, "Berta", "x", "01.01.2000", "1", true, ""});
    EXPECT_EQ(order("N"), QList<int>({2, 4, 5, 1, 3}));
    // A second open of the same files plays the other process. Its append has to reach the tree
    // the first open reads, so ANTON appears there between ADLER and BAUM without a reopen.
    auto other = fx.open("T");
    other->SetIndexName("N");
    other->Append();
    other->FieldByName("NR").SetAsString("6");
    other->FieldByName("NAME").SetAsString("Anton");
    other->Post();
    EXPECT_EQ(order("N"), QList<int>({2, 6, 4, 5, 1, 3}));
    table->GoTo(4);
    table->Delete();
    EXPECT_EQ(order("N"), QList<int>({2, 6, 5, 1, 3}));
    EXPECT_TRUE(table->VerifyIndexes().isEmpty());
}

TEST_F(AdsIndex, UniqueTagOfAnotherOpenIsEnforced)
{
    // The fixture's table was open before this tag existed. It has to notice the new definition
    // before it posts, or the second NR 1 would be written unchecked.
    auto other = fx.open("T");
    AdsCreateIndex(other->AdsHandle(), {}, "U", "NR", {}, {}, ADS_UNIQUE, 0);
    EXPECT_FALSE(ADS_ERROR_TEXT(append({1, "x", "x", "01.01.2000", "1", true, ""})).isEmpty());
    EXPECT_EQ(table->IndexDefCount(), 1);
}

TEST_F(AdsIndex, SeekFindsByKeyPrefixInEveryKeyType)
{
    create("N", "UPPER(NAME)");
    create("D", "DATUM", ADS_DESCENDING);
    create("B", "BETRAG");
    // The search text is first brought to the type of the tag's key: zander goes to upper case for
    // UPPER(NAME), 03.02.2020 and 20190101 are both read as dates, 7,25 and -3 as numbers. Text
    // keys match by their start, so B finds BAUM. Among equal keys the first in tag order is
    // found, which in the descending DATUM tag is record 4 and not 1.
    struct Case {
        const char *tag;
        const char *key;
        int found; // 0: not found
    } cases[] = {
        {"N", "ZAN", 3}, {"N", "zander", 3}, {"N", "B", 4}, {"N", "X", 0},
        {"D", "03.02.2020", 4}, {"D", "20190101", 2}, {"D", "04.02.2020", 0},
        {"B", "7,25", 3}, {"B", "-3", 2}, {"B", "8", 0},
        // No value of the key's type: nothing starts with it, not even the record without a value.
        {"D", "24.12", 0}, {"D", "abc", 0}, {"B", "abc", 0}, {"B", "", 0},
    };
    append({9, "Leer", "x", "", "", true, ""});
    for (const Case &c : cases) {
        table->SetIndexName(c.tag);
        const bool found = table->Seek(c.key);
        EXPECT_EQ(found, c.found != 0) << c.tag << " " << c.key;
        if (found) {
            EXPECT_EQ(table->FieldByName("NR").AsInteger(), c.found) << c.tag << " " << c.key;
        }
    }
    table->SetIndexName("D");
    // Next must lead to the other record with this date, which shows that Seek placed the table
    // within the tag's order and not merely on a record.
    ASSERT_TRUE(table->Seek("03.02.2020"));
    table->Next();
    EXPECT_EQ(table->FieldByName("NR").AsInteger(), 1);
}

TEST_F(AdsIndex, DefinitionsReadBackAfterReopen)
{
    // Options, condition and page size all differ from what create() gives on its own, so a value
    // lost on the way to the file shows up after the reopen.
    AdsCreateIndex(table->AdsHandle(), {}, "Name", "UPPER(NAME)", "AKTIV", "", ADS_UNIQUE | ADS_DESCENDING, 2048);
    create("DATUM", "DATUM");
    table->Close();
    table = fx.open("T");
    ASSERT_EQ(table->IndexDefCount(), 2);
    EXPECT_EQ(table->IndexDefs(0).Name, "Name");
    EXPECT_TRUE(table->IndexDefs(0).Unique);
    EXPECT_TRUE(table->IndexDefs(0).Descending);
    EXPECT_FALSE(table->IndexDefs(1).Unique);
    // Tag names keep their spelling but are compared without regard to case: NAME finds the tag
    // Name here, and further down datum collides with DATUM.
    const ADSHANDLE h = AdsGetIndexHandle(table->AdsHandle(), "NAME");
    EXPECT_EQ(AdsGetIndexExpr(h), "UPPER(NAME)");
    EXPECT_EQ(AdsGetIndexFlags(h), ADS_UNIQUE | ADS_DESCENDING | ADS_COMPOUND | ADS_CONDITIONAL);
    EXPECT_EQ(AdsGetIndexPageSize(h), 2048u);
    EXPECT_EQ(AdsGetIndexName(h), "Name");
    EXPECT_EQ(AdsGetIndexCondition(h), "AKTIV");
    EXPECT_EQ(AdsGetIndexPageSize(AdsGetIndexHandle(table->AdsHandle(), "DATUM")), ADS_DEFAULT_INDEX_PAGE_SIZE);
    const QString missing = ADS_ERROR_TEXT(AdsGetIndexHandle(table->AdsHandle(), "GIBTS"));
    EXPECT_TRUE(missing.contains("\"GIBTS\"")) << missing.toStdString();
    EXPECT_FALSE(ADS_ERROR_TEXT(create("datum", "NR")).isEmpty());
}

TEST_F(AdsIndex, FullTextIndexKeepsItsSettingsAndSearches)
{
    // The values differ from one another, so two settings exchanged on the way to the file show up
    // when the whole structure is compared.
    AdsFtsSettings settings;
    settings.field = "NOTIZ";
    settings.pageSize = 4096;
    settings.minWordLength = 5;
    settings.maxWordLength = 20;
    settings.delimiters = ",;";
    settings.noiseWords = "UND DAVON";
    settings.dropChars = "'";
    settings.conditionalDropChars = ".";
    settings.options = 7;
    AdsCreateFTSIndex(table->AdsHandle(), {}, "VOLL", settings);
    table->Close();
    table = fx.open("T");
    ASSERT_EQ(AdsGetNumFTSIndexes(table->AdsHandle()), 1);
    const ADSHANDLE h = AdsGetFTSIndexes(table->AdsHandle()).at(0);
    // Two calls are needed. Without a buffer the function answers AE_INSUFFICIENT_BUFFER and
    // stores the size it wants in `length`; the second call passes that length together with the
    // buffer.
    std::uint32_t length = 0;
    EXPECT_EQ(AdsGetFTSIndexInfo(h, nullptr, &length), AE_INSUFFICIENT_BUFFER);
    EXPECT_GT(length, 0u);
    AdsFtsSettings back;
    EXPECT_EQ(AdsGetFTSIndexInfo(h, &back, &length), AE_SUCCESS);
    EXPECT_EQ(back, settings);
    EXPECT_EQ(AdsGetIndexName(h), "VOLL");
    EXPECT_EQ(AdsGetIndexPageSize(h), 4096u);

    // Results are record numbers in ascending order. A prefix such as pfl* may be shorter than the
    // minimum of 5 letters, a whole word may not. NOT alone takes the rest of the table, 3 and 4
    // for birnen. After another term it subtracts: äpfel OR grüne gives 1, 2, 3, and taking away
    // kirschen leaves 1, 2.
    struct Case {
        const char *query;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"birnen", {1, 2}},     {"äpfel AND birnen", {1}}, {"äpfel OR grüne", {1, 2, 3}},
        {"NOT birnen", {3, 4}}, {"pfl*", {3}},             {"und", {}},
        {"rote", {}}, // shorter than the minimum word length
        {"(äpfel OR grüne) NOT kirschen", {1, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table->Search("VOLL", c.query), c.expected) << c.query;
    append({5, "neu", "x", "01.01.2000", "1", true, "Kirschen"});
    EXPECT_EQ(table->Search("VOLL", "kirschen"), std::vector<std::uint32_t>({3, 5}));
}

// A record changed behind the index's back leaves a sound tree whose keys no
// longer fit: verification finds the record without sorting the keys.
TEST_F(AdsIndex, VerifyNamesTheRecordsWhoseKeysTheTreeDoesNotHold)
{
    // The change below touches NAME only, so N has to be reported and O must not be.
    create("N", "UPPER(NAME)");
    create("O", "ORT");
    EXPECT_EQ(table->VerifyIndexes(), QStringList());
    table->Close();
    QByteArray file = fx.bytes("T.adt");
    const qsizetype at = file.indexOf("Adler");
    ASSERT_GT(at, 0);
    // The new name is as long as the old one, so no other byte of the file moves.
    file.replace(at, 5, "Zebra");
    fx.write("T.adt", file);
    table = fx.open("T");
    EXPECT_EQ(table->VerifyIndexes(), QStringList({"Index N: ein Schlüssel von Datensatz 2 passt nicht zum Datensatz."}));
}

TEST_F(AdsIndex, DamagedIndexFileLeavesTheTableUsable)
{
    create("N", "UPPER(NAME)");
    table->Close();
    const QByteArray good = fx.bytes("T.adi");
    // A tail cut off, a file of only 10 bytes, a file of another kind, and a single byte changed
    // near the end. The last one keeps the file's size, so a check of the length alone would not
    // notice it.
    const QByteArray damaged[] = {good.left(good.size() - 3), good.left(10), QByteArray("junk"),
                                  QByteArray(good).replace(good.size() - 2, 1, "X")};
    for (const QByteArray &bytes : damaged) {
        fx.write("T.adi", bytes);
        table = fx.open("T");
        // The table file is not restored between the rounds, so each append below adds to the four
        // rows.
        EXPECT_GE(table->RecordCount(), 4u);
        EXPECT_EQ(table->IndexDefCount(), 0);
        const QString text = ADS_ERROR_TEXT(AdsGetIndexHandle(table->AdsHandle(), "N"));
        EXPECT_TRUE(text.contains("beschädigt")) << text.toStdString();
        EXPECT_FALSE(table->VerifyIndexes().isEmpty());
        EXPECT_NO_THROW(append({7, "x", "x", "01.01.2000", "1", true, ""}));
        table->Close();
    }
}

TEST_F(AdsIndex, FailedCreationLeavesTheIndexFileAsItWas)
{
    create("N", "UPPER(NAME)");
    // The whole file is compared, so even bytes written and then given up would show. D fails on
    // its keys and E on its expression, so creation is broken off at two different stages.
    const QByteArray before = fx.bytes("T.adi");
    EXPECT_FALSE(ADS_ERROR_TEXT(create("D", "DATUM", ADS_UNIQUE)).isEmpty());
    EXPECT_FALSE(ADS_ERROR_TEXT(create("E", "UPPER(")).isEmpty());
    EXPECT_EQ(fx.bytes("T.adi"), before);
    EXPECT_EQ(table->IndexDefCount(), 1);
    EXPECT_EQ(order("N"), QList<int>({2, 4, 1, 3}));
}

TEST_F(AdsIndex, GoToKeepsTheTagOrderForNext)
{
    create("N", "UPPER(NAME)");                          // 2 Adler, 4 Baum, 1 meier, 3 zander
    create("D", "UPPER(NAME)", ADS_DESCENDING);          // 3, 1, 4, 2
    create("A", "UPPER(NAME)", 0, "AKTIV");              // 4, 1, 3 (record 2 is left out)
    // A `next` of 0 stands for the end of the tag. GoTo may land on a record the tag does not
    // hold: A leaves out record 2, so Next goes on from where its key ADLER would stand and
    // reaches 4, BAUM.
    const struct { const char *tag; std::uint32_t goTo; int next; } cases[] = {
        {"N", 4, 1}, {"N", 3, 0}, {"D", 4, 2}, {"D", 3, 1}, {"A", 2, 4}, {"A", 1, 3},
    };
    for (const auto &c : cases) {
        table->SetIndexName(c.tag);
        table->GoTo(c.goTo);
        EXPECT_EQ(table->RecNo(), c.goTo);
        table->Next();
        if (c.next == 0) {
            EXPECT_TRUE(table->Eof()) << c.tag << " " << c.goTo;
        } else {
            EXPECT_EQ(table->FieldByName("NR").AsInteger(), c.next) << c.tag << " " << c.goTo;
        }
    }
}

// Many keys in small pages, so that leaves and inner pages split: the order
// read back matches a sort of the keys, after appends from two opens.
TEST_F(AdsIndex, KeysInSmallPagesStayInOrderThroughSplits)
{
    AdsCreateIndex(table->AdsHandle(), {}, "N", "UPPER(NAME)", {}, {}, 0, 512);
    auto other = fx.open("T");
    // The fixture's rows as the tag sees them, in upper case. The names appended below need no
    // conversion.
    std::vector<std::pair<QString, int>> expected = {{"MEIER", 1}, {"ADLER", 2}, {"ZANDER", 3}, {"BAUM", 4}};
    std::uint32_t state = 7;
    for (int i = 5; i <= 700; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so each run makes the same names.
        // The 696 new records share at most 500 names, so some keys are bound to repeat.
        state = state * 1103515245u + 12345u;
        const QString name = QStringLiteral("K%1").arg((state >> 8) % 500);
        // Every third record goes through the other open, so both keep meeting pages that the
        // other one has changed.
        TAdsTable &into = i % 3 ? *table : *other;
        into.Append();
        into.FieldByName("NR").SetAsString(QString::number(i));
        into.FieldByName("NAME").SetAsString(name);
        into.Post();
        expected.emplace_back(name, i);
    }
    // Has to be stable: the list is in record order, and the tag keeps equal keys in that order
    // too.
    std::stable_sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<int> want;
    for (const auto &e : expected)
        want << e.second;
    EXPECT_EQ(order("N"), want);
    EXPECT_TRUE(table->VerifyIndexes().isEmpty()) << table->VerifyIndexes().join("; ").toStdString();
    table->Close();
    table = fx.open("T");
    EXPECT_EQ(order("N"), want);
    // The leaves of a tree grown by splits lie all over the file; the stored
    // order still follows their chain (NR is the record number here).
    QList<int> stored;
    // StoredOrder counts records from 0 while NR starts at 1.
    for (const std::uint32_t record : table->StoredOrder("N"))
        stored << int(record) + 1;
    EXPECT_EQ(stored, want);
    ASSERT_TRUE(table->Seek("K42"));
    EXPECT_EQ(table->FieldByName("NAME").AsString().trimmed().left(3), "K42");
}

// Damage in the pages of a tree: the table opens and appends, walking the tag
// raises an error naming the damage, and verification reports it.
TEST_F(AdsIndex, DamagedPagesAreReportedNotFollowed)
{
    // Together with the fixture's four rows this makes 200 records. Their names are alike, but the
    // tag is built on NR, so no two keys are equal.
    for (int i = 5; i <= 200; ++i)
        append({i, "name", "x", "01.01.2000", "1", true, ""});
    AdsCreateIndex(table->AdsHandle(), {}, "N", "NR", {}, {}, 0, 512);
    table->Close();
    const QByteArray good = fx.bytes("T.adi");
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(good.constData());
    // The first 512 bytes say where the tag's control entry stands, and that entry gives the root
    // page, the height and the key length used below.
    const index::Superblock block = index::decodeSuperblock(std::span(bytes, 512), std::uint64_t(good.size()));
    const btree::Control control = btree::decodeControl(bytes + block.controlOffset);
    // With a height of 1 the root would itself be a leaf, and the child number read from it below
    // would not be one.
    ASSERT_GE(control.height, 2u);
    // A page's number times 512 is its offset in the file. An inner page has its first child's
    // number at 8. A leaf has the page before it at 8, the page after it at 12, and its entries
    // from 16 on.
    const qsizetype root = qsizetype(control.root) * 512;
    const auto u32 = [&good](qsizetype at) { return readU32(reinterpret_cast<const std::uint8_t *>(good.constData()) + at); };
    const qsizetype leaf = qsizetype(u32(root + 8)) * 512; // the first leaf
    const qsizetype second = qsizetype(u32(leaf + 12)) * 512;
    const auto patched = [&good](qsizetype at, std::uint32_t value) {
        QByteArray b = good;
        b.replace(at, 4, QByteArray(reinterpret_cast<const char *>(&value), 4));
        return b;
    };
    QByteArray swapped = good; // the first two keys of the first leaf change places
    // An entry is its key and four more bytes. They are moved together, so both entries stay whole
    // and only their sequence is wrong.
    const int entry = int(control.keyLength) + 4;
    swapped.replace(leaf + 16, entry, good.mid(leaf + 16 + entry, entry));
    swapped.replace(leaf + 16 + entry, entry, good.mid(leaf + 16, entry));
    // Both links are changed, this one and the first leaf's link to the page before it. The two
    // pages then agree with each other, and only coming round to the same leaf again gives the
    // loop away.
    QByteArray cycle = patched(second + 12, std::uint32_t(leaf / 512)); // second leaf leads back to the first
    const std::uint32_t secondPage = std::uint32_t(second / 512);
    cycle.replace(leaf + 8, 4, QByteArray(reinterpret_cast<const char *>(&secondPage), 4));
    // The first file sends the root's first child to a page number far beyond the end of the file.
    const QByteArray damaged[] = {patched(root + 8, 0x00FFFFFF), cycle, swapped};
    for (const QByteArray &file : damaged) {
        fx.write("T.adi", file);
        table = fx.open("T");
        EXPECT_EQ(table->IndexDefCount(), 1);
        // Selecting the tag stands inside the guarded block as well, so an error raised there is
        // collected just like one from the walk.
        const QString walk = ADS_ERROR_TEXT({
            table->SetIndexName("N");
            for (table->First(); !table->Eof(); table->Next()) {
            }
        });
        EXPECT_TRUE(walk.contains("beschädigt")) << walk.toStdString();
        EXPECT_FALSE(table->VerifyIndexes().isEmpty());
        if (&file != &damaged[2]) { // keys out of order are only found against the records
            EXPECT_TRUE(table->StoredOrder("N").empty());
        }
        // Without a selected tag the append below shows whether the table can still be written,
        // apart from whether the tree can be walked.
        table->SetIndexName("");
        EXPECT_NO_THROW(append({900, "x", "x", "01.01.2000", "1", true, ""}));
        EXPECT_GE(table->RecordCount(), 201u);
        table->Close();
    }
}

// A change of a tree cut short (odd sequence number) is built anew from the
// records on the next use; a tree behind the table is extended.
TEST_F(AdsIndex, InterruptedOrStaleTreesAreBuiltAgain)
{
    create("N", "UPPER(NAME)");
    table->Close();
    QByteArray file = fx.bytes("T.adi");
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(file.constData());
    const index::Superblock block = index::decodeSuperblock(std::span(bytes, 512), std::uint64_t(file.size()));
    // The number is stored with its low byte first, so bit 0 of the entry's first byte makes it
    // odd. With OR, a number that is odd already stays odd.
    file[qsizetype(block.controlOffset)] = char(file[qsizetype(block.controlOffset)] | 1);
    fx.write("T.adi", file);
    table = fx.open("T");
    EXPECT_EQ(order("N"), QList<int>({2, 4, 1, 3}));
    EXPECT_TRUE(table->VerifyIndexes().isEmpty());
}

// Keys read straight from the record bytes equal the evaluator's keys.
TEST_F(AdsIndex, DirectKeysEqualEvaluatedKeys)
{
    const std::vector<FieldDesc> &fields = table->FieldDescriptors();
    std::uint32_t length = 0;
    // Takes the largest end of any field, so the length is right whatever order the fields are
    // stored in.
    for (const FieldDesc &f : fields)
        length = std::max<std::uint32_t>(length, f.offset + f.length);
    // Zwölf Zeiche fills the 12 characters of NAME exactly, and the second row leaves all three
    // fields without a value. The umlauts and the tab try characters beyond the plain letters,
    // where the two ways of making a key are most easily at odds.
    const struct { const char *name, *ort, *datum; } records[] = {
        {"müller", "köln", "03.02.2020"}, {"", "", ""}, {"Zwölf Zeiche", "ab\tc", "29.02.2000"},
    };
    for (const char *text : {"NAME", "UPPER(NAME)", "ORT", "ORT+NAME", "UPPER(NAME+ORT)+NAME", "DATUM"}) {
        const expr::Expression e = expr::Expression::parse(text, fields, "Test");
        ASSERT_TRUE(e.hasDirectKey()) << text;
        for (const auto &r : records) {
            std::vector<std::uint8_t> record(length + 1, 0);
            // Each field gets its own empty form from the codec; zero bytes need not be that form.
            for (const FieldDesc &f : fields)
                codec::clear(f, record.data() + f.offset);
            // Stores one field through the codec. An empty text becomes AdsValue(), a field
            // without a value, and not a text of length 0. Index() leads from the field's name to
            // its descriptor and so to its place in the record.
            const auto put = [&](const char *name, const QString &value) {
                const TAdsField &field = *table->FindField(name);
                codec::writeValue(fields[std::size_t(field.Index())], record.data() + fields[std::size_t(field.Index())].offset,
                                  value.isEmpty() ? AdsValue() : AdsValue::text(value));
            };
            put("NAME", QString::fromUtf8(r.name));
            put("ORT", QString::fromUtf8(r.ort));
            put("DATUM", QString::fromUtf8(r.datum));
            const expr::FieldSource source = [&](int i) { return codec::readValue(fields[std::size_t(i)], record.data() + fields[std::size_t(i)].offset); };
            const std::string evaluated = e.key(source);
            // Filled with question marks, so a byte that directKey leaves unwritten differs from
            // the evaluated key.
            std::string direct(evaluated.size(), '?');
            ASSERT_TRUE(e.directKey(record.data(), direct.data()));
            EXPECT_EQ(direct, evaluated) << text << " " << r.name;
        }
    }
    // The expressions above use whole fields of fixed width, so each byte of the key has a fixed
    // place. TRIM makes the width depend on the value, and a numeric field has no direct key
    // either; both are left to the evaluator.
    EXPECT_FALSE(expr::Expression::parse("TRIM(NAME)", fields, "Test").hasDirectKey());
    EXPECT_FALSE(expr::Expression::parse("BETRAG", fields, "Test").hasDirectKey());
}

TEST_F(AdsIndex, ANewTableDropsTheOldIndexFile)
{
    create("N", "UPPER(NAME)");
    table->Close();
    // Name and fields are the same as before, so only the creation itself can make the old tags go
    // away. They must neither come back as definitions nor be reported as a problem.
    fx.create("T", kFields);
    table = fx.open("T");
    EXPECT_EQ(table->IndexDefCount(), 0);
    EXPECT_TRUE(table->IndexProblem().isEmpty());
}

} // namespace

namespace {

// The words a build takes from a text are those of the splitter, each once.
TEST(AdsFullTextWords, DistinctWordsAreTheSplitWordsOnceInOrder)
{
    index::TagKeys keys;
    keys.def.fullText = true;
    keys.def.fts.minWordLength = 3;
    keys.def.fts.maxWordLength = 8;
    keys.def.fts.delimiters = ",;";
    keys.def.fts.noiseWords = "und oder";
    keys.def.fts.dropChars = "'-";
    keys.def.fts.conditionalDropChars = ".!";
    // Comes after the settings are filled in and before the first text is split.
    keys.prepareWords();
    // The explicit length keeps the zero byte in the middle, where a plain literal would end the
    // string. 26 also takes in the literal's own closing zero, as the text has 25 characters.
    const std::string texts[] = {
        "",
        "rote Äpfel und Birnen, rote Birnen",
        std::string("null\0byte\ttab\r\nzeile;ende", 26),
        "Ge'gen-stand ...punkt... !ausruf! ab abc abcdefgh abcdefghi UND Oder",
        "a.b.c ..x.. .!.!. wort. wort! WORT",
    };
    for (const std::string &text : texts) {
        std::vector<std::string> split;
        keys.split(text, split);
        // distinctWords writes its words one after another, each filled with zero bytes to 8, the
        // longest word allowed. The split words are brought to the same form, then sorted and
        // reduced to one of each, so the two lists can be compared directly.
        for (std::string &word : split)
            word.resize(8, '\0');
        std::sort(split.begin(), split.end());
        split.erase(std::unique(split.begin(), split.end()), split.end());
        std::string flat;
        const std::size_t n = keys.distinctWords(text, 8, flat);
        std::vector<std::string> distinct;
        for (std::size_t i = 0; i < n; ++i)
            distinct.push_back(flat.substr(i * 8, 8));
        EXPECT_EQ(distinct, split) << text;
    }
    // The limits apply to what is left after dropping: Ge'gen-st becomes GEGENST with 7 letters
    // and stays, Ge'gen-stand becomes GEGENSTAND with 10 and exceeds the limit of 8.
    std::vector<std::string> words;
    keys.split("Ge'gen-st ...punkt... Ge'gen-stand UND x", words);
    // Drop characters go, trimmed ends go; too long, too short and noise words are left out.
    EXPECT_EQ(words, (std::vector<std::string>{"GEGENST", "PUNKT"}));
}

} // namespace

// An exclusive open appends a new tag to its index file; a tag that cannot be
// built leaves the file as it was.
TEST_F(AdsIndex, AnExclusiveOpenAddsTagsInPlaceAndAFailedOneLeavesTheFile)
{
    create("NAME", "UPPER(NAME)");
    table->Close();
    // Opened exclusively, after the first open has been closed.
    table = fx.open("T", true);
    const QByteArray path = QFile::encodeName(fx.dir.file("T.adi"));
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);
    create("DATUM", "DATUM");
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    // The same inode means the file was extended where it is and not replaced by a new one; the
    // greater size shows that the tag was added to it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(after.st_size, before.st_size);
    const QByteArray bytes = fx.bytes("T.adi");
    EXPECT_FALSE(ADS_ERROR_TEXT(create("EINDEUTIG", "DATUM", ADS_UNIQUE)).isEmpty()); // records 1 and 4 share a date
    EXPECT_EQ(fx.bytes("T.adi"), bytes);
    table->Close();
    table = fx.open("T");
    EXPECT_EQ(order("NAME"), (QList<int>{2, 4, 1, 3}));
    EXPECT_EQ(order("DATUM"), (QList<int>{2, 1, 4, 3}));
    EXPECT_EQ(table->IndexDefCount(), 2);
}

// An order proposed for a new tag never changes what the tag holds: a sound
// one (the stored order of a tag with the same keys, in a copy of the table)
// writes the same index file as sorting, and a wrong one is sorted anyway.
TEST_F(AdsIndex, AProposedOrderNeverChangesTheIndex)
{
    const char *const names[] = {"Meier", "adler", "Zander", "Baum", "Öhler", "meier"};
    const char *const notes[] = {"rote Äpfel", "grüne Birnen und rote", "", "Kirschen, Äpfel; Birnen", "nichts"};
    for (int i = 5; i <= 400; ++i) {
        // Names repeat after 222 records, the least common multiple of 6 and 37, so rows 5 and 227
        // are both called meier5. Under UPPER, Meier and meier coincide as well, so the tag has
        // many ties to settle.
        const std::string name = std::string(names[i % 6]) + std::to_string(i % 37);
        // Gives the day two digits: for i = 30 it is 1 + 30 % 28 = 3, hence 03.01.2020.
        const std::string datum = QStringLiteral("%1.01.2020").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toStdString();
        append({i, name.c_str(), "x", datum.c_str(), "1", true, notes[i % 5]});
        // Deleted records keep their entries in the tree. That is why the stored order counts all
        // 400 further down, while order() shows fewer.
        if (i % 9 == 0)
            table->Delete();
    }
    table->Close();
    // Only the table and memo files are copied, so U starts without tags. T was closed first,
    // which puts its last records into the bytes read here.
    for (const char *extension : {".adt", ".adm"})
        fx.write(QStringLiteral("U") + extension, fx.bytes(QStringLiteral("T") + extension));
    table = fx.open("T");
    auto copy = fx.open("U");
    AdsFtsSettings fts;
    fts.field = "NOTIZ";
    // T comes first in the loop, since the copy is offered the order of T's finished tag of the
    // same name. The offer is tied to the tag's name and has to be made before the tag is created.
    // An empty expression stands for the full-text tag.
    const auto createBoth = [&](const QString &tag, const QString &expression) {
        for (TAdsTable *into : {table.get(), copy.get()}) {
            if (into == copy.get())
                copy->ProposeOrder(tag, table->StoredOrder(tag));
            if (expression.isEmpty())
                AdsCreateFTSIndex(into->AdsHandle(), {}, tag, fts);
            else
                AdsCreateIndex(into->AdsHandle(), {}, tag, expression, {}, {}, 0, 512);
        }
    };
    createBoth("N", "UPPER(NAME)");
    createBoth("DN", "DTOS(DATUM) + NAME");
    createBoth("F", "");
    ASSERT_EQ(table->StoredOrder("N").size(), 400u);
    // A full-text tag has an entry for each word of a record, so it holds more entries than there
    // are records.
    EXPECT_GT(table->StoredOrder("F").size(), 400u);
    copy->Close();
    EXPECT_EQ(fx.bytes("U.adi"), fx.bytes("T.adi"));

    std::vector<std::uint32_t> sound = table->StoredOrder("N");
    // Each change spoils the order in another way: wrong sequence, an entry missing, a number
    // beyond the table, too many entries. Naming one record twice drops another while the count
    // stays at 400, so counting the entries would not reveal it.
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint32_t> &)> change;
    } cases[] = {
        {"reversed", [](auto &o) { std::reverse(o.begin(), o.end()); }},
        {"one left out", [](auto &o) { o.erase(o.begin() + 17); }},
        {"one named twice", [](auto &o) { o[30] = o[31]; }},
        {"past the last record", [](auto &o) { o[5] = 100000; }},
        {"every entry twice", [](auto &o) { o.insert(o.end(), o.begin(), o.end()); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<std::uint32_t> proposal = sound;
        c.change(proposal);
        const QString tag = QStringLiteral("W%1").arg(n++);
        table->ProposeOrder(tag, proposal);
        create(tag, "UPPER(NAME)");
        // N has pages of 512 bytes and these tags have the default size, so the orders are
        // compared here and not the files.
        EXPECT_EQ(order(tag), order("N")) << c.what;
    }
    // N's order without the rows up to 100 is what the conditional tag has to show, ties included.
    QList<int> above;
    for (const int nr : order("N"))
        if (nr > 100)
            above << nr;
    table->ProposeOrder("COND", sound); // names records the condition leaves out
    create("COND", "UPPER(NAME)", 0, "NR > 100");
    EXPECT_EQ(order("COND"), above);
    table->ProposeOrder("F2", table->StoredOrder("DN")); // a wrong order for the full-text index
    AdsCreateFTSIndex(table->AdsHandle(), {}, "F2", fts);
    EXPECT_EQ(table->Search("F2", "birnen OR kirschen"), table->Search("F", "birnen OR kirschen"));
    EXPECT_TRUE(table->VerifyIndexes().isEmpty()) << table->VerifyIndexes().join("; ").toStdString();
}

// The stored orders read from the index file alone are those the open table
// answers, and empty wherever the table would answer nothing.
TEST_F(AdsIndex, StoredOrdersReadFromTheFileAreThoseOfTheOpenTable)
{
    create("N", "UPPER(NAME)");
    create("DN", "DTOS(DATUM) + NAME");
    AdsFtsSettings fts;
    fts.field = "NOTIZ";
    AdsCreateFTSIndex(table->AdsHandle(), {}, "F", fts);
    const QString path = fx.dir.file("T.adi");
    // The answer has one place for each name, in the order asked. dn finds DN despite its case,
    // and FEHLT, which is no tag, gets an empty place instead of an error.
    const QStringList names{"N", "dn", "F", "FEHLT"};
    const auto orders = TAdsTable::StoredOrders(path, names, table->RecordCount());
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0].records, table->StoredOrder("N"));
    EXPECT_EQ(orders[1].records, table->StoredOrder("DN"));
    EXPECT_EQ(orders[2].records, table->StoredOrder("F"));
    EXPECT_FALSE(orders[0].records.empty());
    EXPECT_TRUE(orders[3].records.empty());
    EXPECT_EQ(orders[3].file, nullptr);

    // The caller states how many records the table has. One more than the trees cover means that a
    // record is missing from them, so no order may be given. A file that does not exist or is of
    // another kind gives the same empty places and no error.
    struct Case {
        const char *what;
        QString path;
        std::uint32_t records;
    } cases[] = {
        {"more records than the trees cover", path, table->RecordCount() + 1},
        {"no index file", fx.dir.file("U.adi"), table->RecordCount()},
        {"a file that is no index file", fx.path("T"), table->RecordCount()},
    };
    for (const Case &c : cases) {
        const auto none = TAdsTable::StoredOrders(c.path, names, c.records);
        ASSERT_EQ(none.size(), 4u) << c.what;
        for (const auto &order : none)
            EXPECT_TRUE(order.records.empty() && !order.file) << c.what;
    }
}

namespace {

// The engine's sort memory set for one test, and back to what it was after it.
class SortMemoryForTest {
public:
    // The old value is saved before the body sets the new one. An ASSERT that leaves the test
    // early still runs the destructor, so the small limit does not reach the tests that follow.
    explicit SortMemoryForTest(std::size_t bytes) : before_(engineSettings().sortMemory) { engineSettings().sortMemory = bytes; }
    ~SortMemoryForTest() { engineSettings().sortMemory = before_; }

private:
    std::size_t before_;
};

// Both tables need the same tags, in the same sequence and with the same page size, because their
// index files are compared byte for byte. UN can be unique since each name ends in a number of its
// own.
void createNameTags(TAdsTable &table)
{
    AdsCreateIndex(table.AdsHandle(), {}, "N", "UPPER(NAME)", {}, {}, 0, 512);
    AdsCreateIndex(table.AdsHandle(), {}, "UN", "UPPER(NAME)", {}, {}, ADS_UNIQUE, 512);
    AdsCreateIndex(table.AdsHandle(), {}, "NL", "LOWER(NAME)", {}, {}, 0, 512); // keys taken through the evaluator
}

// A table T of `records` records with pseudo-random NAMEs (below 2^(32 - shift)
// distinct starts), a copy U of its records without indexes, and T's index
// file with the tags N and UN (unique) on UPPER(NAME) and NL on LOWER(NAME),
// built by sorting.
QByteArray makeNamesAndSortedIndex(TableFixture &fx, int records, std::uint32_t seed, int shift)
{
    fx.create("T", "NAME,CHARACTER,16,0;");
    {
        auto table = fx.open("T", true);
        std::uint32_t state = seed;
        for (int i = 0; i < records; ++i) {
            state = state * 1664525u + 1013904223u;
            table->Append();
            // The counter behind the dash keeps all names distinct, as UN requires. With a shift
            // of 12 the longest is K1048575-69999, whose 14 characters fit the 16 of NAME; a name
            // cut off there could coincide with another.
            table->FieldByName("NAME").SetAsString(QStringLiteral("K%1-%2").arg(state >> shift).arg(i));
            table->Post();
        }
    }
    // Copied before T gets its tags. There is no memo field, so the .adt file is the whole table.
    fx.write("U.adt", fx.bytes("T.adt"));
    auto table = fx.open("T", true);
    createNameTags(*table);
    // The sorted index is verified here, before the other builds are measured against it.
    EXPECT_TRUE(table->VerifyIndexes().isEmpty()) << table->VerifyIndexes().join("; ").toStdString();
    table->Close();
    return fx.bytes("T.adi");
}

// U's index file once `propose` offered N and UN their orders.
QByteArray indexOfCopy(TableFixture &fx, const std::function<void(TAdsTable &)> &propose)
{
    // Each call starts without an index file, so nothing is left over from the case before. The
    // orders have to be offered before createNameTags asks for the tags they belong to.
    QFile::remove(fx.dir.file("U.adi"));
    auto copy = fx.open("U", true);
    propose(*copy);
    createNameTags(*copy);
    copy->Close();
    return fx.bytes("U.adi");
}

} // namespace

// An order proposed for a large table (whose keys are taken on two threads
// and whose leaves are written by two) never changes the index file: a sound
// one writes the file sorting writes, and one that fails early, late, right
// where the two halves of the leaves meet, or names a record twice leaves no
// trace of the pages written on the way. A unique tag is checked all the same.
TEST(AdsIndexProposal, AProposalForALargeTableNeverChangesTheIndexFile)
{
    constexpr int kRecords = 70000; // more than 1 MiB of leaves in pages of 512 bytes
    TableFixture fx;
    const QByteArray expected = makeNamesAndSortedIndex(fx, kRecords, 11, 12);
    const std::vector<std::uint32_t> sound = fx.open("T", true)->StoredOrder("N");
    ASSERT_EQ(sound.size(), std::size_t(kRecords));
    const std::size_t half = kRecords / 2;

    // All keys differ, so exchanging just two neighbours already makes the order wrong. In the
    // last case the record that stood at half + 5 is missing while the count stays right.
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint32_t> &)> change;
    } cases[] = {
        {"sound", [](auto &) {}},
        {"early", [](auto &o) { std::swap(o[3], o[4]); }},
        {"late", [](auto &o) { std::swap(o[o.size() - 2], o[o.size() - 1]); }},
        {"where the halves meet", [half](auto &o) { std::swap(o[half - 1], o[half]); }},
        {"a record named twice", [half](auto &o) { o[half + 5] = o[7]; }},
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> proposal = sound;
        c.change(proposal);
        // Compared with == inside EXPECT_TRUE, so a failure prints the case's name and not the
        // contents of two large files. NL is offered no order and is sorted as in T.
        EXPECT_TRUE(indexOfCopy(fx, [&proposal](TAdsTable &copy) {
            for (const char *tag : {"N", "UN"})
                copy.ProposeOrder(tag, proposal);
        }) == expected) << c.what;
    }
}

// A tag whose entries do not fit the sort memory is offered its old order in
// a file and writes the runs it spills in that order: the index file is the
// one a sorted build writes, whatever is wrong with the order. The table is
// large enough for the direct keys to be taken on two threads, a run at a time.
TEST(AdsIndexProposal, AnOrderInAFileBeyondTheSortMemoryNeverChangesTheIndexFile)
{
    // 64 KiB against 70000 entries with keys of 16 bytes, more than a megabyte for each tag.
    const SortMemoryForTest sortMemory(64 * 1024);
    constexpr int kRecords = 70000;
    TableFixture fx;
    // A shift of 22 leaves 10 bits, so 70000 names share at most 1024 starts, about 68 names to
    // each. The number behind the dash then decides their order.
    const QByteArray expected = makeNamesAndSortedIndex(fx, kRecords, 17, 22);
    const auto stored = TAdsTable::StoredOrders(fx.dir.file("T.adi"), {"N"}, kRecords);
    // An order comes either as a list in memory or as a file. 70000 record numbers of 4 bytes
    // exceed the sort memory, so the list has to be empty and the file set.
    ASSERT_TRUE(stored[0].records.empty());
    ASSERT_TRUE(stored[0].file);
    std::vector<std::uint32_t> sound;
    // Joins the pieces into one list in the order they come. Returning true asks for the next
    // piece.
    stored[0].file->forEachPiece([&sound](const std::uint32_t *records, std::size_t n) {
        sound.insert(sound.end(), records, records + n);
        return true;
    });
    ASSERT_EQ(sound.size(), std::size_t(kRecords));

    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint32_t> &)> change;
    } cases[] = {
        {"sound", [](auto &) {}},
        {"early", [](auto &o) { std::swap(o[3], o[4]); }},
        {"late", [](auto &o) { std::swap(o[o.size() - 2], o[o.size() - 1]); }},
        {"a record named twice", [](auto &o) { o[4000] = o[7]; }},
        {"a record left out", [](auto &o) { o.pop_back(); }},
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> proposal = sound;
        c.change(proposal);
        EXPECT_TRUE(indexOfCopy(fx, [&proposal](TAdsTable &copy) {
            for (const char *tag : {"N", "UN", "NL"}) {
                // Each tag needs a file of its own, because the order is moved into ProposeOrder.
                // The file is closed after the last record and before it is handed over.
                TAdsTable::OldOrder order;
                order.file = std::make_unique<OrderFile>();
                for (const std::uint32_t record : proposal)
                    order.file->append(record);
                order.file->close();
                copy.ProposeOrder(tag, std::move(order));
            }
        }) == expected) << c.what;
    }
}

// Words of a full-text index taken ahead on another thread write the same
// index as words taken at creation, also of records appended and deleted while
// the thread takes them, and whatever stands in their way (other settings,
// memo values a forward pass cannot read) only makes the creation take them itself.
TEST(AdsFullTextAhead, WordsTakenAheadWriteTheSameIndexAsWordsTakenAtCreation)
{
    // Memo values of about 1 KiB: the memo file is larger than a block of a forward pass.
    const char *const notes[] = {"rote Äpfel", "grüne Birnen und rote", "", "Kirschen, Äpfel; Birnen", "nichts"};
    AdsFtsSettings fts;
    fts.field = "NOTIZ";
    // Differs from `fts` only in the shortest word, which is enough to make words prepared with it
    // unfit for a tag created with `fts`.
    AdsFtsSettings longWords = fts;
    longWords.minWordLength = 6;
    // Exchanges the memo references of two records in the table file.
    const auto swapMemos = [](TableFixture &fx, std::uint32_t a, std::uint32_t b) {
        // This open lasts only for the one statement, so the table is closed before its bytes are
        // read and written back.
        const TableLayout layout = fx.open("T")->Layout();
        QByteArray bytes = fx.bytes("T.adt");
        // Offset of a record's memo reference, which takes 8 bytes. Records count from 0 here, and
        // fields[1] is NOTIZ.
        const auto at = [&](std::uint32_t record) {
            return qsizetype(layout.dataOffset + record * layout.recordLength + layout.fields[1].offset);
        };
        const QByteArray first = bytes.mid(at(a), 8);
        bytes.replace(at(a), 8, bytes.mid(at(b), 8));
        bytes.replace(at(b), 8, first);
        fx.write("T.adt", bytes);
    };
    // `damage` works on the files before they are copied, so T and U carry the same fault.
    // `change` runs on both open tables, on U after the prepare. A null function means there is
    // nothing to do. In the swap, record 2 has no memo, as 2 % 5 picks the empty note; it receives
    // the reference of record 390, so a value written late is wanted early.
    struct Case {
        const char *what;
        AdsFtsSettings prepared;
        std::function<void(TableFixture &)> damage;
        std::function<void(TAdsTable &)> change;
    } cases[] = {
        {"taken ahead", fts, nullptr, nullptr},
        {"an append after the prepare", fts, nullptr,
         [](TAdsTable &t) {
             t.Append();
             t.FieldByName("NOTIZ").SetAsString("Zwetschgen und Kirschen");
             t.Post();
         }},
        {"a delete after the prepare", fts, nullptr,
         [](TAdsTable &t) {
             t.GoTo(7);
             t.Delete();
         }},
        {"many appends and deletes after the prepare, taken while they are written", fts, nullptr,
         [](TAdsTable &t) {
             for (int i = 0; i < 3000; ++i) {
                 t.Append();
                 t.FieldByName("NOTIZ").SetAsString(QStringLiteral("Pflaumen %1 %2").arg(i).arg(QString(700, 'y')));
                 t.Post();
                 if (i % 7 == 0)
                     t.Delete();
             }
         }},
        {"other settings prepared", longWords, nullptr, nullptr},
        {"memo values out of file order", fts, [&](TableFixture &fx) { swapMemos(fx, 2, 390); }, nullptr},
        {"a memo reference into the memo header", fts,
         [](TableFixture &fx) {
             const TableLayout layout = fx.open("T")->Layout();
             QByteArray bytes = fx.bytes("T.adt");
             // Changes only the first byte of the reference. Record 10 has one to spoil, since 10
             // % 5 = 0 picks a note that is not empty.
             bytes[qsizetype(layout.dataOffset + 10 * layout.recordLength + layout.fields[1].offset)] = 1;
             fx.write("T.adt", bytes);
         },
         nullptr},
    };
    for (const Case &c : cases) {
        TableFixture fx;
        fx.create("T", "NR,INTEGER,,0;NOTIZ,MEMO,,0;");
        {
            auto table = fx.open("T", true);
            for (int i = 0; i < 400; ++i) {
                table->Append();
                table->FieldByName("NR").SetAsString(QString::number(i));
                // Note 2 is empty, so every fifth record leaves the field unset and has no memo
                // value; the others get more than 900 characters each.
                if (!QString(notes[i % 5]).isEmpty())
                    table->FieldByName("NOTIZ").SetAsString(
                        QStringLiteral("%1 Wort%2 %3").arg(notes[i % 5]).arg(i % 23).arg(QString(900, 'x')));
                table->Post();
                if (i % 9 == 0)
                    table->Delete();
            }
        }
        if (c.damage)
            c.damage(fx);
        for (const char *extension : {".adt", ".adm"})
            fx.write(QStringLiteral("U") + extension, fx.bytes(QStringLiteral("T") + extension));
        auto table = fx.open("T", true);
        auto ahead = fx.open("U", true);
        // Only U takes its words ahead. T takes them when the tag is created and so provides the
        // file to compare with.
        ahead->PrepareFullTextIndex("F", c.prepared);
        for (TAdsTable *into : {table.get(), ahead.get()}) {
            if (c.change)
                c.change(*into);
            AdsCreateFTSIndex(into->AdsHandle(), {}, "F", fts);
        }
        EXPECT_TRUE(ahead->VerifyIndexes().isEmpty()) << c.what << ": " << ahead->VerifyIndexes().join("; ").toStdString();
        EXPECT_EQ(ahead->Search("F", "birnen OR zwetschgen").size(), table->Search("F", "birnen OR zwetschgen").size())
            << c.what;
        // Both tables are closed before their index files are read as bytes.
        table->Close();
        ahead->Close();
        EXPECT_EQ(fx.bytes("U.adi"), fx.bytes("T.adi")) << c.what;
    }
}

// A table closed or dropped while words are being taken ahead waits for the
// thread and stays usable.
TEST(AdsFullTextAhead, ClosingWhileWordsAreTakenAheadLeavesTheTableUsable)
{
    TableFixture fx;
    fx.create("T", "NOTIZ,MEMO,,0;");
    {
        auto table = fx.open("T", true);
        for (int i = 0; i < 20000; ++i) {
            table->Append();
            table->FieldByName("NOTIZ").SetAsString(QStringLiteral("Birnen und Äpfel %1").arg(i));
            table->Post();
        }
    }
    AdsFtsSettings fts;
    fts.field = "NOTIZ";
    {
        // Covers both ways of ending with the thread at work: first an explicit Close followed by
        // a new Open, then a second prepare after which the table is simply dropped at the end of
        // the block.
        auto table = fx.open("T", true);
        table->PrepareFullTextIndex("F", fts);
        table->Close();
        table->Open();
        table->PrepareFullTextIndex("F", fts);
    }
    auto table = fx.open("T", true);
    EXPECT_EQ(table->RecordCount(), 20000u);
    // Preparing alone makes no tag. The creation was not called so far, so there must be no
    // definition.
    EXPECT_EQ(table->IndexDefCount(), 0);
    // Now the creation does follow the prepare. Each record contains the word Birnen, so the
    // search has to find all 20000.
    table->PrepareFullTextIndex("F", fts);
    AdsCreateFTSIndex(table->AdsHandle(), {}, "F", fts);
    EXPECT_EQ(table->Search("F", "birnen").size(), 20000u);
}
