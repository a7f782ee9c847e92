#pragma once

#include "core/common/async.h"
#include "core/database/sql/sql_database.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

/// The untyped half of a watch: its signals, so that QML bindings and signal spies can follow
/// any watch without knowing its value type.
class WatchBase : public QObject
{
    Q_OBJECT

public:
    ~WatchBase() override;

    /// Runs the select now and again after every write to one of the watched tables, until
    /// the watch is destroyed. A second call does nothing.
    void start();
    bool isStarted() const { return m_started; }

    /// The failure of the last run, if it failed.
    std::exception_ptr error() const { return m_error; }

Q_SIGNALS:
    /// A new result is in value().
    void updated();
    /// The last run failed; error() holds the failure, `message` its text.
    void failed(const QString &message);

protected:
    WatchBase(std::shared_ptr<sql::SqlDatabase> database, QSet<QString> tables);

    /// One run of the select, storing its result; the caller checks `alive` after each await.
    virtual QCoro::Task<> runOnce(std::shared_ptr<bool> alive) = 0;

    void setError(std::exception_ptr error);
    void clearError() { m_error = nullptr; }

private:
    void schedule();
    QCoro::Task<> runLoop();

    std::shared_ptr<sql::SqlDatabase> m_database;
    QSet<QString> m_tables;
    bool m_started = false;
    bool m_running = false;
    bool m_pending = false;
    std::exception_ptr m_error;
    // Shared with runs in flight so that they stop touching a destroyed watch.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// A select that re-runs after every write, by anyone, to a table it reads: each run yields a
/// new list (or fails, and the next write tries again). Nothing runs before start() or
/// listen(); releasing the watch stops it.
template<typename T> class Watch : public WatchBase
{
public:
    using Query = std::function<QCoro::Task<T>()>;

    Watch(std::shared_ptr<sql::SqlDatabase> database, QSet<QString> tables, Query query)
        : WatchBase(std::move(database), std::move(tables))
        , m_query(std::move(query))
    {}

    /// The latest result; none before the first run has finished.
    const std::optional<T> &value() const { return m_value; }

    /// Subscribes: onData gets each new result, onError each failure; the select runs now.
    /// The callbacks live as long as the watch.
    void listen(std::function<void(const T &)> onData,
                std::function<void(std::exception_ptr)> onError = {})
    {
        QObject::connect(this, &WatchBase::updated, this,
                         [this, onData = std::move(onData)] { onData(*m_value); });
        if (onError)
            QObject::connect(this, &WatchBase::failed, this,
                             [this, onError = std::move(onError)] { onError(error()); });
        start();
    }

protected:
    QCoro::Task<> runOnce(std::shared_ptr<bool> alive) override
    {
        // The query is copied so that the run keeps what it needs if the watch goes away.
        Query query = m_query;
        T result = co_await query();
        if (!*alive)
            co_return;
        m_value = std::move(result);
        clearError();
    }

private:
    Query m_query;
    std::optional<T> m_value;
};

template<typename T> using WatchPtr = std::shared_ptr<Watch<T>>;

} // namespace kestrune
