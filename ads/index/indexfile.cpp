/*
 * Keeps the tag definitions and built trees of an index in one file and cuts text into the words a
 * full-text tag indexes. A head at offset 0 points at a table of control entries, one per tag, and
 * at a checksummed block of definitions, both behind the newest tree. Adding a tag writes the tree
 * first, then the two tables and last the head, either at the end of the open file or in a
 * temporary copy that is renamed over the old one. Readers check the head first and then the
 * definitions, and damage is raised as BadIndexFile. The word functions need TagKeys::prepareWords
 * to have run for the current definition.
 */
#include "ads/index/indexfile.h"

#include "common/core/systemerror.h"
#include "common/core/win1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ads::index {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'T', 'A', 'D', 'I', '1', 0};
// Eight bytes of magic, then four 32-bit numbers: version at 8, tag count at 12, payload length at
// 16, payload checksum at 20.
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint32_t kVersion = 1;
// Bounds a tag count read from a file before it controls a loop or the size of a table.
constexpr std::uint32_t kMaxTags = 4096;

} // namespace

// CRC-32 with the reflected polynomial, started with all ones and inverted at the end; the text
// "123456789" gives 0xCBF43926 and empty input gives 0. The table is built once, on the first
// call. Stored checksums depend on each of these choices, so changing one makes existing files
// unreadable.
std::uint32_t checksum(std::span<const std::uint8_t> bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void putU32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The length in front counts UTF-8 bytes, not characters: "ä" becomes 2, 0, 0, 0, C3, A4.
// Reader::text relies on that.
void putText(std::vector<std::uint8_t> &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    putU32(out, std::uint32_t(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// A cursor over bytes it does not own, so they must outlive it. Each read asks need() before it
// touches the bytes, which keeps pos_ at or below the size.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint32_t u32()
    {
        need(4);
        const std::uint32_t v = readU32(bytes_.data() + pos_);
        pos_ += 4;
        return v;
    }
    QString text()
    {
        const std::uint32_t n = u32();
        // The length comes from the file, so it is checked before a string is made from it.
        need(n);
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(bytes_.data() + pos_), qsizetype(n));
        pos_ += n;
        return s;
    }
    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    void need(std::size_t n) const
    {
        // Compared with the rest instead of adding n to pos_, as a sum could wrap round; the
        // subtraction cannot, because pos_ never exceeds the size.
        if (n > bytes_.size() - pos_)
            throw BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten")};
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Reads the fields in exactly the order encode writes them. They carry no names or numbers in the
// file, so a field added, removed or moved in one function must change in the other as well,
// together with the version.
TagDef readTag(Reader &r)
{
    TagDef tag;
    const std::uint32_t kind = r.u32();
    if (kind > 1)
        throw BadIndexFile{QStringLiteral("unbekannte Indexart %1").arg(kind)};
    tag.fullText = kind == 1;
    tag.options = r.u32();
    tag.pageSize = r.u32();
    tag.name = r.text();
    tag.fileName = r.text();
    // The name is read before this check so that the message can tell which index is meant.
    if (tag.pageSize < ADS_MIN_INDEX_PAGE_SIZE || tag.pageSize > ADS_MAX_INDEX_PAGE_SIZE)
        throw BadIndexFile{QStringLiteral("Index %1 hat die ungültige Seitengröße %2").arg(tag.name).arg(tag.pageSize)};
    if (tag.name.isEmpty())
        throw BadIndexFile{QStringLiteral("ein Index hat keinen Namen")};
    if (!tag.fullText) {
        tag.expression = r.text();
        tag.condition = r.text();
        tag.whileClause = r.text();
        return tag;
    }
    tag.fts.field = r.text();
    // The page size is stored once, in the part common to both kinds, and copied here for the
    // full-text settings.
    tag.fts.pageSize = tag.pageSize;
    tag.fts.minWordLength = r.u32();
    tag.fts.maxWordLength = r.u32();
    tag.fts.options = r.u32();
    tag.fts.delimiters = r.text();
    tag.fts.noiseWords = r.text();
    tag.fts.dropChars = r.text();
    tag.fts.conditionalDropChars = r.text();
    return tag;
}

} // namespace

// Builds the payload first, because the header in front of it needs its length and checksum. An
// empty list gives a bare header with count 0, which decode turns back into an empty list.
std::vector<std::uint8_t> encode(const std::vector<TagDef> &tags)
{
    std::vector<std::uint8_t> payload;
    for (const TagDef &tag : tags) {
        putU32(payload, tag.fullText ? 1 : 0);
        putU32(payload, tag.options);
        putU32(payload, tag.pageSize);
        putText(payload, tag.name);
        putText(payload, tag.fileName);
        if (!tag.fullText) {
            putText(payload, tag.expression);
            putText(payload, tag.condition);
            putText(payload, tag.whileClause);
            continue;
        }
        putText(payload, tag.fts.field);
        putU32(payload, tag.fts.minWordLength);
        putU32(payload, tag.fts.maxWordLength);
        putU32(payload, tag.fts.options);
        putText(payload, tag.fts.delimiters);
        putText(payload, tag.fts.noiseWords);
        putText(payload, tag.fts.dropChars);
        putText(payload, tag.fts.conditionalDropChars);
    }
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    putU32(out, kVersion);
    putU32(out, std::uint32_t(tags.size()));
    putU32(out, std::uint32_t(payload.size()));
    // Covers the payload only; the version, count and length in the header are checked one by one
    // in decode.
    putU32(out, checksum(payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Each check prepares the next: the size and magic allow the header to be read, the length gives
// the extent of the payload, and its checksum is compared before a tag is taken from it. The
// result is complete or an exception is thrown.
std::vector<TagDef> decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0)
        throw BadIndexFile{QStringLiteral("die Datei ist keine Indexdatei dieses Programms")};
    if (readU32(bytes.data() + 8) != kVersion)
        throw BadIndexFile{QStringLiteral("die Version %1 der Indexdatei ist unbekannt").arg(readU32(bytes.data() + 8))};
    const std::uint32_t count = readU32(bytes.data() + 12);
    const std::uint32_t length = readU32(bytes.data() + 16);
    // The size was found to be at least kHeaderSize above, so the subtraction cannot wrap. The
    // length must match exactly: for a file of 124 bytes it has to be 100.
    if (length != bytes.size() - kHeaderSize)
        throw BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten oder zu lang")};
    const std::span<const std::uint8_t> payload = bytes.subspan(kHeaderSize);
    if (checksum(payload) != readU32(bytes.data() + 20))
        throw BadIndexFile{QStringLiteral("die Prüfsumme der Indexdatei stimmt nicht")};
    if (count > kMaxTags)
        throw BadIndexFile{QStringLiteral("die Indexdatei nennt %1 Indexe").arg(count)};
    Reader reader(payload);
    std::vector<TagDef> tags;
    for (std::uint32_t i = 0; i < count; ++i)
        tags.push_back(readTag(reader));
    // A count that is too small for the payload would otherwise drop the last tags without notice.
    if (!reader.atEnd())
        throw BadIndexFile{QStringLiteral("die Indexdatei enthält Daten hinter dem letzten Index")};
    return tags;
}

namespace {

// Differs from kMagic in one character, so a file is taken either for this layout or for bare
// definitions, never for both.
constexpr char kFileMagic[8] = {'O', 'R', 'T', 'A', 'D', 'I', '2', 0};
constexpr std::uint32_t kFileVersion = 3;         // written: leaves may be packed
constexpr std::uint32_t kOldestFileVersion = 2;   // read: leaves of fixed-size entries only

// Stored as two 32-bit halves, the low one first; getU64 puts them together in the same order.
void putU64(std::uint8_t *p, std::uint64_t v)
{
    writeU32(p, std::uint32_t(v));
    writeU32(p + 4, std::uint32_t(v >> 32));
}

std::uint64_t getU64(const std::uint8_t *p)
{
    return readU32(p) | (std::uint64_t(readU32(p + 4)) << 32);
}

// The next multiple of btree::kUnit; a multiple stays as it is. With a unit of 512, 1000 would
// become 1024 and 1024 would remain 1024.
std::uint64_t roundUp(std::uint64_t n)
{
    return (n + btree::kUnit - 1) / btree::kUnit * btree::kUnit;
}

} // namespace

// Looks at the magic only, so a damaged file can still answer true; decode does the full check.
bool isDefinitionsOnly(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kMagic, 8) == 0;
}

// Numbers sit at fixed offsets: version 8, tag count 12, definitions 16 and 24, control table 32.
// Bytes 28 to 31 stay zero but are part of the checksum, which covers the first 40 bytes and is
// stored right behind them.
std::vector<std::uint8_t> encodeSuperblock(const Superblock &block)
{
    std::vector<std::uint8_t> out(kSuperblockSize, 0);
    std::memcpy(out.data(), kFileMagic, 8);
    writeU32(out.data() + 8, kFileVersion);
    writeU32(out.data() + 12, block.tagCount);
    putU64(out.data() + 16, block.definitionsOffset);
    writeU32(out.data() + 24, block.definitionsLength);
    putU64(out.data() + 32, block.controlOffset);
    writeU32(out.data() + 40, checksum(std::span(out.data(), 40)));
    return out;
}

// Expects the start of the file in `bytes` and the size of the whole file in `fileSize`. Besides
// the checksum it proves that both tables lie inside the file, so later reads can use the offsets
// as they are.
Superblock decodeSuperblock(std::span<const std::uint8_t> bytes, std::uint64_t fileSize)
{
    if (bytes.size() < kSuperblockSize || std::memcmp(bytes.data(), kFileMagic, 8) != 0)
        throw BadIndexFile{QStringLiteral("die Datei ist keine Indexdatei dieses Programms")};
    const std::uint32_t version = readU32(bytes.data() + 8);
    if (version < kOldestFileVersion || version > kFileVersion)
        throw BadIndexFile{QStringLiteral("die Version %1 der Indexdatei ist unbekannt").arg(version)};
    if (readU32(bytes.data() + 40) != checksum(bytes.subspan(0, 40)))
        throw BadIndexFile{QStringLiteral("die Prüfsumme des Dateikopfs stimmt nicht")};
    Superblock block;
    block.tagCount = readU32(bytes.data() + 12);
    block.definitionsOffset = getU64(bytes.data() + 16);
    block.definitionsLength = readU32(bytes.data() + 24);
    block.controlOffset = getU64(bytes.data() + 32);
    // Each offset is compared with the file size before it is subtracted from it, as the
    // difference would wrap otherwise. In a file of 10000 bytes, definitions at 9000 may be 1000
    // long, but not 1001. The product is formed in 64 bits so that it cannot overflow.
    if (block.tagCount > kMaxTags || block.definitionsOffset > fileSize
        || block.definitionsLength > fileSize - block.definitionsOffset || block.controlOffset % btree::kControlSize != 0
        || block.controlOffset > fileSize
        || std::uint64_t(block.tagCount) * btree::kControlSize > fileSize - block.controlOffset)
        throw BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten")};
    return block;
}

// Scratch space up to this size stays with a thread for the next call.
constexpr std::size_t kKeptScratchBytes = 64 * 1024;

// Must run again whenever def changes, since the word functions read only the tables built here.
// Later steps override earlier ones: a character that is both a drop character and a delimiter
// ends the word.
void TagKeys::prepareWords()
{
    noise.clear();
    // Upper-cased because forEachWord compares them with words that are upper-cased already.
    for (const QString &n : def.fts.noiseWords.toUpper().split(u' ', Qt::SkipEmptyParts))
        noise.push_back(common::toWin1252(n));
    charClass.fill(kWordChar);
    for (const char c : common::toWin1252(def.fts.dropChars))
        charClass[std::uint8_t(c)] = kDropped;
    // The length is given because the list ends with a NUL that belongs to it. As NUL ends a word,
    // no word contains one from the text, and distinctWords can pad with NUL without ambiguity.
    for (const char c : std::string_view(" \t\r\n\0", 5))
        charClass[std::uint8_t(c)] = kEndsWord;
    for (const char c : common::toWin1252(def.fts.delimiters))
        charClass[std::uint8_t(c)] = kEndsWord;
    // Added as a flag beside the class, not in its place: the character still counts as part of a
    // word and is removed only at its edges.
    for (const char c : common::toWin1252(def.fts.conditionalDropChars))
        charClass[std::uint8_t(c)] |= kTrimmed;
}

namespace {

// Calls take(word) for every word of `text` that the settings index, upper-cased,
// without drop characters and trimmed of conditional drop characters.
template <typename Emit>
void forEachWord(const TagKeys &keys, std::string_view text, Emit take)
{
    const auto &upper = common::win1252UpperTable();
    const auto &charClass = keys.charClass;
    // No word is longer than the text, so the buffer never grows inside the
    // loop. It is kept per thread for texts of ordinary size, as this runs
    // for every record of a build.
    thread_local std::string kept;
    std::string own;
    std::string &buffer = text.size() <= kKeptScratchBytes ? kept : own;
    // The buffer only grows, so its size says nothing about the current text; `length` alone tells
    // how much of it is in use.
    if (buffer.size() < text.size())
        buffer.resize(text.size());
    char *const word = buffer.data();
    std::size_t length = 0;
    // Ends the current word. With "-" as a conditional drop character, "-foo-bar-" arrives here as
    // "-FOO-BAR-" and leaves as "FOO-BAR". The length limits apply to those 7 characters, after
    // trimming, and so does the search among the noise words. With a minimum of 1 or more, the
    // empty words between neighbouring delimiters fall away here too.
    const auto flush = [&] {
        std::size_t begin = 0, end = length;
        while (end > begin && (charClass[std::uint8_t(word[end - 1])] & TagKeys::kTrimmed))
            --end;
        while (begin < end && (charClass[std::uint8_t(word[begin])] & TagKeys::kTrimmed))
            ++begin;
        const std::size_t kept = end - begin;
        if (kept >= keys.def.fts.minWordLength && kept <= keys.def.fts.maxWordLength) {
            const std::string_view w(word + begin, kept);
            // The view points into the buffer, which the next word overwrites, so the receiver has
            // to copy what it wants to keep.
            if (std::find(keys.noise.begin(), keys.noise.end(), w) == keys.noise.end())
                take(w);
        }
        length = 0;
    };
    for (const char c : text) {
        // A dropped character matches neither branch: it is left out and the word goes on. With
        // the apostrophe dropped, "don't" becomes "DONT", not two words.
        const std::uint8_t kind = charClass[std::uint8_t(c)] & ~TagKeys::kTrimmed;
        if (kind == TagKeys::kWordChar)
            word[length++] = char(upper[std::uint8_t(c)]);
        else if (kind == TagKeys::kEndsWord)
            flush();
    }
    // The last word has no delimiter behind it when the text ends with a word character.
    flush();
}

} // namespace

// Keeps the order of the text and repeated words; earlier contents of `out` are discarded.
void TagKeys::split(const std::string &text, std::vector<std::string> &out) const
{
    out.clear();
    forEachWord(*this, text, [&out](std::string_view word) { out.emplace_back(word); });
}

// Fills `out` with the different words in byte order, each padded with NUL to `width`, and answers
// their number. With width 4 the text "b a b" gives "A" and "B" in 8 bytes and the answer 2, if
// single letters are indexed. `width` must not be below the maximum word length, or the padding
// length would wrap round.
std::size_t TagKeys::distinctWords(std::string_view text, std::size_t width, std::string &out) const
{
    // Kept per thread: called for every record, the words would otherwise cost two allocations each time.
    thread_local std::string all;
    thread_local std::vector<std::string_view> words;
    all.clear();
    std::size_t count = 0;
    forEachWord(*this, text, [&](std::string_view word) {
        all.append(word);
        all.append(width - word.size(), '\0');
        ++count;
    });
    // The views are made only now because appending may move the storage of `all`; the fixed width
    // makes word i start at i * width.
    words.clear();
    for (std::size_t i = 0; i < count; ++i)
        words.emplace_back(all.data() + i * width, width);
    // Compares as unsigned bytes, and the NUL padding sorts a word before its extensions: "AB"
    // comes before "ABC".
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    out.clear();
    for (const std::string_view word : words)
        out.append(word);
    // Counted before the scratch space is given up below, which empties `words` along with the
    // text its views point into.
    const std::size_t distinct = words.size();
    if (all.capacity() > kKeptScratchBytes) {
        std::string().swap(all);
        std::vector<std::string_view>().swap(words);
    }
    return distinct;
}

namespace {

// Copies the bytes [from, to) of one file into the same place of another
// within the kernel, without mapping them; answers how far it got (the rest,
// if any, is copied by the caller, e.g. where the file system cannot).
std::uint64_t copyInKernel(btree::PageArea &from, btree::PageArea &into, std::uint64_t begin, std::uint64_t end)
{
    // Answering `begin` means that nothing was copied, so the caller copies the whole range.
    if (!from.isFile())
        return begin;
    loff_t in = loff_t(begin), out = loff_t(begin);
    while (std::uint64_t(in) < end) {
        // The call moves both offsets on by what it copied, which may be less than asked for,
        // hence the loop.
        const ssize_t copied = ::copy_file_range(from.fd(), &in, into.fd(), &out, std::size_t(end - std::uint64_t(in)), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // Zero means the source ended early; an error may mean that the file system cannot do
        // this. Neither is reported here, since the caller goes on from the position answered.
        if (copied <= 0)
            break;
    }
    return std::uint64_t(in);
}

// Only starts the writing and ignores the result. It gives no durability, so the sync calls before
// the head is switched or the file renamed are still needed.
void startWriteBack(btree::PageArea &file, std::uint64_t offset, std::uint64_t length)
{
    ::sync_file_range(file.fd(), off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
}

} // namespace

namespace {

using TreeBuilder = std::function<btree::Control(std::uint64_t, const btree::PageWriter &, std::uint64_t &)>;

// Has to be called directly after the failed sync, as it reads errno, which any call in between
// could change.
[[noreturn]] void failSync()
{
    const int error = errno;
    throw btree::BadPage{QStringLiteral("die Indexdatei kann nicht gesichert werden (%1)")
                             .arg(common::SystemErrorText(error)), error};
}

// Writes the new tree from `offset` on into `into`, then the control entries
// and the definitions behind it; answers the head that points at them.
Superblock writeTagAndTables(btree::PageArea &into, btree::PageArea *old, const Superblock *oldBlock,
                             const std::vector<TagDef> &defs, std::uint64_t offset, const TreeBuilder &build)
{
    // Writing back starts at once for what is written, so the disk works while
    // the keys are sorted and the closing fsync has little left to wait for.
    std::uint64_t end = offset;
    // `end` goes in by reference and is read afterwards to place the tables behind the tree.
    const btree::Control added = build(offset, [&into](std::uint64_t at, const std::uint8_t *bytes, std::size_t n) {
        into.write(at, bytes, n);
        startWriteBack(into, at, n);
    }, end);
    Superblock block;
    block.tagCount = std::uint32_t(defs.size());
    // decodeSuperblock demands a multiple of btree::kControlSize here, so btree::kUnit has to be
    // one as well.
    block.controlOffset = roundUp(end);
    std::vector<std::uint8_t> controls(defs.size() * btree::kControlSize, 0);
    // Entries are matched by position, not by name: `defs` must hold the old tags in their old
    // order with the new one last, and so is never empty. The loop stops before the last entry,
    // which gets the control of the tree just built.
    for (std::size_t i = 0; i + 1 < defs.size(); ++i) {
        // Without an old head, or if the entry cannot be reached, the tag is recorded as unbuilt
        // instead of failing the whole write.
        const std::uint8_t *bytes =
            oldBlock ? old->at(oldBlock->controlOffset + i * btree::kControlSize, btree::kControlSize) : nullptr;
        if (bytes) {
            std::memcpy(controls.data() + i * btree::kControlSize, bytes, btree::kControlSize);
            if (bytes[0] & 1) { // an interrupted change: the tree is built anew on first use
                btree::Control unbuilt;
                unbuilt.pageSize = defs[i].pageSize;
                btree::encodeControl(unbuilt, controls.data() + i * btree::kControlSize);
            }
        } else {
            btree::Control unbuilt;
            unbuilt.pageSize = defs[i].pageSize;
            btree::encodeControl(unbuilt, controls.data() + i * btree::kControlSize);
        }
    }
    btree::encodeControl(added, controls.data() + (defs.size() - 1) * btree::kControlSize);
    into.write(block.controlOffset, controls.data(), controls.size());
    const std::vector<std::uint8_t> definitions = encode(defs);
    block.definitionsOffset = block.controlOffset + controls.size();
    block.definitionsLength = std::uint32_t(definitions.size());
    // The head is only returned, not written: until the caller stores it, nothing in the file
    // points at the new tables.
    into.write(block.definitionsOffset, definitions.data(), definitions.size());
    return block;
}

// Appends to the open index file and switches to the new state with one
// write of the head, after everything it points at is on the disk. A process
// killed before that leaves unused bytes behind the old state.
void appendNewTag(btree::PageArea &file, const Superblock &oldBlock, const std::vector<TagDef> &defs,
                  const TreeBuilder &build, bool sync)
{
    // Remembered so that a failure can cut the file back to it. Old tree pages stay in place and
    // in use; the old tables are left behind as unused bytes.
    const std::uint64_t oldSize = file.size();
    Superblock block;
    try {
        block = writeTagAndTables(file, &file, &oldBlock, defs, roundUp(oldSize), build);
        // Must come before the head is written. Otherwise a power failure could leave a new head
        // on the disk that points at data which never got there.
        if (sync && ::fdatasync(file.fd()) != 0)
            failSync();
    } catch (...) {
        // Should this fail too, the old state is still valid: the bytes behind it are only unused.
        [[maybe_unused]] const int rc = ::ftruncate(file.fd(), off_t(oldSize));
        throw;
    }
    // Outside the try block on purpose: once writing the head has begun, it may already point at
    // the new bytes, and cutting them off would destroy the new state.
    const std::vector<std::uint8_t> head = encodeSuperblock(block);
    file.write(0, head.data(), head.size());
    if (sync && ::fdatasync(file.fd()) != 0)
        failSync();
}

// Builds the complete file beside the old one, which stays untouched until the rename. `old` may
// be null only if `oldBlock` is null too.
void replaceWithNewTag(const QString &path, btree::PageArea *old, const Superblock *oldBlock,
                       const std::vector<TagDef> &defs, const TreeBuilder &build, bool sync)
{
    const QString tempPath = path + QStringLiteral(".neu");
    btree::PageArea temp;
    {
        const QByteArray name = QFile::encodeName(tempPath);
        // Empties a temporary file that an earlier run may have left behind.
        const int fd = ::open(name.constData(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            throw btree::BadPage{QStringLiteral("die Indexdatei %1 kann nicht angelegt werden (%2)")
                                     .arg(tempPath, common::SystemErrorText(error)), error};
        }
        ::close(fd);
    }
    try {
        if (temp.openFile(tempPath, false) != 0)
            throw btree::BadPage{QStringLiteral("die Indexdatei %1 kann nicht geöffnet werden").arg(tempPath)};
        std::uint64_t offset = kSuperblockSize;
        const std::vector<std::uint8_t> zero(kSuperblockSize, 0);
        // As long as the head is zero it lacks the magic, so decodeSuperblock refuses a
        // half-written file.
        temp.write(0, zero.data(), zero.size());
        if (oldBlock) {
            const std::uint64_t size = old->size();
            // Copies to the same offsets, so that positions stored in the old control entries
            // remain right. The loop takes up where the kernel stopped, in pieces of 1 MiB: for
            // 2.5 MiB left over, two full pieces and one of half that size. If the kernel copied
            // everything, it does not run at all.
            for (std::uint64_t at = copyInKernel(*old, temp, kSuperblockSize, size); at < size; at += std::uint64_t(1) << 20) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(std::uint64_t(1) << 20, size - at));
                const std::uint8_t *bytes = old->at(at, n);
                if (!bytes)
                    throw btree::BadPage{QStringLiteral("die alte Indexdatei kann nicht gelesen werden")};
                temp.write(at, bytes, n);
            }
            offset = roundUp(size);
        }
        startWriteBack(temp, 0, offset);
        const Superblock block = writeTagAndTables(temp, old, oldBlock, defs, offset, build);
        const std::vector<std::uint8_t> head = encodeSuperblock(block);
        temp.write(0, head.data(), head.size());
        // Before the rename, or after a power failure the final name could belong to a file with
        // missing contents.
        if (sync && ::fsync(temp.fd()) != 0)
            failSync();
        // Replaces the old file in one step: whoever opens the path gets either the old file or
        // the complete new one.
        if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
            const int error = errno;
            throw btree::BadPage{QStringLiteral("die Indexdatei kann nicht ersetzt werden (%1)")
                                     .arg(common::SystemErrorText(error)), error};
        }
    } catch (...) {
        QFile::remove(tempPath);
        throw;
    }
    if (!sync)
        return;
    // The rename is an entry in the folder, which needs its own sync to last. Errors are ignored
    // here, because the new file is already in place.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

// Appends only when asked to and when the old state is an open, writable file with a valid head;
// in all other cases the file is written anew. `oldBlock` is not updated, so the caller has to
// read the head again. After a replacement `old` still refers to the previous file, and the path
// must be reopened to see the new tag.
void writeWithNewTag(const QString &path, btree::PageArea *old, const Superblock *oldBlock, bool inPlace, bool sync,
                     const std::vector<TagDef> &defs, const TreeBuilder &build)
{
    if (inPlace && old && oldBlock && old->isFile() && old->writable())
        appendNewTag(*old, *oldBlock, defs, build, sync);
    else
        replaceWithNewTag(path, old, oldBlock, defs, build, sync);
}

} // namespace ads::index
