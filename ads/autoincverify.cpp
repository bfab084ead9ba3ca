/*
 * Collects the AUTOINC values of a table and turns irregular ones into German findings.
 * AutoIncValues() walks the records, with deleted ones switched on for the walk, and hands back a
 * list ordered by value and then by record. VerifyAutoIncValues() does this once for each AUTOINC
 * field and passes the list to three checks. Two of them rest on that order: equal values stand
 * side by side, and the largest stands at the back.
 */
#include "ads/autoincverify.h"

#include "ads/adserror.h"
#include "ads/adstable.h"

#include <algorithm>

namespace ads {

namespace {

// Shows deleted records while it lives, as they were before afterwards.
class DeletedRecordsShown {
public:
    // The initialiser reads the old setting before the body changes it. The setting counts for the
    // whole process, so other table passes that run meanwhile see deleted records too.
    DeletedRecordsShown() : before_(TAdsSettings().ShowDeleted()) { TAdsSettings().SetShowDeleted(true); }
    // Runs on an exception as well, so a failed walk does not leave deleted records switched on.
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
    // The list comes in by value, so -5 in record 9 stands before 0 in record 2. Sorting by record
    // makes the named ones those with the lowest record numbers.
    std::sort(below.begin(), below.end(), [](const AutoIncValue &a, const AutoIncValue &b) { return a.record < b.record; });
    for (std::size_t i = 0; i < below.size() && i < std::size_t(kNamedPerKind); ++i) {
        const AutoIncValue &v = below[i];
        found << (v.value == 0 ? QStringLiteral("Datensatz %1, Feld %2: der AUTOINC-Wert ist 0; ein Neuaufbau lässt "
                                                "diesen Datensatz weg.").arg(v.record).arg(field)
                               : QStringLiteral("Datensatz %1, Feld %2: der AUTOINC-Wert %3 ist kleiner als 1.")
                                     .arg(v.record).arg(field).arg(v.value));
    }
    if (below.size() > std::size_t(kNamedPerKind))
        found << QStringLiteral("Feld %1: %2 weitere Datensätze mit einem AUTOINC-Wert kleiner als 1.")
                     .arg(field).arg(below.size() - kNamedPerKind);
}

// Values below 1 are named as such and not again for being shared.
void findSharedValues(const std::vector<AutoIncValue> &values, const QString &field, QStringList &found)
{
    std::size_t shared = 0;
    // Index of the first entry with the current value, which has the lowest record number of its
    // run. For value 7 in records 2, 5 and 9, records 5 and 9 are both reported against record 2.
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
    // back() holds the largest value thanks to the sort and needs a list that is not empty. The
    // counter must lie above it: with 8 as the highest value, a counter of 8 is reported and 9 is
    // not.
    if (values.empty() || values.back().value < next)
        return;
    found << QStringLiteral("Feld %1: der Zähler im Tabellenkopf steht auf %2, Datensatz %3 hat aber schon den "
                            "AUTOINC-Wert %4; die nächsten Sätze bekämen Werte, die es schon gibt.")
                 .arg(field).arg(next).arg(values.back().record).arg(values.back().value);
}

} // namespace

std::vector<AutoIncValue> AutoIncValues(TAdsTable &table, int field)
{
    const DeletedRecordsShown shown;
    std::vector<AutoIncValue> values;
    values.reserve(table.RecordCount());
    TAdsField &column = table.Fields(field);
    for (table.First(); !table.Eof(); table.Next()) {
        try {
            // AsInteger() stands first in the braces and is evaluated first; when it throws,
            // nothing is added for this record.
            values.push_back({std::int32_t(column.AsInteger()), table.RecNo()});
        } catch (const EADSDatabaseError &) {
            continue; // an unreadable record is a finding of its own
        }
    }
    const auto byValueThenRecord = [](const AutoIncValue &a, const AutoIncValue &b) {
        return a.value != b.value ? a.value < b.value : a.record < b.record;
    };
    // Numbers given by the counter ascend with the records: then nothing is to sort.
    if (!std::is_sorted(values.begin(), values.end(), byValueThenRecord))
        std::sort(values.begin(), values.end(), byValueThenRecord);
    return values;
}

QStringList VerifyAutoIncValues(TAdsTable &table)
{
    QStringList found;
    for (int field = 0; field < table.FieldCount(); ++field) {
        if (table.Fields(field).NativeType() != FieldType::AutoInc)
            continue;
        const QString name = table.Fields(field).FieldName();
        const std::vector<AutoIncValue> values = AutoIncValues(table, field);
        findValuesBelowOne(values, name, found);
        findSharedValues(values, name, found);
        findCounterBehind(values, table.NextAutoIncValue(), name, found);
    }
    return found;
}

} // namespace ads
