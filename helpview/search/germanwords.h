#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sb_stemmer;

// German words as the search sees them (docs/formats/search-index.md): a word
// is a run of letters, digits and combining marks in UTF-8 text; its folded
// form is lower case (Unicode case folding) without accents, umlauts or ß
// ("Übersicht" → "ubersicht", "Straße" → "strasse"). Its index terms are the
// German stems of the folded form and of its spelling with ae/oe/ue read as
// umlauts, so ä, ae and a all meet. Nothing here allocates per letter and no
// input, however long or broken, is read past its end.
namespace helpsearch {

// Folded words longer than this many bytes are cut (at a letter) before stemming.
inline constexpr std::size_t kMaxTermBytes = 64;

struct Word {
    std::size_t begin = 0;          // byte offsets of the word in the text
    std::size_t end = 0;
    std::string folded;
};

// Calls visit(const Word &) for each word of the UTF-8 text, in order.
// Bytes that are no valid UTF-8 separate words.
template <typename Visit>
void ForEachWord(std::string_view text, Visit &&visit);

// Snowball's German stemmer; one per thread.
class GermanStemmer {
public:
    GermanStemmer();
    ~GermanStemmer();
    GermanStemmer(const GermanStemmer &) = delete;
    GermanStemmer &operator=(const GermanStemmer &) = delete;

    // The stem of a folded word.
    std::string Stem(std::string_view folded);

    // The word's index terms, the first one its stem, then its two-letter
    // umlaut spelling's stem when that differs. Replaces the contents of terms.
    void Terms(std::string_view folded, std::vector<std::string> &terms);

private:
    void Compute(std::string_view folded, std::vector<std::string> &terms);

    sb_stemmer *stemmer_;
    // Text repeats its words: the terms of words met before, forgotten all at
    // once when kMaxCached are kept.
    static constexpr std::size_t kMaxCached = 1 << 16;
    std::unordered_map<std::string, std::vector<std::string>> cache_;
};

// The folded word with ae, oe and ue read as umlauts (folded to a, o, u), as
// in "uebersicht" → "ubersicht"; "ue" after "q" stays. Empty when it has none.
std::string UmlautSpelling(std::string_view folded);

// The forms a prefix typed by the reader is looked up by: the folded prefix
// (cut to kMaxTermBytes) and its umlaut spelling when it has one. Replaces forms.
void PrefixForms(std::string_view folded, std::vector<std::string> &forms);

// Compounds: a query term of at least kMinPartBytes bytes hits a longer word
// that holds it inside, as written or in its umlaut spelling ("ordn" hits
// "datenbankordner", "fenst" hits "suchfenster", "sicher" "sicherungsordner").
// Inside, not the word's stem: the stemmer cuts a compound differently from its last part.
inline constexpr std::size_t kMinPartBytes = 4;
bool HoldsTerm(std::string_view folded, std::string_view queryTerm);

// ---- implementation of the template ----

namespace detail {
// Decodes the code point at text[pos], advancing pos; invalid bytes give U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t &pos);
bool IsWordLetter(char32_t c);
bool IsMark(char32_t c);
void AppendFolded(char32_t c, std::string &out);
} // namespace detail

template <typename Visit>
void ForEachWord(std::string_view text, Visit &&visit)
{
    Word word;
    bool inWord = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = detail::DecodeUtf8(text, pos);
        const bool letter = detail::IsWordLetter(c) || (inWord && detail::IsMark(c));
        if (letter) {
            if (!inWord) {
                inWord = true;
                word.begin = start;
                word.folded.clear();
            }
            word.end = pos;
            if (word.folded.size() < kMaxTermBytes * 4)
                detail::AppendFolded(c, word.folded);
        } else if (inWord) {
            inWord = false;
            if (!word.folded.empty())
                visit(static_cast<const Word &>(word));
        }
    }
    if (inWord && !word.folded.empty())
        visit(static_cast<const Word &>(word));
}

} // namespace helpsearch
