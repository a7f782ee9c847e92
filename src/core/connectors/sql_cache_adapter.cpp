/*
 * Presents the rows already in the database as an adapter report, so standalone mode has something
 * to show without a live source. A refresh reads the providers, then the resources, and reduces
 * them to a few JSON members; actions are refused with a StateError.
 */
#include "core/connectors/sql_cache_adapter.h"

#include "core/common/errors.h"
#include "core/repositories/provider_repository.h"
#include "core/repositories/resource_repository.h"

namespace kestrune {

SqlCacheAdapter::SqlCacheAdapter(std::shared_ptr<ProviderRepository> providers,
                                 std::shared_ptr<ResourceRepository> resources)
    : m_providers(std::move(providers))
    , m_resources(std::move(resources))
{}

QCoro::Task<bool> SqlCacheAdapter::isConfigured()
{
    // Needs no setup: an empty database still counts as configured and simply gives an empty
    // report.
    co_return true;
}

QCoro::Task<LocalAdapterRefreshResult> SqlCacheAdapter::refresh()
{
    // Both repositories are held locally because the second is used after a suspension, when the
    // adapter may be gone.
    auto providerRepository = m_providers;
    auto resourceRepository = m_resources;
    LocalAdapterRefreshResult result;
    const QList<ProviderModel> providers = co_await providerRepository->getAll();
    for (const ProviderModel &provider : providers) {
        result.providers.append(Json{{"id", json::ss(provider.id)},
                                     {"name", json::ss(provider.name)},
                                     {"type", json::ss(provider.type)},
                                     {"status", json::ss(name(provider.status))}});
    }
    const QList<ResourceModel> resources = co_await resourceRepository->getAll();
    for (const ResourceModel &resource : resources) {
        // The row keeps the provider id it was stored with; it is not replaced by adapterId().
        result.resources.append(Json{{"id", json::ss(resource.id)},
                                     {"name", json::ss(resource.name)},
                                     {"type", json::ss(resource.type)},
                                     {"provider_id", json::ss(resource.providerId)}});
    }
    co_return result;
}

QCoro::Task<Json> SqlCacheAdapter::executeAction(QString action, Json, QString)
{
    throw StateError(QStringLiteral("Local cache cannot execute \"") + action +
                     QStringLiteral("\". Configure a Standalone provider adapter or switch to "
                                    "Connected mode."));
    // Never reached, but the co_return makes this function a coroutine, so the StateError arrives
    // when the task is awaited and not at the call itself.
    co_return Json::object();
}

} // namespace kestrune
