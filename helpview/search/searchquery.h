#pragma once

#include "helpview/search/germanwords.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What a reader types, taken as words: text in double quotes is a phrase (an
// unclosed quote runs to the end), a word directly followed by "*" is a
// prefix, everything else only separates words. The FTS5 query made of it
// holds nothing but quoted folded words, so no input is ever a syntax error,
// and it has at most kMaxQueryWords words.
namespace helpsearch {

inline constexpr std::size_t kMaxQueryWords = 32;

struct QueryPhrase {
    std::vector<std::string> words;     // folded
    bool prefix = false;                // the last word is a prefix
};

struct ParsedQuery {
    std::vector<QueryPhrase> phrases;   // all must match
    bool empty() const { return phrases.empty(); }
};

ParsedQuery ParseQuery(std::string_view utf8);

// The FTS5 MATCH expression: the phrases joined by AND; empty for an empty query.
// alternatives, when given, holds per phrase index terms that may stand in for
// it (the compounds holding a one-word phrase): that phrase becomes an OR.
std::string ToFtsQuery(const ParsedQuery &query,
                       const std::vector<std::vector<std::string>> *alternatives = nullptr);

// Per phrase, the index terms a one-word prefix phrase also stands for: its
// stems, since a prefix longer than a word's stem ("einstellungen*") finds
// no term that starts with it. Empty for other phrases.
std::vector<std::vector<std::string>> PrefixStems(const ParsedQuery &query, GermanStemmer &stemmer);

// Tells which words of a text the query hits, as the index would: one of the
// word's terms is among the query's or holds one inside (a compound), or the
// word starts with a prefix of the query. Used for snippets and highlighting.
class QueryMatcher {
public:
    QueryMatcher(const ParsedQuery &query, GermanStemmer &stemmer);

    bool Hits(const Word &word);
    bool empty() const { return terms_.empty() && prefixes_.empty(); }

private:
    bool MayHit(std::string_view folded) const;
    bool HitsTerms(std::string_view folded);

    GermanStemmer &stemmer_;
    std::unordered_set<std::string> terms_;
    std::vector<std::string> prefixes_;
    std::vector<std::string> scratch_;
};

// A piece of the text around the most hits, about maxWords words, as HTML:
// the hits in <b>…</b>, everything else escaped, "…" where text is left out.
std::string MakeSnippet(std::string_view text, QueryMatcher &matcher, std::size_t maxWords = 24);

// Escapes &, <, > and " for HTML text; drops control characters.
void AppendEscapedHtml(std::string_view text, std::string &out);

} // namespace helpsearch
