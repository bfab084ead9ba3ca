#pragma once

#include <QStringList>

#include <cstdint>
#include <memory>

namespace ads {

class TAdsTable;

// Memo references checked against the memo file's own structure, fed by a
// pass over the records the caller makes anyway: takeRecord() for every
// stored record the pass visits (deleted ones included), then findings().
// Each reference must start at a value that a walk over the memo file's
// values finds, with that value's length, and no two records may share a
// value (values are never shared). What the format cannot show: a reference
// to the start of another value of the same length that no other record
// names.
class MemoReferenceCheck {
public:
    // Walks the memo file's values; a table without memo fields or memo
    // file checks nothing.
    explicit MemoReferenceCheck(TAdsTable &table);
    ~MemoReferenceCheck();
    MemoReferenceCheck(const MemoReferenceCheck &) = delete;
    MemoReferenceCheck &operator=(const MemoReferenceCheck &) = delete;

    // Notes the memo references of the table's current record.
    void takeRecord();
    // Empty when all is well. A shared value names the record that named it
    // first, found by a second pass that is taken only then; it moves the
    // table's current record.
    QStringList findings();

private:
    friend class TAdsTable;
    struct Walk;
    // `record` counts from 1.
    void noteReferences(const std::uint8_t *bytes, std::uint32_t record);
    template <typename Visit>
    void forEachStoredRecord(Visit visit);
    TAdsTable &table_;
    std::unique_ptr<Walk> walk_;
};

} // namespace ads
