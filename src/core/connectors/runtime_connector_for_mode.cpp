/*
 * Chooses and wires the back end for a connection mode. Standalone mode gets a LocalConnector over
 * the cache, Tuya and HA adapters; any other mode gets a RemoteConnector with a loader that goes
 * back to the container for the configuration store on each call.
 */
#include "core/auth/runtime_config_store.h"
#include "core/connectors/ha_local_adapter.h"
#include "core/connectors/local_connector.h"
#include "core/connectors/remote_connector.h"
#include "core/connectors/runtime_action_service.h"
#include "core/connectors/runtime_connector.h"
#include "core/connectors/sql_cache_adapter.h"
#include "core/connectors/tuya_local_adapter.h"
#include "core/container/container.h"
#include "core/repositories/repository_providers.h"
#include "core/sync/runtime_sync_service.h"

namespace kestrune {

std::shared_ptr<RuntimeConnector> runtimeConnectorForMode(Container &container, ConnectionMode mode)
{
    if (mode == ConnectionMode::standalone) {
        auto providers = container.read(providerRepositoryProvider);
        auto resources = container.read(resourceRepositoryProvider);
        // The cache adapter and the connector share the same two repositories, so what the
        // connector upserts is what the adapter later reads.
        QList<std::shared_ptr<LocalProviderAdapter>> adapters{
            std::make_shared<SqlCacheAdapter>(providers, resources),
            container.read(tuyaLocalAdapterProvider),
            container.read(haLocalAdapterProvider),
        };
        return std::make_shared<LocalConnector>(std::move(adapters), providers, resources);
    }

    // The configuration is read when an operation runs, so a save in between is seen.
    Container *owner = &container;
    // Holds a plain pointer, so the container must outlive the connector and its copies of this
    // loader.
    RemoteConnector::ConfigLoader load = [owner]() -> QCoro::Task<RuntimeConfig> {
        auto store = owner->read(runtimeConfigStoreProvider);
        // The coroutine lambda captures nothing and takes the store as a parameter, because
        // parameters move into the coroutine frame while captures would die with this temporary
        // lambda at the first suspension.
        return [](std::shared_ptr<RuntimeConfigStore> s) -> QCoro::Task<RuntimeConfig> {
            co_return co_await s->load();
        }(std::move(store));
    };
    return std::make_shared<RemoteConnector>(std::move(load),
                                             container.read(runtimeSyncServiceProvider),
                                             container.read(runtimeActionServiceProvider));
}

} // namespace kestrune
