#pragma once

#include "core/common/json.h"
#include "core/hosting/embedded_runtime_paths.h"
#include "core/hosting/local_network_cidr.h"
#include "core/hosting/server_mode_store.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kestrune {

class BootstrapAuthTokenStore;
class PluginEnabledStore;

/// Writes the hosted daemon's configuration file "kestruned.yaml" whole, from the server-mode
/// settings, the bootstrap token, the runtime paths, the custom plugin folders (after the
/// shipped ones), the plugin settings and the disabled plugins. The file holds the daemon's bearer
/// token, so it is owner-only. Each caller makes a fresh writer; it keeps nothing between writes.
class EmbeddedRuntimeConfigWriter
{
public:
    /// Over the product's stores, the system keychain, the system network interfaces and the
    /// system host.
    EmbeddedRuntimeConfigWriter();
    EmbeddedRuntimeConfigWriter(std::shared_ptr<const PluginEnabledStore> enabledStore,
                                std::shared_ptr<const ServerModeStore> serverModeStore,
                                std::shared_ptr<BootstrapAuthTokenStore> tokenStore,
                                NetworkInterfaceAddresses interfaces, EmbeddedRuntimeHost host);

    /// Writes `paths.configPath`. Without `pluginConfigOverride` the plugin settings are read
    /// back from the current file; without `serverModeOverride` the stored server-mode
    /// settings are used, and a newly detected subnet is saved to them. On failure the file
    /// is left as it was.
    QCoro::Task<> write(EmbeddedRuntimePaths paths, std::optional<Json> pluginConfigOverride = {},
                        std::optional<ServerModeConfig> serverModeOverride = {}) const;

private:
    std::shared_ptr<const PluginEnabledStore> m_enabledStore;
    std::shared_ptr<const ServerModeStore> m_serverModeStore;
    std::shared_ptr<BootstrapAuthTokenStore> m_tokenStore;
    NetworkInterfaceAddresses m_interfaces;
    EmbeddedRuntimeHost m_host;
};

} // namespace kestrune
