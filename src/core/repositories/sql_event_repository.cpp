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
    const auto *table = &database->events();
    sql::SelectOptions options{.orderBy = {table->createdAt.desc()}, .limit = limit};
    if (resourceId)
        options.where = table->resourceId.equals(*resourceId);
    // The mapping parses each row's metadata JSON: on the worker with the read, not on the UI
    // thread where the caller resumes (a page's hundred rows held it).
    auto read = [table, options](sql::SqlConnection &c) {
        const QList<db::Event> rows = c.select(*table, options);
        QList<EventModel> events;
        events.reserve(rows.size());
        for (const db::Event &row : rows)
            events.append(ModelMappers::toEvent(row));
        return events;
    };
    QList<EventModel> events = co_await database->run(std::move(read));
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
    sql::Batch batch;
    batch.reserve(events.size());
    for (const EventModel &event : events)
        batch.upsert(database->events(), ModelMappers::fromEvent(event));
    co_await database->batch(std::move(batch));
}

} // namespace kestrune
