#pragma once

struct sqlite3;

// The FTS5 tokenizer "ortivo_german" (docs/formats/search-index.md): each word
// of a text becomes its German index terms (germanwords.h) at one position, in
// documents and queries alike; a query word followed by "*" also keeps its
// folded form unstemmed, so the prefix matches stems and whole words.
namespace helpsearch {

inline constexpr const char *kTokenizerName = "ortivo_german";

// Registers the tokenizer on the connection. Returns an SQLite result code.
int RegisterGermanTokenizer(sqlite3 *db);

} // namespace helpsearch
