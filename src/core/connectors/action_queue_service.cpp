#include "core/connectors/action_queue_service.h"

#include "core/common/date_time.h"
#include "core/database/app_database.h"
#include "core/database/app_database_provider.h"
#include "core/events/app_event_bus_provider.h"

namespace kestrune {

namespace {
const QString kPending = QStringLiteral("pending");
const QString kCompleted = QStringLiteral("completed");
const QString kFailed = QStringLiteral("failed");
} // namespace

ActionQueueService::ActionQueueService(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database))
{}

QCoro::Task<QList<db::ActionQueueData>> ActionQueueService::pending() const
{
    auto database = m_database;
    const auto &table = database->actionQueue();
    sql::SelectOptions options{.where = table.status.equals(kPending),
                               .orderBy = {table.createdAt.asc()}};
    QList<db::ActionQueueData> rows = co_await database->select(table, options);
    co_return rows;
}

QCoro::Task<int> ActionQueueService::flushPending(Runner runner) const
{
    const QList<db::ActionQueueData> rows = co_await pending();
    int succeeded = 0;
    for (const db::ActionQueueData &row : rows) {
        bool ok = true;
        try {
            co_await runner(row);
            co_await markCompleted(row.id);
        } catch (...) {
            ok = false;
        }
        // A failed row never stops the replay; it is not picked up again.
        if (ok)
            ++succeeded;
        else
            co_await markFailed(row.id);
    }
    co_return succeeded;
}

QCoro::Task<> ActionQueueService::markCompleted(qint64 id) const
{
    auto database = m_database;
    const auto &table = database->actionQueue();
    db::ActionQueueCompanion record;
    record.status = kCompleted;
    record.updatedAt = DateTime::nowUtc();
    const sql::SqlExpr where = table.id.equals(id);
    co_await database->update(table, record, where);
}

QCoro::Task<> ActionQueueService::markFailed(qint64 id) const
{
    auto database = m_database;
    const auto &table = database->actionQueue();
    const sql::SqlExpr where = table.id.equals(id);
    const sql::SelectOptions options{.where = where};
    const std::optional<db::ActionQueueData> row = co_await database->selectOne(table, options);
    if (!row)
        co_return;
    db::ActionQueueCompanion record;
    record.status = kFailed;
    record.attempts = row->attempts + 1;
    record.updatedAt = DateTime::nowUtc();
    co_await database->update(table, record, where);
}

const Provider<std::shared_ptr<ActionQueueService>> actionQueueServiceProvider{
    "actionQueueServiceProvider", [](Ref &ref) {
        auto database = ref.watch(appDatabaseProvider);
        ref.watch(appEventBusProvider);
        return std::make_shared<ActionQueueService>(database);
    }};

} // namespace kestrune
