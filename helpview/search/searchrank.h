#pragma once

#include <cstdint>
#include <vector>

struct sqlite3;

// Ranking for the search: BM25 exactly as FTS5's own bm25() computes it (k1
// 1.2, b 0.75, the same IDF and column weights, the negated score), except
// that each row's token count comes from a table read once when the index is
// opened. FTS5 looks that count up with a statement of its own for every
// ranked row, which costs more than the rest of the ranking together.
namespace helpsearch {

// The SQL name of the ranking function, called like bm25(table, weights...).
inline constexpr const char *kRankFunctionName = "ortivo_bm25";

// The token counts (all columns together) of an FTS5 table's rows, by row id.
class RowSizes {
public:
    // Reads `table`_docsize, which holds a varint per column for each row,
    // for the row ids 1 to maxRowId. Returns an SQLite result code. A row
    // whose sizes are missing or malformed stays unknown.
    int Load(sqlite3 *db, const char *table, int columns, long long maxRowId);

    // The row's token count; -1 when unknown.
    long long Of(long long rowId) const;

private:
    static constexpr std::uint32_t kUnknown = UINT32_MAX;
    std::vector<std::uint32_t> sizes_;
};

// Registers kRankFunctionName on the connection. A row that sizes does not
// know (or all of them, with sizes null) is measured by FTS5 as bm25() does.
// Returns an SQLite result code. sizes must outlive the connection.
int RegisterRankFunction(sqlite3 *db, const RowSizes *sizes);

} // namespace helpsearch
