/*
 * Turns the database's table-change signals into runs of a watch's select, one run at a time.
 * start() lets runs begin, schedule() launches the loop or marks another round, and runLoop()
 * reports each outcome by signal.
 */
#include "core/repositories/watch.h"

#include "core/common/errors.h"

namespace kestrune {

WatchBase::WatchBase(std::shared_ptr<sql::SqlDatabase> database, QSet<QString> tables)
    : m_database(std::move(database))
    , m_tables(std::move(tables))
{
    connect(m_database.get(), &sql::SqlDatabase::tablesChanged, this,
            [this](const QSet<QString> &changed) {
                if (changed.intersects(m_tables))
                    schedule();
            });
}

WatchBase::~WatchBase()
{
    *m_alive = false;
}

void WatchBase::start()
{
    if (m_started)
        return;
    m_started = true;
    schedule();
}

void WatchBase::setError(std::exception_ptr error)
{
    m_error = std::move(error);
}

void WatchBase::schedule()
{
    if (!m_started)
        return;
    // A write during a run makes that run's result stale: run once more after it, in order.
    if (m_running) {
        m_pending = true;
        return;
    }
    detach(runLoop());
}

QCoro::Task<> WatchBase::runLoop()
{
    // This copy of the flag outlives the watch; after an await or a signal it must be tested
    // before any member is touched.
    std::shared_ptr<bool> alive = m_alive;
    m_running = true;
    do {
        // Cleared before the run, so that writes during it set it again: three writes in one run
        // cost one further run.
        m_pending = false;
        std::exception_ptr failure;
        try {
            co_await runOnce(alive);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure) {
            // Stored before the signal, because listen()'s onError handler reads error().
            setError(failure);
            Q_EMIT failed(errorText(failure));
        } else {
            Q_EMIT updated();
        }
        // A subscriber may have released the watch from its slot.
        if (!*alive)
            co_return;
    } while (m_pending);
    m_running = false;
}

} // namespace kestrune
