#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

struct sqlite3;
struct fts5_api;

// The FTS5 tokenizer "ortivo_german" (docs/formats/search-index.md): each word
// of a text becomes its German index terms (germanwords.h) at one position, in
// documents and queries alike; a query word followed by "*" is looked up by its
// folded form and umlaut spelling, unstemmed (the engine adds its stem as a
// term of its own). A query
// string that begins with kRawTermMark is one index term taken as it is (the
// engine's compound lookup); typed text never yields one, since the mark is no letter.
namespace helpsearch {

inline constexpr const char *kTokenizerName = "ortivo_german";
inline constexpr std::string_view kRawTermMark = "\xEE\x80\x80";    // U+E000, a private-use character

using WordSet = std::unordered_set<std::string>;

// Registers the tokenizer on the connection. Returns an SQLite result code.
// With collect given, the tokenizer adds every folded document word of more
// than kMinPartBytes bytes (cut at kMaxTermBytes) to it: the index's word list.
int RegisterGermanTokenizer(sqlite3 *db, WordSet *collect = nullptr);

// The connection's FTS5 interface; null when it has none.
fts5_api *Fts5ApiOf(sqlite3 *db);

} // namespace helpsearch
