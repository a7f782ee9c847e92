#include "core/repositories/sql_provider_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

namespace {

QCoro::Task<QList<ProviderModel>> selectProviders(std::shared_ptr<AppDatabase> database)
{
    const QList<db::Provider> rows = co_await database->select(database->providers());
    QList<ProviderModel> providers;
    providers.reserve(rows.size());
    for (const db::Provider &row : rows)
        providers.append(ModelMappers::toProvider(row));
    co_return providers;
}

} // namespace

SqlProviderRepository::SqlProviderRepository(std::shared_ptr<AppDatabase> database)
    : m_db(std::move(database))
{}

QCoro::Task<QList<ProviderModel>> SqlProviderRepository::getAll()
{
    return selectProviders(m_db);
}

WatchPtr<QList<ProviderModel>> SqlProviderRepository::watchAll()
{
    auto database = m_db;
    return std::make_shared<Watch<QList<ProviderModel>>>(
        database, QSet<QString>{database->providers().actualTableName()},
        [database] { return selectProviders(database); });
}

QCoro::Task<> SqlProviderRepository::upsert(ProviderModel provider)
{
    const auto database = m_db;
    co_await database->upsert(database->providers(), ModelMappers::fromProvider(provider));
}

QCoro::Task<> SqlProviderRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &alerts = database->alerts();
    co_await database->deleteWhere(alerts, alerts.providerId.equals(id));

    const auto &resources = database->resources();
    const sql::SelectOptions options{.where = resources.providerId.equals(id)};
    const QList<db::Resource> owned = co_await database->select(resources, options);
    const auto &capabilities = database->capabilities();
    const auto &resourceAreas = database->resourceAreas();
    for (const db::Resource &resource : owned) {
        co_await database->deleteWhere(capabilities, capabilities.resourceId.equals(resource.id));
        co_await database->deleteWhere(resourceAreas, resourceAreas.resourceId.equals(resource.id));
    }
    co_await database->deleteWhere(resources, resources.providerId.equals(id));

    const auto &providers = database->providers();
    co_await database->deleteWhere(providers, providers.id.equals(id));
}

} // namespace kestrune
