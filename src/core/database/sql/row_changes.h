#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct sqlite3;

namespace kestrune::sql {

class SqlConnection;

/// The rows a reader of row changes has to look at again in one table.
struct RowChanges
{
    /// Every row: more changed than was worth keeping, or the reader has just started.
    bool everything = false;
    /// Row ids, ascending, once each.
    std::vector<qint64> rowids;

    bool isEmpty() const { return !everything && rowids.empty(); }
};

/// Starts keeping, for `reader`, the row ids that any statement of this connection inserts,
/// updates or deletes in `tables` of the file: SQLite reports them as it writes, so nothing is
/// added to the statements themselves. A reader's first take gives `everything`. Not seen: writes
/// by other connections (readers compare `PRAGMA data_version` for those) and, where SQLite is
/// built without its pre-update hook, rows an INSERT OR REPLACE removes to make room. Where a
/// table has `columns` (by name), an update that writes the same values into all of them and
/// keeps the row id is left out, where SQLite tells old and new values apart (its pre-update
/// hook); elsewhere every update counts. Runs on the connection's thread, as everything done
/// with it.
void watchRowChanges(SqlConnection &connection, const QString &reader, const QStringList &tables,
                     const QHash<QString, QStringList> &columns = {});
/// The rows written in `table` since the reader's last take (everything when it does not watch
/// the table). They may include rows whose write was rolled back or wrote the values they held.
RowChanges takeRowChanges(SqlConnection &connection, const QString &reader, const QString &table);
/// Whether the reader has any row to look at again, in any table it watches.
bool hasRowChanges(SqlConnection &connection, const QString &reader);
/// Gives taken changes back, as when the work that took them was rolled back.
void restoreRowChanges(SqlConnection &connection, const QString &reader, const QString &table,
                       const RowChanges &changes);

/// Work the connection's worker runs after each job, outside any transaction, before the job's
/// caller resumes: upkeep that would otherwise fall to the next reader. It must leave the file's
/// tables as they are. One per connection; a later call replaces it. An error in it is dropped
/// (the job it follows has already succeeded or failed on its own): the work must leave what it
/// did not do for its reader's next use, which meets the error then.
void setAfterEachJob(SqlConnection &connection, std::function<void(SqlConnection &)> work);

/// Replaces the rows of `table` (one INTEGER PRIMARY KEY column) with the row ids, in one
/// statement: one insert per row id cost tens of ms for a batch of 20,000 rows.
void listRowIds(SqlConnection &connection, const QString &table, const std::vector<qint64> &rowids);

namespace detail {
/// Made with each connection and dropped with it.
void attachRowChanges(SqlConnection &connection, sqlite3 *handle);
void detachRowChanges(SqlConnection &connection, sqlite3 *handle);
/// Runs the work set by setAfterEachJob, if any.
void runAfterEachJob(SqlConnection &connection);
} // namespace detail

} // namespace kestrune::sql
