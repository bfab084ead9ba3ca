#pragma once

#include "common/core/errors.h"
#include "settings/bytebuffer.h"
#include "settings/plainvector.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

class TFileStreamEx;

// A line index outside the line list.
class EStringListError : public common::OrtivoError {
public:
    using OrtivoError::OrtivoError;
};

// Section and key names: the hash rotates left by 2 and XORs in each byte's
// upper-case form; equality compares the upper-case forms byte by byte.
std::uint32_t NameHash(std::string_view name);
bool NamesEqual(std::string_view a, std::string_view b);

enum class LineKind : std::uint8_t {
    Key = 0,      // parsed into name and value
    Text = 1,     // parsed, without "=": text only, leading blanks removed
    Unparsed = 2, // text exactly as loaded
    Section = 3,  // the whole header line, brackets included
    Comment = 4,  // the whole line
    Blank = 5,
};

// One line. Its text and value are slices of the loaded file until they are
// changed; changed ones live in the list's string pool. Plain data, so the
// line storage can be grown and shrunk in place.
struct TIniItem {
    std::uint32_t textStart;   // the name for key lines
    std::uint32_t textLength;
    std::uint32_t valueStart;
    std::uint32_t valueLength;
    std::uint32_t hash;        // of the name, for key lines
    LineKind kind;
    std::uint8_t owned;        // which of text and value live in the pool
};

struct TStatistics {
    std::size_t blankLines = 0;
    std::size_t commentLines = 0;
    std::size_t unparsedLines = 0; // key and text lines count here too
    std::size_t sectionHeaders = 0;
};

// The name is the text between the brackets of the header line just before
// the first line; it is not trimmed. Plain data, so the table grows by realloc.
struct TSectionItem {
    static constexpr std::uint32_t kNoKeyIndex = UINT32_MAX;

    std::int32_t next = -1;
    std::uint32_t firstLine = 0;              // the line after the header; 0 for an unused entry
    std::uint32_t hash = 0;                   // of the name
    std::uint32_t keyIndex = kNoKeyIndex;     // where the section's key index starts in the table's store
};

// The key lines of one section by the low 8 bits of their name hash, each
// bucket in line order: bucket b holds lines[bucketStart[b] .. bucketStart[b+1]).
struct KeyIndexView {
    const std::uint32_t *bucketStart; // 257 entries
    const std::uint32_t *lines;
};

// 256 buckets of sections, the most recently added first in each.
class TSectionItems {
public:
    static constexpr std::int32_t kNone = -1;

    TSectionItems();
    void Clear();
    std::int32_t Add(std::uint32_t hash, std::uint32_t firstLine);
    std::int32_t Head(std::uint32_t hash) const { return heads_[hash & 0xFF]; }
    void Remove(std::int32_t id);
    // Sections whose first line lies behind the given line move by delta.
    void ShiftBehind(std::uint32_t line, std::int64_t delta);
    void DiscardKeyIndexes();
    TSectionItem &At(std::int32_t id) { return items_[static_cast<std::size_t>(id)]; }
    const TSectionItem &At(std::int32_t id) const { return items_[static_cast<std::size_t>(id)]; }
    // Room for a key index of `keyLines` lines, owned by the section; its 257
    // bucket starts come first, all zero.
    std::uint32_t *NewKeyIndex(std::int32_t id, std::size_t keyLines);
    KeyIndexView KeyIndex(std::int32_t id) const;
    void ReserveKeyIndexes(std::size_t entries);

    bool keyIndexMode = false;

private:
    std::array<std::int32_t, 256> heads_;
    PlainVector<TSectionItem> items_;
    std::vector<std::int32_t> free_;
    std::vector<std::int32_t> indexed_;
    PlainVector<std::uint32_t> keyIndexStore_; // every key index, one after another
};

// The file's lines with the section table.
class TIniItems {
public:
    static constexpr std::uint32_t kNoLine = UINT32_MAX;

    TIniItems();
    ~TIniItems();
    TIniItems(const TIniItems &) = delete;
    TIniItems &operator=(const TIniItems &) = delete;

    void Clear();
    void LoadFromFile(const QString &fileName, std::chrono::milliseconds retryPeriod);
    void LoadFromStream(TFileStreamEx &stream);
    void SaveToFile(const QString &fileName, std::chrono::milliseconds retryPeriod) const;
    void SaveToStream(TFileStreamEx &stream) const;

    // Cuts the text into lines; anything from a zero byte on is kept aside
    // unread and written back after the lines.
    void SetText(ByteBuffer text);
    void SetText(std::string_view text) { SetText(ByteBuffer(text)); }
    // What saving writes.
    std::string Text() const;

    std::uint32_t Count() const { return count_; }
    LineKind Kind(std::uint32_t index) const;
    // The line as saving writes it; an index outside the list raises EStringListError.
    std::string LineText(std::uint32_t index) const;
    const TStatistics &Statistics() const { return statistics_; }
    bool KeyIndexMode() const { return sections_.keyIndexMode; }

    std::int32_t FindSection(std::string_view name, bool create);
    std::string_view SectionName(std::int32_t section) const;
    // The first key line of the section with that name.
    std::uint32_t FindKey(std::int32_t section, std::string_view key, bool create);
    std::uint32_t FindKeyLinear(std::int32_t section, std::string_view key);
    std::vector<std::uint32_t> KeyLines(std::int32_t section);
    std::vector<std::string> SectionNames();

    std::string_view Name(std::uint32_t line) const;
    std::string_view Value(std::uint32_t line) const;
    void SetValue(std::uint32_t line, std::string value);

    void EraseSection(std::int32_t section);
    void DeleteLine(std::uint32_t line);

private:
    enum : std::uint8_t { kOwnedText = 1, kOwnedValue = 2 };

    std::string_view TextOf(const TIniItem &item) const
    {
        if (item.owned & kOwnedText)
            return pool_[item.textStart];
        return std::string_view(loaded_.data() + item.textStart, item.textLength);
    }
    std::string_view ValueOf(const TIniItem &item) const
    {
        if (item.owned & kOwnedValue)
            return pool_[item.valueStart];
        return std::string_view(loaded_.data() + item.valueStart, item.valueLength);
    }
    std::uint32_t Store(std::string text);
    void Release(TIniItem &item);
    void Parse(std::uint32_t line);
    void ParseSection(std::int32_t section);
    std::uint32_t FindKeyIndexed(std::int32_t section, std::string_view key, std::uint32_t hash);
    void BuildKeyIndex(std::int32_t section);
    std::uint32_t AddKey(std::int32_t section, std::string_view key);

    std::int32_t AppendSection(std::string_view name);
    std::int32_t LookUpSection(std::string_view name) const;
    void Insert(std::uint32_t index, const TIniItem &item);
    void RemoveRange(std::uint32_t first, std::uint32_t last);
    void Count(LineKind kind, int delta);
    void EnsureCapacity(std::uint32_t wanted);
    void Reallocate(std::uint32_t capacity);
    void AppendLineTo(std::string &out, const TIniItem &item) const;

    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    bool storageMoved_ = false;
    std::int32_t lastSection_ = TSectionItems::kNone;
    TIniItem *lines_ = nullptr;
    TSectionItems sections_;
    TStatistics statistics_;

    ByteBuffer loaded_;             // the file's bytes
    std::size_t textEnd_ = 0;       // where the lines end: a zero byte or the end
    std::vector<std::string> pool_; // changed texts and values
    std::vector<std::uint32_t> freePool_;
};

} // namespace settings
