// Full-text search over help topics: our German index against FTS5 tables
// with SQLite's own tokenizers on the same text. Generates German help topics
// (inflected words, compounds, umlauts, ß), builds the indexes, and measures
// query latency over a fixed mix, recall on a fixed table of German
// query/topic pairs, build time per topic and index size.
//
//   build/bin/search_bench [topics] [work-folder]     default 10000 topics
#include "helpview/search/searchindex.h"

#include "germanhelp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::GenerateTopics;
using bench::kQueries;
using helpsearch::Topic;

// ---- the recall table ----

struct RecallPair {
    // What the user types, in UTF-8; it goes to all the engines compared.
    const char *query;
    const char *text;       // the word form the topic holds
};

// The pairs cover inflection, umlauts written with e or without dots, ß against ss, and words at
// the start or end of a compound. A pair's position is its identity: pair i becomes topic i and
// rowid i + 1. With 34 pairs, one miss costs about 0.03 of recall.
const RecallPair kRecallPairs[] = {
    {"Einstellung", "Einstellungen"}, {"Einstellungen", "Einstellung"}, {"Übersicht", "Uebersicht"},
    {"uebersicht", "Übersicht"}, {"ubersicht", "Übersicht"}, {"Strasse", "Straße"}, {"Straße", "Strasse"},
    {"Größe", "Groesse"}, {"groesse", "Größen"}, {"Ordner", "Datenbankordner"},
    {"Sicherung", "Sicherungsordner"}, {"Rechnung", "Rechnungen"}, {"Kunde", "Kundennummer"},
    {"Drucker", "Druckereinstellungen"}, {"Tabelle", "Tabellen"}, {"Benutzer", "Benutzerkonto"},
    {"Schlüssel", "Schluessel"}, {"Prüfung", "Pruefungen"}, {"Änderung", "Aenderungen"},
    {"Kennwort", "Kennwörter"}, {"Auftrag", "Aufträge"}, {"Mahnung", "Mahnungen"},
    {"Lieferant", "Lieferanten"}, {"Buchung", "Buchungsliste"}, {"Datei", "Dateien"},
    {"Fenster", "Suchfenster"}, {"Zahlung", "Zahlungsart"}, {"Währung", "Waehrungen"},
    {"Gebühr", "Gebühren"}, {"Maßeinheit", "Masseinheiten"}, {"Gerät", "Geraete"},
    {"Übersichten", "Übersicht"}, {"Verzeichnis", "Kundenverzeichnisse"}, {"Vorlage", "Rechnungsvorlagen"},
};

// ---- SQLite peers ----

sqlite3 *OpenPeer(const QString &path)
{
    // SQLite normally hands back a handle even when opening fails, which is why the error text can
    // be read from it. The caller closes the handle.
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "search_bench: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return db;
}

// Takes several statements in one string and ends the program at the first failure, so callers
// need no check of their own.
void Exec(sqlite3 *db, const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "search_bench: %s\n", message ? message : "?");
        std::exit(1);
    }
}

// An FTS5 table with the given tokenizer holding title and text (content stored in it).
void BuildPeer(const QString &path, const char *tokenizer, const std::vector<Topic> &topics)
{
    // A file left at this path would already hold table t, and creating it again would fail.
    QFile::remove(path);
    sqlite3 *db = OpenPeer(path);
    // Without a journal or disk syncs, the build time shows indexing more than waiting for the
    // disk. Both settings belong before BEGIN, as they cannot be changed freely inside a
    // transaction.
    Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    // The tokenizer name is spliced into a quoted SQL string, so it must not contain a single
    // quote; callers pass fixed names.
    Exec(db, std::string("CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize='") + tokenizer + "')");
    // One transaction spans all inserts; otherwise each row would be committed on its own and the
    // build would be far slower.
    Exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(rowid, title, body) VALUES(?1, ?2, ?3)", -1, &insert, nullptr);
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const QByteArray title = topics[i].title.toUtf8();
        const QByteArray body = topics[i].text.toUtf8();
        // Rowids start at 1, so topic i is row i + 1. PeerRecall() relies on this to find a pair's
        // own topic.
        sqlite3_bind_int64(insert, 1, sqlite3_int64(i + 1));
        sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before new values can be bound in the
        // next round.
        sqlite3_reset(insert);
    }
    // sqlite3_close() refuses to close while a prepared statement is still open.
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    // Merges the index into one segment, so queries meet it in its best state. The merge counts
    // towards the build time.
    Exec(db, "INSERT INTO t(t) VALUES('optimize')");
    sqlite3_close(db);
}

// What a plain search box hands FTS5: a phrase as typed, else each word
// quoted as typed with its "*" kept.
std::string PlainQuery(const std::string &input)
{
    // One quote anywhere passes the whole input on unchanged, as FTS5 syntax.
    if (input.find('"') != std::string::npos)
        return input;
    std::string out;
    std::size_t pos = 0;
    while (pos < input.size()) {
        // When no space is left, find() gives npos and min() turns it into the end of the input.
        // Double spaces yield empty words, which are skipped below.
        std::size_t end = std::min(input.find(' ', pos), input.size());
        std::string word = input.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty())
            continue;
        // The star must stand outside the quotes to mean a prefix search: Rechn* Kunde becomes
        // "Rechn"* "Kunde", and FTS5 requires both. The quotes keep words such as OR from being
        // read as operators.
        const bool prefix = word.back() == '*';
        if (prefix)
            word.pop_back();
        out += (out.empty() ? "\"" : " \"") + word + (prefix ? "\"*" : "\"");
    }
    return out;
}

// Runs a peer query as a search box would: rank, the best 20, a snippet of the text.
int RunPeerQuery(sqlite3_stmt *statement, const std::string &query)
{
    // The statement is prepared once by the caller with the query as ?1. Stepping through all rows
    // makes SQLite compute each snippet, and the reset leaves it ready for the next query.
    sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++rows;
    sqlite3_reset(statement);
    return rows;
}

// Takes its own copy, since it sorts. The values must not be empty, or size() - 1 would wrap
// around.
double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    // Picks an existing value and does not interpolate. Seven values with share 0.5 give index 3,
    // the middle one; 70 values with 0.99 give 69, the largest. The min() covers a share of 1.
    const std::size_t index = std::min(values.size() - 1, std::size_t(share * double(values.size())));
    return values[index];
}

double FileMib(const QString &path)
{
    return double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// ---- the three measurements ----

struct Latency {
    std::vector<double> all;    // every run, ms
    // In the order of kQueries, so main() can print them by index.
    std::vector<double> medians;    // per query, ms
    double mixMs = 0;           // the sum of each query's median
};

// An odd number, so the median of a query is a true middle run.
constexpr int kRuns = 7;

// Both engines go through this same loop, passed in as a callable. Each query runs eight times in
// all: once untimed to fill caches, then kRuns times on the clock.
template <typename Run>
Latency MeasureLatency(Run run)
{
    Latency latency;
    for (const char *query : kQueries) {
        std::vector<double> times;
        run(query);     // warm
        for (int r = 0; r < kRuns; ++r) {
            QElapsedTimer timer;
            timer.start();
            run(query);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // All runs are pooled for the overall percentiles, while the mix adds medians only. A
        // single slow run can therefore show in p99 without moving mixMs.
        latency.all.insert(latency.all.end(), times.begin(), times.end());
        latency.medians.push_back(Percentile(times, 0.5));
        latency.mixMs += latency.medians.back();
    }
    return latency;
}

// Recall of the pairs: each pair's text as one topic among neutral ones; a pair
// counts when its query finds its topic.
struct Recall {
    // Shares from 0 to 1 of the pairs found.
    double ours = 0, porter = 0, unicode61 = 0;
};

std::vector<Topic> RecallTopics()
{
    std::vector<Topic> topics;
    for (const RecallPair &pair : kRecallPairs) {
        // All topics share one title and one sentence frame, so only the word form from the pair
        // can tell them apart. The id carries the pair's index.
        topics.push_back({QStringLiteral("paar/%1").arg(topics.size()), QStringLiteral("Hinweis"), {},
                          QStringLiteral("Zu beachten: %1 steht hier.").arg(QString::fromUtf8(pair.text))});
    }
    return topics;
}

double PeerRecall(const QString &path, const char *tokenizer, const std::vector<Topic> &topics)
{
    BuildPeer(path, tokenizer, topics);
    sqlite3 *db = OpenPeer(path);
    sqlite3_stmt *statement = nullptr;
    // The rowid condition makes only the pair's own topic count. Several pairs hold the same text,
    // "Übersicht" for one, so a match on any row would prove too little.
    sqlite3_prepare_v2(db, "SELECT 1 FROM t WHERE t MATCH ?1 AND rowid = ?2", -1, &statement, nullptr);
    int found = 0;
    for (std::size_t i = 0; i < std::size(kRecallPairs); ++i) {
        const std::string query = PlainQuery(kRecallPairs[i].query);
        sqlite3_bind_text(statement, 1, query.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, sqlite3_int64(i + 1));
        // Adds 1 for a row; no match and a failed query both add 0.
        found += sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return double(found) / double(std::size(kRecallPairs));
}

Recall MeasureRecall(const QString &folder)
{
    const std::vector<Topic> topics = RecallTopics();
    Recall recall;
    const QString path = folder + QStringLiteral("/recall.idx");
    // An empty string means the index was built.
    if (const QString error = helpsearch::BuildSearchIndex(path, topics, {}); !error.isEmpty()) {
        std::fprintf(stderr, "search_bench: %s\n", qPrintable(error));
        std::exit(1);
    }
    QString error;
    auto index = helpsearch::SearchIndex::Open(path, &error);
    int found = 0;
    for (std::size_t i = 0; i < std::size(kRecallPairs); ++i) {
        const auto outcome = index->Search(QString::fromUtf8(kRecallPairs[i].query), 100);
        // Any place in the results counts, since recall ignores rank. Comparing ids has the same
        // purpose as the rowid condition in PeerRecall().
        const bool hit = std::any_of(outcome.results.begin(), outcome.results.end(),
                                     [&](const auto &result) { return result.id == topics[i].id; });
        found += hit;
        if (!hit)
            std::printf("  not found by ours: %s → %s\n", kRecallPairs[i].query, kRecallPairs[i].text);
    }
    recall.ours = double(found) / double(std::size(kRecallPairs));
    recall.porter = PeerRecall(folder + QStringLiteral("/recall-porter.db"), "porter", topics);
    recall.unicode61 = PeerRecall(folder + QStringLiteral("/recall-unicode61.db"), "unicode61", topics);
    return recall;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Text that is not a number reads as 0 and ends here too. The times per topic below divide by
    // this count.
    if (count <= 0) {
        std::fprintf(stderr, "search_bench: die Anzahl der Themen fehlt; search_bench [topics] [work-folder]\n");
        return 2;
    }
    // The folder and all indexes in it are deleted when this object goes out of scope at the end
    // of main().
    QTemporaryDir temporary(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/search_bench-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/search_bench-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "search_bench: no work folder\n");
        return 1;
    }
    const QString folder = temporary.path();

    QElapsedTimer timer;
    timer.start();
    const std::vector<Topic> topics = GenerateTopics(count);
    double textBytes = 0;
    // Counts UTF-8 bytes of titles and texts, the base for index_vs_text. The timer is read only
    // afterwards, so the generation time includes this counting.
    for (const Topic &topic : topics)
        textBytes += double(topic.title.toUtf8().size() + topic.text.toUtf8().size());
    std::printf("generated %d topics, %.1f MiB of text in %.2f s\n", count, textBytes / 1048576.0,
                double(timer.nsecsElapsed()) / 1e9);

    const QString oursPath = folder + QStringLiteral("/suche.idx");
    timer.restart();
    if (const QString error = helpsearch::BuildSearchIndex(oursPath, topics, {{"idx/idx.Tree", 1, 1}});
        !error.isEmpty()) {
        std::fprintf(stderr, "search_bench: %s\n", qPrintable(error));
        return 1;
    }
    // Nanoseconds become microseconds, then are shared among the topics: 5 s for 10000 topics is
    // 500 us each.
    const double buildUs = double(timer.nsecsElapsed()) / 1e3 / count;
    const QString plainPath = folder + QStringLiteral("/plain.db");
    timer.restart();
    // Speed, build time and size are compared with unicode61 only; porter takes part in the recall
    // test alone.
    BuildPeer(plainPath, "unicode61", topics);
    const double plainBuildUs = double(timer.nsecsElapsed()) / 1e3 / count;

    QString error;
    auto index = helpsearch::SearchIndex::Open(oursPath, &error);
    if (!index) {
        std::fprintf(stderr, "search_bench: %s\n", qPrintable(error));
        return 1;
    }
    // Sums over all calls, the untimed one included, so a query with 20 hits adds 160.
    std::size_t resultCount = 0;
    const Latency ours = MeasureLatency([&](const char *query) {
        resultCount += index->Search(QString::fromUtf8(query), 20).results.size();
    });
    sqlite3 *plain = OpenPeer(plainPath);
    sqlite3_stmt *statement = nullptr;
    // A hit in the title weighs ten times one in the body. bm25() gives better matches lower
    // values, so ascending order puts the best first. The snippet is cut from column 1, the body,
    // at up to 24 tokens.
    sqlite3_prepare_v2(plain, "SELECT rowid, title, snippet(t, 1, '<b>', '</b>', '…', 24) FROM t"
                              " WHERE t MATCH ?1 ORDER BY bm25(t, 10.0, 1.0) LIMIT 20", -1, &statement, nullptr);
    std::size_t plainCount = 0;
    const Latency peer = MeasureLatency([&](const char *query) {
        // Rewriting the query is timed here, just as the conversion to QString is for our index.
        plainCount += std::size_t(RunPeerQuery(statement, PlainQuery(query)));
    });
    sqlite3_finalize(statement);
    sqlite3_close(plain);

    const Recall recall = MeasureRecall(folder);

    for (std::size_t i = 0; i < std::size(kQueries); ++i)
        std::printf("  %-22s ours %7.2f ms  plain %7.2f ms\n", kQueries[i], ours.medians[i], peer.medians[i]);
    const double p50 = Percentile(ours.all, 0.5), p99 = Percentile(ours.all, 0.99);
    // Below 1 means our index answers the mix faster. As a ratio of sums, it is governed by the
    // slow queries.
    const double ratio = ours.mixMs / peer.mixMs;
    // Turns MiB back into bytes, because textBytes is in bytes; 0.5 would mean an index half as
    // large as the text.
    const double indexRatio = FileMib(oursPath) * 1048576.0 / textBytes;
    std::printf("queries: %zu in the mix, %d runs each; results ours %zu, plain %zu\n", std::size(kQueries), kRuns,
                resultCount, plainCount);
    std::printf("ours:  p50 %.2f ms  p99 %.2f ms  mix %.1f ms  build %.0f us/topic  index %.1f MiB\n", p50, p99,
                ours.mixMs, buildUs, FileMib(oursPath));
    std::printf("plain: p50 %.2f ms  p99 %.2f ms  mix %.1f ms  build %.0f us/topic  index %.1f MiB\n",
                Percentile(peer.all, 0.5), Percentile(peer.all, 0.99), peer.mixMs, plainBuildUs,
                FileMib(plainPath));
    std::printf("recall on %zu pairs: ours %.2f  porter %.2f  unicode61 %.2f\n", std::size(kRecallPairs),
                recall.ours, recall.porter, recall.unicode61);
    std::printf("RESULT topics=%d p50_ms=%.2f p99_ms=%.2f ratio_vs_fts5_plain=%.2f recall=%.2f recall_porter=%.2f"
                " recall_unicode61=%.2f build_us_per_topic=%.0f build_ratio_vs_plain=%.2f index_mib=%.1f"
                " text_mib=%.1f index_vs_text=%.2f\n",
                count, p50, p99, ratio, recall.ours, recall.porter, recall.unicode61, buildUs,
                buildUs / plainBuildUs, FileMib(oursPath), textBytes / 1048576.0, indexRatio);
    return 0;
}
