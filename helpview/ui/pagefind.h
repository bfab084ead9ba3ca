#pragma once

#include <QString>

#include <string>
#include <vector>

// Finding a text in the shown topic as the reader types it. Letters fold as
// the search folds words (case, accents, ß as ss) and ae, oe, ue read as the
// umlauts they spell, on both sides: "ubersicht", "Uebersicht" and
// "ÜBERSICHT" all find "Übersicht". Other characters match as they are, any
// white space as a space. No widgets: positions are the text's UTF-16 units,
// which are the document's positions.
namespace helpview {

struct TextRange {
    int start = 0;
    int length = 0;
    int end() const { return start + length; }
    bool operator==(const TextRange &) const = default;
};

// A text in its folded form, made once per topic and searched per keystroke.
class FoldedText {
public:
    FoldedText() = default;
    explicit FoldedText(const QString &text);

    const std::string &folded() const { return folded_; }
    // Every non-overlapping place of the folded needle, as ranges of the text.
    std::vector<TextRange> Find(const QString &needle) const;

private:
    TextRange sourceOf(std::size_t begin, std::size_t end) const;

    std::string folded_;
    // For each byte of folded_, where the character it comes from starts in
    // the text; a character ends where the next byte's character starts.
    std::vector<int> starts_;
    int textLength_ = 0;
};

// The folded form of a needle as FoldedText folds a text.
std::string FoldForFind(const QString &text);

// The hits of a find and the one at hand; steps wrap around the topic's ends.
class PageHits {
public:
    // The current hit becomes the first that starts at or after the position.
    void Reset(std::vector<TextRange> hits, int fromPosition = 0);
    void Clear() { Reset({}); }

    const std::vector<TextRange> &hits() const { return hits_; }
    int count() const { return int(hits_.size()); }
    int current() const { return current_; } // -1 without hits
    void Next();
    void Previous();

    // "3 von 17" for the third of 17 hits; empty without hits.
    QString CountText() const;

private:
    std::vector<TextRange> hits_;
    int current_ = -1;
};

} // namespace helpview
