/*
 * Checks how opening, reading, appending, copying and memo verification react to table and memo
 * files whose bytes were changed or cut off. The fixture builds a good table of three records and
 * keeps the bytes of both files; a case patches a copy of them, stores it as KAPUTT and opens
 * that. Patches go to fixed byte positions, so the field list, the layout constants and the
 * offsets in the cases have to change together. Damage to the structure is expected to stop the
 * open, damage to a value just the reading of it.
 */
#include "tablefixture.h"

#include "qtprinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>

using namespace ads;

namespace {

// Records are 5 + 4 (N) + 4 (D) + 8 (Z) + 8 (M) + 10 (C) = 39 bytes behind a
// header of 400 + 5 * 200 bytes.
constexpr int kData = 1400;
constexpr int kRecord = 39;
// Position in the .adt file, with records counted from 0 and the offset from the start of the
// record. Fields start at 5 (N), 9 (D), 13 (Z), 21 (M) and 29 (C), so the date of the second
// record is at 1400 + 39 + 9 = 1448.
int fieldAt(int record, int offset) { return kData + record * kRecord + offset; }

class AdsBadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAdsSettings().SetShowDeleted(true);
        fx.create("GUT", "N,INTEGER,,0;D,DATE,,0;Z,NUMERIC,8,2;M,MEMO,,0;C,CHARACTER,10,0;");
        auto t = fx.open("GUT");
        for (int i = 0; i < 3; ++i) {
            t->Append();
            t->FieldByName("N").SetAsString(QString::number(i + 1));
            t->FieldByName("D").SetAsString("01.07.2008");
            t->FieldByName("Z").SetAsString("12.50");
            t->FieldByName("M").SetAsString("Memo " + QString::number(i + 1));
            t->FieldByName("C").SetAsString("Satz");
            t->Post();
        }
        t->Close();
        // Taken after Close, and from here on just the source of copies, so damage from one case
        // cannot leak into the next.
        table = fx.bytes("GUT.adt");
        memo = fx.bytes("GUT.adm");
    }

    // Writes the damaged copy and returns the error text of opening it.
    QString openDamaged(const std::function<void(QByteArray &, QByteArray &)> &damage)
    {
        QByteArray t = table, m = memo;
        damage(t, m);
        fx.write("KAPUTT.adt", t);
        fx.write("KAPUTT.adm", m);
        // The assignment happens only if the open succeeds; after a failure `opened` keeps what it
        // held. A table from an earlier case has to be closed or reset before the files are
        // written again.
        return ADS_ERROR_TEXT(opened = fx.open("KAPUTT"));
    }

    // Text of every field of every record; a field that raises shows as "!".
    QStringList readAll()
    {
        QStringList rows;
        for (opened->First(); !opened->Eof(); opened->Next()) {
            QStringList row;
            for (int i = 0; i < opened->FieldCount(); ++i) {
                // When AsString raises, nothing has been added to the row yet, so the "!" takes
                // the place of the value and the columns stay aligned.
                const QString text = ADS_ERROR_TEXT(row << opened->Fields(i).AsString());
                if (!text.isEmpty())
                    row << "!";
            }
            rows << row.join(',');
        }
        return rows;
    }

    TableFixture fx;
    QByteArray table, memo;
    // Declared after fx and therefore destroyed before it, so the table goes first even when an
    // assertion ends a test early.
    std::unique_ptr<TAdsTable> opened;
};

TEST_F(AdsBadInput, UnusableHeadersFailToOpenAndStayUntouched)
{
    // The descriptor of field i, counted from 0, starts at 400 + 200 * i: 600 + 129 is in that of
    // D, 1200 + 131 in that of C. Cutting at 900 leaves two and a half descriptors, and the offset
    // 60 lies beyond the 39 bytes of a record.
    const struct { const char *name; std::function<void(QByteArray &, QByteArray &)> damage; const char *mentions; } cases[] = {
        {"truncated header", [](QByteArray &t, QByteArray &) { t.truncate(300); }, "unvollständig"},
        {"truncated descriptors", [](QByteArray &t, QByteArray &) { t.truncate(900); }, "unvollständig"},
        {"signature", [](QByteArray &t, QByteArray &) { t[3] = 'X'; }, "Kennung"},
        {"field count", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint16>(4, t.data() + 358); }, "Feldanzahl"},
        {"no fields", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint16>(0, t.data() + 358); }, "keine Felder"},
        {"record length", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint32>(40, t.data() + 36); }, "Satzlänge"},
        {"field type", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint16>(99, t.data() + 600 + 129); }, "Feldtyp 99"},
        {"field length", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint16>(5, t.data() + 400 + 135); }, "Länge"},
        {"field offset", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint16>(60, t.data() + 1200 + 131); }, "außerhalb"},
        {"field name", [](QByteArray &t, QByteArray &) { t[400] = 0; }, "Namen"},
    };
    for (const auto &c : cases) {
        const QString text = openDamaged(c.damage);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mentions)) && text.contains("KAPUTT.adt"))
            << c.name << ": " << text.toStdString();
        EXPECT_LE(text.size(), 600);
        // The same damage on a fresh copy gives the bytes that were written, so any change the
        // failed open made to the table file shows up. This needs damage functions that give the
        // same result each time.
        QByteArray expected = table, unused = memo;
        c.damage(expected, unused);
        EXPECT_EQ(fx.bytes("KAPUTT.adt"), expected) << c.name;
    }
}

TEST_F(AdsBadInput, BrokenValuesRaiseOnlyWhereTheyAre)
{
    const QString good = "1,01.07.2008,12.50,Memo 1,Satz";
    // `rows` lists the expected records from the first on and may stop early. A bad status byte
    // makes all five fields of its record raise, while the other cases cost one field. The length
    // 3 contradicts the 6 bytes of "Memo 1".
    const struct { const char *name; std::function<void(QByteArray &, QByteArray &)> damage; QStringList rows; } cases[] = {
        {"status byte", [](QByteArray &t, QByteArray &) { t[fieldAt(1, 0)] = 9; },
         {good, "!,!,!,!,!", "3,01.07.2008,12.50,Memo 3,Satz"}},
        {"date", [](QByteArray &t, QByteArray &) { qToLittleEndian<qint32>(5, t.data() + fieldAt(0, 9)); },
         {"1,!,12.50,Memo 1,Satz"}},
        {"numeric", [](QByteArray &t, QByteArray &) { t[fieldAt(0, 15)] = 'a'; }, {"1,01.07.2008,!,Memo 1,Satz"}},
        {"memo block", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint32>(100000, t.data() + fieldAt(0, 21)); },
         {"1,01.07.2008,12.50,!,Satz"}},
        {"memo length", [](QByteArray &t, QByteArray &) { qToLittleEndian<quint32>(3, t.data() + fieldAt(0, 25)); },
         {"1,01.07.2008,12.50,!,Satz"}},
        {"memo entry", [](QByteArray &, QByteArray &m) { m[64] = 'x'; }, {"1,01.07.2008,12.50,!,Satz"}},
        {"memo header", [](QByteArray &, QByteArray &m) { m[0] = 'x'; }, {"1,01.07.2008,12.50,!,Satz"}},
        {"memo file gone", [](QByteArray &, QByteArray &m) { m.clear(); }, {"1,01.07.2008,12.50,!,Satz"}},
    };
    for (const auto &c : cases) {
        const QString text = openDamaged(c.damage);
        ASSERT_TRUE(text.isEmpty()) << c.name << ": " << text.toStdString();
        const QStringList rows = readAll();
        // Damaged records still count as rows, and the indexing below relies on there being three.
        ASSERT_EQ(rows.size(), 3) << c.name;
        for (int i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(rows[i], c.rows[i]) << c.name;
        // The check without the value raises exactly where reading the value does.
        for (opened->First(); !opened->Eof(); opened->Next())
            for (int i = 0; i < opened->FieldCount(); ++i)
                EXPECT_EQ(ADS_ERROR_TEXT(opened->Fields(i).CheckValue()), ADS_ERROR_TEXT(opened->Fields(i).Value()))
                    << c.name << ", field " << i;
        opened.reset();
    }
}

TEST_F(AdsBadInput, TruncatedDataOpensWithTheCompleteRecordsButTakesNoWrites)
{
    // Cuts at 1400 + 2 * 39 + 20 = 1498 bytes, which leaves two whole records and 20 bytes of the
    // third.
    const QString text = openDamaged([](QByteArray &t, QByteArray &) { t.truncate(fieldAt(2, 20)); });
    ASSERT_TRUE(text.isEmpty()) << text.toStdString();
    EXPECT_EQ(readAll().size(), 2);
    EXPECT_TRUE(ADS_ERROR_TEXT(opened->Append()).contains("kürzer"));
    // The size is compared after the table is released, so that a write or a trim on closing would
    // be noticed too.
    opened.reset();
    EXPECT_EQ(fx.bytes("KAPUTT.adt").size(), fieldAt(2, 20));
}

TEST_F(AdsBadInput, ARecordThatFailsToReadCanBeLeftOutOfACopy)
{
    openDamaged([](QByteArray &t, QByteArray &) { t[fieldAt(1, 0)] = 0; });
    fx.create("NEU", "N,INTEGER,,0;D,DATE,,0;Z,NUMERIC,8,2;M,MEMO,,0;C,CHARACTER,10,0;");
    auto copy = fx.open("NEU");
    for (opened->First(); !opened->Eof(); opened->Next()) {
        // The try block covers a single record, so a failure drops that one and the loop goes on.
        // Cancel discards the half-filled append, which would otherwise still be pending at the
        // next Append.
        try {
            copy->Append();
            for (int i = 0; i < opened->FieldCount(); ++i)
                copy->Fields(i).Assign(opened->Fields(i));
            copy->Post();
        } catch (const EADSDatabaseError &) {
            copy->Cancel();
        }
    }
    EXPECT_EQ(copy->RecordCount(), 2u);
}

} // namespace

TEST_F(AdsBadInput, MemoReferencesThatDoNotFitTheMemoFileAreNamed)
{
    // A memo field holds two little-endian 32-bit numbers, the block at offset 21 and the length
    // at 25. `record` counts from 0, whereas the findings count from 1: record 1 here is
    // "Datensatz 2" there.
    const auto reference = [](const QByteArray &t, int record) {
        return std::pair {qFromLittleEndian<quint32>(t.constData() + fieldAt(record, 21)),
                          qFromLittleEndian<quint32>(t.constData() + fieldAt(record, 25))};
    };
    const auto [firstBlock, firstLength] = reference(table, 0);
    const auto [thirdBlock, thirdLength] = reference(table, 2);
    const auto point = [](QByteArray &t, int record, quint32 block, quint32 length) {
        qToLittleEndian<quint32>(block, t.data() + fieldAt(record, 21));
        qToLittleEndian<quint32>(length, t.data() + fieldAt(record, 25));
    };
    // Each damaged case expects exactly one finding. In "shared" the value that record 2 pointed
    // to before is left without a reference, and that is not reported.
    const struct {
        const char *what;
        std::function<void(QByteArray &)> damage;
        QStringList findings;
    } cases[] = {
        {"sound", [](QByteArray &) {}, {}},
        {"shared", [&](QByteArray &t) { point(t, 1, firstBlock, firstLength); },
         {QStringLiteral("Datensatz 2, Feld M: der Memoverweis (Block %1, 6 Bytes) zeigt auf denselben Wert wie "
                         "Datensatz 1.").arg(firstBlock)}},
        {"inside a value", [&](QByteArray &t) { point(t, 2, thirdBlock + 1, thirdLength); },
         {QStringLiteral("Datensatz 3, Feld M: der Memoverweis (Block %1, 6 Bytes) zeigt nicht auf den Anfang eines "
                         "Wertes der Memodatei.").arg(thirdBlock + 1)}},
        {"wrong length", [&](QByteArray &t) { point(t, 2, thirdBlock, 7); },
         {QStringLiteral("Datensatz 3, Feld M: der Memoverweis (Block %1, 7 Bytes) passt nicht zum Wert dort "
                         "(6 Bytes).").arg(thirdBlock)}},
    };
    for (const auto &c : cases) {
        // Opening succeeds in all four cases; the bad reference comes to light in
        // VerifyMemoReferences.
        EXPECT_EQ(openDamaged([&](QByteArray &t, QByteArray &) { c.damage(t); }), "") << c.what;
        EXPECT_EQ(opened->VerifyMemoReferences(), c.findings) << c.what;
        opened->Close();
    }
}
