#pragma once

#include "core/auth/runtime_config_store.h"
#include "core/common/json.h"
#include "core/container/container.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/embedded_runtime_paths.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/plugins/plugin_discovery.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/runtime_config.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestrune {

/// Asks the running daemon for its registry entries. An empty function stands for a
/// connection that is not configured: then nothing is asked.
using PluginRegistryFetch = std::function<QCoro::Task<QList<Json>>()>;

/// The plugins of the shipped folders and the custom folders (each searched once), marked
/// enabled unless disabled, and loaded when the daemon's registry names them. A failing
/// registry request only leaves every plugin not loaded; a failing runtime search or folder
/// listing fails the list.
QCoro::Task<QList<DiscoveredPlugin>>
listDiscoveredPlugins(EmbeddedRuntimeHost host, QStringList customDirs,
                      std::shared_ptr<const PluginEnabledStore> enabledStore,
                      PluginRegistryFetch fetchRegistry);

/// The registry request of a configuration: the client's getRegistry with it, or an empty
/// fetch when the configuration is not configured.
PluginRegistryFetch pluginRegistryFetch(std::shared_ptr<RuntimeApiClient> client,
                                        RuntimeConfig config);

/// The registry request for the configuration the task gives; a configuration that cannot
/// be read counts as not configured, so the list never fails for it.
QCoro::Task<PluginRegistryFetch>
pluginRegistryFetchFor(std::shared_ptr<RuntimeApiClient> client,
                       std::optional<QCoro::Task<RuntimeConfig>> config);

/// How the plugin list reaches the running daemon's registry.
inline const FutureProvider<PluginRegistryFetch> pluginRegistryFetchProvider{
    "pluginRegistryFetchProvider", [](Ref &ref) -> QCoro::Task<PluginRegistryFetch> {
        auto client = ref.watch(runtimeApiClientProvider);
        std::optional<QCoro::Task<RuntimeConfig>> config;
        try {
            config.emplace(ref.future(runtimeConfigProvider));
        } catch (...) {
            config.reset();
        }
        return pluginRegistryFetchFor(std::move(client), std::move(config));
    }};

inline const FutureProvider<QList<DiscoveredPlugin>> pluginDiscoveryProvider{
    "pluginDiscoveryProvider", [](Ref &ref) -> QCoro::Task<QList<DiscoveredPlugin>> {
        EmbeddedRuntimeHost host = ref.watch(embeddedRuntimeHostProvider);
        auto enabledStore = ref.watch(pluginEnabledStoreProvider);
        auto customDirs = ref.future(customPluginDirsProvider);
        auto registry = ref.future(pluginRegistryFetchProvider);
        return
            [](EmbeddedRuntimeHost host, std::shared_ptr<const PluginEnabledStore> store,
               QCoro::Task<QStringList> customDirs,
               QCoro::Task<PluginRegistryFetch> registry) -> QCoro::Task<QList<DiscoveredPlugin>> {
                const QStringList dirs = co_await std::move(customDirs);
                PluginRegistryFetch fetch = co_await std::move(registry);
                co_return co_await listDiscoveredPlugins(std::move(host), dirs, std::move(store),
                                                         std::move(fetch));
            }(std::move(host), std::move(enabledStore), std::move(customDirs), std::move(registry));
    }};

} // namespace kestrune
