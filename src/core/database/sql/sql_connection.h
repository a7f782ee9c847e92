#pragma once

#include "core/database/sql/table.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <span>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrune::sql {

/// The current result row of a statement while it steps, read in place: for reads of thousands of
/// rows of which most values are dropped. Valid only inside the visit it is handed to.
class SqlRowView
{
public:
    explicit SqlRowView(sqlite3_stmt *statement)
        : m_statement(statement)
    {}

    bool isNull(int column) const;
    qint64 integer(int column) const;
    /// The column's UTF-8 text (empty for NULL), valid until the visit returns.
    QByteArrayView text(int column) const;
    /// The column's bytes (empty for NULL), valid until the visit returns.
    QByteArrayView blob(int column) const;

private:
    sqlite3_stmt *m_statement;
};

/// One open SQLite connection. It lives on its database's worker thread: jobs and migration
/// hooks receive it and run their statements synchronously, one after another. Typed writes
/// record the tables they touch, so the database can announce them after the job.
class SqlConnection
{
public:
    /// Opens (or creates) the file in WAL mode with synchronous=NORMAL. Throws
    /// SqliteException.
    static std::unique_ptr<SqlConnection> open(const QString &path);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    /// Runs one statement to its end, ignoring result rows.
    void execute(const SqlStatement &statement);
    void execute(const QString &sql, const QList<SqlValue> &args = {});
    /// Runs one statement to its end with the values from `begin` to `end`, bound in place:
    /// they must not change until it returns.
    void execute(const QString &sql, const BoundValues &values, qsizetype begin, qsizetype end);
    /// Runs one statement and returns its result rows.
    QList<SqlRow> select(const SqlStatement &statement);
    QList<SqlRow> select(const QString &sql, const QList<SqlValue> &args = {});
    /// Runs one statement and hands each result row to `visit` as it steps, building no rows.
    void selectEach(const SqlStatement &statement,
                    const std::function<void(const SqlRowView &)> &visit);

    /// Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    qint64 lastInsertRowId() const;

    /// SQLite's user version of the file (0 for a new file).
    int userVersion();
    void setUserVersion(int version);

    bool inTransaction() const;
    /// Runs work in a transaction (a savepoint when one is open already): committed when work
    /// returns, rolled back when it throws.
    template<typename F> auto transaction(F &&work) -> decltype(work())
    {
        begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                commit();
            } else {
                auto result = work();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    /// Records a write to a table, announced after the current job.
    void markTableChanged(const QString &table);
    void markTablesChanged(const QSet<QString> &tables);
    /// The tables written since the last call; empties the record.
    QSet<QString> takeChangedTables();

    // Typed operations.

    void createTable(const TableInfo &table) { execute(table.createStatement()); }

    template<class Tbl>
    QList<typename Tbl::RowType> select(const Tbl &table, const SelectOptions &options = {})
    {
        return table.buildRows(select(selectStatement(table, options)));
    }

    /// The single matching row or none; more than one throws StateError.
    template<class Tbl>
    std::optional<typename Tbl::RowType> selectOne(const Tbl &table,
                                                   const SelectOptions &options = {})
    {
        const QList<SqlRow> rows = select(selectStatement(table, options));
        if (rows.isEmpty())
            return std::nullopt;
        if (rows.size() > 1)
            throwTooMany();
        return table.buildRow(rows.first());
    }

    /// Inserts the record after the checks before a write; returns the new row id.
    template<class Tbl> qint64 insert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        execute(table.insertStatementFor(record));
        markTableChanged(table.actualTableName());
        return lastInsertRowId();
    }

    /// Inserts the record, or sets the present columns of the row with the same primary key.
    template<class Tbl> void upsert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        execute(table.upsertStatementFor(record));
        markTableChanged(table.actualTableName());
    }

    /// Sets the present columns of the rows where the condition holds; returns the number of
    /// rows changed. A record without present values runs nothing and gives 0.
    template<class Tbl>
    qint64 update(const Tbl &table, const typename Tbl::CompanionType &record,
                  const std::optional<SqlExpr> &where)
    {
        const std::optional<SqlStatement> statement = table.updateStatementFor(record, where);
        if (!statement)
            return 0;
        execute(*statement);
        markTableChanged(table.actualTableName());
        return changes();
    }

    /// Deletes the rows where the condition holds; returns their number.
    qint64 deleteWhere(const TableInfo &table, const std::optional<SqlExpr> &where);

    /// Whether a table of this name exists.
    bool tableExists(const QString &table);

    /// Makes a deterministic SQL function name(arg1, ..., argN) of this connection giving 1 or 0,
    /// for tests SQLite's own functions cannot state. It takes `arguments` arguments (-1: any
    /// number), at most 8. `test` gets each argument as its UTF-8 text; a NULL argument gives
    /// NULL without calling it. A name already registered keeps its first test, so a job may
    /// register before each use.
    void registerTextPredicate(const QString &name, int arguments,
                               std::function<bool(std::span<const QByteArrayView>)> test);
    /// Ends the statement this thread is running (from a function of the connection it calls):
    /// its step fails, and statements begun after it run as usual once it is reset.
    void interrupt();

    /// Runs now the reads a user waits for that were queued while the current job runs
    /// (SqlDatabase::runInteractive), so that a long job does not hold them back; they see what
    /// the job has written so far. Call it between the job's statements, never while one of
    /// them still steps (from a read's visit). Cheap when none waits.
    void passWaitingReads()
    {
        if (m_waitingReads)
            m_waitingReads();
    }
    /// What passWaitingReads runs; set by the database's worker.
    void setWaitingReads(std::function<void()> run) { m_waitingReads = std::move(run); }
    /// Makes a deterministic one-argument SQL function name(text) of this connection giving the
    /// text `map` returns for the argument's UTF-8 text; NULL gives NULL. Usable in TEMP
    /// triggers, not in the file's own schema. A name already registered keeps its first map.
    void registerTextFunction(const QString &name, std::function<QByteArray(QByteArrayView)> map);

private:
    explicit SqlConnection(sqlite3 *handle);

    sqlite3_stmt *prepare(const QString &sql);
    void bindAll(sqlite3_stmt *statement, const QList<SqlValue> &args, const QString &sql);
    void begin();
    void commit();
    void rollback();
    [[noreturn]] void throwError(int code, const QString &sql) const;
    [[noreturn]] static void throwTooMany();

    sqlite3 *m_handle;
    QHash<QString, sqlite3_stmt *> m_cache;
    QString m_lastSql;
    sqlite3_stmt *m_lastStatement = nullptr;
    QSet<QString> m_changed;
    QSet<QString> m_predicates;
    // Tables recorded before each open transaction, restored on rollback.
    std::vector<QSet<QString>> m_changedBeforeTransaction;
    std::function<void()> m_waitingReads;
};

} // namespace kestrune::sql
