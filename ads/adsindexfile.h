#pragma once

#include "ads/adsexpr.h"
#include "ads/adsindex.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The index file (.adi): the definitions of the table's tags and full-text
// indexes (layout in docs/formats/adi.md), and the keys of a tag in memory.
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

// Replaces the file at `path` by `bytes` so that a reader sees either the old
// or the new file, never a mix (written beside it, synced, renamed over it).
// Returns 0 or an errno value.
int writeAtomically(const QString &path, const std::vector<std::uint8_t> &bytes);

// The largest key (in bytes) a page of `pageSize` holds: four keys with their
// 4-byte record numbers and a 16-byte page header must fit.
inline int maxKeyLength(std::uint32_t pageSize) { return int((pageSize - 16) / 4) - 4; }

// The keys of one tag in key order (ties in record order); descending tags
// keep the same order and are walked backwards.
struct TagKeys {
    TagDef def;
    expr::Expression key;
    expr::Expression condition; // only when def.condition is set
    bool hasCondition = false;
    int keyLength = 0;
    std::string keys;                  // keyLength bytes per record number (0-based)
    std::vector<std::uint8_t> present; // per record: passes the condition
    std::vector<std::uint32_t> order;  // record numbers (0-based) in key order
    std::uint32_t built = 0;           // records looked at so far

    std::string_view keyOf(std::uint32_t record) const
    {
        return std::string_view(keys).substr(std::size_t(record) * std::size_t(keyLength), std::size_t(keyLength));
    }
    // First position in `order` whose key is not less than `key` (compared on
    // key.size() bytes, so a shorter key finds its prefix).
    std::size_t lowerBound(std::string_view key) const;
    void add(std::uint32_t record, std::string key, bool passes);
};

// Full-text words of one index: word -> record numbers (0-based, ascending).
struct FtsKeys {
    TagDef def;
    int field = -1;
    std::map<std::string, std::vector<std::uint32_t>> words;
    std::uint32_t built = 0;
    void addWords(std::uint32_t record, const std::string &text);
    // Upper-cased words of `text` under the index's settings.
    std::vector<std::string> split(const std::string &text) const;
};

// The definitions of the open table's indexes and their keys, built from the
// records on first use and extended as records are appended.
struct IndexState {
    std::vector<TagDef> defs;
    std::vector<std::unique_ptr<TagKeys>> tags; // per slot; null until used or for full-text slots
    std::vector<std::unique_ptr<FtsKeys>> fts;  // per slot; null for tags
    qint64 fileStamp = -1;                      // modification time of the file read, ms
};

} // namespace ads::index
