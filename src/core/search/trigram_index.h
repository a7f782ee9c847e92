#pragma once

#include "core/database/app_database.h"

#include <functional>
#include <optional>

namespace kestrune {

/// The pre-filter of the global search: an FTS5 trigram index over the lower case of each
/// searched column, and one of its single characters and pairs of characters for shorter texts (the
/// index's title and body; the names, titles and event types the fallback scans), so a search reads
/// only rows that can hold the text instead of every row.
///
/// The indexes live in the connection's TEMP schema, so the file itself is unchanged. Writes add
/// nothing to their statements: the connection records which rows any statement wrote, and the
/// next search brings only those rows' entries up to date. They hold the text lower-cased by the
/// same function the search tests hits with, so a row whose lower-cased text contains the
/// lower-cased needle is always among the candidates; the search's own test still decides every
/// candidate.
namespace trigram_index {

/// Creates the indexes of this connection when it has none and brings them up to date: the rows
/// this connection wrote since, or every row when another connection has written the file. Once
/// they are complete, the connection brings them up to date at the end of every job that wrote
/// a searched table, so a search finds them ready.
void ensure(sql::SqlConnection &c, const AppDatabaseTables &tables);

/// One step of building the indexes ahead of the first search: copies about `rows` rows into
/// them, so other jobs of the connection wait no longer than that between steps. Gives whether
/// they are complete and up to date.
bool prepare(sql::SqlConnection &c, const AppDatabaseTables &tables, qint64 rows);

/// A query of the indexes: of the trigram index for three characters or more, else of the
/// index of single characters and pairs.
struct Query
{
    bool shortText = false;
    QString match; // the FTS5 query
};

/// The query for texts whose lower case contains `lowerNeedle`, or none when the indexes
/// cannot answer it: an empty text, a NUL, or a broken UTF-16 sequence.
std::optional<Query> query(const QString &lowerNeedle);

/// The candidate rows of an indexed table for the query, read straight from its index: "FROM"
/// clause text joining the index (outer, in row id order) to the table under `alias`, the
/// condition that picks the index's rows, and the ORDER BY term that gives them in row id order
/// without a sort. Rows the index leaves out (`leftOut`, a condition on `alias`; empty when it
/// leaves none) must be read besides.
struct Candidates
{
    QString from;
    sql::SqlExpr match;
    QString order;
    QString leftOut;
};
Candidates candidates(const AppDatabaseTables &tables, const sql::TableInfo &table,
                      const Query &query, const QString &alias);

} // namespace trigram_index

} // namespace kestrune
