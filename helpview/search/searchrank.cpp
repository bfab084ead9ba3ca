/*
 * Computes BM25 in an FTS5 auxiliary function that takes row sizes from memory. For a ranked row,
 * Rank gets the query's figures from FiguresOf, which keeps them in FTS5's auxiliary data, then
 * counts the row's weighted hits and asks RowSize for its length. RowSize looks in the RowSizes
 * given at registration and turns to FTS5 for a row not known there. Only the address of RowSizes
 * is registered, so Load may fill it afterwards.
 */
#include "helpview/search/searchrank.h"

#include "helpview/search/germantokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace helpsearch {

namespace {

// Reads one of SQLite's variable-length integers of at most 32 bits at
// data[at], advancing at; false when it runs past the end or is longer.
bool ReadVarint32(const unsigned char *data, int size, int &at, std::uint64_t &value)
{
    value = 0;
    // Five bytes carry at most 35 bits, so the 64-bit value cannot overflow and the check against
    // UINT32_MAX sees the true number.
    for (int length = 0; length < 5 && at < size; ++length) {
        const unsigned char byte = data[at++];
        // Each byte adds seven bits, the highest group first: 0x81 0x00 gives (1 << 7) | 0 = 128.
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0)
            return value <= UINT32_MAX;
    }
    return false;
}

// The sum of exactly `columns` varints filling the blob; -1 when it is malformed.
long long SumOfSizes(const unsigned char *blob, int size, int columns)
{
    std::uint64_t sum = 0;
    int at = 0;
    for (int column = 0; column < columns; ++column) {
        std::uint64_t value = 0;
        if (!ReadVarint32(blob, size, at, value))
            return -1;
        sum += value;
    }
    // Bytes left over mean more values than columns: 01 02 03 read for two columns ends at 2 of 3
    // and gives -1.
    return at == size ? static_cast<long long>(sum) : -1;
}

// What a query's ranking needs once: the mean row size and each phrase's IDF.
struct QueryFigures {
    double meanSize = 0;
    std::vector<double> idf;
    std::vector<double> frequency;     // per phrase, for the row being ranked
};

int CountRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    // Returning SQLITE_OK lets xQueryPhrase go on to the next matching row.
    ++*static_cast<sqlite3_int64 *>(count);
    return SQLITE_OK;
}

// The figures as FTS5's bm25() computes them.
int ComputeFigures(const Fts5ExtensionApi *api, Fts5Context *fts, QueryFigures &figures)
{
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    // Keeps the divisor of the mean from being zero.
    if (rows <= 0)
        rows = 1;
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    figures.meanSize = double(tokens) / double(rows);
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; rc == SQLITE_OK && phrase < phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, phrase, &hits, CountRow);
        const double idf = std::log((double(rows) - double(hits) + 0.5) / (double(hits) + 0.5));
        // A phrase found in at least half of the rows would get a weight of zero or less and lower
        // the score. With 10 rows and 5 hits, log(5.5 / 5.5) = 0 becomes 1e-6.
        figures.idf.push_back(idf <= 0.0 ? 1e-6 : idf);
    }
    figures.frequency.assign(figures.idf.size(), 0.0);
    return rc;
}

// The figures of the running query, computed on its first row.
QueryFigures *FiguresOf(const Fts5ExtensionApi *api, Fts5Context *fts, int &rc)
{
    // The argument 0 leaves the data in place for the next row.
    if (auto *figures = static_cast<QueryFigures *>(api->xGetAuxdata(fts, 0)))
        return figures;
    auto *figures = new (std::nothrow) QueryFigures;
    if (!figures) {
        rc = SQLITE_NOMEM;
        return nullptr;
    }
    rc = ComputeFigures(api, fts, *figures);
    if (rc == SQLITE_OK)
        rc = api->xSetAuxdata(fts, figures, [](void *data) { delete static_cast<QueryFigures *>(data); });
    else
        delete figures;
    return rc == SQLITE_OK ? figures : nullptr;
}

// The weighted count of each phrase's hits in the row.
int CountHits(const Fts5ExtensionApi *api, Fts5Context *fts, int weights, sqlite3_value **weight,
              QueryFigures &figures)
{
    // The figures live on from row to row, so the counts of the previous row must go first.
    std::fill(figures.frequency.begin(), figures.frequency.end(), 0.0);
    int hits = 0;
    int rc = api->xInstCount(fts, &hits);
    for (int i = 0; rc == SQLITE_OK && i < hits; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        // A column without a weight argument counts 1.0. With the weights 10.0 and 1.0, two hits
        // in the first column and one in the second give 21.
        if (rc == SQLITE_OK && phrase >= 0 && std::size_t(phrase) < figures.frequency.size())
            figures.frequency[std::size_t(phrase)] += weights > column ? sqlite3_value_double(weight[column]) : 1.0;
    }
    return rc;
}

int RowSize(const Fts5ExtensionApi *api, Fts5Context *fts, const RowSizes *sizes, double &size)
{
    const long long known = sizes ? sizes->Of(api->xRowid(fts)) : -1;
    if (known >= 0) {
        size = double(known);
        return SQLITE_OK;
    }
    int tokens = 0;
    const int rc = api->xColumnSize(fts, -1, &tokens);
    size = double(tokens);
    return rc;
}

void Rank(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *context, int weights,
          sqlite3_value **weight)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    int rc = SQLITE_OK;
    QueryFigures *figures = FiguresOf(api, fts, rc);
    double size = 0;
    if (rc == SQLITE_OK)
        rc = CountHits(api, fts, weights, weight, *figures);
    if (rc == SQLITE_OK)
        rc = RowSize(api, fts, static_cast<const RowSizes *>(api->xUserData(fts)), size);
    // figures is null only together with an error code, so the code below can use it without a
    // test.
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    double score = 0;
    for (std::size_t i = 0; i < figures->idf.size(); ++i) {
        const double frequency = figures->frequency[i];
        // A row of mean size has the denominator frequency + 1.2, so a single hit of weight 1
        // gives 2.2 / 2.2 = 1 times the IDF. Longer rows score less for the same hits.
        score += figures->idf[i] * (frequency * (k1 + 1.0))
                 / (frequency + k1 * (1.0 - b + b * size / figures->meanSize));
    }
    sqlite3_result_double(context, -score);
}

} // namespace

int RowSizes::Load(sqlite3 *db, const char *table, int columns, long long maxRowId)
{
    sizes_.clear();
    const std::string sql = std::string("SELECT id, sz FROM \"") + table + "_docsize\"";
    sqlite3_stmt *statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    try {
        // The row id is the index and slot 0 stays unused. The max keeps a negative maxRowId from
        // turning into a huge unsigned size.
        sizes_.assign(std::size_t(std::max(0LL, maxRowId)) + 1, kUnknown);
    } catch (const std::bad_alloc &) {
        sqlite3_finalize(statement);
        return SQLITE_NOMEM;
    }
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(statement, 0);
        const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(statement, 1));
        const long long sum = SumOfSizes(blob, sqlite3_column_bytes(statement, 1), columns);
        // kUnknown itself cannot be stored as a size, and row ids outside the table are skipped
        // rather than growing it.
        if (id > 0 && id <= maxRowId && sum >= 0 && sum < kUnknown)
            sizes_[std::size_t(id)] = std::uint32_t(sum);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

long long RowSizes::Of(long long rowId) const
{
    if (rowId <= 0 || std::size_t(rowId) >= sizes_.size() || sizes_[std::size_t(rowId)] == kUnknown)
        return -1;
    return sizes_[std::size_t(rowId)];
}

int RegisterRankFunction(sqlite3 *db, const RowSizes *sizes)
{
    fts5_api *api = Fts5ApiOf(db);
    if (!api)
        return SQLITE_ERROR;
    // Rank reads the pointer back as const. No destructor is passed, so the caller keeps
    // ownership.
    return api->xCreateFunction(api, kRankFunctionName, const_cast<RowSizes *>(sizes), Rank, nullptr);
}

} // namespace helpsearch
