#include "core/connectors/local_connector.h"

#include "core/common/errors.h"
#include "core/connectors/sql_cache_adapter.h"
#include "core/connectors/stored_json.h"
#include "core/repositories/provider_repository.h"
#include "core/repositories/resource_repository.h"
#include "core/sync/runtime_mappers.h"

namespace kestrune {

namespace {

bool hasMemberValue(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

/// The adapter's provider with its "status" as the daemon's "state".
Json providerWithState(const Json &map)
{
    Json copy = map;
    if (hasMemberValue(map, "status"))
        copy["state"] = map.at("status");
    else if (!hasMemberValue(map, "state"))
        copy["state"] = "connected";
    return copy;
}

/// The adapter's resource completed with the members the daemon always gives.
Json resourceWithDefaults(const Json &map, const QString &id, const QString &adapterId)
{
    Json copy = map;
    copy["id"] = json::ss(id);
    if (!hasMemberValue(map, "provider_id"))
        copy["provider_id"] = json::ss(adapterId);
    if (!hasMemberValue(map, "external_id"))
        copy["external_id"] = json::ss(id);
    if (!hasMemberValue(map, "type"))
        copy["type"] = "unknown";
    return copy;
}

} // namespace

LocalConnector::LocalConnector(QList<std::shared_ptr<LocalProviderAdapter>> adapters,
                               std::shared_ptr<ProviderRepository> providers,
                               std::shared_ptr<ResourceRepository> resources)
    : m_adapters(std::move(adapters))
    , m_providers(std::move(providers))
    , m_resources(std::move(resources))
{}

QCoro::Task<RuntimeConnectorSyncResult> LocalConnector::sync()
{
    const auto adapters = m_adapters;
    auto providerRepository = m_providers;
    auto resourceRepository = m_resources;
    for (const std::shared_ptr<LocalProviderAdapter> &adapter : adapters) {
        const bool configured = co_await adapter->isConfigured();
        if (!configured)
            continue;
        const LocalAdapterRefreshResult refreshed = co_await adapter->refresh();
        // The cache reports what is stored already.
        if (adapter->id() == SqlCacheAdapter::adapterId())
            continue;
        for (const Json &map : refreshed.providers) {
            ProviderModel provider = RuntimeMappers::toProvider(providerWithState(map));
            co_await providerRepository->upsert(std::move(provider));
        }
        for (const Json &map : refreshed.resources) {
            const QString id = connectors::memberText(map, "id");
            if (id.isEmpty())
                continue;
            ResourceModel resource =
                RuntimeMappers::toResource(resourceWithDefaults(map, id, adapter->id()));
            co_await resourceRepository->upsert(std::move(resource));
        }
    }

    const QList<ProviderModel> providers = co_await providerRepository->getAll();
    const QList<ResourceModel> resources = co_await resourceRepository->getAll();
    RuntimeConnectorSyncResult result;
    result.version = QStringLiteral("standalone");
    result.message =
        QStringLiteral("Standalone: %1 providers, %2 resources (local adapters + cache)")
            .arg(providers.size())
            .arg(resources.size());
    co_return result;
}

QCoro::Task<QList<std::shared_ptr<LocalProviderAdapter>>>
LocalConnector::adaptersForResource(QString resourceId) const
{
    const auto adapters = m_adapters;
    auto resourceRepository = m_resources;
    const std::optional<ResourceModel> resource = co_await resourceRepository->getById(resourceId);
    const QString owner = resource ? resource->providerId : QString();

    QList<std::shared_ptr<LocalProviderAdapter>> owners;
    QList<std::shared_ptr<LocalProviderAdapter>> others;
    for (const std::shared_ptr<LocalProviderAdapter> &adapter : adapters) {
        if (adapter->id() == SqlCacheAdapter::adapterId())
            continue;
        const bool configured = co_await adapter->isConfigured();
        if (!configured)
            continue;
        if (!owner.isEmpty() && adapter->id() == owner)
            owners.append(adapter);
        else
            others.append(adapter);
    }
    owners.append(others);
    co_return owners;
}

QCoro::Task<Json> LocalConnector::executeAction(QString action, Json params, QString resourceId)
{
    const QList<std::shared_ptr<LocalProviderAdapter>> candidates =
        co_await adaptersForResource(resourceId);
    std::exception_ptr lastError;
    for (const std::shared_ptr<LocalProviderAdapter> &adapter : candidates) {
        try {
            Json result = co_await adapter->executeAction(action, params, resourceId);
            co_return result;
        } catch (...) {
            lastError = std::current_exception();
        }
    }
    if (lastError)
        throw StateError(errorText(lastError));
    throw StateError(QStringLiteral("No Standalone provider adapter could execute \"") + action +
                     QStringLiteral("\". Switch to Connected mode for full runtime actions."));
}

} // namespace kestrune
