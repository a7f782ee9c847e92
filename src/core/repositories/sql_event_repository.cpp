/*
 * Reads events newest first, up to a limit, and writes them singly or as one batch. Writes go
 * through upsert, even in the methods named insert.
 */
#include "core/repositories/sql_event_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

SqlEventRepository::SqlEventRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<EventModel>> SqlEventRepository::getAll(int limit,
                                                          std::optional<QString> resourceId)
{
    const auto database = m_db;
    const auto &table = database->events();
    sql::SelectOptions options{.orderBy = {table.createdAt.desc()}, .limit = limit};
    // The filter applies before the limit: with a limit of 100, a resource gets its own latest 100
    // events, not its share of the latest 100 overall.
    if (resourceId)
        options.where = table.resourceId.equals(*resourceId);
    // Mapped on the worker: each row's metadata JSON parsed where the caller resumes held the
    // UI thread for a page's hundred rows.
    QList<EventModel> events =
        co_await database->selectMapped(table, std::move(options), &ModelMappers::toEvent);
    co_return events;
}

QCoro::Task<> SqlEventRepository::insert(EventModel event)
{
    const auto database = m_db;
    const auto written = ModelMappers::fromEvent(event);
    co_await database->upsert(database->events(), written);
}

QCoro::Task<> SqlEventRepository::insertAll(QList<EventModel> events)
{
    const auto database = m_db;
    // The batch is filled before anything is sent, so an event that throws while being mapped
    // leaves the database untouched.
    sql::Batch batch;
    batch.reserve(events.size());
    for (const EventModel &event : events)
        batch.upsert(database->events(), ModelMappers::fromEvent(event));
    co_await database->batch(std::move(batch));
}

} // namespace kestrune
