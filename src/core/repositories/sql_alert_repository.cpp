#include "core/repositories/sql_alert_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

namespace {

QCoro::Task<QList<AlertModel>> selectAlerts(std::shared_ptr<AppDatabase> database,
                                            sql::SelectOptions options)
{
    // Mapped on the worker: each alert's history JSON parsed where the caller resumes held the
    // UI thread.
    QList<AlertModel> alerts = co_await database->selectMapped(database->alerts(),
                                                               std::move(options),
                                                               &ModelMappers::toAlert);
    co_return alerts;
}

} // namespace

SqlAlertRepository::SqlAlertRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<AlertModel>> SqlAlertRepository::getAll(std::optional<QString> contextId)
{
    const auto &table = m_db->alerts();
    sql::SelectOptions options{.orderBy = {table.createdAt.desc()}};
    if (contextId)
        options.where = table.contextId.equals(*contextId);
    return selectAlerts(m_db, std::move(options));
}

WatchPtr<QList<AlertModel>> SqlAlertRepository::watchAll()
{
    auto database = m_db;
    return std::make_shared<Watch<QList<AlertModel>>>(
        database, QSet<QString>{database->alerts().actualTableName()},
        [database] { return selectAlerts(database, {}); });
}

QCoro::Task<> SqlAlertRepository::upsert(AlertModel alert)
{
    const auto database = m_db;
    const auto written = ModelMappers::fromAlert(alert);
    co_await database->upsert(database->alerts(), written);
}

QCoro::Task<> SqlAlertRepository::upsertAll(QList<AlertModel> alerts)
{
    const auto database = m_db;
    // A record refused while building ends the list there, as it would end a loop of upserts.
    const std::function<void(sql::Batch &)> build = [&](sql::Batch &batch) {
        for (const AlertModel &alert : alerts)
            batch.upsertIfChanged(database->alerts(), ModelMappers::fromAlert(alert));
    };
    auto writeTask = database->batchInOrder(build);
    co_await writeTask;
}

QCoro::Task<> SqlAlertRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &table = database->alerts();
    const std::optional<sql::SqlExpr> condition = table.id.equals(id);
    co_await database->deleteWhere(table, condition);
}

} // namespace kestrune
