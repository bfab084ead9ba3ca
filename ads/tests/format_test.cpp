/*
 * Checks the layout of a table file byte by byte, the parsing of field lists, and creating,
 * opening and connecting to tables. The layout is tried from both sides: a table the engine wrote
 * is read back as raw bytes, and a file put together by hand is read through the engine. Byte
 * positions are written out as plain numbers, so a wrong constant in the engine shows up as a
 * difference. Calls that are expected to fail go through ADS_ERROR_TEXT, whose text is empty when
 * nothing was raised.
 */
#include "tablefixture.h"

#include "ads/record/fieldlist.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace ads;

namespace {

// Reads little-endian on every host. Neither reader checks `at` against the size, so a caller has
// to assert the file's size before using fixed offsets.
std::uint16_t u16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
std::uint32_t u32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

TEST(AdsFormat, CreatedHeaderHasTheBindingPositions)
{
    TableFixture fx;
    fx.create("KUNDEN", "NR,autoinc,,0;NAME,character,40,0;BETRAG,NUMERIC,10,2;DATUM,Date,,0;NOTIZ,MEMO,,0;");
    const QByteArray b = fx.bytes("KUNDEN.adt");
    // A table without records is all header: 400 bytes plus 200 for each field, 1400 here. An
    // ASSERT, because the reads below would run past the end of a shorter file.
    ASSERT_EQ(b.size(), 400 + 5 * 200);
    EXPECT_EQ(QByteArray(b.constData(), 16), QByteArray("Advantage Table\0", 16));
    EXPECT_EQ(u32(b, 24), 0u);
    EXPECT_EQ(u32(b, 32), 400u + 5 * 200);
    // Record length: 5 bytes in front of the fields, then their stored widths, 71 in all. The date
    // takes 4 bytes and the memo 8, though the list gives no length for either.
    EXPECT_EQ(u32(b, 36), 5u + 4 + 40 + 10 + 4 + 8);
    EXPECT_EQ(qFromLittleEndian<qint64>(b.constData() + 80), 1);
    EXPECT_EQ(u16(b, 358), 5);
    // Offsets count from the start of the record: the first field stands at 5, the next at 5 + 4 =
    // 9, then 9 + 40 = 49, 49 + 10 = 59 and 59 + 4 = 63.
    const struct { const char *name; int type, offset, length; } expected[] = {
        {"NR", 15, 5, 4}, {"NAME", 4, 9, 40}, {"BETRAG", 2, 49, 10}, {"DATUM", 3, 59, 4}, {"NOTIZ", 5, 63, 8}};
    for (int i = 0; i < 5; ++i) {
        const int d = 400 + 200 * i;
        // Built without a length, the QByteArray ends at the first zero byte, so this also checks
        // that the name is terminated.
        EXPECT_EQ(QByteArray(b.constData() + d), QByteArray(expected[i].name));
        EXPECT_EQ(u16(b, d + 129), expected[i].type) << expected[i].name;
        EXPECT_EQ(u16(b, d + 131), expected[i].offset) << expected[i].name;
        EXPECT_EQ(u16(b, d + 135), expected[i].length) << expected[i].name;
    }
    EXPECT_EQ(u16(b, 400 + 2 * 200 + 137), 2); // decimals of BETRAG
    EXPECT_TRUE(QFile::exists(fx.dir.file("KUNDEN.adm")));
}

TEST(AdsFormat, AppendedRecordsFollowTheHeaderWithLiveStatus)
{
    TableFixture fx;
    fx.create("T", "N,INTEGER,,0;D,DATE,,0;F,DOUBLE,,0;C,CHARACTER,6,0;");
    {
        // The block ends this open before the file is read as bytes.
        auto t = fx.open("T");
        t->Append();
        t->FieldByName("N").SetAsString("-7");
        t->FieldByName("D").SetAsString("01.07.2008");
        t->FieldByName("F").SetAsString("2.5");
        t->FieldByName("C").SetAsString("ab");
        t->Post();
    }
    const QByteArray b = fx.bytes("T.adt");
    // 400 + 4 * 200 = 1200 is where the first record starts. Behind its 5 leading bytes N stands
    // at 5, D at 9, F at 13 and C at 21.
    const int r = 400 + 4 * 200;
    ASSERT_EQ(b.size(), r + 5 + 4 + 4 + 8 + 6);
    EXPECT_EQ(u32(b, 24), 1u);
    EXPECT_EQ(quint8(b[r]), 4);
    EXPECT_EQ(qint32(u32(b, r + 5)), -7);
    // Dates are stored as Julian day numbers: 1 January 2008 is 2454467, and 1 July comes 182 days
    // later in a leap year.
    EXPECT_EQ(u32(b, r + 9), 2454649u);
    EXPECT_EQ(qFromLittleEndian<double>(b.constData() + r + 13), 2.5);
    EXPECT_EQ(QByteArray(b.constData() + r + 21, 6), QByteArray("ab    "));
}

// A table file as other software writes it, built byte by byte: fields not in
// offset order, unknown bytes in the record header, an all-zero character field.
QByteArray foreignTable()
{
    const int fields = 5;
    const int recordLength = 5 + 4 + 4 + 4 + 8 + 10;
    // Filled with zeros, so the decimals and whatever else is not set below stay zero.
    QByteArray b(400 + 200 * fields, '\0');
    memcpy(b.data(), "Advantage Table", 15);
    qToLittleEndian<quint32>(2, b.data() + 24);
    qToLittleEndian<quint32>(400 + 200 * fields, b.data() + 32);
    qToLittleEndian<quint32>(recordLength, b.data() + 36);
    // The next auto-increment value; the records below already use 41 and 42.
    qToLittleEndian<qint64>(43, b.data() + 80);
    qToLittleEndian<quint16>(fields, b.data() + 358);
    b[20] = 'x'; // bytes this engine does not define are ignored
    // NAME is described first but stored last, from 25 to the record's end at 35. A reader that
    // worked out offsets from the field order would get each of the five wrong.
    const struct { const char *name; quint16 type, offset, length; } desc[] = {
        {"NAME", 4, 25, 10}, {"ID", 15, 5, 4}, {"MENGE", 11, 9, 4}, {"DATUM", 3, 13, 4}, {"PREIS", 10, 17, 8}};
    for (int i = 0; i < fields; ++i) {
        char *d = b.data() + 400 + 200 * i;
        strcpy(d, desc[i].name);
        qToLittleEndian<quint16>(desc[i].type, d + 129);
        qToLittleEndian<quint16>(desc[i].offset, d + 131);
        qToLittleEndian<quint16>(desc[i].length, d + 135);
        d[140] = char(0x55);
    }
    for (int r = 0; r < 2; ++r) {
        QByteArray rec(recordLength, '\0');
        rec[0] = 4;
        rec[2] = char(0x99);
        qToLittleEndian<qint32>(41 + r, rec.data() + 5);
        qToLittleEndian<qint32>(r ? -3 : 12, rec.data() + 9);
        qToLittleEndian<qint32>(2454649 + r, rec.data() + 13);
        qToLittleEndian<double>(r ? 0.1 : 19.99, rec.data() + 17);
        // The umlaut is a single byte, so 6 letters and 4 spaces fill the 10 bytes. The second
        // record keeps ten zero bytes, which must read as an empty text.
        if (r == 0)
            memcpy(rec.data() + 25, "M\xfcller    ", 10);
        b += rec;
    }
    return b;
}

TEST(AdsFormat, ReadsTablesOfOtherSoftware)
{
    TableFixture fx;
    fx.write("FREMD.adt", foreignTable());
    auto t = fx.open("FREMD");
    ASSERT_EQ(t->FieldCount(), 5);
    EXPECT_EQ(t->RecordCount(), 2u);
    EXPECT_EQ(t->NextAutoIncValue(), 43);
    // Values come in the order of the descriptors, not of the offsets, hence NAME first.
    const QStringList expected[] = {{"Müller", "41", "12", "01.07.2008", "19.99"}, {"", "42", "-3", "02.07.2008", "0.1"}};
    for (const QStringList &row : expected) {
        ASSERT_FALSE(t->Eof());
        EXPECT_FALSE(t->IsDeleted());
        QStringList got;
        for (int i = 0; i < t->FieldCount(); ++i)
            got << t->Fields(i).AsString();
        EXPECT_EQ(got, row);
        t->Next();
    }
    EXPECT_TRUE(t->Eof());
    EXPECT_TRUE(t->Fields(0).FieldName() == "NAME");
    EXPECT_EQ(t->FieldByName("id").NativeType(), FieldType::AutoInc);
}

TEST(AdsFieldList, AcceptsKeywordsInAnyCaseAndIgnoresFixedLengths)
{
    // NR asks for 17 bytes but gets the 4 of an integer. Empty lengths and decimals are accepted,
    // as in X, and so is a last entry without a semicolon.
    const std::vector<FieldDesc> fields =
        parseFieldList("NR,integer,17,0;NAME,CHARACTER,40,0;BETRAG,NUMERIC,10,2;X,logical,,;M,Memo,,0;"
                       "CI,CICHARACTER,5,0;TS,timestamp,,0;CD,curdouble,,4;S,ShortInt,,0;V,varchar,20,0");
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[0].type, FieldType::Integer);
    EXPECT_EQ(fields[0].length, 4);
    EXPECT_EQ(fields[2].decimals, 2);
    EXPECT_EQ(fields[3].length, 1);
    EXPECT_EQ(fields[5].type, FieldType::CiCharacter);
    EXPECT_EQ(fields[7].decimals, 4);
    EXPECT_EQ(fields[9].type, FieldType::VarChar);
    // Formatting evens out keyword case and fixed lengths, so the first formatted text is compared
    // with that of a second round and not with the list above.
    EXPECT_EQ(formatFieldList(parseFieldList(formatFieldList(fields))), formatFieldList(fields));
}

TEST(AdsFieldList, BadEntriesNameTheField)
{
    // Names that differ only in case collide, as A and a do. The widths 65000 and 1000 are too
    // much together, and the blame falls on B, the entry that goes over. An entry without a name
    // cannot be named, so its message speaks of the field name.
    const struct { const char *list; const char *mentions; } cases[] = {
        {"NR,integer,,0;NAME,TEXT,40,0;", "NAME"},
        {"NAME,CHARACTER,,0;", "NAME"},
        {"NAME,CHARACTER,0,0;", "NAME"},
        {"BETRAG,NUMERIC,4,3;", "BETRAG"},
        {"A,INTEGER,,0;a,DATE,,0;", "a"},
        {"A,CHARACTER,x,0;", "A"},
        {",CHARACTER,5,0;", "Feldname"},
        {"A,CHARACTER,5,0,1;", "A"},
        {"A,CHARACTER,65000,0;B,CHARACTER,1000,0;", "B"},
        {"", "keine Felder"},
    };
    for (const auto &c : cases) {
        const QString text = ADS_ERROR_TEXT(parseFieldList(QString::fromUtf8(c.list)));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mentions))) << c.list << " -> " << text.toStdString();
    }
}

TEST(AdsCreateTable, ReplacesAnOldTableButNotOneInUse)
{
    TableFixture fx;
    fx.create("T", "A,INTEGER,,0;");
    {
        // While this open lasts, creating T must fail and name the file. Once the block has ended
        // it, the same call replaces the table.
        auto t = fx.open("T");
        const QString text = ADS_ERROR_TEXT(fx.create("T", "B,INTEGER,,0;"));
        EXPECT_TRUE(text.contains("T.adt")) << text.toStdString();
    }
    fx.create("T", "B,INTEGER,,0;");
    EXPECT_NE(fx.open("T")->FindField("B"), nullptr);
}

TEST(AdsConnection, MissingFolderFailsReadably)
{
    TAdsConnection connection;
    connection.SetConnectPath("/nonexistent/ortivo-db");
    const QString text = ADS_ERROR_TEXT(connection.SetIsConnected(true));
    EXPECT_TRUE(text.contains("/nonexistent/ortivo-db"));
    EXPECT_FALSE(connection.IsConnected());
}

TEST(AdsConnection, TablesOpenFromTheConnectedFolder)
{
    TableFixture fx;
    fx.create("KUNDEN", "A,INTEGER,,0;");
    // Declared before the table, so it is destroyed after the table that points to it.
    TAdsConnection connection;
    connection.SetConnectPath(fx.dir.path());
    connection.SetAdsServerTypes(ADS_LOCAL_SERVER);
    TAdsTable table;
    table.SetAdsConnection(&connection);
    table.SetTableName("KUNDEN");
    EXPECT_EQ(ADS_ERROR_TEXT(table.Open()).isEmpty(), false); // not connected yet
    connection.Connect();
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(&AdsTableForHandle(table.AdsHandle()), &table);
    // 11 is the type number that also stands in the file's descriptors for an integer. The name is
    // found in either case.
    EXPECT_EQ(AdsGetFieldType(table.AdsHandle(), "a"), 11);
    EXPECT_TRUE(ADS_ERROR_TEXT(table.FieldByName("NICHTDA")).contains("NICHTDA"));
}

} // namespace

// A key's length without its padding, across the eight-byte steps the count takes.
TEST(AdsFormat, TrailingPaddingIsCountedWhereverItStarts)
{
    // Lengths lie around the eight-byte steps: 8 bytes with one space at the end, 9 with two, 16
    // with the text ending right at a step or one past it. Spaces inside the text count, so `A B`
    // gives 3.
    struct Case {
        std::string bytes;
        std::size_t expected;
    } cases[] = {
        {"", 0},
        {"   ", 0},
        {"A", 1},
        {"AB  ", 2},
        {"MUELLER ", 7},
        {"MUELLER  ", 7},
        {"AB              ", 2},
        {"ABCDEFGH        ", 8},
        {"ABCDEFGHI       ", 9},
        {"A B             x", 17},
        {"A B                               ", 3},
        {std::string(40, ' '), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(withoutTrailing(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size(), ' '), c.expected);
    }
    const std::uint8_t zeros[12] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(withoutTrailing(zeros, sizeof zeros, 0), 1u);
}
