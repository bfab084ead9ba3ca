// Full-text indexes: the words taken ahead on a thread of their own while a
// rebuild builds the tags, and full-text queries.
#include "ads/index.h"
#include "ads/table/indexshared.h"

#include "ads/error.h"
#include "ads/index/btree.h"
#include "ads/index/indexfile.h"
#include "ads/record/codec.h"
#include "ads/sort/extsort.h"
#include "common/core/win1252.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ads {

namespace {

// A full-text query: words (a trailing * matches as prefix), AND, OR, NOT and
// parentheses; two words side by side mean AND.
class FtsQuery {
public:
    using Set = std::vector<std::uint32_t>;
    using Lookup = std::function<Set(const std::string &word, bool prefix)>;

    FtsQuery(const QString &query, std::uint32_t records, Lookup lookup) : records_(records), lookup_(std::move(lookup))
    {
        QString current;
        for (const QChar c : query) {
            if (c == u'(' || c == u')' || c.isSpace()) {
                if (!current.isEmpty())
                    tokens_.push_back(current);
                current.clear();
                if (!c.isSpace())
                    tokens_.push_back(QString(c));
            } else {
                current += c;
            }
        }
        if (!current.isEmpty())
            tokens_.push_back(current);
    }

    Set run(const QString &text)
    {
        Set result = parseOr();
        if (pos_ < tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage \"%1\": unerwartetes \"%2\".")
                                                             .arg(text, tokens_[pos_]));
        return result;
    }

private:
    bool peek(const char *word) const
    {
        return pos_ < tokens_.size() && tokens_[pos_].compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    Set parseOr()
    {
        Set left = parseAnd();
        while (peek("OR")) {
            ++pos_;
            const Set right = parseAnd();
            Set merged;
            std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(merged));
            left = std::move(merged);
        }
        return left;
    }

    Set parseAnd()
    {
        Set left = parseNot();
        while (pos_ < tokens_.size() && !peek("OR") && tokens_[pos_] != u")") {
            if (peek("AND"))
                ++pos_;
            const Set right = parseNot();
            Set both;
            std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
            left = std::move(both);
        }
        return left;
    }

    Set parseNot()
    {
        if (!peek("NOT"))
            return parseWord();
        ++pos_;
        const Set inner = parseNot();
        Set result;
        std::size_t i = 0;
        for (std::uint32_t r = 0; r < records_; ++r) {
            while (i < inner.size() && inner[i] < r)
                ++i;
            if (i == inner.size() || inner[i] != r)
                result.push_back(r);
        }
        return result;
    }

    Set parseWord()
    {
        if (pos_ >= tokens_.size())
            throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ein Suchwort fehlt."));
        const QString token = tokens_[pos_++];
        if (token == u"(") {
            Set inner = parseOr();
            if (pos_ >= tokens_.size() || tokens_[pos_] != u")")
                throw EADSDatabaseError(AE_INVALID_ARGUMENT, QStringLiteral("Suchanfrage: ')' fehlt."));
            ++pos_;
            return inner;
        }
        const bool prefix = token.endsWith(u'*');
        std::string word = common::toWin1252(prefix ? token.chopped(1) : token);
        for (char &c : word)
            c = char(common::win1252UpperTable()[std::uint8_t(c)]);
        return lookup_(word, prefix);
    }

    std::uint32_t records_;
    Lookup lookup_;
    std::vector<QString> tokens_;
    std::size_t pos_ = 0;
};

} // namespace

void TAdsTable::PrepareFullTextIndex(const QString &tag, const AdsFtsSettings &settings, std::uint64_t expectedWords)
{
    dropWordsAhead();
    if (!Active() || !exclusive_ || !file_.writable() || damaged_ || !memo_.isOpen() || !indexProblem_.isEmpty())
        return;
    index::TagDef definition;
    definition.name = tag;
    definition.fullText = true;
    definition.fts = settings;
    definition.pageSize = settings.pageSize;
    const index::TagDef def = storedDefinition(definition);
    const TAdsField *field = FindField(def.fts.field);
    if (!field || field->NativeType() != FieldType::Memo || !wordLengthProblem(def).isEmpty()
        || layout_.recordLength > kWindowBytes)
        return; // CreateIndex refuses it or takes the words itself
    finishJournal(); // the words are taken from the records in the files
    refreshCount();
    memo_.remap();
    const auto header = memo::parseHeader(std::span<const std::uint8_t>(memo_.data(), memo_.mappedSize()),
                                          memo_.mappedSize());
    if (!header)
        return;
    auto ahead = std::make_unique<index::WordsAhead>();
    ahead->def = def;
    ahead->keys = fullTextKeys(def);
    ahead->memoBlockSize = header->blockSize;
    ahead->inFiles = index::WordsAhead::filesHold(count_, header->nextFreeBlock);
    const std::size_t entrySize = std::size_t(def.fts.maxWordLength) + 4;
    const std::size_t proposed = std::max<std::uint64_t>(proposalSize(tag), expectedWords);
    ahead->wantStarts = proposed > 0 && fitsSortMemory(entrySize, proposed);
    // Words sorted beside the appends and the tags built meanwhile take a
    // quarter of the sort memory; words walked in a proposed order are not
    // sorted and take it all (they only fit when the old order did).
    ahead->sorter = newSorter(entrySize, ahead->wantStarts ? engineSettings().sortMemory : engineSettings().sortMemory / 4);
    if (ahead->wantStarts)
        ahead->sorter->reserve(proposed, false);
    try {
        ahead->thread = std::thread([this, taking = ahead.get()] { taking->complete = wordsFromFiles(*taking); });
    } catch (const std::system_error &) {
        return;
    }
    wordsAhead_ = std::move(ahead);
}

// Takes every record's full-text words into the sorter, as collectEntries
// does, reading the files in blocks of its own (on a thread beside the
// table's) as far as they hold records, and following them as the table
// writes its appends out until takeWordsAhead says no more come. False when
// it was stopped, a block cannot be read, or a memo value cannot be read in
// a forward pass; the build takes the words itself then.
bool TAdsTable::wordsFromFiles(index::WordsAhead &ahead) const
{
    try {
        const index::TagKeys &keys = *ahead.keys;
        const std::size_t length = std::size_t(keys.keyLength);
        const std::uint32_t recordLength = layout_.recordLength;
        const std::uint32_t fieldOffset = layout_.fields[std::size_t(keys.field)].offset;
        const std::uint32_t perBlock = std::uint32_t(kWindowBytes / recordLength);
        std::vector<std::uint8_t> block(std::size_t(perBlock) * recordLength);
        memo::PassWindow memos(kWindowBytes);
        std::string words;
        std::uint32_t produced = 0;
        std::uint32_t first = 0;
        memo::Header memoHeader;
        memoHeader.blockSize = ahead.memoBlockSize;
        while (!ahead.stop) {
            const bool last = ahead.appendsEnded.load(std::memory_order_acquire);
            const std::uint64_t inFiles = ahead.inFiles.load(std::memory_order_acquire);
            const auto records = std::uint32_t(inFiles >> 32);
            memoHeader.nextFreeBlock = std::uint32_t(inFiles);
            if (first == records) {
                if (last)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::uint32_t n = std::min(perBlock, records - first);
            if (!readRecords(first, n, block.data()))
                return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t *record = block.data() + std::size_t(i) * recordLength;
                std::string_view text; // a record with another status has no readable value
                const std::uint32_t at = readU32(record + fieldOffset);
                if ((record[0] == layout::kStatusLive || record[0] == layout::kStatusDeleted) && at != 0) {
                    const auto value = memos.value(memo_.fd(), memoHeader, at, readU32(record + fieldOffset + 4));
                    if (!value)
                        return false;
                    text = {reinterpret_cast<const char *>(value->data()), value->size()};
                }
                if (ahead.wantStarts)
                    ahead.starts.push_back(produced);
                const std::size_t count = keys.distinctWords(text, length, words);
                putWords(*ahead.sorter, words, count, length, first + i);
                produced += std::uint32_t(count);
            }
            first += n;
        }
        if (ahead.wantStarts)
            ahead.starts.push_back(produced);
        ahead.records = first;
        ahead.entries = produced;
        return !ahead.stop;
    } catch (...) { // out of memory or a run that cannot be written: the build tries itself and reports
        return false;
    }
}

// The words taken ahead for the full-text index `def`, once the thread has
// taken every record in the files, when they are complete and cover the
// records the table has; what was taken for another definition is dropped.
std::unique_ptr<index::WordsAhead> TAdsTable::takeWordsAhead(const index::TagDef &def)
{
    if (!wordsAhead_ || !(wordsAhead_->def == def)) {
        dropWordsAhead();
        return nullptr;
    }
    finishJournal(); // the rest of the appends reach the files, and the thread learns of them
    std::unique_ptr<index::WordsAhead> ahead = std::move(wordsAhead_);
    ahead->appendsEnded.store(true, std::memory_order_release);
    ahead->thread.join();
    if (!ahead->complete || ahead->records != count_)
        return nullptr;
    return ahead;
}

void TAdsTable::dropWordsAhead()
{
    wordsAhead_.reset();
}

std::vector<std::uint32_t> TAdsTable::Search(const QString &tag, const QString &query)
{
    const int slot = TagSlot(tag);
    if (!TagDefs()[std::size_t(slot)].fullText)
        fail(AE_INVALID_INDEX, QStringLiteral("der Index %1 ist kein Volltextindex.").arg(tag));
    index::TagKeys &keys = readyTag(slot);
    btree::Tree &tree = *keys.tree;
    const std::size_t length = std::size_t(keys.keyLength);
    const auto lookup = [&tree, length](const std::string &word, bool prefix) {
        FtsQuery::Set found;
        if (word.size() > length)
            return found;
        std::string key = word;
        if (!prefix)
            key.resize(length, '\0');
        for (btree::Cursor at = tree.lowerBound(key); at.valid; tree.next(at)) {
            const std::string_view entry = tree.entry(at);
            if (entry.substr(0, key.size()) != key)
                break;
            found.push_back(btree::Tree::recordOf(entry));
        }
        if (prefix) {
            std::sort(found.begin(), found.end());
            found.erase(std::unique(found.begin(), found.end()), found.end());
        }
        return found;
    };
    std::vector<std::uint32_t> found;
    try {
        readStable(*indexes_, keys, [&] { found = FtsQuery(query, count_, lookup).run(query); });
    } catch (const btree::BadPage &bad) {
        keys.problem = bad.reason;
        readyTag(slot);
    }
    std::vector<std::uint32_t> result;
    for (const std::uint32_t record : found)
        if (record < count_ && (engineSettings().showDeleted || recordStatus(record) != layout::kStatusDeleted))
            result.push_back(record + 1);
    return result;
}

} // namespace ads
