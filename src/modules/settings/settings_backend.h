#pragma once

#include "core/common/json.h"
#include "core/container/async_value.h"
#include "core/hosting/server_mode_store.h"
#include "core/models/share_models.h"
#include "core/runtime/metrics_config_service.h"
#include "core/runtime/runtime_config.h"
#include "core/services/kestrune_lan_discovery.h"
#include "core/services/theme_mode.h"
#include "core/session/runtime_connection_notifier.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class Container;

/// What the settings page and its own panels use of the rest of the console. The product
/// fills it from the state container; tests may replace single members.
struct SettingsBackend
{
    // The connection configuration and its state.
    /// The current user's stored configuration.
    std::function<QCoro::Task<RuntimeConfig>()> loadConfig;
    /// The configuration the sharing panel uses: the active user's, repaired when a token is
    /// stored, else the current one.
    std::function<QCoro::Task<RuntimeConfig>()> shareConfig;
    /// The configuration as the container holds it (renewed on saves and synchronisations).
    std::function<QCoro::Task<RuntimeConfig>()> watchedConfig;
    std::function<std::optional<QString>()> activeUserId;
    /// The signed-in account's id; none in a kiosk session.
    std::function<std::optional<QString>()> signedInUserId;
    std::function<RuntimeConnectionState()> connectionState;
    std::function<QCoro::Task<>(RuntimeConfig)> sync;
    std::function<QCoro::Task<>(std::optional<QString> userId)> syncIfConfigured;
    std::function<QCoro::Task<>(RuntimeConfig)> saveConfig;
    std::function<QCoro::Task<bool>(RuntimeConfig)> testConnection;
    std::function<QCoro::Task<ConnectionMode>()> loadConnectionMode;
    std::function<QCoro::Task<>(ConnectionMode)> setConnectionMode;

    // Appearance, passkeys and the kiosk preview.
    std::function<AsyncValue<ThemeMode>()> themeMode;
    std::function<QCoro::Task<>(ThemeMode)> setThemeMode;
    std::function<QCoro::Task<bool>()> passkeySupported;
    std::function<QCoro::Task<>()> registerPasskey;
    std::function<bool()> kioskReadOnly;

    // The daemon's settings.
    std::function<QCoro::Task<MetricsConfig>(RuntimeConfig)> getMetricsConfig;
    std::function<QCoro::Task<MetricsConfig>(RuntimeConfig, qint64 seconds)> saveMetricsConfig;
    std::function<QCoro::Task<ServerModeConfig>()> loadServerMode;
    std::function<QCoro::Task<>(ServerModeConfig)> applyServerMode;
    std::function<QCoro::Task<std::optional<QString>>()> detectSubnet;
    /// This machine's address on the LAN (what other devices reach a server-mode daemon at).
    std::function<QCoro::Task<std::optional<QString>>()> lanAddress;
    std::function<std::shared_ptr<KestruneLanDiscovery>()> createDiscovery;

    // Audit.
    std::function<QCoro::Task<QList<Json>>(RuntimeConfig)> getAuditLog;
    std::function<QCoro::Task<Json>(RuntimeConfig)> exportAuditLog;
    std::function<QCoro::Task<qint64>(RuntimeConfig, QString before)> purgeAuditLog;
    /// The application data folder.
    std::function<QCoro::Task<QString>()> dataFolder;
    std::function<QCoro::Task<>(QString path, QString text)> writeFile;
    /// Puts the text on the clipboard; throws when the clipboard did not take it.
    std::function<void(QString)> setClipboard;

    // Sharing.
    std::function<QCoro::Task<ShareGrantCollection>(RuntimeConfig)> listShares;
    std::function<QCoro::Task<QList<RuntimeUserSummary>>(RuntimeConfig)> listUsers;
    std::function<QCoro::Task<QHash<QString, QString>>(RuntimeConfig)> loadTargetLabels;
    std::function<QCoro::Task<QList<ShareTargetOption>>(RuntimeConfig)> listShareTargets;
    std::function<QCoro::Task<QString>(RuntimeConfig, QString grantee, SharePermission, ShareScope,
                                       QString targetId)>
        createShare;
    std::function<QCoro::Task<>(RuntimeConfig, QString shareId)> revokeShare;

    /// Calls back when the connection state, the theme, the kiosk preview or the watched
    /// configuration changes, until the returned object is released.
    std::function<std::shared_ptr<void>(std::function<void()>)> listen;

    static SettingsBackend fromContainer(Container &container);
};

/// The backend the settings pages use; set once by the application root (or a test).
void setSettingsBackend(SettingsBackend backend);
const SettingsBackend &settingsBackend();

} // namespace kestrune
