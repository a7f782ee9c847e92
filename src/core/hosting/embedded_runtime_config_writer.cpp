/*
 * Gathers the settings that the embedded daemon starts with and renders them into one YAML file.
 * Plugin settings and server mode come from the caller's overrides when given, otherwise from
 * their stores. Subnet detection, the token choice and the merging of plugin folders follow, and
 * the file is written last, so a failure in an earlier step leaves the existing configuration
 * untouched. Along the way the server-mode file and the stored token may be updated too.
 */
#include "core/hosting/embedded_runtime_config_writer.h"

#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/hosting/custom_plugin_dirs_store.h"
#include "core/hosting/kestruned_yaml.h"
#include "core/hosting/plugin_config_store.h"
#include "core/hosting/plugin_enabled_store.h"
#include "core/storage/app_files_io.h"
#include "core/storage/secure_storage.h"

#include <algorithm>

namespace kestrune {

namespace {

// What one write needs, held by value so that the running task does not depend on the writer
// object.
struct WriterParts
{
    std::shared_ptr<const PluginEnabledStore> enabledStore;
    std::shared_ptr<const ServerModeStore> serverModeStore;
    std::shared_ptr<BootstrapAuthTokenStore> tokenStore;
    NetworkInterfaceAddresses interfaces;
    EmbeddedRuntimeHost host;
};

// Parameters are taken by value because a coroutine keeps them in its frame, whereas references
// could dangle after the first suspension.
QCoro::Task<> writeConfig(WriterParts parts, EmbeddedRuntimePaths paths,
                          std::optional<Json> pluginConfigOverride,
                          std::optional<ServerModeConfig> serverModeOverride)
{
    QStringList disabled = co_await parts.enabledStore->loadDisabled();
    // A fixed order keeps the list the same from one write to the next when the set of plugins has
    // not changed.
    std::sort(disabled.begin(), disabled.end());

    Json pluginConfig;
    if (pluginConfigOverride)
        pluginConfig = *pluginConfigOverride;
    else
        pluginConfig = co_await PluginConfigStore(parts.host).loadAll();

    ServerModeConfig loaded;
    if (serverModeOverride)
        loaded = *serverModeOverride;
    else
        loaded = co_await parts.serverModeStore->load();
    std::optional<QString> detected;
    // Detection runs only when server mode is on and limited to the local subnet; in other cases
    // the loaded settings pass through unchanged.
    if (loaded.enabled && loaded.allowScope == ServerModeAllowScope::localSubnet)
        detected = co_await detectLocalSubnetCidr(parts.interfaces);
    // If no subnet is found, the loaded settings are kept, including any subnet resolved earlier.
    const ServerModeConfig resolved = detected ? loaded.copyWith(detected) : loaded;
    // A start teaches "server-mode.json" a newly detected subnet; a reload with explicit
    // settings leaves the file to its caller.
    if (!serverModeOverride && resolved.resolvedAllowCidr != loaded.resolvedAllowCidr)
        co_await parts.serverModeStore->save(resolved);

    KestrunedYamlContent content;
    content.serverModeEnabled = resolved.enabled;
    content.allowCidrs = resolved.allowCidrs(detected);
    // With server mode on, this may create and store a new token, and it throws if storage does
    // not keep it, which ends the write before the YAML is touched.
    content.authToken = co_await parts.tokenStore->tokenForServerMode(resolved.enabled);
    content.dataDir = paths.dataDir;
    // The user's own folders come after the shipped ones, so a shipped plugin keeps its id.
    content.pluginDirs = paths.pluginDirs;
    const QStringList customDirs = co_await CustomPluginDirsStore().load();
    for (const QString &dir : customDirs) {
        // Skips folders already listed. Shipped folders A and B with custom folders B and C give
        // A, B, C.
        if (!content.pluginDirs.contains(dir))
            content.pluginDirs.append(dir);
    }
    content.pluginConfig = pluginConfig;
    content.disabledPlugins = disabled;
    // Restricted to the owner because the content includes the authentication token.
    co_await appfiles::writeOwnerOnlyString(paths.configPath, renderKestrunedYaml(content));
}

} // namespace

// Wires up the real stores, secure storage, network interfaces and host; the other constructor
// lets a caller supply its own.
EmbeddedRuntimeConfigWriter::EmbeddedRuntimeConfigWriter()
    : EmbeddedRuntimeConfigWriter(
          std::make_shared<const PluginEnabledStore>(), std::make_shared<const ServerModeStore>(),
          std::make_shared<BootstrapAuthTokenStore>(createKestruneSecureStorage()),
          systemNetworkInterfaceAddresses, EmbeddedRuntimeHost::system())
{}

EmbeddedRuntimeConfigWriter::EmbeddedRuntimeConfigWriter(
    std::shared_ptr<const PluginEnabledStore> enabledStore,
    std::shared_ptr<const ServerModeStore> serverModeStore,
    std::shared_ptr<BootstrapAuthTokenStore> tokenStore, NetworkInterfaceAddresses interfaces,
    EmbeddedRuntimeHost host)
    : m_enabledStore(std::move(enabledStore))
    , m_serverModeStore(std::move(serverModeStore))
    , m_tokenStore(std::move(tokenStore))
    , m_interfaces(std::move(interfaces))
    , m_host(std::move(host))
{}

QCoro::Task<>
EmbeddedRuntimeConfigWriter::write(EmbeddedRuntimePaths paths,
                                   std::optional<Json> pluginConfigOverride,
                                   std::optional<ServerModeConfig> serverModeOverride) const
{
    // The parts are copied into the task so that a temporary writer may end before it does.
    return writeConfig({m_enabledStore, m_serverModeStore, m_tokenStore, m_interfaces, m_host},
                       std::move(paths), std::move(pluginConfigOverride),
                       std::move(serverModeOverride));
}

} // namespace kestrune
