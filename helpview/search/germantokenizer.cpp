/*
 * Connects the German word rules to FTS5 as a custom tokenizer. Registration fetches the FTS5
 * interface of the connection and hands over three callbacks, with the word set as their context
 * pointer; each tokenizer instance stores that pointer, so the set must outlive its use by the
 * connection. For a text, Tokenize finds the words and EmitWord reports the terms of each. Running
 * out of memory is turned into an SQLite code, since no exception may pass through SQLite's C
 * code.
 */
#include "helpview/search/germantokenizer.h"

#include "helpview/search/germanwords.h"

#include <sqlite3.h>

#include <new>
#include <string_view>

namespace helpsearch {

namespace {

// One tokenizer instance per FTS5 table and connection; FTS5 uses it from one thread at a time.
struct Tokenizer {
    GermanStemmer stemmer;
    // Scratch space refilled for each word, so its storage can be reused.
    std::vector<std::string> terms;
    WordSet *collect = nullptr;
};

int CreateTokenizer(void *collect, const char **, int argc, Fts5Tokenizer **out)
{
    *out = nullptr;
    // Arguments written after the tokenizer's name in the table definition arrive here; none are
    // supported.
    if (argc != 0)
        return SQLITE_ERROR;
    try {
        *out = reinterpret_cast<Fts5Tokenizer *>(new Tokenizer{{}, {}, static_cast<WordSet *>(collect)});
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    }
    return SQLITE_OK;
}

void DeleteTokenizer(Fts5Tokenizer *tokenizer)
{
    delete reinterpret_cast<Tokenizer *>(tokenizer);
}

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

int EmitWord(Tokenizer &tokenizer, const Word &word, bool prefix, void *context, TokenCallback token)
{
    int flags = 0;
    const auto emitTerm = [&](const std::string &term) {
        const int rc = token(context, flags, term.data(), int(term.size()), int(word.begin), int(word.end));
        // The first term opens a new position, the later ones share it. The prefix "haeuser" gives
        // "haeuser" with flags 0 and then "hauser" as colocated, so phrase positions still count
        // words and not terms.
        flags = FTS5_TOKEN_COLOCATED;
        return rc;
    };
    if (prefix)
        PrefixForms(word.folded, tokenizer.terms);
    else
        tokenizer.stemmer.Terms(word.folded, tokenizer.terms);
    for (const std::string &term : tokenizer.terms) {
        if (const int rc = emitTerm(term); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int Tokenize(Fts5Tokenizer *handle, void *context, int flags, const char *text, int size, TokenCallback token)
{
    if (!text || size <= 0)
        return SQLITE_OK;
    const std::string_view whole(text, std::size_t(size));
    // A marked query string bypasses word splitting and stemming and becomes a single term
    // spanning the whole input. The mark alone yields no term.
    if ((flags & FTS5_TOKENIZE_QUERY) && whole.starts_with(kRawTermMark)) {
        const std::string_view term = whole.substr(kRawTermMark.size(), kMaxTermBytes);
        return term.empty() ? SQLITE_OK : token(context, 0, term.data(), int(term.size()), 0, size);
    }
    Tokenizer &tokenizer = *reinterpret_cast<Tokenizer *>(handle);
    const bool prefix = (flags & FTS5_TOKENIZE_PREFIX) != 0;
    WordSet *collect = (flags & FTS5_TOKENIZE_DOCUMENT) ? tokenizer.collect : nullptr;
    int rc = SQLITE_OK;
    try {
        ForEachWord(whole, [&](const Word &word) {
            // The callback cannot stop ForEachWord, so after a failure the remaining words are
            // visited without being emitted, and the first error code is kept.
            if (rc == SQLITE_OK)
                rc = EmitWord(tokenizer, word, prefix, context, token);
            // HoldsTerm needs a part of at least kMinPartBytes inside a longer word, so a word of
            // that size or less could not match there.
            if (collect && word.folded.size() > kMinPartBytes)
                collect->emplace(word.folded.substr(0, kMaxTermBytes));
        });
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    }
    return rc;
}

} // namespace

fts5_api *Fts5ApiOf(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    // FTS5 hands out its interface through this typed pointer: stepping the statement writes the
    // address into api. If the step fails, api stays null and the caller sees that.
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

int RegisterGermanTokenizer(sqlite3 *db, WordSet *collect)
{
    fts5_api *api = Fts5ApiOf(db);
    if (!api)
        return SQLITE_ERROR;
    fts5_tokenizer methods{CreateTokenizer, DeleteTokenizer, Tokenize};
    return api->xCreateTokenizer(api, kTokenizerName, collect, &methods, nullptr);
}

} // namespace helpsearch
