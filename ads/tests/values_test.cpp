/*
 * Sends values through each field type as text and as typed values and checks what comes back. The
 * fixture makes one table with a field of each listed type; roundTrip() stores a value in a new
 * record and reads it again. Tests that copy or convert create a second table beside it. Expected
 * date texts depend on the date format in the settings, which SetUp fixes beforehand and which one
 * test changes for a while.
 */
#include "tablefixture.h"

#include "ads/record/value.h"
#include "qtprinters.h"

#include <gtest/gtest.h>

using namespace ads;

namespace {

// The order matters: the list of inputs in ValuesCarryOverToAnotherTableOfTheSameTypes is matched
// to these 18 fields by position.
const char *kAllTypes = "L,LOGICAL,,0;N,NUMERIC,10,2;D,DATE,,0;C,CHARACTER,10,0;M,MEMO,,0;B,BINARY,,0;"
                        "I,IMAGE,,0;V,VARCHAR,10,0;CD,COMPACTDATE,,0;DB,DOUBLE,,0;IN,INTEGER,,0;"
                        "SI,SHORTINT,,0;T,TIME,,0;TS,TIMESTAMP,,0;AI,AUTOINC,,0;R,RAW,,0;CU,CURDOUBLE,,2;"
                        "CI,CICHARACTER,8,0;";

struct TextCase {
    const char *field;
    QString input;
    QString expected;
};

class AdsValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        TAdsSettings settings;
        settings.SetDateFormat("DD.MM.YYYY");
        settings.SetShowDeleted(true);
        fx.create("ALL", kAllTypes);
        table = fx.open("ALL");
    }

    // Appends a record on each call and leaves it current, so a caller can read the same stored
    // value again under other settings.
    QString roundTrip(const char *field, const QString &input)
    {
        table->Append();
        table->FieldByName(field).SetAsString(input);
        table->Post();
        return table->FieldByName(field).AsString();
    }

    TableFixture fx;
    std::unique_ptr<TAdsTable> table;
};

TEST_F(AdsValues, TextRoundTripsForEveryType)
{
    // 17 characters 20000 times, 340000 in all, with letters outside ASCII.
    const QString longText = QString("Grüße aus Köln – ").repeated(20000);
    // Several texts come back in another form. Numbers are rounded to the field's decimals, -0,125
    // to -0.13, and a comma is accepted as decimal sign. CHARACTER loses trailing blanks while
    // VARCHAR keeps them, and missing seconds or a missing time of day are filled with zeros.
    const TextCase cases[] = {
        {"L", "T", "True"},
        {"L", "nein", "False"},
        {"N", "1234.5", "1234.50"},
        {"N", "-0,125", "-0.13"},
        {"N", "", ""},
        {"D", "29.02.2008", "29.02.2008"},
        {"D", "01.01.0001", "01.01.0001"},
        {"C", "Straße  ", "Straße"},
        {"C", "", ""},
        {"M", longText, longText},
        {"M", "", ""},
        {"B", "00ff10", "00ff10"},
        {"I", "89504e47", "89504e47"},
        {"R", "0000", "0000"},
        {"V", "ab  ", "ab  "},
        {"CD", "31.12.1999", "31.12.1999"},
        {"DB", "0.1", "0.1"},
        {"DB", "-1e300", "-1e+300"},
        {"IN", "-2147483647", "-2147483647"},
        {"SI", "-32767", "-32767"},
        {"T", "23:59:59.999", "23:59:59.999"},
        {"T", "08:05", "08:05:00"},
        {"TS", "01.07.2008 12:00:01", "01.07.2008 12:00:01"},
        {"TS", "01.07.2008", "01.07.2008 00:00:00"},
        {"AI", "77", "77"},
        {"CU", "3.14159", "3.14"},
        {"CI", "Abc", "Abc"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(roundTrip(c.field, c.input), c.expected) << c.field << " " << c.input.left(40).toStdString();
}

TEST_F(AdsValues, UnusableValuesRaiseNamingTheField)
{
    // `expected` is unused here. The values fail for different reasons: no such day, a format
    // other than the one set, a number beyond the type (40000 in a SHORTINT), or a text too long
    // (11 characters in a field of 10).
    const TextCase cases[] = {
        {"D", "31.02.2008", ""}, {"D", "2008-02-01", ""}, {"IN", "12x", ""},     {"SI", "40000", ""},
        {"N", "123456789.00", ""}, {"C", "12345678901", ""}, {"L", "vielleicht", ""}, {"T", "25:00:00", ""},
        {"B", "xyz", ""},         {"DB", "1,2,3", ""},     {"TS", "01.07.2008 x", ""},
    };
    for (const TextCase &c : cases) {
        table->Append();
        const QString text = ADS_ERROR_TEXT(table->FieldByName(c.field).SetAsString(c.input));
        EXPECT_TRUE(text.contains(QStringLiteral("Feld %1,").arg(c.field)) && text.contains("ALL.adt"))
            << c.field << " " << c.input.toStdString() << " -> " << text.toStdString();
        // Drops the record begun for this case, so that the next Append starts afresh.
        table->Cancel();
    }
}

TEST_F(AdsValues, NewRecordsHoldNullsAndAutoIncCounts)
{
    for (int i = 0; i < 3; ++i) {
        table->Append();
        table->Post();
    }
    EXPECT_EQ(table->FieldByName("AI").AsString(), "3");
    EXPECT_EQ(table->NextAutoIncValue(), 4);
    for (int i = 0; i < table->FieldCount(); ++i) {
        // The autoincrement field is left out because it gets a number without being set.
        if (table->Fields(i).NativeType() != FieldType::AutoInc) {
            EXPECT_TRUE(table->Fields(i).IsNull()) << table->Fields(i).FieldName().toStdString();
        }
    }
}

TEST_F(AdsValues, ValuesCarryOverToAnotherTableOfTheSameTypes)
{
    const QStringList inputs = {"T", "99.99", "24.12.2024", "Käse", "Notiz\nzweite Zeile", "00010203",
                                "ff", "var ", "01.01.2000", "2.75", "123456", "-5", "12:34:56",
                                "24.12.2024 18:00:00", "5", "abcd", "1.25", "Groß"};
    table->Append();
    for (int i = 0; i < table->FieldCount(); ++i)
        table->Fields(i).SetAsString(inputs[i]);
    table->Post();
    fx.create("COPY", kAllTypes);
    auto copy = fx.open("COPY");
    // The first pass hands over field to field with Assign, the second through the typed value;
    // both must give the same texts.
    for (int viaValue = 0; viaValue < 2; ++viaValue) {
        copy->Append();
        for (int i = 0; i < table->FieldCount(); ++i) {
            if (viaValue)
                copy->Fields(i).SetValue(table->Fields(i).Value());
            else
                copy->Fields(i).Assign(table->Fields(i));
        }
        copy->Post();
        for (int i = 0; i < table->FieldCount(); ++i)
            EXPECT_EQ(copy->Fields(i).AsString(), table->Fields(i).AsString()) << i << " via value " << viaValue;
    }
}

TEST_F(AdsValues, ValuesConvertBetweenCompatibleTypes)
{
    fx.create("TO", "DB,DOUBLE,,0;N,NUMERIC,12,3;IN,INTEGER,,0;TS,TIMESTAMP,,0;M,MEMO,,0;C,CHARACTER,20,0;D,DATE,,0");
    auto to = fx.open("TO");
    table->Append();
    table->FieldByName("N").SetAsString("12.50");
    table->FieldByName("IN").SetAsString("42");
    table->FieldByName("D").SetAsString("03.10.1990");
    table->FieldByName("C").SetAsString("Text");
    table->FieldByName("TS").SetAsString("03.10.1990 10:00:00");
    table->Post();
    // The target's type decides the form: 42 becomes 42.000 in a field with three decimals, a date
    // gains midnight, and a timestamp loses its time. M was never set, so its null must arrive as
    // an empty text.
    const struct { const char *from, *to, *expected; } cases[] = {
        {"N", "DB", "12.5"},  {"IN", "N", "42.000"},     {"AI", "IN", "1"},      {"D", "TS", "03.10.1990 00:00:00"},
        {"C", "M", "Text"},   {"D", "C", "03.10.1990"}, {"TS", "D", "03.10.1990"}, {"N", "C", "12.50"},
        {"M", "C", ""},       {"IN", "DB", "42"},
    };
    for (const auto &c : cases) {
        to->Append();
        to->FieldByName(c.to).SetValue(table->FieldByName(c.from).Value());
        to->Post();
        EXPECT_EQ(to->FieldByName(c.to).AsString(), c.expected) << c.from << "->" << c.to;
    }
}

TEST_F(AdsValues, DateTextFollowsTheSettings)
{
    TAdsSettings settings;
    settings.SetDateFormat("YYYY-MM-DD");
    EXPECT_EQ(roundTrip("D", "2008-07-01"), "2008-07-01");
    settings.SetDateFormat("DD.MM.YY");
    // Reads the record stored above once more: only the text changes with the format, not the
    // stored date.
    EXPECT_EQ(table->FieldByName("D").AsString(), "01.07.08");
    settings.SetDateFormat("DD.MM.YYYY");
    EXPECT_EQ(table->FieldByName("D").AsString(), "01.07.2008");
}

TEST(AdsCalendar, JulianDayNumbers)
{
    EXPECT_EQ(julianDay(2008, 7, 1), 2454649);
    EXPECT_EQ(julianDay(1, 1, 1), kFirstJulianDay);
    EXPECT_EQ(julianDay(9999, 12, 31), kLastJulianDay);
    // Converts there and back. A step of 997 days covers the whole range of some 3.65 million days
    // in under 4000 checks and lands on changing days and months.
    for (std::int32_t j = kFirstJulianDay; j <= kLastJulianDay; j += 997) {
        int y, m, d;
        civilDate(j, y, m, d);
        ASSERT_EQ(julianDay(y, m, d), j);
    }
}

} // namespace
