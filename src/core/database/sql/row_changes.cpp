#include "core/database/sql/row_changes.h"

#include "core/database/sql/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune::sql {

namespace {

// Beyond this many row ids in one log a reader is better off looking at every row.
constexpr size_t kLogLimit = size_t(1) << 20;

struct Log
{
    QString reader;
    bool everything = true;
    std::vector<qint64> rowids;
    // The columns an update must change to count (names, and their places in the table); every
    // update counts when there are none.
    QStringList columnNames;
    std::vector<int> columns;

    void add(qint64 rowid)
    {
        if (everything)
            return;
        if (rowids.size() >= kLogLimit) {
            everything = true;
            std::vector<qint64>().swap(rowids);
            return;
        }
        rowids.push_back(rowid);
    }
};

struct WatchedTable
{
    std::string name;
    std::vector<std::unique_ptr<Log>> logs;
};

/// One connection's logs, fed by SQLite's update hook on the connection's thread.
struct RowChangeLog
{
    std::vector<WatchedTable> tables;
    qint64 checkedSchema = -1;
    std::function<void(SqlConnection &)> afterEachJob;

#ifdef SQLITE_ENABLE_PREUPDATE_HOOK
    // Told before each row is written, with the old and new values at hand: an update that
    // leaves a reader's columns as they were is not that reader's business (a pull writes every
    // row again, mostly to change its state alone).
    static void changed(void *self, sqlite3 *db, int op, const char *database, const char *table,
                        sqlite3_int64 oldRowid, sqlite3_int64 newRowid)
    {
        // TEMP tables (the search's own indexes among them) are no reader's business.
        if (std::strcmp(database, "main") != 0)
            return;
        for (WatchedTable &watched : static_cast<RowChangeLog *>(self)->tables) {
            if (watched.name != table)
                continue;
            for (const auto &log : watched.logs) {
                if (op == SQLITE_INSERT) {
                    log->add(newRowid);
                    continue;
                }
                if (op == SQLITE_UPDATE && oldRowid == newRowid && !anyChanged(db, log->columns))
                    continue;
                log->add(oldRowid);
                if (op == SQLITE_UPDATE && newRowid != oldRowid)
                    log->add(newRowid);
            }
            return;
        }
    }

    static bool anyChanged(sqlite3 *db, const std::vector<int> &columns)
    {
        if (columns.empty())
            return true;
        for (const int column : columns) {
            sqlite3_value *before = nullptr;
            sqlite3_value *after = nullptr;
            if (sqlite3_preupdate_old(db, column, &before) != SQLITE_OK ||
                sqlite3_preupdate_new(db, column, &after) != SQLITE_OK || !before || !after ||
                !sameValue(before, after))
                return true;
        }
        return false;
    }

    // As SQL's IS compares them, text by its bytes (the BINARY collation).
    static bool sameValue(sqlite3_value *a, sqlite3_value *b)
    {
        const int type = sqlite3_value_type(a);
        if (type != sqlite3_value_type(b))
            return false;
        switch (type) {
        case SQLITE_NULL:
            return true;
        case SQLITE_INTEGER:
            return sqlite3_value_int64(a) == sqlite3_value_int64(b);
        case SQLITE_FLOAT:
            return sqlite3_value_double(a) == sqlite3_value_double(b);
        default: {
            const int size = sqlite3_value_bytes(a);
            return size == sqlite3_value_bytes(b) &&
                   (size == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b),
                                             size_t(size)) == 0);
        }
        }
    }
#else
    static void changed(void *self, int, const char *database, const char *table,
                        sqlite3_int64 rowid)
    {
        // TEMP tables (the search's own indexes among them) are no reader's business.
        if (std::strcmp(database, "main") != 0)
            return;
        for (WatchedTable &watched : static_cast<RowChangeLog *>(self)->tables) {
            if (watched.name != table)
                continue;
            for (const auto &log : watched.logs)
                log->add(rowid);
            return;
        }
    }
#endif

    Log *find(const QString &reader, const QString &table)
    {
        const std::string name = table.toStdString();
        for (WatchedTable &watched : tables) {
            if (watched.name != name)
                continue;
            for (const auto &log : watched.logs) {
                if (log->reader == reader)
                    return log.get();
            }
        }
        return nullptr;
    }
};

// Each connection's log, by connection: only the search's readers look it up, a few times per
// search, so the connection itself carries nothing for it.
std::mutex registryMutex;
std::map<const SqlConnection *, std::unique_ptr<RowChangeLog>> registry;

RowChangeLog *logOf(const SqlConnection &connection)
{
    const std::lock_guard lock(registryMutex);
    const auto found = registry.find(&connection);
    return found == registry.end() ? nullptr : found->second.get();
}

// The places of the columns in the table, as SQLite numbers them for a row being written; none
// (every update counts) when one is missing.
std::vector<int> columnPlaces(SqlConnection &connection, const QString &table,
                              const QStringList &names)
{
    std::vector<int> places;
    if (names.isEmpty())
        return places;
    const QList<SqlRow> info = connection.select(QStringLiteral("SELECT cid, name FROM "
                                                                "pragma_table_info(?, 'main')"),
                                                 {table});
    for (const QString &name : names) {
        const auto found = std::find_if(info.begin(), info.end(), [&](const SqlRow &row) {
            return row.at(1).text() == name;
        });
        if (found == info.end())
            return {};
        places.push_back(int(found->at(0).integer()));
    }
    return places;
}

} // namespace

namespace detail {

void attachRowChanges(SqlConnection &connection, sqlite3 *handle)
{
    auto log = std::make_unique<RowChangeLog>();
#ifdef SQLITE_ENABLE_PREUPDATE_HOOK
    sqlite3_preupdate_hook(handle, &RowChangeLog::changed, log.get());
#else
    sqlite3_update_hook(handle, &RowChangeLog::changed, log.get());
#endif
    const std::lock_guard lock(registryMutex);
    registry[&connection] = std::move(log);
}

void detachRowChanges(SqlConnection &connection, sqlite3 *handle)
{
#ifdef SQLITE_ENABLE_PREUPDATE_HOOK
    sqlite3_preupdate_hook(handle, nullptr, nullptr);
#else
    sqlite3_update_hook(handle, nullptr, nullptr);
#endif
    const std::lock_guard lock(registryMutex);
    registry.erase(&connection);
}

void runAfterEachJob(SqlConnection &connection)
{
    RowChangeLog *log = logOf(connection);
    if (!log || !log->afterEachJob || connection.inTransaction())
        return;
    // A copy: the work may set the next one.
    const std::function<void(SqlConnection &)> work = log->afterEachJob;
    try {
        work(connection);
    } catch (...) {
        // Left for the work's reader, as setAfterEachJob asks.
    }
}

} // namespace detail

void setAfterEachJob(SqlConnection &connection, std::function<void(SqlConnection &)> work)
{
    if (RowChangeLog *log = logOf(connection))
        log->afterEachJob = std::move(work);
}

void watchRowChanges(SqlConnection &connection, const QString &reader, const QStringList &tables,
                     const QHash<QString, QStringList> &columns)
{
    RowChangeLog *log = logOf(connection);
    if (!log)
        return;
    // SQLite empties a table at once on a DELETE without WHERE, reporting no row, unless the
    // table has a delete trigger: this one does nothing else.
    const auto keepRowByRow = [&connection](const std::string &table) {
        const QString name = QString::fromStdString(table);
        connection.execute(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS ") +
                           quoteIdentifier(QStringLiteral("row_changes_") + name) +
                           QStringLiteral(" AFTER DELETE ON ") + quoteIdentifier(name) +
                           QStringLiteral(" WHEN 0 BEGIN SELECT 1; END"));
    };
    // Dropping a table drops its trigger too: look again whenever the tables may have changed.
    const qint64 schema =
        connection.select(QStringLiteral("PRAGMA main.schema_version")).first().at(0).integer();
    if (schema != log->checkedSchema) {
        for (const WatchedTable &watched : log->tables)
            keepRowByRow(watched.name);
    }
    for (const QString &table : tables) {
        const std::string name = table.toStdString();
        auto watched = std::find_if(log->tables.begin(), log->tables.end(),
                                    [&](const WatchedTable &w) { return w.name == name; });
        if (watched == log->tables.end()) {
            keepRowByRow(name);
            log->tables.push_back({name, {}});
            watched = log->tables.end() - 1;
        }
        auto reading = std::find_if(watched->logs.begin(), watched->logs.end(),
                                    [&](const auto &l) { return l->reader == reader; });
        if (reading == watched->logs.end()) {
            auto added = std::make_unique<Log>();
            added->reader = reader;
            watched->logs.push_back(std::move(added));
            reading = watched->logs.end() - 1;
        }
        const QStringList names = columns.value(table);
        Log &l = **reading;
        if (names != l.columnNames || schema != log->checkedSchema) {
            l.columnNames = names;
            l.columns = columnPlaces(connection, table, names);
        }
    }
    log->checkedSchema = schema;
}

RowChanges takeRowChanges(SqlConnection &connection, const QString &reader, const QString &table)
{
    RowChanges changes;
    RowChangeLog *log = logOf(connection);
    Log *taken = log ? log->find(reader, table) : nullptr;
    if (!taken) {
        changes.everything = true;
        return changes;
    }
    changes.everything = std::exchange(taken->everything, false);
    changes.rowids = std::exchange(taken->rowids, {});
    if (changes.everything) {
        changes.rowids.clear();
    } else {
        std::sort(changes.rowids.begin(), changes.rowids.end());
        changes.rowids.erase(std::unique(changes.rowids.begin(), changes.rowids.end()),
                             changes.rowids.end());
    }
    return changes;
}

bool hasRowChanges(SqlConnection &connection, const QString &reader)
{
    RowChangeLog *log = logOf(connection);
    if (!log)
        return false;
    for (const WatchedTable &watched : log->tables) {
        for (const auto &l : watched.logs) {
            if (l->reader == reader && (l->everything || !l->rowids.empty()))
                return true;
        }
    }
    return false;
}

void listRowIds(SqlConnection &connection, const QString &table, const std::vector<qint64> &rowids)
{
    connection.execute(QStringLiteral("DELETE FROM ") + table);
    if (rowids.empty())
        return;
    QByteArray ids;
    ids.reserve(qsizetype(rowids.size()) * 8 + 2);
    ids += '[';
    for (const qint64 rowid : rowids) {
        if (ids.size() > 1)
            ids += ',';
        ids += QByteArray::number(rowid);
    }
    ids += ']';
    connection.execute(QStringLiteral("INSERT OR IGNORE INTO ") + table +
                           QStringLiteral(" SELECT value FROM json_each(?)"),
                       {QString::fromLatin1(ids)});
}

void restoreRowChanges(SqlConnection &connection, const QString &reader, const QString &table,
                       const RowChanges &changes)
{
    RowChangeLog *log = logOf(connection);
    Log *kept = log ? log->find(reader, table) : nullptr;
    if (!kept || kept->everything)
        return;
    if (changes.everything || kept->rowids.size() + changes.rowids.size() > kLogLimit) {
        kept->everything = true;
        std::vector<qint64>().swap(kept->rowids);
        return;
    }
    kept->rowids.insert(kept->rowids.end(), changes.rowids.begin(), changes.rowids.end());
}

} // namespace kestrune::sql
