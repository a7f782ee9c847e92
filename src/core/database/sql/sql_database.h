#pragma once

#include "core/common/async.h"
#include "core/database/sql/batch.h"
#include "core/database/sql/sql_connection.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrune::sql {

/// Where a database file is: a path, or a name whose folder an asynchronous callback gives
/// when the database is first used (the file is then the name + ".sqlite" in that folder).
struct DatabaseLocation
{
    static DatabaseLocation file(QString path);
    static DatabaseLocation named(QString name, std::function<QCoro::Task<QString>()> directory);

    QString path;
    QString name;
    std::function<QCoro::Task<QString>()> directory;
};

/// What the before-open hook learns about the opening.
struct OpeningDetails
{
    /// The version found in the file; none for a new file.
    std::optional<int> versionBefore;
    int versionNow = 0;

    bool wasCreated() const { return !versionBefore.has_value(); }
    bool hadUpgrade() const { return versionBefore && *versionBefore != versionNow; }
};

/// The hooks that bring a file to the schema version. They run on the worker, before any
/// statement of a caller, with the connection in hand. The file's own record of its version is
/// SQLite's user version (0 = new file), set to the schema version after the creation or an
/// upgrade; a higher version is left as it is (the upgrade hook then runs at every opening). A
/// schema version of 0 leaves the record untouched and runs no hook.
struct MigrationStrategy
{
    int schemaVersion = 0;
    /// A new file.
    std::function<void(SqlConnection &)> onCreate;
    /// A file whose stored version differs from the schema version.
    std::function<void(SqlConnection &, int from, int to)> onUpgrade;
    /// Every opening, after the creation or upgrade hook.
    std::function<void(SqlConnection &, const OpeningDetails &)> beforeOpen;
};

namespace detail {

struct JobOutcome
{
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
};

template<typename T> struct TaskValue;
template<typename T> struct TaskValue<QCoro::Task<T>>
{
    using type = T;
};

template<typename T> QCoro::Task<T> failedTask(std::exception_ptr error)
{
    std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        co_return T{};
}

} // namespace detail

/// An SQLite database reached from one thread (the one that made it). A worker thread of its
/// own owns the connection; every statement or job runs there, in the order issued, and comes
/// back as a task on the owner's thread. Reads a user waits for (runInteractive) go ahead of
/// the others. The file is opened, and the migration hooks run, when the first job arrives;
/// jobs issued meanwhile wait behind them. After every write, batch or delete the written
/// tables are announced with tablesChanged, on the owner's thread, before the writer resumes.
class SqlDatabase : public QObject
{
    Q_OBJECT

public:
    SqlDatabase(DatabaseLocation location, MigrationStrategy migration, QObject *parent = nullptr);
    /// Runs the jobs still queued, then closes the file. Callers still awaiting them are not
    /// resumed: close() first when someone may still be waiting.
    ~SqlDatabase() override;

    int schemaVersion() const { return m_schemaVersion; }
    /// The file's path, once known (at once for a path location, after the first use for a
    /// named one).
    QString filePath() const { return m_path; }
    /// Where the file was moved when it could not be read as a store on opening (a new one
    /// was started in its place), given once: later calls give none. Known once the first job
    /// has run.
    std::optional<QString> takeSetAsideCopy() { return std::exchange(m_setAsideCopy, {}); }

    /// Runs work(SqlConnection &) on the worker as one job and gives its result. Statements of
    /// one job run back to back; they share no transaction unless work opens one.
    template<typename F> auto run(F work) -> QCoro::Task<std::invoke_result_t<F &, SqlConnection &>>
    {
        return runIn(false, std::move(work));
    }

    /// Runs a read a user waits for (a search as they type) as one job: it goes ahead of every
    /// queued job, and a long job lets it run at the points where that job calls
    /// SqlConnection::passWaitingReads, inside that job's transaction, seeing what the job has
    /// written so far. What it writes joins that transaction and is undone with it: only what
    /// may be lost (a note of the search itself).
    template<typename F>
    auto runInteractive(F work) -> QCoro::Task<std::invoke_result_t<F &, SqlConnection &>>
    {
        return runIn(true, std::move(work));
    }

    /// All rows of a table. An overload rather than a defaulted argument, which would be built
    /// inside the caller's co_await.
    template<class Tbl> QCoro::Task<QList<typename Tbl::RowType>> select(const Tbl &table)
    {
        const SelectOptions all;
        return select(table, all);
    }

    /// Rows of a table.
    template<class Tbl>
    QCoro::Task<QList<typename Tbl::RowType>> select(const Tbl &table, SelectOptions options)
    {
        return guarded([&] {
            Table<typename Tbl::RowType, typename Tbl::CompanionType> codec = table;
            SqlStatement statement = selectStatement(table, options);
            return run([codec, statement](SqlConnection &c) {
                return codec.buildRows(c.select(statement));
            });
        });
    }

    /// Rows of a table, each turned by map(row) on the worker: a mapping that parses (JSON
    /// columns) costs the UI thread nothing where the caller resumes.
    template<class Tbl, typename Map>
    auto selectMapped(const Tbl &table, SelectOptions options, Map map)
        -> QCoro::Task<QList<std::invoke_result_t<Map &, const typename Tbl::RowType &>>>
    {
        return guarded([&] {
            Table<typename Tbl::RowType, typename Tbl::CompanionType> codec = table;
            SqlStatement statement = selectStatement(table, options);
            return run([codec, statement, map](SqlConnection &c) {
                const QList<typename Tbl::RowType> rows = codec.buildRows(c.select(statement));
                QList<std::invoke_result_t<Map &, const typename Tbl::RowType &>> out;
                out.reserve(rows.size());
                for (const auto &row : rows)
                    out.append(map(row));
                return out;
            });
        });
    }

    /// The single matching row or none; more than one fails with StateError.
    template<class Tbl>
    QCoro::Task<std::optional<typename Tbl::RowType>> selectOne(const Tbl &table,
                                                                SelectOptions options)
    {
        return guarded([&] {
            Table<typename Tbl::RowType, typename Tbl::CompanionType> codec = table;
            return run([codec, options](SqlConnection &c) { return c.selectOne(codec, options); });
        });
    }

    /// Inserts a record; gives the new row id. A record that fails the checks before a write
    /// is refused before any SQL runs (and before the file is even opened).
    template<class Tbl>
    QCoro::Task<qint64> insert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        return guarded(
            [&] { return write(table.insertStatementFor(record), table.actualTableName(), true); });
    }

    /// Inserts a record, or sets the present columns of the row with the same primary key.
    template<class Tbl>
    QCoro::Task<> upsert(const Tbl &table, const typename Tbl::CompanionType &record)
    {
        return guarded([&]() -> QCoro::Task<> {
            return discard(write(table.upsertStatementFor(record), table.actualTableName(), false));
        });
    }

    /// Sets the present columns of the rows where the condition holds; gives the number of rows
    /// changed. Without present values nothing runs and the result is 0.
    template<class Tbl>
    QCoro::Task<qint64> update(const Tbl &table, const typename Tbl::CompanionType &record,
                               std::optional<SqlExpr> where)
    {
        return guarded([&]() -> QCoro::Task<qint64> {
            std::optional<SqlStatement> statement = table.updateStatementFor(record, where);
            if (!statement)
                return zero();
            return write(std::move(*statement), table.actualTableName(), false);
        });
    }

    /// Deletes the rows where the condition holds (all rows without one); gives their number.
    QCoro::Task<qint64> deleteWhere(const TableInfo &table, std::optional<SqlExpr> where);

    /// Runs the batch's statements in one transaction: all take effect or none.
    QCoro::Task<> batch(Batch batch);

    /// Runs the batch's statements in order in one transaction, with the outcome of running
    /// each on its own: when one fails, those before it stay written (and are announced) and
    /// its error is thrown.
    QCoro::Task<> batchInOrder(Batch batch);
    /// The same over the batch that `build` fills: when building fails part-way, what was
    /// built before the failure is written as above and then the building's error is thrown,
    /// as a loop of single writes would have ended there.
    QCoro::Task<> batchInOrder(std::function<void(Batch &)> build);

    /// A statement of its own; `updates` names the tables it writes, to be announced.
    QCoro::Task<> customStatement(QString sql, QList<SqlValue> args = {},
                                  QSet<QString> updates = {});
    QCoro::Task<QList<SqlRow>> customSelect(QString sql, QList<SqlValue> args = {});

    /// Runs the jobs issued before, then closes the file. Later jobs fail with StateError.
    QCoro::Task<> close();
    bool isClosed() const { return m_closeRequested; }

Q_SIGNALS:
    /// Tables written by a finished job (by their own names).
    void tablesChanged(const QSet<QString> &tables);

private:
    class Worker;
    friend class Worker;

    struct JobAwaiter
    {
        SqlDatabase *database;
        std::function<void(SqlConnection &)> work;
        std::shared_ptr<detail::JobOutcome> outcome;
        bool interactive = false;

        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter)
        {
            outcome->waiter = waiter;
            return database->enqueue(std::move(work), outcome, interactive);
        }
        void await_resume() const noexcept {}
    };

    template<typename F>
    auto runIn(bool interactive, F work) -> QCoro::Task<std::invoke_result_t<F &, SqlConnection &>>
    {
        using R = std::invoke_result_t<F &, SqlConnection &>;
        co_await ensureReady();
        auto outcome = std::make_shared<detail::JobOutcome>();
        if constexpr (std::is_void_v<R>) {
            JobAwaiter awaiter{this, [&work](SqlConnection &c) { work(c); }, outcome, interactive};
            co_await awaiter;
            if (outcome->error)
                std::rethrow_exception(outcome->error);
        } else {
            std::optional<R> result;
            JobAwaiter awaiter{this,
                               [&work, &result](SqlConnection &c) { result.emplace(work(c)); },
                               outcome, interactive};
            co_await awaiter;
            if (outcome->error)
                std::rethrow_exception(outcome->error);
            co_return std::move(*result);
        }
    }

    template<typename Make> static auto guarded(Make make) -> decltype(make())
    {
        using T = typename detail::TaskValue<decltype(make())>::type;
        try {
            return make();
        } catch (...) {
            return detail::failedTask<T>(std::current_exception());
        }
    }

    QCoro::Task<qint64> write(SqlStatement statement, QString table, bool giveRowId);
    static QCoro::Task<> discard(QCoro::Task<qint64> task);
    static QCoro::Task<qint64> zero();

    /// Checks the calling thread and the closed state, and resolves the file's path.
    QCoro::Task<> ensureReady();
    /// Queues a job; false (with the outcome's error set) when it cannot run.
    bool enqueue(std::function<void(SqlConnection &)> work,
                 std::shared_ptr<detail::JobOutcome> outcome, bool interactive);

    DatabaseLocation m_location;
    int m_schemaVersion;
    QString m_path;
    std::optional<QString> m_setAsideCopy;
    SharedTask<QString> m_resolving;
    bool m_closeRequested = false;
    std::unique_ptr<Worker> m_worker;
};

} // namespace kestrune::sql
