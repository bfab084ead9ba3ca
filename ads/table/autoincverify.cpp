/*
 * Checks the AUTOINC fields of a table for values below 1, values that several records share, and
 * a header counter that has fallen behind the highest value. One pass with deleted records shown
 * collects value and record number for each AUTOINC field; the lists are then sorted by value and
 * record, and three finders append their German messages to one result. AutoIncCheck splits this
 * into takeRecord() for the current record and findings() at the end, so the values can also be
 * gathered within another pass over the table. An empty result means that none of the three was
 * found.
 */
#include "ads/autoincverify.h"

#include "ads/error.h"
#include "ads/table.h"

#include <algorithm>
#include <optional>

namespace ads {

namespace {

// Shows deleted records while it lives, as they were before afterwards.
class DeletedRecordsShown {
public:
    // The initializer reads the old setting before the body overwrites it. The setting belongs to
    // the engine and not to one table, so the destructor puts it back even when an exception ends
    // the pass.
    DeletedRecordsShown() : before_(TAdsSettings().ShowDeleted()) { TAdsSettings().SetShowDeleted(true); }
    ~DeletedRecordsShown() { TAdsSettings().SetShowDeleted(before_); }
    DeletedRecordsShown(const DeletedRecordsShown &) = delete;
    DeletedRecordsShown &operator=(const DeletedRecordsShown &) = delete;

private:
    bool before_;
};

// A table with many bad values names the first ones and counts the rest.
constexpr int kNamedPerKind = 100;

void findValuesBelowOne(const std::vector<AutoIncValue> &values, const QString &field, QStringList &found)
{
    std::vector<AutoIncValue> below;
    for (const AutoIncValue &v : values) {
        if (v.value < 1)
            below.push_back(v);
    }
    // The input comes ordered by value; the messages go by record. With -5 in record 9 and 0 in
    // record 2, record 2 is named first.
    std::sort(below.begin(), below.end(), [](const AutoIncValue &a, const AutoIncValue &b) { return a.record < b.record; });
    for (std::size_t i = 0; i < below.size() && i < std::size_t(kNamedPerKind); ++i) {
        const AutoIncValue &v = below[i];
        found << (v.value == 0 ? QStringLiteral("Datensatz %1, Feld %2: der AUTOINC-Wert ist 0; ein Neuaufbau lässt "
                                                "diesen Datensatz weg.").arg(v.record).arg(field)
                               : QStringLiteral("Datensatz %1, Feld %2: der AUTOINC-Wert %3 ist kleiner als 1.")
                                     .arg(v.record).arg(field).arg(v.value));
    }
    // With 103 such values 100 are named and this line counts the other 3.
    if (below.size() > std::size_t(kNamedPerKind))
        found << QStringLiteral("Feld %1: %2 weitere Datensätze mit einem AUTOINC-Wert kleiner als 1.")
                     .arg(field).arg(below.size() - kNamedPerKind);
}

// Values below 1 are named as such and not again for being shared.
void findSharedValues(const std::vector<AutoIncValue> &values, const QString &field, QStringList &found)
{
    std::size_t shared = 0;
    // Start of the current run of equal values. The input must be sorted by value and then record,
    // so this is the lowest record with the value: 5 in records 2, 7 and 9 reports 7 and 9, both
    // against record 2.
    std::size_t groupStart = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i].value != values[groupStart].value) {
            groupStart = i;
            continue;
        }
        if (values[i].value < 1)
            continue;
        if (++shared <= std::size_t(kNamedPerKind))
            found << QStringLiteral("Datensatz %1, Feld %2: den AUTOINC-Wert %3 hat schon Datensatz %4.")
                         .arg(values[i].record).arg(field).arg(values[i].value).arg(values[groupStart].record);
    }
    if (shared > std::size_t(kNamedPerKind))
        found << QStringLiteral("Feld %1: %2 weitere Datensätze mit einem AUTOINC-Wert, den schon ein anderer hat.")
                     .arg(field).arg(shared - kNamedPerKind);
}

void findCounterBehind(const std::vector<AutoIncValue> &values, std::int64_t next, const QString &field,
                       QStringList &found)
{
    // back() is the highest value only because the list is sorted. A counter equal to it is
    // already behind: with 41 as the highest value, 41 is reported and 42 is not.
    if (values.empty() || values.back().value < next)
        return;
    found << QStringLiteral("Feld %1: der Zähler im Tabellenkopf steht auf %2, Datensatz %3 hat aber schon den "
                            "AUTOINC-Wert %4; die nächsten Sätze bekämen Werte, die es schon gibt.")
                 .arg(field).arg(next).arg(values.back().record).arg(values.back().value);
}

// The value of the field in the current record; nothing when its bytes
// cannot be read (an unreadable record is a finding of its own).
std::optional<AutoIncValue> valueOf(TAdsTable &table, TAdsField &column)
{
    try {
        return AutoIncValue {std::int32_t(column.AsInteger()), table.RecNo()};
    } catch (const EADSDatabaseError &) {
        return std::nullopt;
    }
}

void sortByValueThenRecord(std::vector<AutoIncValue> &values)
{
    // The record number breaks ties, so the first of several equal values is the one
    // findSharedValues takes as the earlier holder.
    const auto byValueThenRecord = [](const AutoIncValue &a, const AutoIncValue &b) {
        return a.value != b.value ? a.value < b.value : a.record < b.record;
    };
    // Numbers given by the counter ascend with the records: then nothing is to sort.
    if (!std::is_sorted(values.begin(), values.end(), byValueThenRecord))
        std::sort(values.begin(), values.end(), byValueThenRecord);
}

} // namespace

// Answers the readable values of one field, sorted by value and then record. The table is left at
// its end; the caller's position is not restored.
std::vector<AutoIncValue> AutoIncValues(TAdsTable &table, int field)
{
    const DeletedRecordsShown shown;
    std::vector<AutoIncValue> values;
    values.reserve(table.RecordCount());
    TAdsField &column = table.Fields(field);
    for (table.First(); !table.Eof(); table.Next())
        if (const std::optional<AutoIncValue> value = valueOf(table, column))
            values.push_back(*value);
    sortByValueThenRecord(values);
    return values;
}

AutoIncCheck::AutoIncCheck(TAdsTable &table) : table_(table)
{
    for (int field = 0; field < table.FieldCount(); ++field)
        if (table.Fields(field).NativeType() == FieldType::AutoInc)
            fields_.push_back(field);
    // values_[i] belongs to fields_[i]; both keep the same length from here on.
    values_.resize(fields_.size());
    for (std::vector<AutoIncValue> &values : values_)
        values.reserve(table.RecordCount());
}

// Takes the values of the record the table stands on and does not move it. A value that cannot be
// read is left out.
void AutoIncCheck::takeRecord()
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (const std::optional<AutoIncValue> value = valueOf(table_, table_.Fields(fields_[i])))
            values_[i].push_back(*value);
}

QStringList AutoIncCheck::findings()
{
    QStringList found;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        std::vector<AutoIncValue> &values = values_[i];
        sortByValueThenRecord(values);
        const QString name = table_.Fields(fields_[i]).FieldName();
        findValuesBelowOne(values, name, found);
        findSharedValues(values, name, found);
        // The table has one counter, so each AUTOINC field is measured against the same number.
        findCounterBehind(values, table_.NextAutoIncValue(), name, found);
    }
    return found;
}

QStringList VerifyAutoIncValues(TAdsTable &table)
{
    // A number held only by a deleted record counts as taken too.
    const DeletedRecordsShown shown;
    AutoIncCheck check(table);
    for (table.First(); !table.Eof(); table.Next())
        check.takeRecord();
    return check.findings();
}

} // namespace ads
