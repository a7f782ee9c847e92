#pragma once

#include "core/container/container.h"
#include "core/container/state_notifier.h"
#include "core/hosting/server_mode_store.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kestrune {

class EmbeddedRuntimeLauncher;

/// The server-mode settings as the settings page shows and applies them.
class ServerModeConfigNotifier : public AsyncNotifier<ServerModeConfig>,
                                 public std::enable_shared_from_this<ServerModeConfigNotifier>
{
public:
    using LauncherSource = std::function<std::shared_ptr<EmbeddedRuntimeLauncher>()>;

    /// `launcher` is asked for the launcher at each apply; `statusChanged` refreshes the
    /// daemon's status entry after a successful reload.
    ServerModeConfigNotifier(std::shared_ptr<const ServerModeStore> store, LauncherSource launcher,
                             std::function<void()> statusChanged);

    /// Reads the stored settings into the state.
    QCoro::Task<> build();
    /// Saves the settings and reloads the daemon with them. On failure the state holds the
    /// error, which is raised again; the saved file stays.
    QCoro::Task<> apply(ServerModeConfig config);

private:
    std::shared_ptr<const ServerModeStore> m_store;
    LauncherSource m_launcher;
    std::function<void()> m_statusChanged;
};

extern const NotifierProvider<ServerModeConfigNotifier> serverModeConfigProvider;

} // namespace kestrune
