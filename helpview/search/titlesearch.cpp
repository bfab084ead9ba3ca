// Searching titles without an index, and finding hits in a shown text.
#include "helpview/search/searchindex.h"

#include "helpview/search/germanwords.h"
#include "helpview/search/searchquery.h"

#include <algorithm>

namespace helpsearch {

// One topic as the title search keeps it. Both lists run over the whole title, and an index in one
// says nothing about the other, because a word adds however many terms the stemmer yields for it.
struct TitleEntry {
    QString id;
    QString title;
    QStringList place;
    std::vector<std::string> words;             // folded
    std::vector<std::string> terms;             // of the words
};

namespace {

// A query word with its terms; a prefix also with the forms it is looked up by.
struct QueryWord {
    std::vector<std::string> terms;
    std::vector<std::string> prefixes;
};

// Flattens the phrases of a query into one list of words. The bounds of a phrase are lost here, so
// a title matches with the words in any order and not next to each other.
std::vector<QueryWord> QueryWords(const ParsedQuery &query, GermanStemmer &stemmer)
{
    std::vector<QueryWord> words;
    for (const QueryPhrase &phrase : query.phrases) {
        for (std::size_t i = 0; i < phrase.words.size(); ++i) {
            QueryWord word;
            stemmer.Terms(phrase.words[i], word.terms);
            // Only the last word of a prefix phrase can be unfinished; with two words, the first
            // gets terms alone. The last one keeps its terms too, so it can still match as a
            // complete word.
            if (phrase.prefix && i + 1 == phrase.words.size())
                PrefixForms(phrase.words[i], word.prefixes);
            words.push_back(std::move(word));
        }
    }
    return words;
}

bool StartsAny(const auto &candidates, const std::string &prefix)
{
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const std::string &candidate) { return candidate.starts_with(prefix); });
}

} // namespace

TitleSearch::TitleSearch(const std::vector<Topic> &topics)
{
    GermanStemmer stemmer;
    std::vector<std::string> terms;
    entries_.reserve(topics.size());
    for (const Topic &topic : topics) {
        TitleEntry entry{topic.id, topic.title, topic.place, {}, {}};
        ForEachWord(topic.title.toStdString(), [&](const Word &word) {
            entry.words.push_back(word.folded);
            stemmer.Terms(word.folded, terms);
            entry.terms.insert(entry.terms.end(), terms.begin(), terms.end());
        });
        entries_.push_back(std::move(entry));
    }
}

// Destroying entries_ needs the complete TitleEntry, which this file defines above.
TitleSearch::~TitleSearch() = default;

namespace {

// 2 when the title has the query word as a word or, for a prefix, a word
// starting with it; 1 when a title word holds it inside; 0 otherwise.
int Points(const TitleEntry &entry, const QueryWord &word)
{
    const auto any = [](const auto &list, auto &&test) { return std::any_of(list.begin(), list.end(), test); };
    const bool whole = any(word.terms, [&](const std::string &term) {
        return std::find(entry.terms.begin(), entry.terms.end(), term) != entry.terms.end();
    });
    // Prefixes are tried against the folded words and against their terms, so a beginning that
    // fits just one of the two forms still counts.
    const bool starts = any(word.prefixes, [&](const std::string &prefix) {
        return StartsAny(entry.words, prefix) || StartsAny(entry.terms, prefix);
    });
    if (whole || starts)
        return 2;
    // The weaker test inside a word is left to query words without prefix forms; an unfinished
    // word has to match at a beginning or as a whole.
    const bool inside = word.prefixes.empty() && any(word.terms, [&](const std::string &term) {
        return any(entry.words, [&](const std::string &folded) { return HoldsTerm(folded, term); });
    });
    return inside ? 1 : 0;
}

} // namespace

std::vector<SearchResult> TitleSearch::Search(const QString &query, int limit) const
{
    GermanStemmer stemmer;
    const std::vector<QueryWord> words = QueryWords(ParseQuery(query.toStdString()), stemmer);
    std::vector<SearchResult> results;
    // The limit is checked before it is cast to size_t below, where a negative number would turn
    // into a huge one.
    if (words.empty() || limit <= 0)
        return results;
    for (const TitleEntry &entry : entries_) {
        double score = 0;
        for (const QueryWord &word : words) {
            const int points = Points(entry, word);
            // Every query word has to be found. One miss resets the score, so points gathered from
            // earlier words cannot bring the title into the results.
            if (points == 0) {
                score = 0;
                break;
            }
            score += points;
        }
        // Among titles with equal points the shorter one comes first. Two whole words in a title
        // of 20 characters give 4 - 0.020 = 3.98, in one of 50 characters 3.95.
        if (score > 0)
            results.push_back({entry.id, entry.title, entry.place, {}, score - entry.title.size() / 1000.0});
    }
    // Only the best results are put in order; the rest stay unsorted behind them and are cut off
    // by the resize.
    const std::size_t kept = std::min(results.size(), std::size_t(limit));
    std::partial_sort(results.begin(), results.begin() + std::ptrdiff_t(kept), results.end(),
                      [](const SearchResult &a, const SearchResult &b) { return a.score > b.score; });
    results.resize(kept);
    return results;
}

// Returns start and length of each hit in UTF-16 units, as QString counts, although the words are
// found in UTF-8. In "a 😀 Übel" the word Übel begins at byte 7 but at unit 5, and its 5 bytes are
// 4 units, so the hit is {5, 4}.
std::vector<std::pair<int, int>> FindHits(const QString &text, const QString &query)
{
    std::vector<std::pair<int, int>> hits;
    const ParsedQuery parsed = ParseQuery(query.toStdString());
    if (parsed.empty())
        return hits;
    GermanStemmer stemmer;
    QueryMatcher matcher(parsed, stemmer);
    const std::string utf8 = text.toStdString();
    // Byte offsets become UTF-16 offsets by counting along: a lead byte of four
    // bytes stands for two UTF-16 units, every other lead byte for one.
    std::size_t byte = 0;
    int unit = 0;
    const auto advanceTo = [&](std::size_t target) {
        for (; byte < target; ++byte) {
            const auto c = static_cast<unsigned char>(utf8[byte]);
            if ((c & 0xC0) != 0x80)
                unit += (c & 0xF8) == 0xF0 ? 2 : 1;
        }
        return unit;
    };
    ForEachWord(utf8, [&](const Word &word) {
        if (!matcher.Hits(word))
            return;
        // The start has to be taken before the end, and words have to come in ascending order,
        // because the counter only moves forward. That also keeps the counting to one pass over
        // the text.
        const int start = advanceTo(word.begin);
        hits.emplace_back(start, advanceTo(word.end) - start);
    });
    return hits;
}

} // namespace helpsearch
