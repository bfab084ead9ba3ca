#pragma once

#include "ads/file/mappedfile.h"
#include "ads/record/format.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace ads {

// Appends of a process that holds a table to itself are gathered in a small
// journal file beside the table (NAME.adj) and written into the table and memo
// files in blocks. Every posted record lies in the journal's shared pages (the
// page cache) when Post returns, so a killed process loses nothing: the next
// writable open writes the journal into the files. Writing blocks costs the
// system far less than storing each record through a mapping of freshly grown
// file pages. Layout: docs/formats/adj.md.
class AppendJournal {
public:
    struct Files {
        MappedFile &table;
        MappedFile &memo; // not open when the table has no memo file
        const TableLayout &layout;
    };

    AppendJournal() = default;
    ~AppendJournal(); // unmaps; the file stays (a journal that could not be written out is replayed later)
    AppendJournal(const AppendJournal &) = delete;
    AppendJournal &operator=(const AppendJournal &) = delete;

    static QString pathFor(const QString &tablePath);

    // Takes over the appends behind the files' current ends. False when the
    // journal cannot be made, or a journal that does not fit the table holds
    // data (it is left alone); appends then go straight into the files.
    bool start(const QString &path, const Files &files);

    // The records and the memo file's next free block behind which the
    // journal's entries follow: what the files hold.
    std::uint32_t baseRecord() const { return base_; }
    std::uint32_t memoBase() const { return memoBase_; }
    std::uint32_t pendingRecords() const { return records_; }
    std::uint8_t *record(std::uint32_t pending) const { return recordArea() + std::size_t(pending) * recordLength_; }

    // The slot for the next record, or null when the record area is full.
    std::uint8_t *nextRecordSlot();
    // Room for the memo entry of a value of `length` bytes, numbered in the
    // memo file as `block`; null when the memo area cannot take it now
    // (`fits` says whether it could once flushed).
    std::uint8_t *memoSpace(std::uint32_t length, std::uint32_t &block, bool &fits);
    // Moves the memo entries that follow to `nextFreeBlock` after a value too
    // large for the journal went straight into the emptied journal's memo file.
    void skipMemoTo(std::uint32_t nextFreeBlock);
    // The value of a memo entry that is still in the journal; nothing when
    // the entry is not there.
    std::optional<std::span<const std::uint8_t>> memoValue(std::uint32_t block, std::uint32_t length) const;
    // Makes the record written into the last slot (and its memo entries) part
    // of the journal with one store.
    void commit();

    // Writes the pending records and memo entries into the files; the errno
    // of a failure (the journal then keeps them), 0 on success.
    int flush(const Files &files);
    // Flushes and removes the journal file.
    int finish(const Files &files);

    enum class Replay { Nothing, Pending, Written, DoesNotFit };
    // Writes a journal that a killed writer left into the files and removes
    // it (only looks when `write` is false: Pending then). A journal that
    // does not fit the table (files replaced since) stays. `records` tells
    // how many records the journal holds.
    static Replay replay(const QString &path, const Files &files, bool write, std::uint32_t &records, int &error);

private:
    std::uint8_t *recordArea() const;
    std::uint8_t *memoArea() const;
    void resetAfterFlush();

    int fd_ = -1;
    std::uint8_t *map_ = nullptr;
    QString path_;
    std::uint32_t recordLength_ = 0;
    std::uint32_t capacity_ = 0; // records the record area holds
    std::uint32_t blockSize_ = 1;
    std::uint32_t base_ = 0;     // the table's record count behind which the journal's records follow
    std::uint32_t memoBase_ = 0; // the memo file's free block at which the journal's entries follow
    std::uint32_t records_ = 0;    // committed records
    std::uint64_t memoBytes_ = 0;  // memo bytes handed out, those of a record not yet committed included
};

} // namespace ads
