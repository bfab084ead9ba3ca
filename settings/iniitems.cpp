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
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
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
    return hash & 0xFF;
}

// Cuts text into lines at CR LF, LF or a lone CR, up to the first zero byte.
// With SSE2 it looks at 16 bytes at a time: one bit per byte that is CR, LF
// or zero.
class LineSplitter {
public:
    explicit LineSplitter(std::string_view text) : text_(text) {}

    // Returns where the lines end: the first zero byte or the end of the text.
    template <typename OnLine>
    std::size_t Run(OnLine &&onLine)
    {
        std::size_t at = 0;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i zero = _mm_setzero_si128();
        for (; at + 16 <= text_.size(); at += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text_.data() + at));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf));
            unsigned special = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(chunk, zero))));
            for (; special != 0; special &= special - 1) {
                if (!Byte(at + static_cast<std::size_t>(std::countr_zero(special)), onLine))
                    return Finish(onLine);
            }
        }
#endif
        for (; at < text_.size(); ++at) {
            if (!Byte(at, onLine))
                break;
        }
        return Finish(onLine);
    }

private:
    // Handles a CR, LF or zero byte (other bytes pass); false at a zero byte.
    template <typename OnLine>
    bool Byte(std::size_t at, OnLine &onLine)
    {
        const char c = text_[at];
        if (c == '\0') {
            text_ = text_.substr(0, at);
            return false;
        }
        if (c != '\r' && c != '\n')
            return true;
        const bool lineFeed = c == '\n';
        if (!(lineFeed && at == afterCarriageReturn_))
            onLine(static_cast<std::uint32_t>(lineStart_), static_cast<std::uint32_t>(at - lineStart_));
        lineStart_ = at + 1;
        afterCarriageReturn_ = lineFeed ? SIZE_MAX : at + 1;
        return true;
    }

    template <typename OnLine>
    std::size_t Finish(OnLine &onLine)
    {
        if (lineStart_ < text_.size())
            onLine(static_cast<std::uint32_t>(lineStart_), static_cast<std::uint32_t>(text_.size() - lineStart_));
        return text_.size();
    }

    std::string_view text_;
    std::size_t lineStart_ = 0;
    std::size_t afterCarriageReturn_ = SIZE_MAX; // a line feed here completes CR LF
};

template <typename OnLine>
std::size_t ForEachLine(std::string_view text, OnLine &&onLine)
{
    return LineSplitter(text).Run(onLine);
}

} // namespace

std::uint32_t NameHash(std::string_view name)
{
    const auto &upper = common::win1252UpperTable();
    std::uint32_t hash = 0;
    for (const char c : name)
        hash = std::rotl(hash, 2) ^ upper[static_cast<unsigned char>(c)];
    return hash;
}

bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto &upper = common::win1252UpperTable();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])])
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
    items_.clear();
    free_.clear();
    indexed_.clear();
    keyIndexes_.clear();
}

std::int32_t TSectionItems::Add(std::uint32_t hash, std::uint32_t firstLine)
{
    std::int32_t id;
    if (free_.empty()) {
        id = static_cast<std::int32_t>(items_.size());
        items_.emplace_back();
    } else {
        id = free_.back();
        free_.pop_back();
    }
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
    while (*link != id)
        link = &At(*link).next;
    *link = item.next;
    item = TSectionItem {};
    free_.push_back(id);
}

void TSectionItems::ShiftBehind(std::uint32_t line, std::int64_t delta)
{
    for (TSectionItem &item : items_) {
        if (item.firstLine > line)
            item.firstLine = static_cast<std::uint32_t>(item.firstLine + delta);
    }
}

void TSectionItems::DiscardKeyIndexes()
{
    for (const std::int32_t id : indexed_)
        At(id).keyIndex = nullptr;
    indexed_.clear();
    keyIndexes_.clear();
}

void TSectionItems::SetKeyIndex(std::int32_t id, std::unique_ptr<KeyIndex> index)
{
    At(id).keyIndex = index.get();
    keyIndexes_.push_back(std::move(index));
    indexed_.push_back(id);
}

// ---------------------------------------------------------------- lines

TIniItems::TIniItems() = default;

TIniItems::~TIniItems()
{
    std::free(lines_);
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
    if (capacity == 0) {
        std::free(lines_);
        lines_ = nullptr;
        capacity_ = 0;
        storageMoved_ = true;
        return;
    }
    void *moved = std::realloc(lines_, std::size_t(capacity) * sizeof(TIniItem));
    if (!moved)
        throw std::bad_alloc();
    if (moved != lines_)
        storageMoved_ = true;
    lines_ = static_cast<TIniItem *>(moved);
    capacity_ = capacity;
    AdviseHugePages(lines_, std::size_t(capacity) * sizeof(TIniItem));
}

void TIniItems::EnsureCapacity(std::uint32_t wanted)
{
    if (wanted <= capacity_)
        return;
    std::uint64_t capacity = capacity_;
    while (capacity < wanted)
        capacity += capacity > 1024 ? capacity / 4 : capacity > 256 ? 512 : 128;
    Reallocate(static_cast<std::uint32_t>(std::min<std::uint64_t>(capacity, UINT32_MAX - 1)));
}

void TIniItems::LoadFromFile(const QString &fileName, std::chrono::milliseconds retryPeriod)
{
    ByteBuffer text;
    {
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
    if (text.size() >= UINT32_MAX)
        throw common::OrtivoError(QStringLiteral("Die Einstellungsdatei ist größer als 4 GB"));
    loaded_ = std::move(text);
    Reallocate(static_cast<std::uint32_t>(loaded_.size() / 16));
    textEnd_ = ForEachLine(loaded_.view(), [this](std::uint32_t start, std::uint32_t length) {
        AppendLoaded(start, length);
    });
    Reallocate(count_);
    if (statistics_.sectionHeaders > 0
        && statistics_.unparsedLines / statistics_.sectionHeaders >= 250)
        sections_.keyIndexMode = true;
}

std::string TIniItems::Text() const
{
    std::string out;
    out.reserve(loaded_.size() + count_);
    for (std::uint32_t i = 0; i < count_; ++i)
        AppendLineTo(out, lines_[i]);
    out.append(loaded_.view().substr(textEnd_));
    return out;
}

void TIniItems::SaveToFile(const QString &fileName, std::chrono::milliseconds retryPeriod) const
{
    TFileStreamEx stream(fileName, StreamMode::Create, retryPeriod);
    SaveToStream(stream);
    stream.Commit();
}

void TIniItems::SaveToStream(TFileStreamEx &stream) const
{
    std::string chunk;
    chunk.reserve(kSaveChunk + 4096);
    const auto flush = [&](std::string_view bytes) {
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

void TIniItems::AppendLineTo(std::string &out, const TIniItem &item) const
{
    const std::string_view text = TextOf(item);
    if (item.kind == LineKind::Key) {
        const std::string_view value = ValueOf(item);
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
    Kind(index);
    std::string text;
    AppendLineTo(text, lines_[index]);
    text.resize(text.size() - 2);
    return text;
}

std::string_view TIniItems::TextOf(const TIniItem &item) const
{
    if (item.owned & kOwnedText)
        return pool_[item.textStart];
    return std::string_view(loaded_.data() + item.textStart, item.textLength);
}

std::string_view TIniItems::ValueOf(const TIniItem &item) const
{
    if (item.owned & kOwnedValue)
        return pool_[item.valueStart];
    return std::string_view(loaded_.data() + item.valueStart, item.valueLength);
}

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
        std::string().swap(pool_[item.textStart]);
        freePool_.push_back(item.textStart);
    }
    if (item.owned & kOwnedValue) {
        std::string().swap(pool_[item.valueStart]);
        freePool_.push_back(item.valueStart);
    }
    item.owned = 0;
}

void TIniItems::Classify(TIniItem &item, std::string_view text)
{
    if (text.empty())
        item.kind = LineKind::Blank;
    else if (text.front() == ';')
        item.kind = LineKind::Comment;
    else if (text.front() == '[' && text.back() == ']')
        item.kind = LineKind::Section;
    else
        item.kind = LineKind::Unparsed;
}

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

void TIniItems::AppendLoaded(std::uint32_t start, std::uint32_t length)
{
    EnsureCapacity(count_ + 1);
    TIniItem &item = lines_[count_];
    item = TIniItem {start, length, 0, 0, 0, LineKind::Unparsed, 0};
    const std::string_view text(loaded_.data() + start, length);
    Classify(item, text);
    ++count_;
    Count(item.kind, 1);
    if (item.kind == LineKind::Section)
        sections_.Add(NameHash(text.substr(1, text.size() - 2)), count_);
}

std::int32_t TIniItems::AppendSection(std::string_view name)
{
    if (count_ > 0 && lines_[count_ - 1].kind != LineKind::Blank)
        Insert(count_, TIniItem {0, 0, 0, 0, 0, LineKind::Blank, 0});
    std::string header;
    header.reserve(name.size() + 2);
    header += '[';
    header += name;
    header += ']';
    Insert(count_, TIniItem {Store(std::move(header)), 0, 0, 0, 0, LineKind::Section, kOwnedText});
    return sections_.Add(NameHash(name), count_);
}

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
    std::memmove(lines_ + first, lines_ + last + 1, std::size_t(count_ - last - 1) * sizeof(TIniItem));
    count_ -= last - first + 1;
}

void TIniItems::Parse(std::uint32_t line)
{
    TIniItem &item = lines_[line];
    const std::string_view text = TextOf(item);
    const std::size_t nameStart = leadingBlanks(text);
    const std::size_t equals = text.find('=', nameStart);
    if (equals == std::string_view::npos) {
        item.kind = LineKind::Text;
        item.textStart += static_cast<std::uint32_t>(nameStart);
        item.textLength -= static_cast<std::uint32_t>(nameStart);
        return;
    }
    const std::string_view name = trimmed(text.substr(nameStart, equals - nameStart));
    const std::string_view rest = text.substr(equals + 1);
    const std::string_view value = trimmed(rest);
    item.kind = LineKind::Key;
    item.valueStart = item.textStart + static_cast<std::uint32_t>(equals + 1 + leadingBlanks(rest));
    item.valueLength = static_cast<std::uint32_t>(value.size());
    item.textStart += static_cast<std::uint32_t>(nameStart);
    item.textLength = static_cast<std::uint32_t>(name.size());
    item.hash = NameHash(name);
}

std::int32_t TIniItems::FindSection(std::string_view name, bool create)
{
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
    if (!sections_.At(section).keyIndex)
        BuildKeyIndex(section);
    const KeyIndex &index = *sections_.At(section).keyIndex;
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
    auto index = std::make_unique<KeyIndex>();
    const std::uint32_t firstLine = sections_.At(section).firstLine;
    std::uint32_t end = firstLine;
    for (; end < count_ && lines_[end].kind != LineKind::Section; ++end) {
        if (lines_[end].kind == LineKind::Unparsed)
            Parse(end);
        if (lines_[end].kind == LineKind::Key)
            ++index->bucketStart[bucketOf(lines_[end].hash) + 1];
    }
    for (std::size_t b = 1; b < index->bucketStart.size(); ++b)
        index->bucketStart[b] += index->bucketStart[b - 1];
    std::array<std::uint32_t, 256> next;
    std::copy_n(index->bucketStart.begin(), 256, next.begin());
    index->lines.resize(index->bucketStart[256]);
    for (std::uint32_t line = firstLine; line < end; ++line) {
        if (lines_[line].kind == LineKind::Key)
            index->lines[next[bucketOf(lines_[line].hash)]++] = line;
    }
    sections_.SetKeyIndex(section, std::move(index));
}

std::uint32_t TIniItems::AddKey(std::int32_t section, std::string_view key)
{
    const std::string_view name = trimmed(key);
    const std::uint32_t firstLine = sections_.At(section).firstLine;
    std::uint32_t insertion = firstLine;
    for (std::uint32_t line = firstLine; line < count_; ++line) {
        const LineKind kind = lines_[line].kind;
        if (kind == LineKind::Section)
            break;
        if (kind == LineKind::Unparsed)
            Parse(line);
        if (lines_[line].kind == LineKind::Key || lines_[line].kind == LineKind::Text)
            insertion = line + 1;
    }
    Insert(insertion, TIniItem {Store(std::string(name)), 0, 0, 0, NameHash(name), LineKind::Key,
                                kOwnedText});
    sections_.ShiftBehind(insertion, 1);
    sections_.DiscardKeyIndexes();
    return insertion;
}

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
    for (std::uint32_t line = 0; line < count_; ++line) {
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
    if (lastSection_ == section)
        lastSection_ = TSectionItems::kNone;
    sections_.ShiftBehind(end, -std::int64_t(end - header + 1));
    sections_.DiscardKeyIndexes();
}

void TIniItems::DeleteLine(std::uint32_t line)
{
    RemoveRange(line, line);
    sections_.ShiftBehind(line, -1);
    sections_.DiscardKeyIndexes();
}

} // namespace settings
