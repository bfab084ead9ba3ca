/*
 * Turns typed text into folded words and uses them in two ways. ToFtsQuery writes the FTS5
 * expression of a ParsedQuery, while QueryMatcher decides word by word whether the query hits a
 * text, which MakeSnippet uses to choose and mark a piece of it. Query and text both pass through
 * ForEachWord, so they are compared in the same folded form. The word limit is enforced only while
 * parsing; the later steps take a ParsedQuery as it is.
 */
#include "helpview/search/searchquery.h"

#include "helpview/search/germantokenizer.h"

#include <algorithm>

namespace helpsearch {

namespace {

std::size_t CountWords(const ParsedQuery &query)
{
    std::size_t count = 0;
    for (const QueryPhrase &phrase : query.phrases)
        count += phrase.words.size();
    return count;
}

// Parses the quoted part text[begin, end) as one phrase.
void AddPhrase(std::string_view text, ParsedQuery &query)
{
    QueryPhrase phrase;
    // ParseQuery calls this only while the count is below the limit, so the unsigned subtraction
    // cannot wrap. With 30 words taken, room is 2 and a longer quoted part is cut to its first two
    // words.
    const std::size_t room = kMaxQueryWords - CountWords(query);
    ForEachWord(text, [&](const Word &word) {
        if (phrase.words.size() < room)
            phrase.words.push_back(word.folded);
    });
    // A quoted part without a word adds nothing, so a stored phrase has at least one word.
    if (!phrase.words.empty())
        query.phrases.push_back(std::move(phrase));
}

// Parses unquoted text: each word is a phrase of its own, a prefix when "*" follows it.
void AddWords(std::string_view text, ParsedQuery &query)
{
    ForEachWord(text, [&](const Word &word) {
        // This leaves only the current call of the lambda, which has no way to tell ForEachWord to
        // stop, so the limit is tested again for each further word.
        if (CountWords(query) >= kMaxQueryWords)
            return;
        QueryPhrase phrase;
        phrase.words.push_back(word.folded);
        // word.end is the offset just past the word: "x*" has the star there, "x *" has a space
        // and stays a plain word.
        phrase.prefix = word.end < text.size() && text[word.end] == '*';
        query.phrases.push_back(std::move(phrase));
    });
}

} // namespace

ParsedQuery ParseQuery(std::string_view utf8)
{
    ParsedQuery query;
    std::size_t pos = 0;
    bool quoted = false;
    // Parts alternate between unquoted and quoted: a "b c" d gives "a ", then the phrase "b c",
    // then " d". The last round sets pos to one past the size, which ends the loop.
    while (pos <= utf8.size() && CountWords(query) < kMaxQueryWords) {
        const std::size_t quote = std::min(utf8.find('"', pos), utf8.size());
        const std::string_view part = utf8.substr(pos, quote - pos);
        if (quoted)
            AddPhrase(part, query);
        else
            AddWords(part, query);
        quoted = !quoted;
        pos = quote + 1;
    }
    return query;
}

std::string ToFtsQuery(const ParsedQuery &query, const std::vector<std::vector<std::string>> *alternatives)
{
    // Folded words hold letters and digits only, so a double quote around them is safe.
    std::string out;
    for (std::size_t p = 0; p < query.phrases.size(); ++p) {
        const QueryPhrase &phrase = query.phrases[p];
        // A null pointer, a list shorter than the phrases and an empty entry all mean that the
        // phrase is written alone.
        const std::vector<std::string> *others =
            alternatives && p < alternatives->size() && !(*alternatives)[p].empty() ? &(*alternatives)[p] : nullptr;
        if (!out.empty())
            out += " AND ";
        // AND binds tighter than OR in FTS5, so without the parentheses an alternative would match
        // rows that lack the other phrases.
        if (others)
            out += '(';
        out += '"';
        for (std::size_t i = 0; i < phrase.words.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += phrase.words[i];
        }
        out += '"';
        // The star must stand outside the quotes; inside them FTS5 would treat it as text to
        // tokenize.
        if (phrase.prefix)
            out += " *";
        if (!others)
            continue;
        for (const std::string &term : *others) {
            out += " OR \"";
            // The term follows the mark without any escaping, so it must hold no double quote.
            out += kRawTermMark;
            out += term;
            out += '"';
        }
        out += ')';
    }
    return out;
}

std::vector<std::vector<std::string>> PrefixStems(const ParsedQuery &query, GermanStemmer &stemmer)
{
    std::vector<std::vector<std::string>> stems(query.phrases.size());
    for (std::size_t p = 0; p < query.phrases.size(); ++p) {
        const QueryPhrase &phrase = query.phrases[p];
        if (phrase.prefix && phrase.words.size() == 1)
            stemmer.Terms(phrase.words.front(), stems[p]);
    }
    return stems;
}

QueryMatcher::QueryMatcher(const ParsedQuery &query, GermanStemmer &stemmer) : stemmer_(stemmer)
{
    // The phrases are flattened here: a word of a quoted phrase counts as a hit wherever it stands
    // in the text.
    for (const QueryPhrase &phrase : query.phrases) {
        for (std::size_t i = 0; i < phrase.words.size(); ++i) {
            const std::string &word = phrase.words[i];
            // The last word of a prefix phrase goes into both lists, its forms as prefixes and its
            // stems as terms.
            if (phrase.prefix && i + 1 == phrase.words.size()) {
                PrefixForms(word, scratch_);
                prefixes_.insert(prefixes_.end(), scratch_.begin(), scratch_.end());
            }
            stemmer_.Terms(word, scratch_);
            terms_.insert(scratch_.begin(), scratch_.end());
        }
    }
}

bool QueryMatcher::MayHit(std::string_view folded) const
{
    // A stem is a piece of the folded word or of its umlaut spelling, so a word
    // that holds no query term's first letters cannot be hit.
    const std::string spelling = UmlautSpelling(folded);
    const auto near = [&](const std::string &term) {
        // A term shorter than three bytes is searched for whole. For "ordner" the test is whether
        // "ord" occurs at any position, as it does in "datenbankordner".
        const std::string_view start = std::string_view(term).substr(0, 3);
        return folded.find(start) != std::string_view::npos || spelling.find(start) != std::string::npos;
    };
    return std::any_of(terms_.begin(), terms_.end(), near) || std::any_of(prefixes_.begin(), prefixes_.end(), near);
}

// Goes from the exact lookup to the search inside compounds and stops at the first match. It
// overwrites scratch_, so one matcher must not be used by two threads at once.
bool QueryMatcher::HitsTerms(std::string_view folded)
{
    stemmer_.Terms(folded, scratch_);
    for (const std::string &term : scratch_) {
        if (terms_.count(term))
            return true;
        for (const std::string &prefix : prefixes_) {
            if (term.starts_with(prefix))
                return true;
        }
    }
    for (const std::string &prefix : prefixes_) {
        if (folded.starts_with(prefix))
            return true;
    }
    return std::any_of(terms_.begin(), terms_.end(),
                       [&](const std::string &queryTerm) { return HoldsTerm(folded, queryTerm); });
}

bool QueryMatcher::Hits(const Word &word)
{
    return MayHit(word.folded) && HitsTerms(word.folded);
}

void AppendEscapedHtml(std::string_view text, std::string &out)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': case '\r': case '\t': out += ' '; break;
        default:
            // The cast keeps the bytes of multi-byte UTF-8 characters, which are negative where
            // char is signed and would otherwise count as below 0x20.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
}

namespace {

// The offsets are bytes in the text, with end just past the word.
struct SnippetWord {
    std::size_t begin;
    std::size_t end;
    bool hit;
};

// The first word of the window of `size` words that holds the most hits.
std::size_t BestWindow(const std::vector<SnippetWord> &words, std::size_t size)
{
    std::size_t best = 0;
    std::size_t bestHits = 0;
    std::size_t hits = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        hits += words[i].hit;
        // The word that falls out of the window takes its hit along. With size 3 and hits at words
        // 4 and 5, the count reaches 2 at i = 5 and the window starts at word 3.
        if (i >= size)
            hits -= words[i - size].hit;
        const std::size_t first = i + 1 >= size ? i + 1 - size : 0;
        // Only a higher count moves the window, so the earliest of equal windows wins and a text
        // without hits starts at its first word.
        if (hits > bestHits) {
            bestHits = hits;
            best = first;
        }
    }
    // Start a little before the first hit when the window allows it.
    while (best > 0 && best + size > words.size())
        --best;
    return best;
}

} // namespace

std::string MakeSnippet(std::string_view text, QueryMatcher &matcher, std::size_t maxWords)
{
    std::vector<SnippetWord> words;
    ForEachWord(text, [&](const Word &word) { words.push_back({word.begin, word.end, matcher.Hits(word)}); });
    std::string out;
    if (words.empty() || maxWords == 0)
        return out;
    const std::size_t first = BestWindow(words, maxWords);
    const std::size_t last = std::min(words.size(), first + maxWords);
    // A window at the start keeps whatever precedes the first word, such as an opening bracket.
    std::size_t pos = first == 0 ? 0 : words[first].begin;
    if (first > 0)
        out += "…";
    for (std::size_t i = first; i < last; ++i) {
        const SnippetWord &word = words[i];
        // The gap since the previous word is written first, so spaces and punctuation between the
        // words survive.
        AppendEscapedHtml(text.substr(pos, word.begin - pos), out);
        if (word.hit)
            out += "<b>";
        AppendEscapedHtml(text.substr(word.begin, word.end - word.begin), out);
        if (word.hit)
            out += "</b>";
        pos = word.end;
    }
    if (last < words.size())
        out += " …";
    else
        AppendEscapedHtml(text.substr(pos), out);
    return out;
}

} // namespace helpsearch
