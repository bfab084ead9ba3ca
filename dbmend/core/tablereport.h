#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace dbmend {

// What the rebuild of one table did: the figures of the batch mode's report.
// The error lines are the ones the table added to the run's error text.
struct TTableReport {
    QString table;
    bool rebuilt = false;
    bool interruptedTransferCompleted = false; // a killed earlier run's switch was finished first
    std::uint64_t copiedRecords = 0;           // records in the new table, deleted ones included
    std::uint64_t deletedRecords = 0;          // of them kept as deleted records
    int damagedRecords = 0;                    // left out: their values could not be read
    std::vector<std::uint32_t> damagedRecordNumbers; // the first of them (numbers from 1)
    int autoincZeroRecords = 0;                // left out: AUTOINC value 0
    int unreadableMemoValues = 0;              // copied empty: the memo file could not be read
    std::uint64_t missingRecords = 0;          // counted by the header, cut off the table file
    std::uint64_t recordsBehindCount = 0;      // in the table file behind the header's count, not copied
    QStringList indexes;                       // tags recreated
    QStringList missingIndexes;                // tags of the structure source not recreated
    QStringList fullTextIndexes;               // full-text indexes recreated
    QStringList missingFullTextIndexes;        // full-text indexes not recreated
    QString unchangedReason;                   // why the table was left as it was without an error line
    QString backupFolder;                      // empty when no backup was written
    QStringList backupFiles;                   // names inside the backup folder
    QStringList errors;
};

} // namespace dbmend
