/*
 * Holds an INI file as an array of lines that point into the loaded bytes, and finds, adds,
 * changes and removes sections and keys there. SetText cuts the bytes into lines and enters
 * headers in the section table; Parse splits a line into name and value once a lookup or listing
 * reaches it. FindSection gives a section id, which FindKey takes to walk the lines or use a key
 * index. Changed text goes to a string pool. Adding a key or removing lines shifts the table's
 * line numbers and drops the key indexes.
 */
#include "settings/iniitems.h"

#include "common/core/win1252.h"
#include "settings/filestreamex.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace settings {

namespace {

constexpr std::size_t kSaveChunk = std::size_t(1) << 20;

bool isBlank(char c)
{
    // Subtracting 1 wraps a zero byte to 255, so one comparison accepts 1 to 32 and rejects 0.
    return static_cast<unsigned char>(static_cast<unsigned char>(c) - 1) < 32;
}

std::size_t leadingBlanks(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && isBlank(text[n]))
        ++n;
    return n;
}

std::size_t trailingBlanks(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && isBlank(text[text.size() - 1 - n]))
        ++n;
    return n;
}

std::string_view trimmed(std::string_view text)
{
    text.remove_prefix(leadingBlanks(text));
    // Runs on what the first cut left, so text made of blanks alone is already empty here and
    // nothing is cut twice.
    text.remove_suffix(trailingBlanks(text));
    return text;
}

// A parsed line whose written form would load as a comment or a section header
// gets one leading blank, which parsing removes again.
bool readsAsCommentOrHeader(char first, char last)
{
    return first == ';' || (first == '[' && last == ']');
}

std::uint32_t bucketOf(std::uint32_t hash)
{
    // Must pick the same bits as TSectionItems::Head, or sections would be filed in one bucket and
    // looked up in another.
    return hash & 0xFF;
}

// Where the CR, LF and zero bytes of 64 bytes are: bit i stands for byte i.
struct BlockMasks {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t zero = 0;
};

BlockMasks masksOf(const char *block)
{
    BlockMasks masks;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        // The load is unaligned because blocks start wherever the text does. Each 16-byte part
        // gives 16 mask bits, moved to bits 0, 16, 32 or 48.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * part));
        const auto bits = [&](__m128i wanted) {
            return std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
                << (16 * part);
        };
        masks.cr |= bits(cr);
        masks.lf |= bits(lf);
        masks.zero |= bits(zero);
    }
#else
    for (int i = 0; i < 64; ++i) {
        masks.cr |= std::uint64_t(block[i] == '\r') << i;
        masks.lf |= std::uint64_t(block[i] == '\n') << i;
        masks.zero |= std::uint64_t(block[i] == '\0') << i;
    }
#endif
    return masks;
}

// Cuts text into lines at CR LF, LF or a lone CR, up to the first zero byte,
// and calls onLine(start, length) for each line. Returns where the lines end:
// the first zero byte or the end of the text. Works on 64 bytes at a time
// through bit masks of their CR, LF and zero bytes; the LF of a CR LF pair is
// dropped from the mask of line ends, so each line costs one step.
template <typename OnLine>
std::size_t SplitLines(std::string_view text, OnLine &&onLine)
{
    const char *data = text.data();
    const std::size_t size = text.size();
    std::size_t lineStart = 0;
    const auto finish = [&](std::size_t end) {
        // Text that ends with a line break gets no extra blank line, since lineStart then equals
        // end.
        if (lineStart < end)
            onLine(lineStart, end - lineStart);
        return end;
    };
    std::size_t at = 0;
    std::uint64_t crBefore = 0; // 1 when the previous block ended with CR
    for (; at + 64 <= size; at += 64) {
        BlockMasks masks = masksOf(data + at);
        if (masks.zero != 0) {
            // Keeps the bits below the first zero byte: a zero at byte 5 gives the mask 0b11111,
            // so line breaks behind it are ignored.
            const std::uint64_t before = (std::uint64_t(1) << std::countr_zero(masks.zero)) - 1;
            masks.cr &= before;
            masks.lf &= before;
        }
        // A CR in the last byte of the block can have its LF in the next one, so that single byte
        // is looked at in advance.
        const std::uint64_t nextIsLf = at + 64 < size && data[at + 64] == '\n';
        const std::uint64_t crLf = masks.cr & ((masks.lf >> 1) | (nextIsLf << 63));
        // Takes each CR, and each LF without a CR before it. For "a\r\nb\n", cr is 0b00010 and lf
        // 0b10100, so ends is 0b10010: the line at 0 has length 1, lineStart becomes 3, and the
        // line at 3 has length 1. The step clears the lowest set bit.
        for (std::uint64_t ends = masks.cr | (masks.lf & ~((masks.cr << 1) | crBefore)); ends != 0;
             ends &= ends - 1) {
            const int bit = std::countr_zero(ends);
            onLine(lineStart, at + bit - lineStart);
            lineStart = at + bit + 1 + ((crLf >> bit) & 1);
        }
        if (masks.zero != 0)
            return finish(at + static_cast<std::size_t>(std::countr_zero(masks.zero)));
        crBefore = masks.cr >> 63;
    }
    for (; at < size; ++at) {
        const char c = data[at];
        if (c == '\0')
            return finish(at);
        // After a CR LF pair lineStart is already past the LF, so the LF fails the second test and
        // makes no blank line. This also covers a pair split between the last full block and this
        // tail.
        if ((c == '\r' || c == '\n') && at >= lineStart) {
            onLine(lineStart, at - lineStart);
            lineStart = at + 1 + (c == '\r' && at + 1 < size && data[at + 1] == '\n');
        }
    }
    return finish(size);
}

LineKind classify(const char *text, std::size_t length)
{
    if (length == 0)
        return LineKind::Blank;
    if (text[0] == ';')
        return LineKind::Comment;
    // A lone "[" does not end with "]", so a section line has at least two characters and taking
    // length - 2 for its name cannot underflow. The first byte decides: a blank before ";" or "["
    // makes the line Unparsed.
    if (text[0] == '[' && text[length - 1] == ']')
        return LineKind::Section;
    return LineKind::Unparsed;
}

// The upper-case table, looked up once.
const unsigned char *const upperTable = common::win1252UpperTable().data();

} // namespace

// Uses the same table as NamesEqual, so names that are equal there hash alike. "ab" and "AB" both
// give 65 after the first letter, then 260 ^ 66 = 326.
std::uint32_t NameHash(std::string_view name)
{
    std::uint32_t hash = 0;
    for (const char c : name)
        hash = std::rotl(hash, 2) ^ upperTable[static_cast<unsigned char>(c)];
    return hash;
}

bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The plain byte comparison comes first and spares the table lookups where the case
        // already matches.
        if (a[i] != b[i] && upperTable[static_cast<unsigned char>(a[i])] != upperTable[static_cast<unsigned char>(b[i])])
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- sections

TSectionItems::TSectionItems()
{
    heads_.fill(kNone);
}

void TSectionItems::Clear()
{
    heads_.fill(kNone);
    items_.reset();
    free_.clear();
    indexed_.clear();
    keyIndexStore_.reset();
}

// An id is a position in items_ and stays fixed while its section exists; ids of removed sections
// are used again first. The new entry goes to the head of its bucket, so of two sections with the
// same name the one added later is found first.
std::int32_t TSectionItems::Add(std::uint32_t hash, std::uint32_t firstLine)
{
    std::int32_t id;
    if (free_.empty()) {
        id = static_cast<std::int32_t>(items_.size());
        items_.push_back(TSectionItem {});
    } else {
        id = free_.back();
        free_.pop_back();
    }
    // Taken after push_back, which can move the entries and would leave an earlier reference
    // dangling.
    TSectionItem &item = At(id);
    item.hash = hash;
    item.firstLine = firstLine;
    item.next = heads_[bucketOf(item.hash)];
    heads_[bucketOf(item.hash)] = id;
    return id;
}

void TSectionItems::Remove(std::int32_t id)
{
    TSectionItem &item = At(id);
    std::int32_t *link = &heads_[bucketOf(item.hash)];
    // Relies on the id being in the chain of its hash; there is no stop at kNone.
    while (*link != id)
        link = &At(*link).next;
    *link = item.next;
    // Sets firstLine to 0, so ShiftBehind passes over the unused entry whatever line it is given.
    item = TSectionItem {};
    free_.push_back(id);
}

void TSectionItems::ShiftBehind(std::uint32_t line, std::int64_t delta)
{
    for (TSectionItem &item : items_) {
        // The comparison is strict so that a section whose first line is the insertion point keeps
        // it: the inserted key becomes its first line.
        if (item.firstLine > line)
            item.firstLine = static_cast<std::uint32_t>(item.firstLine + delta);
    }
}

void TSectionItems::DiscardKeyIndexes()
{
    // Visits just the sections that have an index, not the whole table.
    for (const std::int32_t id : indexed_)
        At(id).keyIndex = TSectionItem::kNoKeyIndex;
    indexed_.clear();
    keyIndexStore_.clear();
}

// The section records an offset, not a pointer, because the store can move when a later index is
// added. The returned pointer is for filling the index right away.
std::uint32_t *TSectionItems::NewKeyIndex(std::int32_t id, std::size_t keyLines)
{
    const std::size_t start = keyIndexStore_.size();
    // Offsets have to stay below kNoKeyIndex, which marks a section without an index.
    if (start + 257 + keyLines >= TSectionItem::kNoKeyIndex)
        throw std::bad_alloc();
    std::uint32_t *index = keyIndexStore_.grow(257 + keyLines);
    std::fill_n(index, 257, 0u);
    At(id).keyIndex = static_cast<std::uint32_t>(start);
    indexed_.push_back(id);
    return index;
}

void TSectionItems::ReserveKeyIndexes(std::size_t entries)
{
    keyIndexStore_.reserve(entries);
}

// The section must have an index already. The view points into the shared store, so it must not be
// kept across NewKeyIndex, ReserveKeyIndexes or DiscardKeyIndexes.
KeyIndexView TSectionItems::KeyIndex(std::int32_t id) const
{
    const std::uint32_t *index = keyIndexStore_.data() + At(id).keyIndex;
    return {index, index + 257};
}

// ---------------------------------------------------------------- lines

TIniItems::TIniItems() = default;

TIniItems::~TIniItems()
{
    Reallocate(0);
}

void TIniItems::Clear()
{
    count_ = 0;
    Reallocate(0);
    sections_.Clear();
    statistics_ = {};
    lastSection_ = TSectionItems::kNone;
    loaded_ = ByteBuffer();
    textEnd_ = 0;
    pool_.clear();
    freePool_.clear();
}

void TIniItems::Reallocate(std::uint32_t capacity)
{
    TIniItem *moved = static_cast<TIniItem *>(
        ResizeBlock(lines_, std::size_t(capacity_) * sizeof(TIniItem), std::size_t(capacity) * sizeof(TIniItem)));
    // FindKeyIndexed reads this flag and drops the key indexes before its next lookup.
    if (moved != lines_)
        storageMoved_ = true;
    lines_ = moved;
    capacity_ = capacity;
}

void TIniItems::EnsureCapacity(std::uint32_t wanted)
{
    if (wanted <= capacity_)
        return;
    std::uint64_t capacity = capacity_;
    // From 0 the capacity runs 128, 256, 384, 896, 1408, 1760: fixed steps at first, then a
    // quarter more each time. The sum is 64 bits wide so it cannot wrap.
    while (capacity < wanted)
        capacity += capacity > 1024 ? capacity / 4 : capacity > 256 ? 512 : 128;
    // The upper limit keeps line indexes below kNoLine.
    Reallocate(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, UINT32_MAX - 1)));
}

void TIniItems::LoadFromFile(const QString &fileName, std::chrono::milliseconds retryPeriod)
{
    ByteBuffer text;
    {
        // The inner block ends the stream's life before the text is cut into lines.
        TFileStreamEx stream(fileName, StreamMode::OpenRead, retryPeriod);
        text = stream.ReadToEnd();
    }
    SetText(std::move(text));
}

void TIniItems::LoadFromStream(TFileStreamEx &stream)
{
    SetText(stream.ReadToEnd());
}

void TIniItems::SetText(ByteBuffer text)
{
    Clear();
    // Line starts and lengths are 32-bit offsets into the text. The old content is already cleared
    // at this point, so a refused text leaves an empty list.
    if (text.size() >= UINT32_MAX)
        throw common::OrtivoError(QStringLiteral("Die Einstellungsdatei ist größer als 4 GB"));
    loaded_ = std::move(text);
    // A first guess of 16 bytes per line: 1600 bytes make room for 100 lines. The callback grows
    // the storage if lines are shorter, and the surplus goes back after the loop.
    Reallocate(static_cast<std::uint32_t>(loaded_.size() / 16));
    // The loop works on local copies: the compiler cannot keep members in
    // registers across stores into the line storage.
    const char *bytes = loaded_.data();
    TIniItem *lines = lines_;
    std::uint32_t count = 0;
    std::uint32_t capacity = capacity_;
    std::array<std::size_t, 6> perKind {};
    textEnd_ = SplitLines(loaded_.view(), [&](std::size_t start, std::size_t length) {
        if (count == capacity) {
            count_ = count;
            EnsureCapacity(count + 1);
            // Growing can move the storage, so the local pointer and capacity have to be read
            // again before the next store.
            lines = lines_;
            capacity = capacity_;
        }
        const LineKind kind = classify(bytes + start, length);
        lines[count++] = TIniItem {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length), 0, 0, 0,
                                   kind, 0};
        ++perKind[static_cast<std::size_t>(kind)];
        // count was already raised, so it is the index of the line behind the header, which the
        // table expects as firstLine.
        if (kind == LineKind::Section)
            sections_.Add(NameHash(std::string_view(bytes + start + 1, length - 2)), count);
    });
    count_ = count;
    statistics_.blankLines = perKind[static_cast<std::size_t>(LineKind::Blank)];
    statistics_.commentLines = perKind[static_cast<std::size_t>(LineKind::Comment)];
    statistics_.sectionHeaders = perKind[static_cast<std::size_t>(LineKind::Section)];
    statistics_.unparsedLines = perKind[static_cast<std::size_t>(LineKind::Unparsed)];
    Reallocate(count_);
    // Turns the key index on from an average of 250 lines per section: 1000 lines under 4 headers
    // do, 999 give 249 and do not. The first test also prevents a division by zero.
    if (statistics_.sectionHeaders > 0
        && statistics_.unparsedLines / statistics_.sectionHeaders >= 250)
        sections_.keyIndexMode = true;
}

std::string TIniItems::Text() const
{
    std::string out;
    // The extra byte per line allows for files with bare LF or CR, as lines are written with CR
    // LF.
    out.reserve(loaded_.size() + count_);
    for (std::uint32_t i = 0; i < count_; ++i)
        AppendLineTo(out, lines_[i]);
    // Appends the first zero byte and what follows it. Without a zero byte textEnd_ is the size,
    // and substr gives an empty view.
    out.append(loaded_.view().substr(textEnd_));
    return out;
}

void TIniItems::SaveToFile(const QString &fileName, std::chrono::milliseconds retryPeriod) const
{
    TFileStreamEx stream(fileName, StreamMode::Create, retryPeriod);
    SaveToStream(stream);
    // Reached only when the whole text was written; an exception from SaveToStream skips the
    // commit.
    stream.Commit();
}

void TIniItems::SaveToStream(TFileStreamEx &stream) const
{
    std::string chunk;
    // The room above the chunk size takes the line that crosses the limit, so the buffer seldom
    // has to grow.
    chunk.reserve(kSaveChunk + 4096);
    const auto flush = [&](std::string_view bytes) {
        // A short write counts as a failure, with errno as the cause.
        if (!bytes.empty() && stream.Write(bytes.data(), bytes.size()) != bytes.size())
            throw common::EInOutError(
                QStringLiteral("Datei %1 kann nicht gespeichert werden").arg(stream.FileName()),
                errno);
    };
    for (std::uint32_t i = 0; i < count_; ++i) {
        AppendLineTo(chunk, lines_[i]);
        if (chunk.size() >= kSaveChunk) {
            flush(chunk);
            chunk.clear();
        }
    }
    flush(chunk);
    flush(loaded_.view().substr(textEnd_));
}

// Lines not yet parsed come out as loaded. Parsed key lines lose the blanks around the name and
// value, so "a = b" is written as "a=b".
void TIniItems::AppendLineTo(std::string &out, const TIniItem &item) const
{
    const std::string_view text = TextOf(item);
    if (item.kind == LineKind::Key) {
        const std::string_view value = ValueOf(item);
        // An empty name or value leaves "=" as the line's first or last character. Name "[x" with
        // value "k]" would give "[x=k]", a header, and is therefore written as " [x=k]".
        const char first = text.empty() ? '=' : text.front();
        const char last = value.empty() ? '=' : value.back();
        if (readsAsCommentOrHeader(first, last))
            out += ' ';
        out += text;
        out += '=';
        out += value;
    } else {
        if (item.kind == LineKind::Text && !text.empty()
            && readsAsCommentOrHeader(text.front(), text.back()))
            out += ' ';
        out += text;
    }
    out += "\r\n";
}

LineKind TIniItems::Kind(std::uint32_t index) const
{
    if (index >= count_)
        throw EStringListError(
            QStringLiteral("Der Index der Liste überschreitet das Maximum (%1)").arg(index));
    return lines_[index].kind;
}

std::string TIniItems::LineText(std::uint32_t index) const
{
    // Called for its range check alone.
    Kind(index);
    std::string text;
    AppendLineTo(text, lines_[index]);
    // Drops the CR LF that AppendLineTo adds.
    text.resize(text.size() - 2);
    return text;
}

// Returns the slot number to put in textStart or valueStart, together with the matching owned bit.
// Slots given up by Release are used before the pool grows.
std::uint32_t TIniItems::Store(std::string text)
{
    if (freePool_.empty()) {
        pool_.push_back(std::move(text));
        return static_cast<std::uint32_t>(pool_.size() - 1);
    }
    const std::uint32_t slot = freePool_.back();
    freePool_.pop_back();
    pool_[slot] = std::move(text);
    return slot;
}

void TIniItems::Release(TIniItem &item)
{
    if (item.owned & kOwnedText) {
        // Swapping with an empty string frees the memory now; the slot itself stays for reuse.
        std::string().swap(pool_[item.textStart]);
        freePool_.push_back(item.textStart);
    }
    if (item.owned & kOwnedValue) {
        std::string().swap(pool_[item.valueStart]);
        freePool_.push_back(item.valueStart);
    }
    // Prevents a second release of the same slots. The starts still hold slot numbers, not file
    // offsets, so the text of this item must not be read any more.
    item.owned = 0;
}

// Key, Text and Unparsed share one counter, so Parse can change a line's kind without touching the
// statistics. A delta of -1 wraps in the unsigned sum and so subtracts one.
void TIniItems::Count(LineKind kind, int delta)
{
    switch (kind) {
    case LineKind::Blank:
        statistics_.blankLines += delta;
        break;
    case LineKind::Comment:
        statistics_.commentLines += delta;
        break;
    case LineKind::Section:
        statistics_.sectionHeaders += delta;
        break;
    case LineKind::Key:
    case LineKind::Text:
    case LineKind::Unparsed:
        statistics_.unparsedLines += delta;
        break;
    }
}

std::int32_t TIniItems::AppendSection(std::string_view name)
{
    // Sets the new section apart with one blank line, unless the list is empty or already ends
    // with one.
    if (count_ > 0 && lines_[count_ - 1].kind != LineKind::Blank)
        Insert(count_, TIniItem {0, 0, 0, 0, 0, LineKind::Blank, 0});
    std::string header;
    header.reserve(name.size() + 2);
    header += '[';
    header += name;
    header += ']';
    Insert(count_, TIniItem {Store(std::move(header)), 0, 0, 0, 0, LineKind::Section, kOwnedText});
    // The section starts at count_, one past the last line, and is empty. Nothing lies behind it,
    // so no line numbers shift and existing key indexes stay valid.
    return sections_.Add(NameHash(name), count_);
}

// Leaves the section table alone: a caller that inserts before the end must shift the sections and
// discard the key indexes. The item must not refer into lines_, which can move here.
void TIniItems::Insert(std::uint32_t index, const TIniItem &item)
{
    EnsureCapacity(count_ + 1);
    std::memmove(lines_ + index + 1, lines_ + index, std::size_t(count_ - index) * sizeof(TIniItem));
    lines_[index] = item;
    ++count_;
    Count(item.kind, 1);
}

void TIniItems::RemoveRange(std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t i = first; i <= last; ++i) {
        Release(lines_[i]);
        Count(lines_[i].kind, -1);
    }
    // The last line is included in the range: of 10 lines, removing 3 to 5 moves the 4 lines from
    // 6 on down to 3 and leaves 7. As with Insert, the callers adjust the section table.
    std::memmove(lines_ + first, lines_ + last + 1, std::size_t(count_ - last - 1) * sizeof(TIniItem));
    count_ -= last - first + 1;
}

// Works on offsets within the line: the name runs from the first non-blank to
// the last non-blank before the first "=", the value from the first non-blank
// after it to the last non-blank of the line.
void TIniItems::Parse(std::uint32_t line)
{
    // Meant for Unparsed lines only, whose text lies in loaded_; the offsets found here are added
    // to textStart.
    TIniItem &item = lines_[line];
    const std::string_view text = TextOf(item);
    const char *p = text.data();
    const std::size_t length = text.size();
    std::size_t nameStart = 0;
    while (nameStart < length && isBlank(p[nameStart]))
        ++nameStart;
    const void *equalsSign = std::memchr(p + nameStart, '=', length - nameStart);
    if (!equalsSign) {
        // Trailing blanks stay in a Text line; a line of blanks alone becomes an empty one.
        item.kind = LineKind::Text;
        item.textStart += static_cast<std::uint32_t>(nameStart);
        item.textLength -= static_cast<std::uint32_t>(nameStart);
        return;
    }
    const std::size_t equals = static_cast<std::size_t>(static_cast<const char *>(equalsSign) - p);
    std::size_t nameEnd = equals;
    while (nameEnd > nameStart && isBlank(p[nameEnd - 1]))
        --nameEnd;
    std::size_t valueStart = equals + 1;
    while (valueStart < length && isBlank(p[valueStart]))
        ++valueStart;
    std::size_t valueEnd = length;
    while (valueEnd > valueStart && isBlank(p[valueEnd - 1]))
        --valueEnd;
    item.kind = LineKind::Key;
    item.hash = NameHash(std::string_view(p + nameStart, nameEnd - nameStart));
    // Computed before textStart moves on, since valueStart counts from the start of the line. For
    // "  a b = x " at offset 100, the name is 3 bytes at 102 and the value 1 byte at 108.
    item.valueStart = item.textStart + static_cast<std::uint32_t>(valueStart);
    item.valueLength = static_cast<std::uint32_t>(valueEnd - valueStart);
    item.textStart += static_cast<std::uint32_t>(nameStart);
    item.textLength = static_cast<std::uint32_t>(nameEnd - nameStart);
}

std::int32_t TIniItems::FindSection(std::string_view name, bool create)
{
    // Repeated calls for the same section skip the hash lookup. The cached id must be a live one,
    // so EraseSection and Clear reset it.
    if (!name.empty() && lastSection_ != TSectionItems::kNone
        && NamesEqual(SectionName(lastSection_), name))
        return lastSection_;
    std::int32_t id = LookUpSection(name);
    if (id == TSectionItems::kNone && create)
        id = AppendSection(name);
    if (id != TSectionItems::kNone)
        lastSection_ = id;
    return id;
}

std::int32_t TIniItems::LookUpSection(std::string_view name) const
{
    const std::uint32_t hash = NameHash(name);
    for (std::int32_t id = sections_.Head(hash); id != TSectionItems::kNone; id = sections_.At(id).next) {
        // Comparing hashes first saves the name comparison for most entries that merely share the
        // bucket.
        if (sections_.At(id).hash == hash && NamesEqual(SectionName(id), name))
            return id;
    }
    return TSectionItems::kNone;
}

std::string_view TIniItems::SectionName(std::int32_t section) const
{
    const std::string_view header = TextOf(lines_[sections_.At(section).firstLine - 1]);
    return header.substr(1, header.size() - 2);
}

std::uint32_t TIniItems::FindKey(std::int32_t section, std::string_view key, bool create)
{
    const std::uint32_t line = sections_.keyIndexMode ? FindKeyIndexed(section, key, NameHash(key))
                                                      : FindKeyLinear(section, key);
    if (line == kNoLine && create)
        return AddKey(section, key);
    return line;
}

std::uint32_t TIniItems::FindKeyLinear(std::int32_t section, std::string_view key)
{
    const std::uint32_t hash = NameHash(key);
    // Walks up to the next header and parses as it goes. It stops at the first match, so lines
    // behind it can stay unparsed and keep their written form.
    for (std::uint32_t line = sections_.At(section).firstLine; line < count_; ++line) {
        TIniItem &item = lines_[line];
        if (item.kind == LineKind::Section)
            break;
        if (item.kind == LineKind::Unparsed)
            Parse(line);
        if (item.kind == LineKind::Key && item.hash == hash && NamesEqual(TextOf(item), key))
            return line;
    }
    return kNoLine;
}

std::uint32_t TIniItems::FindKeyIndexed(std::int32_t section, std::string_view key, std::uint32_t hash)
{
    if (storageMoved_) {
        sections_.DiscardKeyIndexes();
        storageMoved_ = false;
    }
    if (sections_.At(section).keyIndex == TSectionItem::kNoKeyIndex)
        BuildKeyIndex(section);
    // Fetched after BuildKeyIndex, which can move the store. Buckets are in line order, so the
    // first of several equal keys wins, as in the linear search.
    const KeyIndexView index = sections_.KeyIndex(section);
    const std::uint32_t bucket = bucketOf(hash);
    for (std::uint32_t k = index.bucketStart[bucket]; k < index.bucketStart[bucket + 1]; ++k) {
        const TIniItem &item = lines_[index.lines[k]];
        if (item.hash == hash && NamesEqual(TextOf(item), key))
            return index.lines[k];
    }
    return kNoLine;
}

// Two walks over the section: count the key lines per bucket, then place them.
void TIniItems::BuildKeyIndex(std::int32_t section)
{
    std::array<std::uint32_t, 257> bucketStart {};
    const std::uint32_t firstLine = sections_.At(section).firstLine;
    std::uint32_t end = firstLine;
    for (; end < count_ && lines_[end].kind != LineKind::Section; ++end) {
        if (lines_[end].kind == LineKind::Unparsed)
            Parse(end);
        // Counts one place too high so that the running sum turns counts into starts: 2 lines in
        // bucket 0 and 3 in bucket 2 give 0, 2, 0, 3 and then 0, 2, 2, 5. The last entry becomes
        // the total.
        if (lines_[end].kind == LineKind::Key)
            ++bucketStart[bucketOf(lines_[end].hash) + 1];
    }
    for (std::size_t b = 1; b < bucketStart.size(); ++b)
        bucketStart[b] += bucketStart[b - 1];
    // Room for every possible index at once: one block, touched only where written.
    sections_.ReserveKeyIndexes(257 * statistics_.sectionHeaders + statistics_.unparsedLines);
    std::uint32_t *index = sections_.NewKeyIndex(section, bucketStart[256]);
    // The starts are copied before the second walk, which advances the local ones as it places
    // lines.
    std::copy(bucketStart.begin(), bucketStart.end(), index);
    std::uint32_t *lines = index + 257;
    for (std::uint32_t line = firstLine; line < end; ++line) {
        if (lines_[line].kind == LineKind::Key)
            lines[bucketStart[bucketOf(lines_[line].hash)]++] = line;
    }
}

std::uint32_t TIniItems::AddKey(std::int32_t section, std::string_view key)
{
    // Stored without outer blanks, the form Parse would give when the file is loaded again.
    const std::string_view name = trimmed(key);
    const std::uint32_t firstLine = sections_.At(section).firstLine;
    std::uint32_t insertion = firstLine;
    for (std::uint32_t line = firstLine; line < count_; ++line) {
        const LineKind kind = lines_[line].kind;
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Unparsed)
            Parse(line);
        // The key goes behind the last key or text line, before trailing blanks and comments. With
        // keys at 5 and 6, a blank at 7 and the next header at 8, it is inserted at 7 and the next
        // section's first line moves from 9 to 10.
        if (lines_[line].kind == LineKind::Key || lines_[line].kind == LineKind::Text)
            insertion = line + 1;
    }
    Insert(insertion, TIniItem {Store(std::string(name)), 0, 0, 0, NameHash(name), LineKind::Key,
                                kOwnedText});
    sections_.ShiftBehind(insertion, 1);
    // The indexes hold absolute line numbers, which are now off by one behind the insertion.
    sections_.DiscardKeyIndexes();
    return insertion;
}

// The line numbers hold until a line is inserted or removed.
std::vector<std::uint32_t> TIniItems::KeyLines(std::int32_t section)
{
    std::vector<std::uint32_t> keys;
    for (std::uint32_t line = sections_.At(section).firstLine; line < count_; ++line) {
        const LineKind kind = lines_[line].kind;
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Unparsed)
            Parse(line);
        if (lines_[line].kind == LineKind::Key)
            keys.push_back(line);
    }
    return keys;
}

std::vector<std::string> TIniItems::SectionNames()
{
    std::vector<std::string> names;
    names.reserve(statistics_.sectionHeaders);
    // Comes after reserve, so it covers the block the names will be built in.
    AdviseHugePages(names.data(), names.capacity() * sizeof(std::string));
    for (std::uint32_t line = 0; line < count_; ++line) {
        // Listing the sections also parses the lines, so a later save writes them in parsed form.
        // Repeated headers are listed each time, in file order.
        if (lines_[line].kind == LineKind::Unparsed)
            Parse(line);
        if (lines_[line].kind == LineKind::Section) {
            const std::string_view text = TextOf(lines_[line]);
            names.emplace_back(text.substr(1, text.size() - 2));
        }
    }
    return names;
}

std::string_view TIniItems::Name(std::uint32_t line) const
{
    return TextOf(lines_[line]);
}

// The view points into the loaded bytes or a pool string. A pool string can be replaced or moved
// by the next change, so copy the value if it has to last longer.
std::string_view TIniItems::Value(std::uint32_t line) const
{
    return ValueOf(lines_[line]);
}

void TIniItems::SetValue(std::uint32_t line, std::string value)
{
    TIniItem &item = lines_[line];
    if (item.owned & kOwnedValue) {
        pool_[item.valueStart] = std::move(value);
        return;
    }
    // valueLength stays as it was, because ValueOf takes the length of a pooled value from the
    // string itself.
    item.valueStart = Store(std::move(value));
    item.owned |= kOwnedValue;
}

void TIniItems::EraseSection(std::int32_t section)
{
    const std::uint32_t header = sections_.At(section).firstLine - 1;
    std::uint32_t end = header;
    int blanksAfterComment = 0;
    for (std::uint32_t line = header + 1; line < count_; ++line) {
        const LineKind kind = lines_[line].kind;
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Comment) {
            blanksAfterComment = -1;
        } else if (kind == LineKind::Blank) {
            if (++blanksAfterComment > 0)
                end = line;
        } else {
            blanksAfterComment = 0;
            end = line;
        }
    }
    RemoveRange(header, end);
    sections_.Remove(section);
    // The id can be given to another section later, so the cache must forget it.
    if (lastSection_ == section)
        lastSection_ = TSectionItems::kNone;
    sections_.ShiftBehind(end, -std::int64_t(end - header + 1));
    sections_.DiscardKeyIndexes();
}

// Not for header lines: the section's table entry would remain. If the line is the first of its
// section, firstLine stays and now names the line that moved up.
void TIniItems::DeleteLine(std::uint32_t line)
{
    RemoveRange(line, line);
    sections_.ShiftBehind(line, -1);
    sections_.DiscardKeyIndexes();
}

} // namespace settings
