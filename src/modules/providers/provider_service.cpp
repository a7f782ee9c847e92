/*
 * Switches bundled provider plugins on and off and removes a provider with everything stored for
 * it. Both plugin switches follow the same path: resolve the kind to a bundled plugin, change the
 * enabled store, invalidate plugin discovery, then restart the embedded runtime. Removing a
 * provider ends with the switch-off path and a connection sync. These are coroutines that hold the
 * container by reference, so it must outlive the returned task, while the other arguments are
 * copied.
 */
#include "modules/providers/provider_service.h"

#include "core/auth/runtime_config_store.h"
#include "core/container/container.h"
#include "core/hosting/plugin_constants.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/plugins/plugin_list.h"
#include "core/repositories/repository_providers.h"
#include "core/runtime/docker_config_service.h"
#include "core/services/local_network_config_service.h"
#include "core/services/tuya_auth_service.h"
#include "core/session/runtime_connection_notifier.h"

namespace kestrune {

namespace {

/// The built-in provider plugin of a kind, or none.
std::optional<QString> bundledPluginFor(const QString &type)
{
    // The lookup by type can give an id that is not a bundled provider plugin, so both conditions
    // must hold. Callers take an empty result as nothing to do.
    std::optional<QString> id = PluginConstants::pluginIdForProviderType(type);
    if (!id || !PluginConstants::isBundledProviderPlugin(*id))
        return std::nullopt;
    return id;
}

} // namespace

QCoro::Task<bool> ProviderService::ensureBundledPluginEnabled(Container &container, QString type)
{
    const std::optional<QString> id = bundledPluginFor(type);
    if (!id)
        co_return false;
    auto store = container.read(pluginEnabledStoreProvider);
    auto launcher = container.read(embeddedRuntimeLauncherProvider);
    const QString pluginId = *id;
    const bool changed = co_await store->ensureEnabled(pluginId);
    // A plugin that was already enabled ends here, which spares a needless runtime restart. True
    // is returned only after the restart has been awaited.
    if (!changed)
        co_return false;
    container.invalidate(pluginDiscoveryProvider);
    co_await launcher->restart();
    co_return true;
}

QCoro::Task<> ProviderService::unloadBundledPlugin(Container &container, QString type)
{
    const std::optional<QString> id = bundledPluginFor(type);
    if (!id)
        co_return;
    auto store = container.read(pluginEnabledStoreProvider);
    auto launcher = container.read(embeddedRuntimeLauncherProvider);
    const QString pluginId = *id;
    const bool enabled = co_await store->isEnabled(pluginId);
    // An already disabled plugin needs neither a store write nor a restart.
    if (!enabled)
        co_return;
    co_await store->setEnabled(pluginId, false);
    container.invalidate(pluginDiscoveryProvider);
    co_await launcher->restart();
}

QCoro::Task<> ProviderService::deactivate(Container &container, ProviderModel provider)
{
    auto configStore = container.read(runtimeConfigStoreProvider);
    auto resources = container.read(resourceRepositoryProvider);
    auto providers = container.read(providerRepositoryProvider);
    auto connection = container.notifier(runtimeConnectionProvider);

    // Loaded once and used for both the disconnect and the final sync, so the two work with the
    // same configuration.
    const RuntimeConfig config = co_await configStore->load();

    // Only these three kinds have a disconnect call; others go straight to the removal of stored
    // data. An exception thrown by an awaited step skips all that follow, so a disconnect that
    // throws leaves the provider and its resources stored.
    if (provider.type == QLatin1String("tuya.smart")) {
        const TuyaAuthService tuya;
        co_await tuya.disconnect(config);
    } else if (provider.type == QLatin1String("docker.engine")) {
        const DockerConfigService docker(createDaemonHttpClient());
        co_await docker.disconnect(config);
    } else if (provider.type == QLatin1String("local.network")) {
        const LocalNetworkConfigService localNetwork;
        co_await localNetwork.disconnect(config);
    }

    const std::optional<QString> providerId = provider.id;
    const QList<ResourceModel> owned = co_await resources->getAll(providerId);
    // Resources are removed one at a time and before the provider record, so an interruption here
    // leaves the provider in place for another attempt.
    for (const ResourceModel &resource : owned) {
        const QString id = resource.id;
        co_await resources->remove(id);
    }
    const QString id = provider.id;
    co_await providers->remove(id);
    co_await unloadBundledPlugin(container, provider.type);

    // Comes last, after any restart. Without a usable configuration there is nothing to sync with.
    if (config.isConfigured())
        co_await connection->sync(config);
}

} // namespace kestrune
