#pragma once

#include "ads/connection.h"
#include "ads/file/mappedfile.h"
#include "ads/index/buildsteps.h"
#include "ads/journal/appendjournal.h"
#include "ads/record/format.h"
#include "ads/record/memo.h"
#include "ads/record/memowindow.h"
#include "ads/record/value.h"
#include "ads/sort/orderfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ads {

enum AdsTableType : std::uint16_t { ADS_NTX = 1, ADS_CDX = 2, ADS_ADT = 3, ADS_VFP = 4 };
enum AdsCharType : std::uint16_t { ADS_ANSI = 1, ADS_OEM = 2 };
using ADSHANDLE = std::uint32_t;

class TAdsTable;
struct AdsFtsSettings;
namespace index {
struct IndexState;
struct TagDef;
struct TagKeys;
struct WordsAhead;
}
namespace btree {
class Tree;
struct Control;
}
namespace extsort {
class ExternalSorter;
class SpareMemory;
}

// One index of the table as its definitions list shows it.
struct AdsIndexDef {
    QString Name;
    QString Expression;
    bool Unique = false;
    bool Descending = false;
    bool FullText = false;
};

// One field of the open table, working on the table's current record.
class TAdsField {
public:
    TAdsField(TAdsTable *table, int index) : table_(table), index_(index) {}

    const QString &FieldName() const;
    int Index() const { return index_; }
    FieldType NativeType() const;
    int Length() const;
    int Decimals() const;
    bool IsDateType() const; // date, compact date or timestamp

    // Reading a value whose bytes are broken raises EADSDatabaseError.
    bool IsNull() const;
    QString AsString() const;
    void ReadText(QString &out) const; // as AsString, reusing the buffer
    AdsValue Value() const;
    // Raises as Value() would for bytes that hold no value, without making
    // the value: a check of every field of a large table costs little.
    void CheckValue() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;

    // Writing needs the table in append mode; unusable values raise.
    void SetAsString(const QString &text);
    void SetValue(const AdsValue &value);
    void SetNull();
    // Takes over the value of a field of another (or the same) table.
    void Assign(const TAdsField &source);

private:
    TAdsTable *table_;
    int index_;
};

// A table of the engine: the .adt file, its .adm memo file and (later) its .adi
// index file. Deleted records stay in the file; they are visited when the
// settings show deleted records and told apart by IsDeleted().
class TAdsTable {
public:
    TAdsTable();
    ~TAdsTable();
    TAdsTable(const TAdsTable &) = delete;
    TAdsTable &operator=(const TAdsTable &) = delete;

    void SetTableName(const QString &name);
    const QString &TableName() const { return tableName_; }
    void SetAdsConnection(TAdsConnection *connection) { connection_ = connection; }
    void SetDatabaseName(const QString &folder) { folder_ = folder; }
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    bool Exclusive() const { return exclusive_; }
    // An exclusive pass that reads each record once (a rebuild's copy) gives
    // the cached pages of the table and memo file behind it back to the
    // system, so that the files written meanwhile take their place.
    void SetReadOnce(bool readOnce)
    {
        dropBehind_.setEnabled(readOnce);
        memoWindow_.setDropBehind(readOnce);
    }
    void SetTableType(AdsTableType type) { tableType_ = type; }
    AdsTableType TableType() const { return tableType_; }
    void SetRightsChecking(bool check) { rightsChecking_ = check; }
    void SetCharType(AdsCharType type) { charType_ = type; }
    // A read-only open never writes to the files, not even on closing.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    AdsCharType CharType() const { return charType_; }
    // For a table whose files the caller forces onto the disk as soon as it
    // is done with them and drops after a crash (the new table of a rebuild):
    // the engine then never waits for the disk. Otherwise (the default) a new
    // index is on the disk before the index file's head points at it.
    void SetSyncedByCaller(bool byCaller) { syncedByCaller_ = byCaller; }

    // The files of the table, worked out from folder and table name.
    QString FileName() const;
    QString MemoFileName() const;
    QString IndexFileName() const;

    // Opening first finishes a switch of the table's files that a rebuild
    // left half done (transferjournal.h), waiting a few seconds for the
    // table's lock if another process is finishing it.
    void Open();
    void Close();
    // Closes the table but keeps its lock: no other open gets in until the
    // answered lock is released. For an exclusive open that must keep the old
    // files to itself until they are replaced.
    TableFileLock CloseKeepingLock();
    bool Active() const { return file_.isOpen(); }
    // True when the last Open finished a switch a rebuild had left half done.
    bool FinishedInterruptedTransfer() const { return finishedInterruptedTransfer_; }
    // What the last open did about a switch journal it could not read and set
    // aside (empty when it met none); said once, as the journal is gone then.
    const QString &TransferNote() const { return transferNote_; }
    ADSHANDLE AdsHandle() const { return handle_; }

    void First();
    void Next();
    bool Eof() const { return eof_; }
    // Moves to the record with the given number (counted from 1).
    void GoTo(std::uint32_t recordNumber);
    std::uint32_t RecNo() const { return recno_ + 1; }
    std::uint32_t RecordCount();
    bool IsDeleted() const;

    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Who checks the unique keys of the records a bulk append brings.
    enum class BulkUniqueKeys {
        OnEachAppend, // unique tags stay current, and each append is checked against them
        // The caller has checked every record's unique keys (CheckUniqueKeys
        // before appending it, and against each other): unique tags stay
        // behind as well, and bringing them up refuses a key held twice.
        ByCaller,
    };
    // Many appends in a row in an exclusive open: the trees of tags that are
    // not unique and of full-text indexes stay behind the records until
    // EndBulkAppend (or Close), which brings them up in one pass each (sorted
    // anew when many records came), instead of one insertion per key. Unique
    // tags as `unique` says. A process killed meanwhile leaves trees behind
    // the records, which the next writer extends as after any interrupted
    // append. No effect on a shared open.
    void BeginBulkAppend(BulkUniqueKeys unique = BulkUniqueKeys::OnEachAppend);
    // Raises when a tree cannot be brought up (it is built on its next use).
    void EndBulkAppend();

    int FieldCount() const { return int(fields_.size()); }
    TAdsField &Fields(int index)
    {
        if (index < 0 || index >= FieldCount())
            failFieldIndex(index);
        return fields_[std::size_t(index)];
    }
    TAdsField &FieldByName(const QString &name);
    TAdsField *FindField(const QString &name);
    const FieldDesc &FieldDescriptor(int index) const { return layout_.fields[std::size_t(index)]; }
    const std::vector<FieldDesc> &FieldDescriptors() const { return layout_.fields; }

    std::int64_t NextAutoIncValue() const;
    std::uint32_t DeletedCount();

    // Facts for checking a table: the layout from its header, the record count
    // the header states (RecordCount() gives the complete records only), the
    // file size, and why memo values cannot be read (empty when they can).
    const TableLayout &Layout() const { return layout_; }
    std::uint32_t HeaderRecordCount() const;
    // Whole record slots behind the header's count whose status byte marks a
    // live or deleted record: records the count does not cover (a damaged
    // header, or an append a killed writer did not finish). They are never shown.
    std::uint32_t RecordsBehindCount() const;
    std::uint64_t FileSize() const { return file_.fileSize(); }
    const QString &MemoProblem() const { return memoProblem_; }
    // The table has memo fields and a memo file that exists but cannot be
    // opened (no right to read it, not a file): its values are there but out
    // of reach, unlike those of a memo file that is missing or damaged.
    bool MemoFileUnopenable() const { return memoOpenError_ != 0 && memoOpenError_ != ENOENT; }
    // Why records of an append journal beside the table are not part of it
    // (empty when there is no such journal).
    const QString &JournalProblem() const { return journalProblem_; }

    // Index definitions of the index file, read again by RefreshIndexDefs.
    // A damaged index file leaves the list empty and IndexProblem() says why.
    void RefreshIndexDefs();
    int IndexDefCount() const { return int(indexDefs_.size()); }
    const AdsIndexDef &IndexDefs(int index) const;
    const QString &IndexProblem() const { return indexProblem_; }
    // Visits records in the order of the named tag ("" for record order).
    void SetIndexName(const QString &tag);
    const QString &IndexName() const { return indexName_; }
    // Moves to the first record (in the current tag's order) whose key starts
    // with `key`; false (and at the end) when there is none.
    bool Seek(const QString &key);
    // Record numbers (from 1, ascending) that match a full-text query:
    // words, AND, OR, NOT, parentheses and trailing-* prefixes.
    std::vector<std::uint32_t> Search(const QString &tag, const QString &query);
    // Problems of the index keys against the records (empty when none).
    QStringList VerifyIndexes();
    // Called on the calling thread while an index is built, every few
    // thousand records or entries: how far the build is of `total` steps
    // (the keys collected record by record, then written in order).
    using BuildProgress = index::BuildProgress;
    void SetBuildProgress(BuildProgress progress) { buildProgress_ = std::move(progress); }
    // Memo references checked against the memo file's own structure, in a
    // pass of their own (see MemoReferenceCheck). Empty when all is well.
    QStringList VerifyMemoReferences();
    // Record numbers (from 0) in the order of the named tag's tree in the
    // index file, one per entry, read as they stand without checking them
    // against the records; empty when the tree is missing, not up to date or
    // cannot be read.
    std::vector<std::uint32_t> StoredOrder(const QString &tag);
    // An old index's order as StoredOrders reads it: the record numbers in
    // memory where an index build can check them there, else (for a tag with
    // a key for every record, which can be built from it in pieces) in a
    // temporary file; neither when there is none.
    struct OldOrder {
        std::vector<std::uint32_t> records;
        std::unique_ptr<OrderFile> file;
    };
    // The order of each of `tags`, read from the index file at `indexPath`
    // of a table of `records` records with a mapping of its own: another
    // thread may read them while the table is in use, as long as nothing
    // writes to the index file meanwhile. StoredOrder's rules apply.
    static std::vector<OldOrder> StoredOrders(const QString &indexPath, const QStringList &tags, std::uint32_t records);
    // How many entries the named tag's tree in that index file holds, as
    // StoredOrders would find it (0 where it would find no order).
    static std::uint64_t StoredEntries(const QString &indexPath, const QString &tag, std::uint32_t records);
    // An order of record numbers (from 0, one per entry) proposed for the
    // index this open creates next under the name `tag`: the build checks its
    // keys in that order and takes it when they ascend, instead of sorting them.
    void ProposeOrder(const QString &tag, std::vector<std::uint32_t> records);
    // The same for an order as StoredOrders reads it. One kept in a file
    // serves a tag with a key for every record whose entries do not fit the
    // sort memory: the runs it spills are written in that order where their
    // keys ascend in it, instead of being sorted.
    void ProposeOrder(const QString &tag, OldOrder order);
    // Starts taking the words of a full-text index on a memo field, which
    // CreateIndex is asked for later under the same name and settings, on a
    // thread of its own while the caller goes on (an exclusive open only):
    // the words of the records there are and of those appended until then.
    // `expectedWords` (or a proposed order) tells how many words the index
    // had before; when they fit the sort memory, the words are kept for an
    // order proposed later instead of being sorted. Where the words cannot
    // be taken that way, CreateIndex takes them itself.
    void PrepareFullTextIndex(const QString &tag, const AdsFtsSettings &settings, std::uint64_t expectedWords = 0);

    // Definitions as stored, creation and keys; used by the index calls.
    const std::vector<index::TagDef> &TagDefs() const;
    void CreateIndex(const index::TagDef &definition);
    int TagSlot(const QString &tag) const; // raises for an unknown tag
    // The keys the record being appended enters into the unique tags, as
    // (tag name, key bytes); raises when a stored record holds one already.
    std::vector<std::pair<QString, std::string>> CheckUniqueKeys();

private:
    friend class TAdsField;
    friend class MemoReferenceCheck;
    enum class State { Inactive, Browse, Insert };

    QString resolvedPath() const;
    QString displayName() const;
    [[noreturn]] void fail(int code, const QString &what, int systemError = 0) const;
    void openLockedFile();
    int closeTable(bool keepLock);
    [[noreturn]] void failField(int index, const QString &what) const;
    [[noreturn]] void failFieldIndex(int index) const;
    [[noreturn, gnu::cold]] void failNoCurrentRecord() const;
    [[noreturn, gnu::cold]] void failRecordStatus(std::uint8_t status) const;
    void openMemoFile();
    void refreshCount();
    void updateEof();
    void skipDeleted();
    void ensureWritable() const;
    void requireInsert() const;
    const std::uint8_t *currentRecord() const
    {
        if (state_ == State::Insert)
            return insertBuffer_.data();
        if (state_ != State::Browse || eof_)
            failNoCurrentRecord();
        return recordAt(recno_);
    }
    // A stored record (counted from 0): from the read window of an exclusive
    // pass, the append journal, or the mapped file.
    const std::uint8_t *recordAt(std::uint32_t index) const
    {
        if (index - windowFirst_ < windowCount_)
            return window_.data() + std::size_t(index - windowFirst_) * layout_.recordLength;
        if (journal_ && index >= journal_->baseRecord())
            return journal_->record(index - journal_->baseRecord());
        if (exclusive_ && fillWindow(index))
            return window_.data();
        return mappedRecord(index);
    }
    // A record in the mapped file; the journal may have written it behind the
    // end that the mapping covers.
    std::uint8_t *mappedRecord(std::uint32_t index) const
    {
        const std::uint64_t offset = layout_.dataOffset + std::uint64_t(index) * layout_.recordLength;
        if (offset + layout_.recordLength > file_.mappedSize())
            file_.remap();
        return file_.data() + offset;
    }
    // The bytes of a field of the current record, which must hold a status
    // this engine writes.
    const std::uint8_t *fieldBytes(int index) const
    {
        const std::uint8_t *record = currentRecord();
        if (record[0] != layout::kStatusLive && record[0] != layout::kStatusDeleted)
            failRecordStatus(record[0]);
        return record + layout_.fields[std::size_t(index)].offset;
    }
    std::uint8_t *insertFieldBytes(int index);
    std::span<const std::uint8_t> memoBytes(int index) const;
    std::uint8_t recordStatus(std::uint32_t index) const;
    void restartPass();
    bool fillWindow(std::uint32_t first) const;
    bool readRecords(std::uint32_t first, std::uint32_t count, std::uint8_t *out) const;
    void writeMemos();
    bool writeMemoToJournal(const std::string &value, std::uint8_t *reference);
    void writeMemoValue(const std::string &value, std::uint8_t *reference);
    AppendJournal::Files journalFiles() { return {file_, memo_, layout_}; }
    void replayJournal();
    void startJournal();
    void flushJournal();
    void finishJournal();
    void assignAutoIncValues();
    void appendRecord();
    void trimSlack();
    void loadIndexes();
    void checkUniqueKeys();
    std::vector<std::pair<QString, std::string>> uniqueKeysOfAppend(bool locked);
    void reloadKeepingOrder();
    // Index hooks and helpers (table/index*.cpp, table/fulltext.cpp).
    index::TagKeys &tagKeys(int slot);
    void syncTag(int slot);
    bool repairTag(int slot);
    void useMemoryTree(index::TagKeys &keys);
    bool takesEachAppend(const index::TagDef &def) const;
    void extendTree(index::TagKeys &keys, btree::Tree &tree, bool checkUnique = false);
    std::optional<std::uint32_t> liveHolder(btree::Tree &tree, std::string_view key) const;
    [[noreturn]] void failKeyTwice(const index::TagKeys &keys, std::string_view entry, std::uint32_t firstRecord,
                                   std::uint32_t secondRecord);
    btree::Control buildTree(index::TagKeys &keys, std::uint64_t offset, const std::function<void(std::uint64_t, const std::uint8_t *, std::size_t)> &writer,
                             std::uint64_t &end, bool checkUnique, OldOrder proposal = {});
    OldOrder takeProposal(const QString &tag);
    std::size_t proposalSize(const QString &tag) const;
    std::unique_ptr<index::TagKeys> fullTextKeys(const index::TagDef &def);
    bool wordsFromFiles(index::WordsAhead &ahead) const;
    std::unique_ptr<index::WordsAhead> takeWordsAhead(const index::TagDef &def);
    std::unique_ptr<extsort::ExternalSorter> newSorter(std::size_t entrySize);
    std::unique_ptr<extsort::ExternalSorter> newSorter(std::size_t entrySize, std::size_t budget);
    void dropWordsAhead();
    std::size_t entriesOf(index::TagKeys &keys, std::uint32_t record, std::vector<std::string> &out);
    std::vector<std::uint32_t> collectEntries(index::TagKeys &keys, extsort::ExternalSorter &sorter, bool wantStarts);
    bool directKeysOnTwoThreadsPay(const index::TagKeys &keys) const;
    bool directKeysOnTwoThreadsFit(const index::TagKeys &keys) const;
    void directKeysOnTwoThreads(const index::TagKeys &keys, extsort::ExternalSorter &sorter, const std::uint32_t *places,
                                const index::BuildSteps *steps = nullptr);
    // Where the direct keys of a block of records go: record r's entry at
    // places[r - first] when a proposal or the sorter places them, else at r - first.
    struct KeySlots {
        std::uint8_t *entries;
        const std::uint32_t *places;
        std::uint32_t first;
        std::size_t entrySize;
        char *of(std::uint32_t record) const
        {
            return reinterpret_cast<char *>(entries + std::size_t(places ? places[record - first] : record - first) * entrySize);
        }
    };
    void directKeysOfBlock(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from, std::uint32_t to,
                           const index::BuildSteps *steps);
    void directKeysThroughWindow(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from, std::uint32_t to,
                                 const index::BuildSteps *steps);
    bool directKeysFromFile(const index::TagKeys &keys, const KeySlots &into, std::uint32_t from, std::uint32_t to,
                            std::vector<std::uint8_t> &block) const;
    bool indexFileReplaced() const;
    index::TagKeys &readyTag(int slot);
    struct EntryDigest;
    struct TreeWalk;
    std::vector<EntryDigest> digestRecordEntries(const std::vector<index::TagKeys *> &tags);
    void walkTrees(const std::vector<index::TagKeys *> &tags, std::vector<TreeWalk> &walks) const;
    QStringList entryMismatches(index::TagKeys &keys, std::uint64_t expected);
    void indexAppendedRecords();
    void orderedFirst();
    void orderedNext();
    void orderedStep(index::TagKeys &keys);
    void orderedPlaceAt(std::uint32_t record);
    bool orderedSettle(index::TagKeys &keys, bool step);
    class RecordVisit;
    AdsValue storedValue(std::uint32_t record, int field);
    std::string_view storedText(std::uint32_t record, int field, std::string &scratch);
    const std::uint8_t *recordBytes(std::uint32_t record) const;

    QString tableName_;
    QString folder_;
    TAdsConnection *connection_ = nullptr;
    bool exclusive_ = false;
    bool rightsChecking_ = false;
    bool readOnly_ = false;
    bool syncedByCaller_ = false;
    AdsTableType tableType_ = ADS_ADT;
    AdsCharType charType_ = ADS_ANSI;

    mutable MappedFile file_; // reading a record the journal wrote out may remap it
    mutable MappedFile memo_; // reading a memo may remap a file another process grew
    QString memoProblem_;
    int memoOpenError_ = 0;
    QString memoPath_;
    QString indexPath_;
    QString journalProblem_;
    bool finishedInterruptedTransfer_ = false;
    QString transferNote_;
    TableLayout layout_;
    bool damaged_ = false;
    QString path_;
    ADSHANDLE handle_ = 0;
    std::vector<TAdsField> fields_;
    std::vector<int> memoFields_;    // indexes of the fields kept in the memo file
    std::vector<int> autoIncFields_;
    QHash<QString, int> fieldIndex_;

    State state_ = State::Inactive;
    std::uint32_t count_ = 0;
    std::uint32_t recno_ = 0;
    bool eof_ = true;

    std::vector<std::uint8_t> nullRecord_;
    std::vector<std::uint8_t> insertBuffer_;
    std::vector<std::string> pendingMemos_;
    std::vector<char> autoIncSet_;

    // An exclusive open reads a pass over its records and memo values in
    // blocks with pread rather than through the mapping: no other process
    // can change them meanwhile, and copying blocks costs the system far
    // less than mapping each page of the file. A block is large enough that a
    // read costs little per record, small enough to stay in the processor cache.
    static constexpr std::size_t kWindowBytes = 256 * 1024;
    mutable std::vector<std::uint8_t> window_;
    mutable std::uint32_t windowFirst_ = 0;
    mutable std::uint32_t windowCount_ = 0;
    mutable memo::PassWindow memoWindow_{kWindowBytes};
    mutable DropBehind dropBehind_;

    std::unique_ptr<AppendJournal> journal_; // appends of an exclusive open without indexes
    bool journalTried_ = false;
    bool bulkAppend_ = false;
    bool uniqueBehind_ = false; // unique trees stay behind in this bulk append and are checked as they catch up

    std::unique_ptr<index::IndexState> indexes_;
    std::vector<AdsIndexDef> indexDefs_;
    QString indexProblem_;
    QString indexName_;
    int orderSlot_ = -1;
    std::vector<std::pair<QString, OldOrder>> proposals_; // by tag name
    std::unique_ptr<extsort::SpareMemory> spareSortMemory_; // what one index build leaves to the next until Close
    BuildProgress buildProgress_;
    std::unique_ptr<index::WordsAhead> wordsAhead_;
};

} // namespace ads
