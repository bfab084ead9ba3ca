/*
 * Converts index definitions to the bytes of an index file and back, and maintains the sorted keys
 * and word lists that lookups use in memory. encode puts a checked header before the payload, and
 * decode verifies that header before Reader walks the payload field by field, so both must keep
 * the same field order. Only definitions reach the file; keys and words are filled record by
 * record through add and addWords, which note their progress in built.
 */
#include "ads/adsindexfile.h"

#include "common/core/win1252.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace ads::index {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'T', 'A', 'D', 'I', '1', 0};
// 8 magic bytes plus four 4-byte numbers: version, tag count, payload length, checksum.
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxTags = 4096;

} // namespace

std::uint32_t checksum(std::span<const std::uint8_t> bytes)
{
    // Built once, on the first call. Each entry is the CRC remainder of one byte value, so the
    // loop below handles a byte per lookup instead of eight bit steps.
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

// Writes the low byte first whatever the host's byte order: 1024 becomes 00 04 00 00.
void putU32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The length prefix counts UTF-8 bytes, not characters: "ü" is stored as length 2 followed by C3
// BC.
void putText(std::vector<std::uint8_t> &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    putU32(out, std::uint32_t(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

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
        need(n);
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(bytes_.data() + pos_), qsizetype(n));
        pos_ += n;
        return s;
    }
    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    void need(std::size_t n) const
    {
        // pos_ never passes the end, so the subtraction cannot wrap; comparing against the
        // remainder also avoids an overflow that pos_ + n could have with a huge length.
        if (n > bytes_.size() - pos_)
            throw BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten")};
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Reads fields in exactly the order encode writes them. The kind read first decides which tail
// follows the common fields: three texts for a tag, the word settings for a full-text index.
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
    // The page size is stored once, among the common fields, and copied into the settings here.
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
    // The payload is complete by now because the header carries its length and checksum. The
    // numbers land at offsets 8, 12, 16 and 20, where decode looks for them.
    std::vector<std::uint8_t> out(kMagic, kMagic + 8);
    putU32(out, kVersion);
    putU32(out, std::uint32_t(tags.size()));
    putU32(out, std::uint32_t(payload.size()));
    putU32(out, checksum(payload));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<TagDef> decode(std::span<const std::uint8_t> bytes)
{
    // The size test comes first so that the fixed header offsets below can be read without running
    // past the end.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 8) != 0)
        throw BadIndexFile{QStringLiteral("die Datei ist keine Indexdatei dieses Programms")};
    if (readU32(bytes.data() + 8) != kVersion)
        throw BadIndexFile{QStringLiteral("die Version %1 der Indexdatei ist unbekannt").arg(readU32(bytes.data() + 8))};
    const std::uint32_t count = readU32(bytes.data() + 12);
    const std::uint32_t length = readU32(bytes.data() + 16);
    // Must match exactly, so a file with extra bytes is refused as well as a short one.
    if (length != bytes.size() - kHeaderSize)
        throw BadIndexFile{QStringLiteral("die Indexdatei ist abgeschnitten oder zu lang")};
    const std::span<const std::uint8_t> payload = bytes.subspan(kHeaderSize);
    if (checksum(payload) != readU32(bytes.data() + 20))
        throw BadIndexFile{QStringLiteral("die Prüfsumme der Indexdatei stimmt nicht")};
    // The count sits in the header, which the checksum does not cover, so it gets its own limit
    // before any tag is read.
    if (count > kMaxTags)
        throw BadIndexFile{QStringLiteral("die Indexdatei nennt %1 Indexe").arg(count)};
    Reader reader(payload);
    std::vector<TagDef> tags;
    for (std::uint32_t i = 0; i < count; ++i)
        tags.push_back(readTag(reader));
    // Catches a count that is lower than the number of tags in the payload.
    if (!reader.atEnd())
        throw BadIndexFile{QStringLiteral("die Indexdatei enthält Daten hinter dem letzten Index")};
    return tags;
}

int writeAtomically(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    // Data goes to a temporary file until commit renames it over path; leaving early keeps the old
    // file. The returned codes are fixed per step, not taken from the system.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return EACCES;
    if (file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size())) {
        file.cancelWriting();
        return ENOSPC;
    }
    return file.commit() ? 0 : EIO;
}

std::size_t TagKeys::lowerBound(std::string_view key) const
{
    // Cutting each key to the length of k keeps the order sorted for the search. With keys ABEL,
    // ADAM, BERT, searching "AD" gives position 1; "C" gives 3, the end.
    const auto it = std::lower_bound(order.begin(), order.end(), key, [this](std::uint32_t record, std::string_view k) {
        return keyOf(record).substr(0, k.size()) < k;
    });
    return std::size_t(it - order.begin());
}

// Expects each record once, since a second call would insert it into order again. A record failing
// the condition still stores its key and counts as built, but stays out of order.
void TagKeys::add(std::uint32_t record, std::string key, bool passes)
{
    // Pads with blanks or cuts to the fixed width that keyOf relies on. With keyLength 4, record 2
    // occupies bytes 8 to 11.
    key.resize(std::size_t(keyLength), ' ');
    if (keys.size() < (std::size_t(record) + 1) * std::size_t(keyLength))
        keys.resize((std::size_t(record) + 1) * std::size_t(keyLength), ' ');
    std::memcpy(keys.data() + std::size_t(record) * std::size_t(keyLength), key.data(), key.size());
    if (present.size() <= record)
        present.resize(std::size_t(record) + 1, 0);
    present[record] = passes;
    built = std::max(built, record + 1);
    if (!passes)
        return;
    // The key must already be in keys, because the comparison reads it back through keyOf. Equal
    // keys fall back to the record number, so ties stay in record order whatever the order of
    // insertion.
    const auto it = std::upper_bound(order.begin(), order.end(), record, [this](std::uint32_t a, std::uint32_t b) {
        const int c = keyOf(a).compare(keyOf(b));
        return c < 0 || (c == 0 && a < b);
    });
    order.insert(it, record);
}

std::vector<std::string> FtsKeys::split(const std::string &text) const
{
    const std::string delimiters = common::toWin1252(def.fts.delimiters);
    const std::string drops = common::toWin1252(def.fts.dropChars);
    const std::string conditional = common::toWin1252(def.fts.conditionalDropChars);
    // Upper-cased because the words compared with this list are upper-cased too.
    const QStringList noiseList = def.fts.noiseWords.toUpper().split(u' ', Qt::SkipEmptyParts);
    std::vector<std::string> noise;
    for (const QString &n : noiseList)
        noise.push_back(common::toWin1252(n));
    std::vector<std::string> out;
    std::string word;
    // Conditional characters go only from the ends of a word: with "-" in that list, "-x-ray-"
    // yields "X-RAY". Length limits and noise words are tested after this trimming.
    const auto flush = [&] {
        while (!word.empty() && conditional.find(word.back()) != std::string::npos)
            word.pop_back();
        while (!word.empty() && conditional.find(word.front()) != std::string::npos)
            word.erase(0, 1);
        if (word.size() >= def.fts.minWordLength && word.size() <= def.fts.maxWordLength
            && std::find(noise.begin(), noise.end(), word) == noise.end())
            out.push_back(word);
        word.clear();
    };
    for (const char c : text) {
        if (delimiters.find(c) != std::string::npos || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            flush();
            continue;
        }
        // Skipped without ending the word: dropping "'" turns "o'neil" into "ONEIL". Delimiters
        // are tested earlier, so a character in both lists splits.
        if (drops.find(c) != std::string::npos)
            continue;
        word.push_back(char(common::win1252UpperTable()[std::uint8_t(c)]));
    }
    // The last word has no delimiter after it.
    flush();
    return out;
}

void FtsKeys::addWords(std::uint32_t record, const std::string &text)
{
    for (std::string &word : split(text)) {
        // Looking only at the last entry removes repeats within a record, provided records arrive
        // in ascending order: a word occurring twice in record 5 adds 5 once.
        std::vector<std::uint32_t> &records = words[std::move(word)];
        if (records.empty() || records.back() != record)
            records.push_back(record);
    }
    // Advances even when the text yields no words, so the record still counts as looked at.
    built = std::max(built, record + 1);
}

} // namespace ads::index
