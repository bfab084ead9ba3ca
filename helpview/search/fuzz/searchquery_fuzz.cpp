// Feeds arbitrary bytes to the query translation and, through FTS5, to the
// German tokenizer: as a query against a small index and as a topic's text.
// Every query must run without an SQL or FTS syntax error.
#include "helpview/search/germanwords.h"
#include "helpview/search/searchindex.h"
#include "helpview/search/searchquery.h"

#include <QDir>

#include <cstdlib>
#include <string_view>

namespace {

// The index is built on the first call and shared by all later inputs, so each input costs only
// its queries. Without an index nothing could be tested, so a failure to build or open it aborts
// at once.
helpsearch::SearchIndex &Index()
{
    static std::unique_ptr<helpsearch::SearchIndex> index = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/searchquery_fuzz.idx");
        const std::vector<helpsearch::Topic> topics = {
            {"a", "Datenbankordner", {"Daten"}, "Die Sicherungsordner der Straße liegen im Übersichtsfenster."},
            {"b", "Einstellungen", {}, "Quelle, Feuer und neue Größen; 2026 ÄÖÜ ẞ."}};
        if (!helpsearch::BuildSearchIndex(path, topics, {}).isEmpty())
            std::abort();
        QString error;
        auto opened = helpsearch::SearchIndex::Open(path, &error);
        if (!opened)
            std::abort();
        return opened;
    }();
    return *index;
}

} // namespace

// Raw bytes go to ParseQuery and MakeSnippet, while the QString calls get a converted text in
// which invalid UTF-8 has become U+FFFD.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const helpsearch::ParsedQuery parsed = helpsearch::ParseQuery(text);
    // Summed over all phrases, because the limit is checked for the query as a whole and not for
    // each phrase.
    std::size_t words = 0;
    for (const auto &phrase : parsed.phrases) {
        words += phrase.words.size();
        for (const std::string &word : phrase.words) {
            // These characters have a meaning in FTS5 query syntax or separate words there; none
            // may survive inside a parsed word.
            if (word.empty() || word.find_first_of("\"*() :^-+") != std::string::npos)
                std::abort();
        }
    }
    if (words > helpsearch::kMaxQueryWords)
        std::abort();
    const QString query = QString::fromUtf8(text);
    const helpsearch::SearchOutcome outcome = Index().Search(query, 10);
    if (!outcome.error.isEmpty())
        std::abort();
    // The results from here on are not checked; these calls only have to return without crashing
    // on the input.
    helpsearch::GermanStemmer stemmer;
    helpsearch::QueryMatcher matcher(parsed, stemmer);
    helpsearch::MakeSnippet(text, matcher);
    helpsearch::FindHits(query, query);
    // The input serves as both title and query, so arbitrary text passes through both sides of the
    // title search.
    helpsearch::TitleSearch({{"x", query, {}, {}}}).Search(query, 5);
    return 0;
}
