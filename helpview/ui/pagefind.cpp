#include "helpview/ui/pagefind.h"

#include "helpview/search/germanwords.h"

#include <algorithm>

namespace helpview {

namespace {

// Folds every character as the search's words fold their letters; each byte
// made remembers where its character starts in the text (starts may be null).
void foldCharacters(const QString &text, std::string &out, std::vector<int> *starts)
{
    for (int i = 0; i < text.size();) {
        const int start = i;
        char32_t c = text[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
        if (QChar::isSpace(c))
            out += ' ';
        else
            helpsearch::detail::AppendFolded(c, out);
        if (starts)
            starts->resize(out.size(), start);
    }
}

// Reads ae, oe and ue as the umlauts they spell (folded to a, o, u), as the
// search's umlaut spelling does; "ue" after "q" stays.
void readUmlautSpellings(std::string &folded, std::vector<int> *starts)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        const bool pair = i + 1 < folded.size() && folded[i + 1] == 'e'
                          && (c == 'a' || c == 'o' || (c == 'u' && (i == 0 || folded[i - 1] != 'q')));
        folded[kept] = c;
        if (starts)
            (*starts)[kept] = (*starts)[i];
        ++kept;
        if (pair)
            ++i;
    }
    folded.resize(kept);
    if (starts)
        starts->resize(kept);
}

} // namespace

std::string FoldForFind(const QString &text)
{
    std::string folded;
    foldCharacters(text, folded, nullptr);
    readUmlautSpellings(folded, nullptr);
    return folded;
}

FoldedText::FoldedText(const QString &text) : textLength_(int(text.size()))
{
    foldCharacters(text, folded_, &starts_);
    readUmlautSpellings(folded_, &starts_);
}

TextRange FoldedText::sourceOf(std::size_t begin, std::size_t end) const
{
    const int start = starts_[begin];
    const int last = starts_[end - 1];
    const auto next = std::upper_bound(starts_.begin() + std::ptrdiff_t(end), starts_.end(), last);
    const int stop = next == starts_.end() ? textLength_ : *next;
    return {start, stop - start};
}

std::vector<TextRange> FoldedText::Find(const QString &needle) const
{
    std::vector<TextRange> hits;
    const std::string folded = FoldForFind(needle);
    if (folded.empty())
        return hits;
    for (std::size_t at = folded_.find(folded); at != std::string::npos; at = folded_.find(folded, at + folded.size())) {
        const TextRange hit = sourceOf(at, at + folded.size());
        // A needle that ends inside a character's folded form ("s" in ß)
        // meets that character twice; it is one hit.
        if (hits.empty() || hit.start >= hits.back().end())
            hits.push_back(hit);
    }
    return hits;
}

void PageHits::Reset(std::vector<TextRange> hits, int fromPosition)
{
    hits_ = std::move(hits);
    if (hits_.empty()) {
        current_ = -1;
        return;
    }
    const auto first = std::find_if(hits_.begin(), hits_.end(),
                                     [fromPosition](const TextRange &hit) { return hit.start >= fromPosition; });
    current_ = first == hits_.end() ? 0 : int(first - hits_.begin());
}

void PageHits::Next()
{
    if (!hits_.empty())
        current_ = (current_ + 1) % count();
}

void PageHits::Previous()
{
    if (!hits_.empty())
        current_ = (current_ + count() - 1) % count();
}

QString PageHits::CountText() const
{
    if (hits_.empty())
        return {};
    return QStringLiteral("%1 von %2").arg(current_ + 1).arg(count());
}

} // namespace helpview
