/*
 * Brings words into the form in which they are indexed and compared. The functions in detail
 * decode UTF-8, tell letters from marks and fold case and accents; the stemmer, PrefixForms and
 * HoldsTerm expect words already folded that way. Since "ä" folds to "a", the spelling "ae" is
 * handled as a second form beside the first. Length limits count bytes, and cuts made here fall
 * between letters.
 */
#include "helpview/search/germanwords.h"

#include <QChar>
#include <QString>

#include <libstemmer.h>

#include <new>

namespace helpsearch {

namespace detail {

// pos must lie inside the text; it moves on by at least one byte, so a loop over the text ends. C3
// A4 gives (3 << 6) | 0x24 = 0xE4, "ä". In C3 41 the second byte continues nothing: the result is
// U+FFFD and pos stays on 41, which is read next as "A".
char32_t DecodeUtf8(std::string_view text, std::size_t &pos)
{
    constexpr char32_t kInvalid = 0xFFFD;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return kInvalid;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size() || (byte(pos) & 0xC0) != 0x80)
            return kInvalid;
        c = (c << 6) | (byte(pos++) & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below the least value 0x80), values beyond
    // Unicode and surrogate halves.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kInvalid;
    return c;
}

bool IsWordLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetterOrNumber(c);
}

bool IsMark(char32_t c)
{
    return c >= 0x300 && QChar::isMark(c);
}

namespace {

void AppendUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The letter without its accents: the first letter of its canonical decomposition, repeated.
char32_t WithoutAccents(char32_t c)
{
    // Accents can be stacked, so the step repeats: U+1EA5 becomes "â" and then "a". No letter
    // below U+00C0 has a canonical decomposition, which ends the loop early.
    for (int depth = 0; depth < 4 && c >= 0xC0; ++depth) {
        if (QChar::decompositionTag(c) != QChar::Canonical)
            break;
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            break;
        const char32_t base = parts.at(0).isHighSurrogate() && parts.size() > 1
                                  ? QChar::surrogateToUcs4(parts.at(0), parts.at(1))
                                  : parts.at(0).unicode();
        if (base == c)
            break;
        c = base;
    }
    return c;
}

} // namespace

void AppendFolded(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return;
    }
    // Dropping combining marks makes "a" followed by U+0308 fold to the same "a" as the single
    // letter "ä".
    if (IsMark(c))
        return;
    c = QChar::toCaseFolded(c);
    if (c == 0xDF || c == 0x1E9E) {     // ß, capital ẞ
        out += "ss";
        return;
    }
    // Folded again because removing an accent can leave a capital: U+0130 has no folding to a
    // single letter, but decomposes to "I", which then becomes "i".
    AppendUtf8(QChar::toCaseFolded(WithoutAccents(c)), out);
}

} // namespace detail

namespace {

// The longest prefix of at most max bytes that ends at a letter's end.
std::string_view CutAtLetter(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t cut = max;
    // If the byte at the cut continues a letter, the cut moves back to that letter's start: "abcä"
    // has 5 bytes, and with max 4 the result is "abc".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

} // namespace

// "haeuser" becomes "hauser", which is also what "häuser" folds to. The "ue" after "q" stays, so
// "quelle" is unchanged and gives an empty string. Pairs that are no umlaut are shortened too
// ("feuer" to "feur"), so callers use the result beside the word and not in its place.
std::string UmlautSpelling(std::string_view folded)
{
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        const bool pair = i + 1 < folded.size() && folded[i + 1] == 'e'
                          && (c == 'a' || c == 'o' || (c == 'u' && (i == 0 || folded[i - 1] != 'q')));
        out += c;
        if (pair) {
            ++i;
            changed = true;
        }
    }
    return changed ? out : std::string();
}

GermanStemmer::GermanStemmer() : stemmer_(sb_stemmer_new("german", "UTF_8"))
{
    // CreateTokenizer catches this exception and reports it to SQLite as lack of memory.
    if (!stemmer_)
        throw std::bad_alloc();
}

GermanStemmer::~GermanStemmer()
{
    sb_stemmer_delete(stemmer_);
}

std::string GermanStemmer::Stem(std::string_view folded)
{
    const std::string_view word = CutAtLetter(folded, kMaxTermBytes);
    const sb_symbol *stem =
        sb_stemmer_stem(stemmer_, reinterpret_cast<const sb_symbol *>(word.data()), int(word.size()));
    if (!stem)
        return std::string(word);
    // The stem lies in a buffer owned by the stemmer that its next call overwrites, hence the
    // copy.
    return std::string(reinterpret_cast<const char *>(stem), std::size_t(sb_stemmer_length(stemmer_)));
}

void GermanStemmer::Terms(std::string_view folded, std::vector<std::string> &terms)
{
    const std::string_view word = CutAtLetter(folded, kMaxTermBytes);
    const std::string key(word);
    // The key is the cut word, so long words that differ only after the cut share one entry.
    if (const auto cached = cache_.find(key); cached != cache_.end()) {
        terms = cached->second;
        return;
    }
    Compute(word, terms);
    // A full cache is emptied as a whole, which bounds its memory; dropped words are simply
    // computed again.
    if (cache_.size() >= kMaxCached)
        cache_.clear();
    cache_.emplace(key, terms);
}

void GermanStemmer::Compute(std::string_view folded, std::vector<std::string> &terms)
{
    terms.clear();
    terms.push_back(Stem(folded));
    const std::string spelling = UmlautSpelling(CutAtLetter(folded, kMaxTermBytes));
    if (spelling.empty())
        return;
    std::string other = Stem(spelling);
    // Both spellings often share a stem; adding it twice would put the same term into the index
    // twice at one position.
    if (other != terms.front())
        terms.push_back(std::move(other));
}

void PrefixForms(std::string_view folded, std::vector<std::string> &forms)
{
    // The forms stay unstemmed, since stemming could change the typed beginning and make it match
    // other words.
    forms.assign(1, std::string(CutAtLetter(folded, kMaxTermBytes)));
    std::string spelling = UmlautSpelling(forms.front());
    if (!spelling.empty())
        forms.push_back(std::move(spelling));
}

// The word must be longer than the term, so an equal word does not count as holding it. An absent
// umlaut spelling is an empty string and fails the same length test.
bool HoldsTerm(std::string_view folded, std::string_view queryTerm)
{
    const auto holds = [&](std::string_view word) {
        return word.size() > queryTerm.size() && word.find(queryTerm) != std::string_view::npos;
    };
    return queryTerm.size() >= kMinPartBytes && (holds(folded) || holds(UmlautSpelling(folded)));
}

} // namespace helpsearch
