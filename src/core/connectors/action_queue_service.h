#pragma once

#include "core/container/container.h"
#include "core/database/tables/action_queue_table.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace kestrune {

class AppDatabase;

/// Replays the rows of `action_queue` that are still pending.
class ActionQueueService
{
public:
    using Runner = std::function<QCoro::Task<>(db::ActionQueueData)>;

    explicit ActionQueueService(std::shared_ptr<AppDatabase> database);

    /// Rows with status "pending", oldest first.
    QCoro::Task<QList<db::ActionQueueData>> pending() const;
    /// Runs each pending row once; returns how many ran and were marked completed. A failing
    /// row is marked failed and the replay goes on.
    QCoro::Task<int> flushPending(Runner runner) const;
    QCoro::Task<> markCompleted(qint64 id) const;
    /// Raises the attempts by one; an unknown id does nothing.
    QCoro::Task<> markFailed(qint64 id) const;

private:
    std::shared_ptr<AppDatabase> m_database;
};

/// Watches the active user's database (and the event bus, as a dependency only).
extern const Provider<std::shared_ptr<ActionQueueService>> actionQueueServiceProvider;

} // namespace kestrune
