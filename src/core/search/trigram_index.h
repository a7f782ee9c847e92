#pragma once

#include "core/database/app_database.h"

#include <QHash>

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

/// One step of building the indexes ahead of the first search: copies about `rows` rows into
/// them, so other jobs of the connection wait no longer than that between steps. Gives whether
/// they are complete and up to date.
bool prepare(sql::SqlConnection &c, const AppDatabaseTables &tables, qint64 rows);

/// What the indexes can answer now, for a search that must not wait for them to be built:
/// everything once they are complete (they are then brought up to date first); while a build is
/// under way, per source table, the rows copied so far less those written since the build began
/// (a search reads the others from the table). Inside a transaction (a search let through
/// between the steps of a longer job) nothing is caught up: the rows that job has written so far
/// may be missed, and are found once it ends.
struct Coverage
{
    bool complete = false;
    /// Whether a build is under way on this connection and its slices are still of use.
    bool building = false;
    struct Part
    {
        qint64 upTo;          // the last row id held; none below any row id, all above every one
        bool pending = false; // rows up to it were written since: listed in `pendingTable`
        QString pendingTable;
    };
    QHash<const sql::TableInfo *, Part> parts;
};
Coverage coverage(sql::SqlConnection &c, const AppDatabaseTables &tables);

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

/// The candidate rows of an indexed table for the query. Those read straight from its index:
/// "FROM" clause text joining the index (outer, in row id order) to the table under `alias`, the
/// condition that picks the index's rows, and the ORDER BY term that gives them in row id order
/// without a sort; none (`from` empty) when the index holds nothing of use yet. The rows the
/// index does not answer for must be read from the table besides: `rest` lists them as
/// conditions on `alias` (an empty one: every row), apart from each other and from the index's.
/// While it is being built, `after` is the condition for the rows past the last one it holds:
/// all of them come after every other candidate in row id order, so they are read once the
/// others are done, and a search's first hits need not wait for a read of them that finds none.
struct Candidates
{
    QString from;
    sql::SqlExpr match;
    QString order;
    QStringList rest;
    QString after;
};
Candidates candidates(const AppDatabaseTables &tables, const sql::TableInfo &table,
                      const Query &query, const QString &alias, const Coverage &coverage);

} // namespace trigram_index

} // namespace kestrune
