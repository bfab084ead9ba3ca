#pragma once

#include "ads/index/btree.h"
#include "ads/index/expression.h"
#include "ads/index/tagsettings.h"
#include "ads/record/memo.h"
#include "ads/sort/extsort.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

// The index file (.adi): the definitions of the table's tags and full-text
// indexes and the trees of their keys (layout in docs/formats/adi.md).
namespace ads::index {

struct TagDef {
    QString name;
    QString fileName; // empty: the table's own index file
    QString expression;
    QString condition;
    QString whileClause;
    std::uint32_t options = 0; // ADS_UNIQUE, ADS_DESCENDING, ADS_COMPOUND
    std::uint32_t pageSize = ADS_DEFAULT_INDEX_PAGE_SIZE;
    bool fullText = false;
    AdsFtsSettings fts;
    bool operator==(const TagDef &) const = default;
};

// A definitions file that does not check out; `reason` is German text.
struct BadIndexFile {
    QString reason;
};

std::vector<std::uint8_t> encode(const std::vector<TagDef> &tags);
// CRC-32 (IEEE) of the payload, as the file header holds it.
std::uint32_t checksum(std::span<const std::uint8_t> bytes);
// Raises BadIndexFile for anything but a complete, intact file.
std::vector<TagDef> decode(std::span<const std::uint8_t> bytes);

// The largest key (in bytes) a page of `pageSize` holds: four keys with their
// 4-byte record numbers and a 16-byte page header must fit.
inline int maxKeyLength(std::uint32_t pageSize) { return int((pageSize - 16) / 4) - 4; }

// The first 512 bytes of an index file: where its definitions and the
// control entries of its trees are (layout in docs/formats/adi.md).
struct Superblock {
    std::uint32_t tagCount = 0;
    std::uint64_t definitionsOffset = 0;
    std::uint32_t definitionsLength = 0;
    std::uint64_t controlOffset = 0;
};
inline constexpr std::size_t kSuperblockSize = 512;
std::vector<std::uint8_t> encodeSuperblock(const Superblock &block);
// Raises BadIndexFile unless the block checks out against the file size.
Superblock decodeSuperblock(std::span<const std::uint8_t> bytes, std::uint64_t fileSize);
// Whether the bytes start like an index file of the first version (definitions only).
bool isDefinitionsOnly(std::span<const std::uint8_t> bytes);

// Everything a process knows of one tag or full-text index: the parsed key
// expression (or the word splitter), and the tree its keys are read from.
struct TagKeys {
    TagDef def;
    expr::Expression key;
    expr::Expression condition; // only when hasCondition
    bool hasCondition = false;
    int keyLength = 0;          // key bytes; entries add 4 bytes of record number
    int field = -1;             // full-text: the indexed field
    std::vector<std::string> noise;
    std::array<std::uint8_t, 256> charClass{}; // kWordChar, kEndsWord, kDropped, with kTrimmed added
    std::unique_ptr<btree::PageArea> memory; // keys kept in memory when the file's tree cannot be used
    std::unique_ptr<btree::Tree> tree;       // the tree in use (file or memory)
    QString problem;                         // the file's tree is damaged: why
    std::uint32_t checkedSeq = 1;            // the file tree's sequence when last found current

    // One key per record, read straight from the record bytes (a field or
    // UPPER of one, no condition): written into the sort buffer directly.
    bool directKeys() const { return keyPerRecord() && key.hasDirectKey(); }
    // Exactly one key for every record, the n-th entry collected being record n's.
    bool keyPerRecord() const { return !def.fullText && !hasCondition; }
    // Upper-cased words of `text` under the full-text settings.
    void split(const std::string &text, std::vector<std::string> &out) const;
    // The same words, each zero-padded to `width` bytes one after another in
    // `out`, distinct and in ascending order; answers their number.
    std::size_t distinctWords(std::string_view text, std::size_t width, std::string &out) const;
    void prepareWords();

    static constexpr std::uint8_t kWordChar = 0, kEndsWord = 1, kDropped = 2, kTrimmed = 4;
};

// The words of a full-text index taken on a thread of its own before the
// index is created (TAdsTable::PrepareFullTextIndex), also while records are
// still appended: the sort entries in the order of the records and where each
// record's entries begin.
struct WordsAhead {
    WordsAhead() = default;
    WordsAhead(const WordsAhead &) = delete;
    WordsAhead &operator=(const WordsAhead &) = delete;
    ~WordsAhead()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    TagDef def;
    std::unique_ptr<TagKeys> keys;
    // What the files hold for sure, as the table says after each write-out
    // of its appends: the records (high half) and the memo file's next free
    // block (low half).
    std::atomic<std::uint64_t> inFiles = 0;
    static std::uint64_t filesHold(std::uint32_t records, std::uint32_t memoNextFreeBlock)
    {
        return std::uint64_t(records) << 32 | memoNextFreeBlock;
    }
    std::uint32_t memoBlockSize = 0;
    std::uint32_t records = 0; // taken so far
    std::unique_ptr<extsort::ExternalSorter> sorter;
    std::vector<std::uint32_t> starts; // with a proposal: one per record and, last, the end
    bool wantStarts = false; // a proposal for the index wants to know where each record's words begin
    std::uint32_t entries = 0;
    bool complete = false;             // every record's words were taken
    std::atomic<bool> appendsEnded = false; // the files hold every record whose words are wanted
    std::atomic<bool> stop = false;
    std::thread thread;
};

// Where the cursor of an ordered walk stands: on an entry, or in the gap
// before an entry (after positioning on a record that the tag leaves out).
struct OrderCursor {
    btree::Cursor at;
    std::uint32_t seq = 0;
    std::string entry; // the entry under the cursor, to find it again after a change
    std::string scratch;
};

// The open table's index file: its definitions, the mapped pages and the
// state of every tag.
struct IndexState {
    std::vector<TagDef> defs;
    btree::PageArea area;
    bool hasTrees = false; // false for a file of the first version
    Superblock block;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::unique_ptr<TagKeys>> tags; // per slot; null until used
    OrderCursor cursor;
    bool writeLocked = false;
};

// Adds a tag to the index file at `path`: the new tree built by `build` at
// the offset it is given, the control entries (the old ones as they are now,
// then the new tag's) and the definitions follow the old file's bytes, and a
// new head at the start points at them. `build` returns the new tree's
// control entry and the offset after its pages. With `inPlace` (only for a
// process that holds the table to itself) they are appended to the old file,
// synced, and the head is overwritten last, in one write; otherwise a new
// file is written beside the old one, synced and renamed over it. Without
// `sync` nothing waits for the disk (for files the caller forces onto the disk
// itself). Raises BadPage when a file cannot be written; a failure leaves the
// old state.
void writeWithNewTag(const QString &path, btree::PageArea *old, const Superblock *oldBlock, bool inPlace, bool sync,
                     const std::vector<TagDef> &defs,
                     const std::function<btree::Control(std::uint64_t offset, const btree::PageWriter &writer,
                                                         std::uint64_t &end)> &build);

} // namespace ads::index
