#pragma once

#include "helpview/search/searchrank.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace helpsearch {
class GermanStemmer;
struct ParsedQuery;
struct TitleEntry;
}

// Full-text search over help topics that understands German (case, umlauts and
// their two-letter spellings, ß, inflection, words inside compounds), ranked
// by BM25 with titles above text. The index is one SQLite file that records the
// topic files it was built from (docs/formats/search-index.md); a damaged or
// hostile file gives a German error, never a crash or a read of another file,
// and any query text is taken as words, never as a syntax error.
namespace helpsearch {

struct Topic {
    QString id;                     // the topic's document id
    QString title;
    QStringList place;              // the titles of its parents, outermost first
    QString text;                   // the topic's plain text
};

// A file the index was built from, relative to the help folder.
struct SourceFile {
    QString name;
    qint64 size = 0;
    qint64 modified = 0;            // milliseconds since 1970 (UTC)
    bool operator==(const SourceFile &) const = default;
};

struct SearchResult {
    QString id;
    QString title;
    QStringList place;
    QString snippet;                // HTML: hits in <b>…</b>, the rest escaped
    double score = 0;               // higher is better
};

struct SearchOutcome {
    std::vector<SearchResult> results;  // best first
    bool cancelled = false;
    QString error;                  // German; empty when the search ran
};

// The format version this code writes and reads.
inline constexpr int kSearchIndexVersion = 1;

// The size and modification time of folder/name; size -1 when it cannot be read.
SourceFile DescribeSourceFile(const QString &folder, const QString &name);

// Gives a topic's text while the index is written, one topic at a time in
// their order, so that the texts of a large folder are never all in memory at
// once. Nothing stops the build (the caller knows why); it must not throw.
using TopicTextSource = std::function<std::optional<QString>(std::size_t topic)>;

// Writes the index of the topics to path in one transaction, through a
// temporary file beside it that replaces path only when complete. The texts
// are the topics' own, or textOf's when given. Returns an empty string or the
// German reason. Setting *cancel stops it soon, leaving path as it was.
QString BuildSearchIndex(const QString &path, const std::vector<Topic> &topics,
                         const std::vector<SourceFile> &sources, const std::atomic<bool> *cancel = nullptr,
                         const TopicTextSource &textOf = {});

// An index opened read-only. Search is used by one thread at a time; the
// cancel flag given to it may be set from any thread.
class SearchIndex {
public:
    // Opens and checks the index; null with *error set (German) when it is
    // missing, unreadable, damaged, of another format or version.
    static std::unique_ptr<SearchIndex> Open(const QString &path, QString *error);
    ~SearchIndex();
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    const std::vector<SourceFile> &sources() const { return sources_; }
    int topicCount() const { return topicCount_; }

    // True when the topic files now differ from those the index was built from
    // (a file added, removed, or of another size or time).
    bool IsOutdatedFor(std::vector<SourceFile> current) const;

    // The best `limit` topics for the query. Setting *cancel stops it soon
    // (outcome.cancelled). An empty query gives no results.
    SearchOutcome Search(const QString &query, int limit, const std::atomic<bool> *cancel = nullptr);

private:
    using Hits = std::vector<std::pair<long long, double>>;     // row id, score

    SearchIndex();
    QString Check();
    QString LoadVocabulary();
    int Match(const std::string &ftsQuery, long long limit, Hits &hits);
    int AddTier(const std::string &ftsQuery, int limit, Hits &hits);
    std::vector<std::vector<std::string>> CompoundsOf(const ParsedQuery &query);
    int AddResults(const Hits &hits, const ParsedQuery &query, SearchOutcome &outcome);

    QString path_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *match_ = nullptr;
    sqlite3_stmt *topic_ = nullptr;
    const std::atomic<bool> *cancel_ = nullptr;
    std::vector<SourceFile> sources_;
    int topicCount_ = 0;
    std::string vocabulary_;        // the terms table as "\nterm\nterm\n"
    RowSizes rowSizes_;             // for the ranking, read once
    std::unique_ptr<GermanStemmer> stemmer_;
};

// Searching the titles alone, for the time before an index exists: every
// query word must be in the title (as a word, a compound part or a prefix);
// whole words rank above parts, shorter titles above longer ones.
class TitleSearch {
public:
    explicit TitleSearch(const std::vector<Topic> &topics);
    ~TitleSearch();
    std::vector<SearchResult> Search(const QString &query, int limit) const;

private:
    std::vector<TitleEntry> entries_;
};

// The hits of the query in a text as (start, length) in UTF-16 units, as the
// search finds them, for highlighting a shown topic.
std::vector<std::pair<int, int>> FindHits(const QString &text, const QString &query);

} // namespace helpsearch
