/*
 * Stores providers and, on removal, clears the rows that hang on them. The plain list and the
 * watch share one query; writes turn models into records, and the list write skips rows that would
 * not change. Removal works from the dependent tables towards the provider, one awaited statement
 * after another.
 */
#include "core/repositories/sql_provider_repository.h"

#include "core/database/model_mappers.h"

namespace kestrune {

namespace {

// No order is asked for, so callers can't count on one.
QCoro::Task<QList<ProviderModel>> selectProviders(std::shared_ptr<AppDatabase> database)
{
    const sql::SelectOptions all;
    const QList<db::Provider> rows = co_await database->select(database->providers(), all);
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
    const db::ProvidersCompanion record = ModelMappers::fromProvider(provider);
    co_await database->upsert(database->providers(), record);
}

QCoro::Task<> SqlProviderRepository::upsertAll(QList<ProviderModel> providers)
{
    const auto database = m_db;
    // A record refused while building ends the list there, as it would end a loop of upserts.
    const std::function<void(sql::Batch &)> build = [&](sql::Batch &batch) {
        for (const ProviderModel &provider : providers)
            batch.upsertIfChanged(database->providers(), ModelMappers::fromProvider(provider));
    };
    auto writeTask = database->batchInOrder(build);
    co_await writeTask;
}

// Dependents go first and the provider last, so a removal that fails partway leaves the provider
// in place and can be run again. A provider with three resources takes one select and nine
// deletes: alerts, two per resource, the resources, the provider.
QCoro::Task<> SqlProviderRepository::remove(QString id)
{
    const auto database = m_db;
    const auto &alerts = database->alerts();
    const std::optional<sql::SqlExpr> alertsOfProvider = alerts.providerId.equals(id);
    co_await database->deleteWhere(alerts, alertsOfProvider);

    const auto &resources = database->resources();
    const sql::SelectOptions options{.where = resources.providerId.equals(id)};
    // Read before the resources are deleted: capabilities and area links are found by resource id
    // here, and these rows are what tells which ids belong to the provider. With none owned, the
    // loop does nothing.
    const QList<db::Resource> owned = co_await database->select(resources, options);
    const auto &capabilities = database->capabilities();
    const auto &resourceAreas = database->resourceAreas();
    for (const db::Resource &resource : owned) {
        const std::optional<sql::SqlExpr> capabilitiesOf =
            capabilities.resourceId.equals(resource.id);
        co_await database->deleteWhere(capabilities, capabilitiesOf);
        const std::optional<sql::SqlExpr> areasOf = resourceAreas.resourceId.equals(resource.id);
        co_await database->deleteWhere(resourceAreas, areasOf);
    }
    const std::optional<sql::SqlExpr> resourcesOfProvider = resources.providerId.equals(id);
    co_await database->deleteWhere(resources, resourcesOfProvider);

    const auto &providers = database->providers();
    const std::optional<sql::SqlExpr> byId = providers.id.equals(id);
    co_await database->deleteWhere(providers, byId);
}

} // namespace kestrune
