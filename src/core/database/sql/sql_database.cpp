#include "core/database/sql/sql_database.h"

#include "core/database/sql/row_changes.h"
#include "core/database/sql/sql_errors.h"
#include "core/logging/kestrune_logger.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace kestrune::sql {

DatabaseLocation DatabaseLocation::file(QString path)
{
    DatabaseLocation location;
    location.path = std::move(path);
    return location;
}

DatabaseLocation DatabaseLocation::named(QString name,
                                         std::function<QCoro::Task<QString>()> directory)
{
    DatabaseLocation location;
    location.name = std::move(name);
    location.directory = std::move(directory);
    return location;
}

/// The thread that owns the connection and runs the jobs one after another.
class SqlDatabase::Worker
{
public:
    struct Job
    {
        std::function<void(SqlConnection &)> work;
        std::shared_ptr<detail::JobOutcome> outcome;
        bool closes = false;
        bool interactive = false;
    };

    Worker(SqlDatabase *owner, MigrationStrategy migration)
        : m_owner(owner)
        , m_migration(std::move(migration))
    {
        m_thread.reset(QThread::create([this] { loop(); }));
        m_thread->setObjectName(QStringLiteral("sqlite worker"));
        m_thread->start();
        live().add(this);
    }

    ~Worker()
    {
        live().remove(this);
        stop();
    }

    /// Finishes the queued jobs and ends the thread.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread->wait();
    }

    void setPath(const QString &path)
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
    }

    bool submit(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return false;
            if (job.interactive) {
                m_interactive.push_back(std::move(job));
                m_interactiveWaiting.store(true, std::memory_order_relaxed);
            } else {
                m_queue.push_back(std::move(job));
            }
        }
        m_wake.notify_one();
        return true;
    }

    /// On the worker, from the job under way: runs the interactive jobs queued meanwhile.
    void runWaitingReads()
    {
        if (m_inInteractive || !m_interactiveWaiting.load(std::memory_order_relaxed))
            return;
        m_inInteractive = true;
        const auto done = qScopeGuard([this] { m_inInteractive = false; });
        while (std::optional<Job> job = takeInteractive()) {
            std::exception_ptr error;
            try {
                job->work(*m_connection);
            } catch (...) {
                error = std::current_exception();
            }
            // What it changed (nothing, being a read) is announced with the job it ran within.
            finish(*job, error, {});
        }
    }

private:
    // A database held by a coroutine that never resumes is never destroyed. Its worker is
    // stopped when the application object goes away, so it cannot run on into the
    // process's static destruction (where the clock and other globals are already gone).
    struct Live
    {
        std::mutex mutex;
        std::vector<Worker *> workers;

        void add(Worker *worker)
        {
            static std::once_flag installed;
            std::call_once(installed, [] { qAddPostRoutine(&Worker::stopAll); });
            std::lock_guard lock(mutex);
            workers.push_back(worker);
        }
        void remove(Worker *worker)
        {
            std::lock_guard lock(mutex);
            std::erase(workers, worker);
        }
    };
    static Live &live()
    {
        static Live *instance = new Live;
        return *instance;
    }
    static void stopAll()
    {
        std::vector<Worker *> workers;
        {
            std::lock_guard lock(live().mutex);
            workers = live().workers;
        }
        for (Worker *worker : workers)
            worker->stop();
    }

    std::optional<Job> takeInteractive()
    {
        std::lock_guard lock(m_mutex);
        if (m_interactive.empty())
            return std::nullopt;
        Job job = std::move(m_interactive.front());
        m_interactive.pop_front();
        m_interactiveWaiting.store(!m_interactive.empty(), std::memory_order_relaxed);
        return job;
    }

    void loop()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] {
                    return m_stopping || !m_queue.empty() || !m_interactive.empty();
                });
                std::deque<Job> &from = m_interactive.empty() ? m_queue : m_interactive;
                if (from.empty())
                    break;
                job = std::move(from.front());
                from.pop_front();
                m_interactiveWaiting.store(!m_interactive.empty(), std::memory_order_relaxed);
            }
            process(job);
        }
        m_connection.reset();
    }

    void process(Job &job)
    {
        if (job.closes) {
            m_connection.reset();
            m_closed = true;
            finish(job, nullptr, {});
            return;
        }
        if (m_closed) {
            finish(job,
                   std::make_exception_ptr(StateError(QStringLiteral("The database is closed"))),
                   {});
            return;
        }
        if (!m_connection) {
            try {
                openAndMigrate();
            } catch (...) {
                // The jobs that waited for this opening fail with it; a later job tries again.
                const std::exception_ptr error = std::current_exception();
                finish(job, error, {});
                failQueued(error);
                return;
            }
        }
        std::exception_ptr error;
        // An interactive job is passed by no other.
        m_inInteractive = job.interactive;
        try {
            job.work(*m_connection);
        } catch (...) {
            error = std::current_exception();
        }
        m_inInteractive = false;
        detail::runAfterEachJob(*m_connection);
        finish(job, error, m_connection->takeChangedTables());
    }

    void openAndMigrate()
    {
        QString path;
        {
            std::lock_guard lock(m_mutex);
            path = m_path;
        }
        try {
            m_connection = openAt(path);
        } catch (const SqliteException &error) {
            // A file that is not a store, or whose opening pages are broken, would fail every
            // statement of every page for good, and lock the user out of their account. It is
            // set aside untouched and the store starts again empty; the user is told where
            // the copy is (takeSetAsideCopy).
            const int code = error.primaryCode();
            if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT)
                throw;
            const QString copy = setDamagedAside(path);
            if (copy.isEmpty())
                throw;
            kestruneLogger().warning(
                QStringLiteral("%1 could not be read (%2) and starts again empty; the file was "
                               "kept in %3")
                    .arg(path, error.textForm(), copy));
            m_connection = openAt(path);
            // Posted before the job that opened the file ends: its caller finds it.
            SqlDatabase *owner = m_owner;
            QMetaObject::invokeMethod(
                owner, [owner, copy] { owner->m_setAsideCopy = copy; }, Qt::QueuedConnection);
        }
    }

    /// Moves the store and its journal files to "<path>.damaged" (or "-2" and on), keeping
    /// them together so the copy still opens. Empty when the store could not be moved.
    static QString setDamagedAside(const QString &path)
    {
        QString copy = path + QStringLiteral(".damaged");
        for (int n = 2; QFileInfo::exists(copy); ++n)
            copy = path + QStringLiteral(".damaged-%1").arg(n);
        if (!QFile::rename(path, copy))
            return {};
        for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFileInfo::exists(path + suffix))
                QFile::rename(path + suffix, copy + suffix);
        }
        return copy;
    }

    std::unique_ptr<SqlConnection> openAt(const QString &path)
    {
        std::unique_ptr<SqlConnection> connection = SqlConnection::open(path);
        const int target = m_migration.schemaVersion;
        if (target != 0) {
            const int stored = connection->userVersion();
            OpeningDetails details;
            details.versionNow = target;
            if (stored == 0) {
                if (m_migration.onCreate)
                    m_migration.onCreate(*connection);
            } else {
                details.versionBefore = stored;
                if (stored != target && m_migration.onUpgrade)
                    m_migration.onUpgrade(*connection, stored, target);
            }
            // A file of a later version keeps its own number, so that the program that wrote
            // it does not run its upgrade steps on it a second time.
            if (stored == 0 || stored < target)
                connection->setUserVersion(target);
            if (m_migration.beforeOpen)
                m_migration.beforeOpen(*connection, details);
        }
        // Nobody can have watched the tables before the file was open.
        connection->takeChangedTables();
        connection->setWaitingReads([this] { runWaitingReads(); });
        return connection;
    }

    void failQueued(const std::exception_ptr &error)
    {
        std::deque<Job> failed;
        {
            std::lock_guard lock(m_mutex);
            std::deque<Job> kept;
            for (Job &queued : m_queue)
                (queued.closes ? kept : failed).push_back(std::move(queued));
            m_queue = std::move(kept);
            for (Job &queued : m_interactive)
                failed.push_back(std::move(queued));
            m_interactive.clear();
            m_interactiveWaiting.store(false, std::memory_order_relaxed);
        }
        for (Job &queued : failed)
            finish(queued, error, {});
    }

    void finish(Job &job, std::exception_ptr error, QSet<QString> changed)
    {
        job.outcome->error = std::move(error);
        SqlDatabase *owner = m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, outcome = std::move(job.outcome), changed = std::move(changed)] {
                if (!changed.isEmpty())
                    Q_EMIT owner->tablesChanged(changed);
                outcome->waiter.resume();
            },
            Qt::QueuedConnection);
    }

    SqlDatabase *m_owner;
    MigrationStrategy m_migration;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    // Reads a user waits for: taken before the others.
    std::deque<Job> m_interactive;
    // Whether m_interactive holds a job: read without the lock by the job under way.
    std::atomic<bool> m_interactiveWaiting = false;
    bool m_stopping = false;
    QString m_path;
    // Only touched on the worker thread.
    std::unique_ptr<SqlConnection> m_connection;
    bool m_closed = false;
    bool m_inInteractive = false;
};

SqlDatabase::SqlDatabase(DatabaseLocation location, MigrationStrategy migration, QObject *parent)
    : QObject(parent)
    , m_location(std::move(location))
    , m_schemaVersion(migration.schemaVersion)
    , m_worker(std::make_unique<Worker>(this, std::move(migration)))
{
    if (!m_location.directory) {
        m_path = m_location.path;
        m_worker->setPath(m_path);
    }
}

SqlDatabase::~SqlDatabase()
{
    m_worker.reset();
}

namespace {

QCoro::Task<QString> resolvePath(std::function<QCoro::Task<QString>()> directory, QString name)
{
    const QString folder = co_await directory();
    co_return QDir(folder).filePath(name + QStringLiteral(".sqlite"));
}

void executeAt(SqlConnection &c, const Batch &batch, qsizetype index)
{
    c.execute(batch.sqlAt(index), batch.values(), batch.valuesBegin(index), batch.valuesEnd(index));
}

} // namespace

QCoro::Task<> SqlDatabase::ensureReady()
{
    if (QThread::currentThread() != thread()) {
        throw StateError(QStringLiteral("A database is used only from the thread that created it"));
    }
    if (m_closeRequested)
        throw StateError(QStringLiteral("The database is closed"));
    if (!m_location.directory || !m_path.isEmpty())
        co_return;
    if (!m_resolving.isValid())
        m_resolving = SharedTask<QString>(resolvePath(m_location.directory, m_location.name));
    const SharedTask<QString> resolving = m_resolving;
    QString path;
    try {
        path = co_await resolving.result();
    } catch (...) {
        // The next statement asks for the folder again.
        if (m_resolving.isDone())
            m_resolving = {};
        throw;
    }
    if (m_path.isEmpty()) {
        m_path = path;
        m_worker->setPath(path);
    }
    if (m_closeRequested)
        throw StateError(QStringLiteral("The database is closed"));
}

bool SqlDatabase::enqueue(std::function<void(SqlConnection &)> work,
                          std::shared_ptr<detail::JobOutcome> outcome, bool interactive)
{
    if (m_worker->submit({std::move(work), outcome, false, interactive}))
        return true;
    outcome->error = std::make_exception_ptr(StateError(QStringLiteral("The database is closed")));
    return false;
}

QCoro::Task<qint64> SqlDatabase::write(SqlStatement statement, QString table, bool giveRowId)
{
    return run(
        [statement = std::move(statement), table = std::move(table), giveRowId](SqlConnection &c) {
            c.execute(statement);
            c.markTableChanged(table);
            return giveRowId ? c.lastInsertRowId() : c.changes();
        });
}

QCoro::Task<> SqlDatabase::discard(QCoro::Task<qint64> task)
{
    co_await std::move(task);
}

QCoro::Task<qint64> SqlDatabase::zero()
{
    co_return 0;
}

QCoro::Task<qint64> SqlDatabase::deleteWhere(const TableInfo &table, std::optional<SqlExpr> where)
{
    return write(deleteStatement(table, where), table.actualTableName(), false);
}

QCoro::Task<> SqlDatabase::batch(Batch batch)
{
    return run([batch = std::move(batch)](SqlConnection &c) {
        if (batch.isEmpty())
            return;
        c.transaction([&] {
            for (qsizetype i = 0; i < batch.size(); ++i)
                executeAt(c, batch, i);
            c.markTablesChanged(batch.tables());
        });
    });
}

QCoro::Task<> SqlDatabase::batchInOrder(std::function<void(Batch &)> build)
{
    Batch batch;
    std::exception_ptr refused;
    try {
        build(batch);
    } catch (...) {
        refused = std::current_exception();
    }
    auto writeTask = batchInOrder(std::move(batch));
    co_await writeTask;
    if (refused)
        std::rethrow_exception(refused);
}

QCoro::Task<> SqlDatabase::batchInOrder(Batch batch)
{
    return run([batch = std::move(batch)](SqlConnection &c) {
        if (batch.isEmpty())
            return;
        std::exception_ptr failure;
        try {
            c.transaction([&] {
                const qsizetype count = batch.size();
                const QList<qsizetype> &groups = batch.groupStarts();
                qsizetype done = 0;
                if (groups.isEmpty()) {
                    for (; done < count; ++done) {
                        try {
                            executeAt(c, batch, done);
                        } catch (...) {
                            // SQLite undoes only the failed statement; the ones before it commit.
                            failure = std::current_exception();
                            break;
                        }
                    }
                } else {
                    // Statements before the first group stand alone.
                    for (; done < groups.first(); ++done) {
                        try {
                            executeAt(c, batch, done);
                        } catch (...) {
                            failure = std::current_exception();
                            break;
                        }
                    }
                    // A group under a savepoint: a failure undoes the whole group.
                    for (qsizetype g = 0; !failure && g < groups.size(); ++g) {
                        const qsizetype end = g + 1 < groups.size() ? groups.at(g + 1) : count;
                        try {
                            c.transaction([&] {
                                for (qsizetype i = groups.at(g); i < end; ++i)
                                    executeAt(c, batch, i);
                            });
                            done = end;
                        } catch (...) {
                            failure = std::current_exception();
                        }
                    }
                }
                c.markTablesChanged(done == count ? batch.tables() : batch.tablesOfFirst(done));
            });
        } catch (...) {
            // The commit failed: after a statement error that means SQLite had already rolled
            // the whole transaction back, and that statement's error is the one to give.
            if (!failure)
                throw;
        }
        if (failure)
            std::rethrow_exception(failure);
    });
}

QCoro::Task<> SqlDatabase::customStatement(QString sql, QList<SqlValue> args, QSet<QString> updates)
{
    return run([sql = std::move(sql), args = std::move(args),
                updates = std::move(updates)](SqlConnection &c) {
        c.execute(sql, args);
        c.markTablesChanged(updates);
    });
}

QCoro::Task<QList<SqlRow>> SqlDatabase::customSelect(QString sql, QList<SqlValue> args)
{
    return run([sql = std::move(sql), args = std::move(args)](SqlConnection &c) {
        return c.select(sql, args);
    });
}

QCoro::Task<> SqlDatabase::close()
{
    if (QThread::currentThread() != thread()) {
        throw StateError(QStringLiteral("A database is used only from the thread that created it"));
    }
    if (m_closeRequested)
        co_return;
    m_closeRequested = true;
    auto outcome = std::make_shared<detail::JobOutcome>();
    struct CloseAwaiter
    {
        Worker *worker;
        std::shared_ptr<detail::JobOutcome> outcome;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter)
        {
            outcome->waiter = waiter;
            return worker->submit({{}, outcome, true});
        }
        void await_resume() const noexcept {}
    };
    CloseAwaiter awaiter{m_worker.get(), outcome};
    co_await awaiter;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

} // namespace kestrune::sql
