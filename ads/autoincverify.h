#pragma once

#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace ads {

class TAdsTable;

// The value of an AUTOINC field in one stored record.
struct AutoIncValue {
    std::int32_t value;
    std::uint32_t record; // counted from 1
};

// The values of the AUTOINC field `field` (its index) in every stored
// record, deleted ones included, sorted by value and then by record. A record
// whose bytes cannot be read is left out. Moves the table's current record.
std::vector<AutoIncValue> AutoIncValues(TAdsTable &table, int field);

// What is wrong with the values of the table's AUTOINC fields, over every
// stored record, deleted ones included: a value below 1 (a rebuild leaves a
// record with 0 out), a value that two records share, and a counter in the
// table's header that would hand out a value a record already has. Empty when
// all is well. Moves the table's current record.
QStringList VerifyAutoIncValues(TAdsTable &table);

// The same check fed by a pass the caller makes anyway: takeRecord() for
// every record the pass visits (with deleted records shown), then findings().
class AutoIncCheck {
public:
    explicit AutoIncCheck(TAdsTable &table);
    // Notes the AUTOINC values of the table's current record.
    void takeRecord();
    QStringList findings();

private:
    TAdsTable &table_;
    std::vector<int> fields_;
    std::vector<std::vector<AutoIncValue>> values_; // per field, in record order
};

} // namespace ads
